#pragma once

#include <TarnwickKit/NowPlaying/Artwork.h>
#include <TarnwickKit/Photos/PhotoHeaders.h>

#include <cstdio>
#include <functional>
#include <optional>

namespace tarnwick {

// The thumbnail's longest side for the picture's size as its decoder read it.
using PhotoSideForSize = std::function<int(PhotoDimensions)>;

// Each decoder reads the open file from its start, checks the size its library's header states
// against the decoders' limits (photoFitsLimits) before it allocates anything for the picture,
// and decodes the first picture of the file straight into the thumbnail, upright by the file's
// orientation. Nothing for a damaged or truncated file, or one past the limits.
std::optional<ArtworkImage> decodePNGPhoto(std::FILE *file, const PhotoSideForSize &side);
std::optional<ArtworkImage> decodeJPEGPhoto(std::FILE *file, const PhotoSideForSize &side);
std::optional<ArtworkImage> decodeGIFPhoto(std::FILE *file, const PhotoSideForSize &side);
std::optional<ArtworkImage> decodeWebPPhoto(std::FILE *file, const PhotoSideForSize &side);
std::optional<ArtworkImage> decodeTIFFPhoto(std::FILE *file, const PhotoSideForSize &side);
std::optional<ArtworkImage> decodeHEIFPhoto(std::FILE *file, const PhotoSideForSize &side);

std::optional<ArtworkImage> decodePhoto(
    std::FILE *file, PhotoFormat format, const PhotoSideForSize &side);

} // namespace tarnwick
