#pragma once

#include <TarnwickKit/NowPlaying/Artwork.h>
#include <TarnwickPlatform/FileBookmark.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class ImageTypes;

// The kit's toolbox for folders of photos a user picked: which files are photos, their order
// and count, how a folder is remembered and found again, and thumbnails at the size a frame
// needs. No state; failures become empty or absent results.
namespace PhotoFolder {

inline constexpr std::size_t limit = 500;
// The longest side a thumbnail gets when the photo's size is known.
inline constexpr double largestThumbnail = 4096;
inline constexpr std::int64_t smallestThumbnail = 64;

struct PixelSize
{
    double width = 0;
    double height = 0;

    friend bool operator==(const PixelSize &, const PixelSize &) = default;
};

// A folder found again. Linux has no security-scoped access, so `scoped` is always false and
// nothing is owed to anyone.
struct ResolvedFolder
{
    std::filesystem::path url;
    bool scoped = false;
};

using Test = std::function<bool(const std::filesystem::path &)>;

// Not hidden, and its extension names a picture type that is no folder type.
bool isPhoto(std::string_view name);
bool isPhoto(std::string_view name, const ImageTypes &types);

// The photos by name that pass the test, in the file browser's name order (case-insensitive,
// digits by value, stable), the first 500. The test is asked only of photos by name.
std::vector<std::filesystem::path> photos(
    std::vector<std::filesystem::path> files, const Test &where);
std::vector<std::filesystem::path> photos(
    std::vector<std::filesystem::path> files, const Test &where, const ImageTypes &types);
// The regular files directly inside the folder that are photos; empty when it cannot be listed.
std::vector<std::filesystem::path> photos(const std::filesystem::path &folder);

// The kit's file bookmark (device, inode and path) as bytes.
std::optional<std::string> bookmark(const std::filesystem::path &url);
std::optional<ResolvedFolder> resolve(std::string_view bookmark);
std::optional<ResolvedFolder> resolve(std::string_view bookmark, const FilePlaces &places);

// The width and height a PNG or JPEG header states, before anything is decoded.
std::optional<PixelSize> pixelSize(std::string_view bytes);
// The thumbnail's longer side: enough for its shorter side to reach `pixels`, never more than
// the photo nor (when its size is known) 4096, and at least 64.
std::int64_t thumbnailPixels(const std::optional<PixelSize> &size, double pixels);
// Upright by its EXIF orientation; absent when the file cannot be read or decoded, or its
// header states a size above the decoder's limits.
std::optional<ArtworkImage> thumbnail(const std::filesystem::path &url, double pixels);

} // namespace PhotoFolder

} // namespace tarnwick
