/*
 * Hands an open photo file and the size callback to the decoder for the given format.
 */
#include <TarnwickKit/Photos/PhotoDecoders.h>

namespace tarnwick {

std::optional<ArtworkImage> decodePhoto(
    std::FILE *file, PhotoFormat format, const PhotoSideForSize &side)
{
    switch (format) {
    case PhotoFormat::png: return decodePNGPhoto(file, side);
    case PhotoFormat::jpeg: return decodeJPEGPhoto(file, side);
    case PhotoFormat::gif: return decodeGIFPhoto(file, side);
    case PhotoFormat::webp: return decodeWebPPhoto(file, side);
    case PhotoFormat::tiff: return decodeTIFFPhoto(file, side);
    case PhotoFormat::heif: return decodeHEIFPhoto(file, side);
    }
    // Reached only by a value outside the cases above, which yields no picture.
    return std::nullopt;
}

} // namespace tarnwick
