#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The picture formats the photo decoders read.
enum class PhotoFormat { png, jpeg, gif, webp, tiff, heif };

struct PhotoDimensions
{
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const PhotoDimensions &, const PhotoDimensions &) = default;
};

// What the first bytes of a file say about the picture in it: its format, and its size where
// those bytes hold it (a HEIF file may keep its item properties further on).
struct PhotoHeader
{
    PhotoFormat format = PhotoFormat::png;
    std::optional<PhotoDimensions> size;
};

// How many leading bytes of a file the header walkers look at.
inline constexpr std::size_t photoHeaderWindow = 64 * 1024;

// The format by its signature and the size its header states, read from the first bytes of a
// file only; nothing for a format no decoder reads, or a header cut short or damaged.
std::optional<PhotoHeader> readPhotoHeader(std::string_view bytes);

// Whether a decoder may take a picture of this size: both sides positive and within the largest
// side, and the pixel count within the largest count.
bool photoFitsLimits(std::int64_t width, std::int64_t height);

// The first bytes of an open file (at most `photoHeaderWindow`), read from its start.
std::string readPhotoHeaderWindow(std::FILE *file);

} // namespace tarnwick
