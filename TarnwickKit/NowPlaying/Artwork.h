#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A decoded picture: 8-bit red, green, blue and alpha per pixel (not premultiplied), row by row.
struct ArtworkImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    friend bool operator==(const ArtworkImage &, const ArtworkImage &) = default;
};

// The largest side and pixel count a picture may have; its header is checked before decoding.
inline constexpr int maximumArtworkSide = 8192;
inline constexpr std::int64_t maximumArtworkPixels = 32LL * 1024 * 1024;

// JPEG (turned upright by its EXIF orientation) or PNG bytes as an image; nothing for anything
// else, a damaged file or one that is too large.
std::optional<ArtworkImage> decodeArtwork(std::string_view bytes);

// The same, at most `largestSide` pixels on its longer side (never enlarged): JPEG is decoded
// at the smallest scale the decoder offers that still covers that side and PNG row by row into
// the thumbnail, so a small file claiming a huge picture costs only the thumbnail's memory.
std::optional<ArtworkImage> decodeArtwork(std::string_view bytes, int largestSide);

// An application's icon: its file in the icon theme, PNG or SVG, for the interface to draw.
struct ApplicationIcon
{
    std::filesystem::path file;

    friend bool operator==(const ApplicationIcon &, const ApplicationIcon &) = default;
};

// The icon named by the `Icon=` line of the application's desktop entry; nothing when the
// application is not installed or its icon cannot be found.
std::optional<ApplicationIcon> applicationIcon(const std::string &bundleIdentifier);

} // namespace tarnwick
