#pragma once

#include <TarnwickKit/NowPlaying/Artwork.h>
#include <TarnwickPlatform/Files/FileBookmark.h>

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
// The most entries one folder listing steps through; a folder with more lists from those read.
inline constexpr std::size_t largestFolderListing = 200000;
// The largest photo file a thumbnail is tried for; past it a file is no photo a decoder takes.
inline constexpr std::uintmax_t largestPhotoFile = 256ULL << 20;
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

// One step through a folder's entries: the next entry, the end (no entry), or a failure.
struct FolderStep
{
    std::optional<std::filesystem::path> entry;
    bool failed = false;
};
using FolderSteps = std::function<FolderStep()>;

// The folder's own entries one at a time, never throwing: a folder that cannot be opened fails
// at the first step, a read error (a removable or network folder going away) at the step it
// happens.
FolderSteps folderSteps(const std::filesystem::path &folder);

// Not hidden, and its extension names a picture type that is no folder type and that the photo
// decoders read (PNG, JPEG, GIF, WebP, TIFF, HEIF).
bool isPhoto(std::string_view name);
bool isPhoto(std::string_view name, const ImageTypes &types);

// The photos by name that pass the test, in the file browser's name order (case-insensitive,
// digits by value, stable), the first 500. The test is asked only of photos by name.
std::vector<std::filesystem::path> photos(
    std::vector<std::filesystem::path> files, const Test &where);
std::vector<std::filesystem::path> photos(
    std::vector<std::filesystem::path> files, const Test &where, const ImageTypes &types);
// The regular files directly inside the folder that are photos; empty when it cannot be listed,
// also when the listing fails part of the way.
std::vector<std::filesystem::path> photos(const std::filesystem::path &folder);
std::vector<std::filesystem::path> photos(
    const FolderSteps &steps, const Test &where, const ImageTypes &types);

// The kit's file bookmark (device, inode and path) as bytes.
std::optional<std::string> bookmark(const std::filesystem::path &url);
std::optional<ResolvedFolder> resolve(std::string_view bookmark);
std::optional<ResolvedFolder> resolve(std::string_view bookmark, const FilePlaces &places);

// The width and height the header of a PNG, JPEG, GIF, WebP, TIFF or HEIF file states, read
// from its first bytes before anything is decoded.
std::optional<PixelSize> pixelSize(std::string_view bytes);
// The thumbnail's longer side: enough for its shorter side to reach `pixels`, never more than
// the photo nor (when its size is known) 4096, and at least 64.
std::int64_t thumbnailPixels(const std::optional<PixelSize> &size, double pixels);
// Upright by its orientation; absent when the file cannot be read or decoded, is larger than
// `largestPhotoFile`, or its header states a size above the decoders' limits. The header is
// read first and the picture decoded from the file straight into the thumbnail.
std::optional<ArtworkImage> thumbnail(const std::filesystem::path &url, double pixels);

} // namespace PhotoFolder

} // namespace tarnwick
