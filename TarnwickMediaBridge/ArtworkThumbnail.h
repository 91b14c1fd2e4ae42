#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The artwork line's picture: a JPEG whose longer side is at most 360 pixels, upright by its
// EXIF orientation, written at quality 0.85.
namespace ArtworkThumbnail {

inline constexpr int longestSide = 360;
inline constexpr int quality = 85;
// Pictures larger than these are refused from their header, before any decoding.
inline constexpr int maximumSide = 8192;
inline constexpr long long maximumPixels = 32LL * 1024 * 1024;

// JPEG bytes in, thumbnail JPEG bytes out; nothing for anything else or a damaged picture.
std::optional<std::string> make(std::string_view jpeg);

// 1 to 8 from the EXIF APP1 segment; 1 (as stored) when there is none.
int orientation(std::string_view jpeg);

// Standard alphabet with padding, no line breaks.
std::string base64(std::string_view bytes);

} // namespace ArtworkThumbnail

// Where the bridge gets the bytes a player's artwork URL names.
namespace ArtworkFetch {

inline constexpr std::size_t sizeLimit = 8 * 1024 * 1024;
inline constexpr long timeLimitSeconds = 10;
inline constexpr long connectTimeLimitSeconds = 5;
inline constexpr long redirectLimit = 3;

// A local file:// URL read directly, http(s) fetched; nothing for other schemes, failures, or
// anything over the size limit. Blocks: never on the bridge's loop.
std::optional<std::string> bytes(const std::string &url);

// The path of a local file:// URL, percent-decoded; nothing for any other URL.
std::optional<std::string> localPath(std::string_view url);

} // namespace ArtworkFetch

} // namespace tarnwick
