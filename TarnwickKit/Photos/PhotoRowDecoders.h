#pragma once

#include <TarnwickKit/Photos/PhotoHeaders.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>
#include <variant>

namespace tarnwick {

// The longest side a decode should keep, given the picture's size as its decoder read it.
using PhotoSideForSize = std::function<int(PhotoDimensions)>;

// What the libpng and libjpeg fronts read: an open file from where it stands, or bytes in memory.
using PhotoByteSource = std::variant<std::FILE *, std::string_view>;

// Where a front hands the decoded picture, 8-bit RGBA rows from the top.
class PhotoRowSink
{
public:
    virtual ~PhotoRowSink() = default;

    // The decoded size, once the header is read and within photoFitsLimits; every row follows.
    virtual void begin(int width, int height, int largestSide) = 0;
    // The row to fill next, `width` RGBA pixels; handed on with `commitRow`.
    virtual std::uint8_t *row() = 0;
    virtual void commitRow() = 0;
};

// Whether a PNG decode also reads the chunks after the picture, failing when they are damaged or
// cut short, or stops once the last row is in.
enum class PNGTrailer { read, ignore };

// The fronts check the header's size against photoFitsLimits before anything is allocated for
// the picture, bound libpng's ancillary chunks and libjpeg's working memory, and report a
// damaged or truncated picture as false (the sink may then hold part of it). JPEG is decoded at
// the smallest of libjpeg's scales that still covers the side asked for; `orientation` is the
// file's EXIF orientation (1 when it states none).
bool decodePNGRows(PhotoByteSource source, const PhotoSideForSize &side, PhotoRowSink &sink,
    PNGTrailer trailer);
bool decodeJPEGRows(PhotoByteSource source, const PhotoSideForSize &side, PhotoRowSink &sink,
    int &orientation);

} // namespace tarnwick
