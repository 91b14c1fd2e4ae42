#include <TarnwickKit/Photos/PhotoDecoders.h>
#include <TarnwickKit/Photos/PhotoRows.h>

#include <limits>
#include <memory>

#include <libheif/heif.h>
#include <sys/stat.h>

namespace tarnwick {

namespace {

std::FILE *heifPhotoFile(void *handle)
{
    return static_cast<std::FILE *>(handle);
}

std::int64_t heifPhotoPosition(void *handle)
{
    return ftello(heifPhotoFile(handle));
}

int readHEIFPhoto(void *out, std::size_t size, void *handle)
{
    return std::fread(out, 1, size, heifPhotoFile(handle)) == size ? 0 : -1;
}

int seekHEIFPhoto(std::int64_t position, void *handle)
{
    return fseeko(heifPhotoFile(handle), static_cast<off_t>(position), SEEK_SET) == 0 ? 0 : -1;
}

heif_reader_grow_status heifPhotoFileReaches(std::int64_t size, void *handle)
{
    struct stat status {};
    if (fstat(fileno(heifPhotoFile(handle)), &status) != 0 || size > status.st_size)
        return heif_reader_grow_status_size_beyond_eof;
    return heif_reader_grow_status_size_reached;
}

heif_reader heifPhotoReader()
{
    heif_reader reader {};
    reader.reader_api_version = 1;
    reader.get_position = heifPhotoPosition;
    reader.read = readHEIFPhoto;
    reader.seek = seekHEIFPhoto;
    reader.wait_for_file_size = heifPhotoFileReaches;
    return reader;
}

struct HEIFPhotoContext
{
    heif_context *context = heif_context_alloc();
    heif_image_handle *handle = nullptr;
    heif_decoding_options *options = heif_decoding_options_alloc();
    heif_image *image = nullptr;

    HEIFPhotoContext() = default;
    HEIFPhotoContext(const HEIFPhotoContext &) = delete;
    HEIFPhotoContext &operator=(const HEIFPhotoContext &) = delete;
    ~HEIFPhotoContext()
    {
        heif_image_release(image);
        heif_decoding_options_free(options);
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
};

} // namespace

// libheif has no scaled decode: the primary image is decoded whole (within the limits) and
// shrunk from there; its rotation and mirroring are applied by libheif.
std::optional<ArtworkImage> decodeHEIFPhoto(std::FILE *file, const PhotoSideForSize &side)
{
    std::rewind(file);
    // libheif reads through the reader for as long as the context lives.
    const auto reader = heifPhotoReader();
    HEIFPhotoContext heif;
    if (!heif.context || !heif.options)
        return std::nullopt;
    heif_context_set_maximum_image_size_limit(heif.context, maximumArtworkSide);
    if (heif_context_read_from_reader(heif.context, &reader, file, nullptr).code != heif_error_Ok
        || heif_context_get_primary_image_handle(heif.context, &heif.handle).code != heif_error_Ok)
        return std::nullopt;
    const int width = heif_image_handle_get_width(heif.handle);
    const int height = heif_image_handle_get_height(heif.handle);
    if (!photoFitsLimits(width, height))
        return std::nullopt;
    heif.options->ignore_transformations = 0;
    heif.options->convert_hdr_to_8bit = 1;
    if (heif_decode_image(heif.handle, &heif.image, heif_colorspace_RGB,
            heif_chroma_interleaved_RGBA, heif.options).code != heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    const auto *plane = heif_image_get_plane_readonly(heif.image, heif_channel_interleaved, &stride);
    const int decodedWidth = heif_image_get_width(heif.image, heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(heif.image, heif_channel_interleaved);
    if (!plane || !photoFitsLimits(decodedWidth, decodedHeight) || stride < decodedWidth * 4)
        return std::nullopt;
    PhotoRows rows(decodedWidth, decodedHeight, side({ decodedWidth, decodedHeight }));
    for (int y = 0; y < decodedHeight; ++y) {
        std::copy_n(plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
            static_cast<std::size_t>(decodedWidth) * 4, rows.row());
        rows.commitRow();
    }
    return rows.finish(1);
}

} // namespace tarnwick
