#include <TarnwickKit/Photos/PhotoDecoders.h>
#include <TarnwickKit/Photos/PhotoRowDecoders.h>
#include <TarnwickKit/Photos/PhotoRows.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <jpeglib.h>

namespace tarnwick {

namespace {

// A progressive file keeps every coefficient of the whole picture whatever the output scale;
// past this budget libjpeg refuses it before allocating.
constexpr long jpegPhotoWorkingMemory = 64L << 20;

// A progressive file refines the whole picture once per scan, and nothing stops a file from
// repeating one scan thousands of times, each costing a pass over every block. Sound encoders
// write about ten; a file with more than this is refused as it reaches the next.
constexpr int jpegPhotoScanLimit = 100;

// libjpeg reports fatal errors through this jump instead of ending the process.
struct JPEGPhotoErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOnJPEGPhotoError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JPEGPhotoErrors *>(info->err)->jump, 1);
}

void ignoreJPEGPhotoMessage(j_common_ptr) { }

// Called as libjpeg reads each row of blocks of each scan.
void stopPastTheScanLimit(j_common_ptr info)
{
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > jpegPhotoScanLimit)
        info->err->error_exit(info);
}

int jpegPhotoOrientation(const jpeg_decompress_struct &info)
{
    constexpr std::size_t exifStart = 6;
    for (auto *marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length > exifStart
            && std::memcmp(marker->data, "Exif\0\0", exifStart) == 0)
            return exifPhotoOrientation(marker->data + exifStart, marker->data_length - exifStart);
    }
    return 1;
}

// The smallest of libjpeg's scales (eighths) whose output still covers `largestSide`.
unsigned jpegPhotoScale(unsigned width, unsigned height, int largestSide)
{
    constexpr unsigned eighths = 8;
    const unsigned longer = std::max(width, height);
    for (unsigned scale = 1; scale < eighths; ++scale) {
        if ((longer * scale + eighths - 1) / eighths >= static_cast<unsigned>(largestSide))
            return scale;
    }
    return eighths;
}

// False on any error. Kept free of objects with destructors between setjmp and the end, as
// longjmp requires.
bool decodeJPEGPhotoInto(const PhotoByteSource &source, const PhotoSideForSize &side,
    PhotoRowSink &sink, int &orientation)
{
    jpeg_decompress_struct info {};
    JPEGPhotoErrors errors {};
    jpeg_progress_mgr progress {};
    progress.progress_monitor = stopPastTheScanLimit;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpOnJPEGPhotoError;
    errors.manager.output_message = ignoreJPEGPhotoMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    info.mem->max_memory_to_use = jpegPhotoWorkingMemory;
    if (auto *const *file = std::get_if<std::FILE *>(&source)) {
        jpeg_stdio_src(&info, *file);
    } else {
        const auto bytes = std::get<std::string_view>(source);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()),
            static_cast<unsigned long>(bytes.size()));
    }
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK
        || !photoFitsLimits(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    orientation = jpegPhotoOrientation(info);
    const int largestSide = side({ info.image_width, info.image_height });
    info.out_color_space = JCS_EXT_RGBA;
    info.scale_num = jpegPhotoScale(info.image_width, info.image_height, largestSide);
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    sink.begin(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
        largestSide);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row[] = { sink.row() };
        if (jpeg_read_scanlines(&info, row, 1) != 1)
            break;
        sink.commitRow();
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

bool decodeJPEGRows(PhotoByteSource source, const PhotoSideForSize &side, PhotoRowSink &sink,
    int &orientation)
{
    orientation = 1;
    return decodeJPEGPhotoInto(source, side, sink, orientation);
}

std::optional<ArtworkImage> decodeJPEGPhoto(std::FILE *file, const PhotoSideForSize &side)
{
    std::rewind(file);
    PhotoThumbnailSink sink;
    int orientation = 1;
    if (!decodeJPEGRows(file, side, sink, orientation))
        return std::nullopt;
    return sink.finish(orientation);
}

} // namespace tarnwick
