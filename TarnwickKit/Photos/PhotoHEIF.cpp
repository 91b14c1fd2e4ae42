/*
 * Decodes the primary image of a HEIF file into a thumbnail through a table of libheif calls
 * obtained at run time. The open file reaches libheif as a set of callbacks over stdio, and a
 * context object holds what libheif allocates until the decode returns. Sizes are checked twice,
 * before decoding and on the decoded plane, and then the rows go one by one into the shrinking row
 * sink. Any failure on the way gives no picture.
 */
#include <TarnwickKit/Photos/PhotoCodecLibrary.h>
#include <TarnwickKit/Photos/PhotoDecoders.h>
#include <TarnwickKit/Photos/PhotoRows.h>

#include <limits>
#include <memory>

#include <libheif/heif.h>
#include <sys/stat.h>

namespace tarnwick {

namespace {

// The ABI of the libheif headers this decoder is built with.
constexpr const char *heifSoname = "libheif.so.1";

// Each pair is a member name for the table and the libheif function behind it. A new libheif call
// needs a pair here before the decoder can use it.
#define TARNWICK_HEIF_FUNCTIONS(X)                                                \
    X(contextAlloc, heif_context_alloc)                                           \
    X(contextFree, heif_context_free)                                             \
    X(contextSetMaximumImageSizeLimit, heif_context_set_maximum_image_size_limit) \
    X(contextReadFromReader, heif_context_read_from_reader)                       \
    X(contextGetPrimaryImageHandle, heif_context_get_primary_image_handle)        \
    X(imageHandleGetWidth, heif_image_handle_get_width)                           \
    X(imageHandleGetHeight, heif_image_handle_get_height)                         \
    X(imageHandleRelease, heif_image_handle_release)                              \
    X(decodingOptionsAlloc, heif_decoding_options_alloc)                          \
    X(decodingOptionsFree, heif_decoding_options_free)                            \
    X(decodeImage, heif_decode_image)                                             \
    X(imageGetPlaneReadonly, heif_image_get_plane_readonly)                       \
    X(imageGetWidth, heif_image_get_width)                                        \
    X(imageGetHeight, heif_image_get_height)                                      \
    X(imageRelease, heif_image_release)

struct HEIFCalls
{
    TARNWICK_ON_DEMAND_TABLE(TARNWICK_HEIF_FUNCTIONS)
};

// The handle is the user data given to the read call in `decodeHEIFPhoto`, which is the open file.
std::FILE *heifPhotoFile(void *handle)
{
    return static_cast<std::FILE *>(handle);
}

std::int64_t heifPhotoPosition(void *handle)
{
    return ftello(heifPhotoFile(handle));
}

// libheif expects zero for success, so a short read counts as a failure: 10 bytes asked with 6
// left gives -1.
int readHEIFPhoto(void *out, std::size_t size, void *handle)
{
    return std::fread(out, 1, size, heifPhotoFile(handle)) == size ? 0 : -1;
}

int seekHEIFPhoto(std::int64_t position, void *handle)
{
    return fseeko(heifPhotoFile(handle), static_cast<off_t>(position), SEEK_SET) == 0 ? 0 : -1;
}

// The file is complete on disk, so the answer comes at once and waiting is never reported. In a
// file of 1000 bytes, 1000 is reached and 1001 is beyond the end; a failed `fstat` also counts as
// beyond the end.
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
    // Version 1 covers the four callbacks set below; the other fields stay zeroed.
    reader.reader_api_version = 1;
    reader.get_position = heifPhotoPosition;
    reader.read = readHEIFPhoto;
    reader.seek = seekHEIFPhoto;
    reader.wait_for_file_size = heifPhotoFileReaches;
    return reader;
}

struct HEIFPhotoContext
{
    // Must stay the first member: members are initialised in this order, and the allocations below
    // already call through it.
    const HEIFCalls &libheif;
    heif_context *context = libheif.contextAlloc();
    heif_image_handle *handle = nullptr;
    heif_decoding_options *options = libheif.decodingOptionsAlloc();
    heif_image *image = nullptr;

    explicit HEIFPhotoContext(const HEIFCalls &calls)
        : libheif(calls)
    {
    }
    // A copy would release the same libheif objects twice.
    HEIFPhotoContext(const HEIFPhotoContext &) = delete;
    HEIFPhotoContext &operator=(const HEIFPhotoContext &) = delete;
    ~HEIFPhotoContext()
    {
        // Released in the reverse order of the members, the context last. After an early return
        // the image, or both image and handle, are still null here.
        libheif.imageRelease(image);
        libheif.decodingOptionsFree(options);
        libheif.imageHandleRelease(handle);
        libheif.contextFree(context);
    }
};

} // namespace

bool heifCodecLoads(const std::string &soname)
{
    return OnDemandCalls<HEIFCalls>(soname).calls() != nullptr;
}

// libheif has no scaled decode: the primary image is decoded whole (within the limits) and
// shrunk from there; its rotation and mirroring are applied by libheif.
std::optional<ArtworkImage> decodeHEIFPhoto(std::FILE *file, const PhotoSideForSize &side)
{
    const auto *calls = OnDemandCalls<HEIFCalls>::shared(heifSoname);
    if (!calls)
        return std::nullopt;
    const auto &libheif = *calls;
    std::rewind(file);
    // libheif reads through the reader for as long as the context lives.
    const auto reader = heifPhotoReader();
    // Declared after the reader, so it is destroyed first and the reader outlives the context.
    HEIFPhotoContext heif(libheif);
    if (!heif.context || !heif.options)
        return std::nullopt;
    // Set before reading, so that the limit already holds while libheif parses the file.
    libheif.contextSetMaximumImageSizeLimit(heif.context, maximumArtworkSide);
    if (libheif.contextReadFromReader(heif.context, &reader, file, nullptr).code != heif_error_Ok
        || libheif.contextGetPrimaryImageHandle(heif.context, &heif.handle).code != heif_error_Ok)
        return std::nullopt;
    const int width = libheif.imageHandleGetWidth(heif.handle);
    const int height = libheif.imageHandleGetHeight(heif.handle);
    // Refuses an oversized picture before the full decode, which is the costly step.
    if (!photoFitsLimits(width, height))
        return std::nullopt;
    heif.options->ignore_transformations = 0;
    // The rows below take one byte per channel, so deeper pictures are brought down to 8 bits.
    heif.options->convert_hdr_to_8bit = 1;
    if (libheif.decodeImage(heif.handle, &heif.image, heif_colorspace_RGB,
            heif_chroma_interleaved_RGBA, heif.options).code != heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    const auto *plane = libheif.imageGetPlaneReadonly(heif.image, heif_channel_interleaved, &stride);
    const int decodedWidth = libheif.imageGetWidth(heif.image, heif_channel_interleaved);
    const int decodedHeight = libheif.imageGetHeight(heif.image, heif_channel_interleaved);
    // Rows may be padded, so the stride may exceed the pixels' bytes but not fall short of them:
    // 100 pixels need at least 400. The size is checked again because the copy relies on the
    // plane, not on the header.
    if (!plane || !photoFitsLimits(decodedWidth, decodedHeight) || stride < decodedWidth * 4)
        return std::nullopt;
    PhotoRows rows(decodedWidth, decodedHeight, side({ decodedWidth, decodedHeight }));
    for (int y = 0; y < decodedHeight; ++y) {
        // Steps by the stride but copies only the pixels, leaving the padding out. The offset is
        // computed in `size_t` to keep large pictures from overflowing an `int`.
        std::copy_n(plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
            static_cast<std::size_t>(decodedWidth) * 4, rows.row());
        rows.commitRow();
    }
    // Orientation 1 asks for no turning, since libheif has already applied it.
    return rows.finish(1);
}

} // namespace tarnwick
