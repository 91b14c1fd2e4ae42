/*
 * Turns the bytes of a PNG or JPEG into RGBA pixels, and finds the icon file of an installed
 * application. decodeArtwork picks a decoder by the first bytes, and both decoders hold the size
 * in the header against the same limits before they reserve memory for pixels. A JPEG takes one
 * more step: its EXIF orientation is read along with the header, and the decoded picture is turned
 * by it. An unknown format, a size beyond the limits or an error the library reports as fatal
 * gives no value.
 */
#include <TarnwickKit/Artwork.h>

#include <TarnwickPlatform/AppPresence.h>
#include <TarnwickPlatform/IconTheme.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace tarnwick {

namespace {

constexpr int rgbaComponents = 4;
constexpr int iconSize = 64;
constexpr unsigned exifOrientationTag = 0x0112;

// Takes 64-bit numbers so that the product of two sides within the limit is not cut to 32 bits.
// Zero counts as too small.
bool fitsLimits(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width <= maximumArtworkSide && height <= maximumArtworkSide
        && width * height <= maximumArtworkPixels;
}

bool isPNG(std::string_view bytes)
{
    // png_sig_cmp reads eight bytes, so the length has to be tested first.
    return bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0;
}

bool isJPEG(std::string_view bytes)
{
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF
        && static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

std::optional<ArtworkImage> decodePNG(std::string_view bytes)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return std::nullopt;
    // Only the header has been read so far, so an oversized picture is turned away before its
    // pixels are allocated. The begun read holds memory of libpng's own, which png_image_free
    // returns.
    if (!fitsLimits(png.width, png.height)) {
        png_image_free(&png);
        return std::nullopt;
    }
    // Has to be set before PNG_IMAGE_SIZE, which computes from the format. It also makes libpng
    // convert palette, grey and 16-bit pictures to four bytes a pixel.
    png.format = PNG_FORMAT_RGBA;
    ArtworkImage image { static_cast<int>(png.width), static_cast<int>(png.height), {} };
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means rows without padding, the layout that upright and the JPEG path use
    // too.
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

// libjpeg reports fatal errors through this jump instead of ending the process.
struct JPEGErrors
{
    // Must stay the first member: jumpOnJPEGError casts the pointer to the manager back to the
    // whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return. The jump lands in the setjmp of decodeJPEGInto,
// whose frame is still live during every libjpeg call made there.
[[noreturn]] void jumpOnJPEGError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JPEGErrors *>(info->err)->jump, 1);
}

void ignoreJPEGMessage(j_common_ptr) { }

// Puts the most significant byte first, whichever end it is stored at. The little-endian bytes 12
// 01 (hex) with length 2 give 01 << 8 | 12 = 0x0112. The length may be 4 at most, the size of the
// result.
unsigned readUnsigned(const unsigned char *data, int length, bool bigEndian)
{
    unsigned value = 0;
    for (int i = 0; i < length; ++i)
        value |= static_cast<unsigned>(data[bigEndian ? i : length - 1 - i]) << (8 * (length - 1 - i));
    return value;
}

// The EXIF orientation (1 to 8) of an APP1 segment; 1 when it has none.
int exifOrientation(const unsigned char *data, unsigned length)
{
    // The TIFF header follows the six bytes of "Exif\0\0", and the offsets inside the segment
    // count from that header, not from the segment's start.
    constexpr unsigned tiffStart = 6;
    if (length < tiffStart + 8 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const unsigned char *tiff = data + tiffStart;
    const unsigned size = length - tiffStart;
    const bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
    if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I'))
        return 1;
    const unsigned directory = readUnsigned(tiff + 4, 4, bigEndian);
    // Compared by subtraction, because directory + 2 could wrap around for an offset near the top
    // of the range.
    if (directory > size - 2)
        return 1;
    const unsigned entries = readUnsigned(tiff + directory, 2, bigEndian);
    for (unsigned i = 0; i < entries; ++i) {
        // A directory is a two-byte count followed by entries of 12 bytes: with the directory at
        // 8, they start at 10, 22, 34 and so on.
        const unsigned entry = directory + 2 + 12 * i;
        if (entry > size - 12)
            break;
        if (readUnsigned(tiff + entry, 2, bigEndian) == exifOrientationTag) {
            // The value field begins 8 bytes into the entry. A two-byte value sits at its front in
            // both byte orders, so two bytes are read, not four.
            const unsigned value = readUnsigned(tiff + entry + 8, 2, bigEndian);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

int jpegOrientation(const jpeg_decompress_struct &info)
{
    for (auto *marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1)
            return exifOrientation(marker->data, marker->data_length);
    }
    return 1;
}

// Turns the picture so that it stands as the camera meant.
ArtworkImage upright(ArtworkImage image, int orientation)
{
    if (orientation == 1)
        return image;
    const int w = image.width;
    const int h = image.height;
    // Orientations 5 to 8 exchange rows and columns, so the result of a 3 x 2 picture is 2 x 3.
    const bool swaps = orientation >= 5;
    ArtworkImage result { swaps ? h : w, swaps ? w : h, std::vector<std::uint8_t>(image.pixels.size()) };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int dx = x;
            int dy = y;
            switch (orientation) {
            case 2: dx = w - 1 - x; break;
            case 3: dx = w - 1 - x; dy = h - 1 - y; break;
            case 4: dy = h - 1 - y; break;
            case 5: dx = y; dy = x; break;
            // A quarter turn clockwise. With w = 3 and h = 2, the top left pixel (0, 0) goes to
            // (1, 0), the top right, and (2, 1) goes to (0, 2), the bottom left.
            case 6: dx = h - 1 - y; dy = x; break;
            case 7: dx = h - 1 - y; dy = w - 1 - x; break;
            case 8: dx = y; dy = w - 1 - x; break;
            default: break;
            }
            std::memcpy(&result.pixels[(static_cast<std::size_t>(dy) * result.width + dx) * rgbaComponents],
                        &image.pixels[(static_cast<std::size_t>(y) * w + x) * rgbaComponents], rgbaComponents);
        }
    }
    return result;
}

// Decodes into `image`; false on any error. Kept free of objects with destructors between
// setjmp and the end, as longjmp requires.
bool decodeJPEGInto(std::string_view bytes, ArtworkImage &image, int &orientation)
{
    jpeg_decompress_struct info {};
    JPEGErrors errors {};
    // The error manager must be in place before jpeg_create_decompress, which can already report
    // errors, and the two replacements must follow jpeg_std_error, which fills in the defaults.
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpOnJPEGError;
    errors.manager.output_message = ignoreJPEGMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    // libjpeg drops APP1 segments unless told to keep them before the header is read; without this
    // call jpegOrientation would find no marker and answer 1.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !fitsLimits(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    orientation = jpegOrientation(info);
    // Has to stand between jpeg_read_header, which sets the default colour space, and
    // jpeg_start_decompress, which fixes it along with the output size read below.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    const std::size_t stride = static_cast<std::size_t>(image.width) * rgbaComponents;
    image.pixels.resize(stride * static_cast<std::size_t>(image.height));
    // jpeg_read_scanlines advances output_scanline, which also moves the row pointer to the next
    // free row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[] = { image.pixels.data() + stride * info.output_scanline };
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::optional<ArtworkImage> decodeJPEG(std::string_view bytes)
{
    // Owned here, outside the function that libjpeg may jump back into, so the pixel buffer is
    // released normally even when decoding breaks off half way.
    ArtworkImage image;
    int orientation = 1;
    if (!decodeJPEGInto(bytes, image, orientation))
        return std::nullopt;
    return upright(std::move(image), orientation);
}

} // namespace

std::optional<ArtworkImage> decodeArtwork(std::string_view bytes)
{
    if (isPNG(bytes))
        return decodePNG(bytes);
    if (isJPEG(bytes))
        return decodeJPEG(bytes);
    return std::nullopt;
}

// Goes from the identifier to the desktop entry, from there to the icon's name and then to a file
// for the wanted size; the first step that finds nothing ends the search. The image itself is not
// decoded.
std::optional<ApplicationIcon> applicationIcon(const std::string &bundleIdentifier)
{
    const auto entry = AppPresence::installedLocation(bundleIdentifier);
    if (!entry)
        return std::nullopt;
    const auto name = IconTheme::desktopEntryIcon(*entry);
    if (!name)
        return std::nullopt;
    const auto file = IconTheme::lookup(*name, iconSize);
    if (!file)
        return std::nullopt;
    return ApplicationIcon { *file };
}

} // namespace tarnwick
