#include <TarnwickKit/Photos/PhotoDecoders.h>
#include <TarnwickKit/Photos/PhotoRows.h>

#include <cstring>
#include <memory>

#include <png.h>

namespace tarnwick {

namespace {

// Ancillary chunks (profiles, compressed text) are bounded apart from the picture.
constexpr png_alloc_size_t pngPhotoChunkMemory = 8 << 20;

[[noreturn]] void jumpOnPNGPhotoError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignorePNGPhotoWarning(png_structp, png_const_charp) { }

// Reads the header and sets the transformations that give 8-bit RGBA rows; false when the
// picture is past the limits.
bool preparePNGPhotoRows(png_structp png, png_infop info)
{
    png_read_info(png, info);
    if (!photoFitsLimits(png_get_image_width(png, info), png_get_image_height(png, info)))
        return false;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    return true;
}

// Interlaced pictures need their passes merged at full size; the buffer is left uninitialised
// so that only the rows the file really fills cost memory.
struct PNGPhotoBuffers
{
    std::optional<PhotoRows> rows;
    std::unique_ptr<std::uint8_t[]> interlaced;
};

// Decodes into `buffers`; false on any error. Kept free of objects with destructors between
// setjmp and the end, as longjmp requires.
bool decodePNGPhotoInto(std::FILE *file, const PhotoSideForSize &side, PNGPhotoBuffers &buffers)
{
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, jumpOnPNGPhotoError, ignorePNGPhotoWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_user_limits(png, maximumArtworkSide, maximumArtworkSide);
    png_set_chunk_malloc_max(png, pngPhotoChunkMemory);
    if (!preparePNGPhotoRows(png, info)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const auto width = static_cast<int>(png_get_image_width(png, info));
    const auto height = static_cast<int>(png_get_image_height(png, info));
    buffers.rows.emplace(width, height, side({ width, height }));
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (passes > 1)
        buffers.interlaced = std::make_unique_for_overwrite<std::uint8_t[]>(stride * static_cast<std::size_t>(height));
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            auto *row = passes > 1 ? buffers.interlaced.get() + stride * static_cast<std::size_t>(y)
                                   : buffers.rows->row();
            png_read_row(png, row, nullptr);
            if (passes == 1)
                buffers.rows->commitRow();
        }
    }
    for (int y = 0; passes > 1 && y < height; ++y) {
        std::memcpy(buffers.rows->row(), buffers.interlaced.get() + stride * static_cast<std::size_t>(y), stride);
        buffers.rows->commitRow();
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

std::optional<ArtworkImage> decodePNGPhoto(std::FILE *file, const PhotoSideForSize &side)
{
    std::rewind(file);
    PNGPhotoBuffers buffers;
    if (!decodePNGPhotoInto(file, side, buffers) || !buffers.rows)
        return std::nullopt;
    return buffers.rows->finish(1);
}

} // namespace tarnwick
