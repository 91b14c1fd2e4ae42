/*
 * Decodes a TIFF from an open stdio stream into a thumbnail, using libtiff functions reached
 * through a table loaded on demand. decodeTIFFPhoto opens the stream through the callbacks below,
 * checks the picture's size before any raster is allocated, then fetches RGBA rows a chunk at a
 * time and hands them one by one to PhotoRows. Scope-bound holders own the libtiff handle and the
 * RGBA image, so each early return releases both in the right order. The stream itself stays the
 * caller's.
 */
#include <TarnwickKit/Photos/PhotoCodecLibrary.h>
#include <TarnwickKit/Photos/PhotoDecoders.h>
#include <TarnwickKit/Photos/PhotoRows.h>

#include <algorithm>
#include <cstdarg>
#include <limits>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <tiffio.h>

namespace tarnwick {

namespace {

// No single allocation of libtiff's (a strip, a tile, a tag's values) may pass this.
constexpr tmsize_t tiffPhotoLargestAllocation = 256 << 20;
// The rows fetched at a time: a strip's (or tile's) worth, within this many bytes.
constexpr std::size_t tiffPhotoChunkBytes = 16 << 20;

// The ABI of the libtiff headers this decoder is built with.
constexpr const char *tiffSoname = "libtiff.so.6";

// Each row pairs the member name used in this file with the libtiff function behind it; a new
// libtiff call needs its row here first.
#define TARNWICK_TIFF_FUNCTIONS(X)                                            \
    X(openOptionsAlloc, TIFFOpenOptionsAlloc)                                 \
    X(openOptionsFree, TIFFOpenOptionsFree)                                   \
    X(openOptionsSetMaxSingleMemAlloc, TIFFOpenOptionsSetMaxSingleMemAlloc)   \
    X(openOptionsSetErrorHandlerExtR, TIFFOpenOptionsSetErrorHandlerExtR)     \
    X(openOptionsSetWarningHandlerExtR, TIFFOpenOptionsSetWarningHandlerExtR) \
    X(clientOpenExt, TIFFClientOpenExt)                                       \
    X(close, TIFFClose)                                                       \
    X(getField, TIFFGetField)                                                 \
    X(getFieldDefaulted, TIFFGetFieldDefaulted)                               \
    X(isTiled, TIFFIsTiled)                                                   \
    X(rgbaImageOK, TIFFRGBAImageOK)                                           \
    X(rgbaImageBegin, TIFFRGBAImageBegin)                                     \
    X(rgbaImageGet, TIFFRGBAImageGet)                                         \
    X(rgbaImageEnd, TIFFRGBAImageEnd)

struct TIFFCalls
{
    TARNWICK_ON_DEMAND_TABLE(TARNWICK_TIFF_FUNCTIONS)
};

std::FILE *tiffPhotoFile(thandle_t handle)
{
    return static_cast<std::FILE *>(handle);
}

// With an item size of 1, fread's result is a byte count. A read error shows as a short count, not
// as -1.
tmsize_t readTIFFPhoto(thandle_t handle, void *out, tmsize_t size)
{
    return static_cast<tmsize_t>(
        std::fread(out, 1, static_cast<std::size_t>(size), tiffPhotoFile(handle)));
}

tmsize_t writeTIFFPhoto(thandle_t, void *, tmsize_t)
{
    return -1;
}

// Returns the new absolute position, or -1 cast to the unsigned type on failure. The range test
// comes first because a larger offset would turn negative in the cast to off_t.
toff_t seekTIFFPhoto(thandle_t handle, toff_t offset, int whence)
{
    if (offset > static_cast<toff_t>(std::numeric_limits<off_t>::max())
        || fseeko(tiffPhotoFile(handle), static_cast<off_t>(offset), whence) != 0)
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(ftello(tiffPhotoFile(handle)));
}

// Reports success without closing: the FILE belongs to decodeTIFFPhoto's caller and outlives the
// TIFF handle.
int closeTIFFPhoto(thandle_t)
{
    return 0;
}

toff_t sizeOfTIFFPhoto(thandle_t handle)
{
    struct stat status {};
    if (fstat(fileno(tiffPhotoFile(handle)), &status) != 0)
        return 0;
    return static_cast<toff_t>(status.st_size);
}

// Zero means that no mapping was made, so libtiff goes through the read and seek callbacks
// instead.
int mapTIFFPhoto(thandle_t, void **, toff_t *)
{
    return 0;
}

void unmapTIFFPhoto(thandle_t, void *, toff_t) { }

// A non-zero result tells libtiff that the message is dealt with, which keeps it from the
// process-wide handler and off stderr.
int ignoreTIFFPhotoMessage(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// The table pointer may stay null in an empty TIFFPhoto, since unique_ptr does not call its
// deleter for a null handle.
struct TIFFPhotoCloser
{
    const TIFFCalls *libtiff = nullptr;

    void operator()(TIFF *tiff) const { libtiff->close(tiff); }
};

using TIFFPhoto = std::unique_ptr<TIFF, TIFFPhotoCloser>;

TIFFPhoto openTIFFPhoto(const TIFFCalls &libtiff, std::FILE *file)
{
    // Needed only while opening: libtiff takes over the settings, so the options may be freed on
    // return.
    const std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(
        libtiff.openOptionsAlloc(), libtiff.openOptionsFree);
    if (!options)
        return nullptr;
    libtiff.openOptionsSetMaxSingleMemAlloc(options.get(), tiffPhotoLargestAllocation);
    libtiff.openOptionsSetErrorHandlerExtR(options.get(), ignoreTIFFPhotoMessage, nullptr);
    libtiff.openOptionsSetWarningHandlerExtR(options.get(), ignoreTIFFPhotoMessage, nullptr);
    // In the mode, "r" reads and "m" turns memory mapping off. A failed open gives an empty
    // TIFFPhoto, which the caller tests.
    return TIFFPhoto(libtiff.clientOpenExt("photo", "rm", file, readTIFFPhoto, writeTIFFPhoto,
                         seekTIFFPhoto, closeTIFFPhoto, sizeOfTIFFPhoto, mapTIFFPhoto,
                         unmapTIFFPhoto, options.get()),
        TIFFPhotoCloser { &libtiff });
}

// Ends the RGBA image only if it was begun. Copying is barred because two copies would end the
// same image twice.
struct TIFFPhotoImage
{
    const TIFFCalls &libtiff;
    TIFFRGBAImage image {};
    bool begun = false;

    explicit TIFFPhotoImage(const TIFFCalls &calls)
        : libtiff(calls)
    {
    }
    TIFFPhotoImage(const TIFFPhotoImage &) = delete;
    TIFFPhotoImage &operator=(const TIFFPhotoImage &) = delete;
    ~TIFFPhotoImage()
    {
        if (begun)
            libtiff.rgbaImageEnd(&image);
    }
};

// The rows one fetch covers: a strip's or a tile's, so that none is decoded twice.
int tiffPhotoChunkRows(const TIFFCalls &libtiff, TIFF *tiff, int width, int height)
{
    // The 1 stands if a tiled file has no tile length. A strip file without the tag gets libtiff's
    // default, a huge number meaning one strip for the whole picture, which the clamp cuts to the
    // height.
    std::uint32_t rows = 1;
    if (libtiff.isTiled(tiff))
        libtiff.getField(tiff, TIFFTAG_TILELENGTH, &rows);
    else
        libtiff.getFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    // Width and height must be at least 1: width divides, and clamp needs an upper bound not below
    // its lower one. A width of 4000 takes 16000 bytes a row, so at most 1048 rows fit in a chunk.
    const auto fitting = std::max<std::size_t>(1, tiffPhotoChunkBytes / (static_cast<std::size_t>(width) * 4));
    return static_cast<int>(std::clamp<std::size_t>(rows, 1, std::min<std::size_t>(fitting, static_cast<std::size_t>(height))));
}

// libtiff hands alpha premultiplied; thumbnails keep it straight.
void putTIFFPhotoPixel(std::uint32_t packed, std::uint8_t *pixel, bool premultiplied)
{
    const auto alpha = static_cast<unsigned>(TIFFGetA(packed));
    const unsigned channels[] = { TIFFGetR(packed), TIFFGetG(packed), TIFFGetB(packed) };
    for (int c = 0; c < 3; ++c) {
        unsigned value = channels[c];
        // Adding half of alpha rounds to nearest: value 64 at alpha 128 gives (16320 + 64) / 128 =
        // 128. Zero alpha would divide by zero, and the cap holds a channel larger than its alpha
        // to 255.
        if (premultiplied)
            value = alpha == 0 ? 0 : std::min(255u, (value * 255 + alpha / 2) / alpha);
        pixel[c] = static_cast<std::uint8_t>(value);
    }
    pixel[3] = static_cast<std::uint8_t>(alpha);
}

} // namespace

bool tiffCodecLoads(const std::string &soname)
{
    return OnDemandCalls<TIFFCalls>(soname).calls() != nullptr;
}

std::optional<ArtworkImage> decodeTIFFPhoto(std::FILE *file, const PhotoSideForSize &side)
{
    const auto *calls = OnDemandCalls<TIFFCalls>::shared(tiffSoname);
    if (!calls)
        return std::nullopt;
    const auto &libtiff = *calls;
    // Besides going back to the start, this clears end-of-file and error marks left by earlier
    // reads.
    std::rewind(file);
    const auto tiff = openTIFFPhoto(libtiff, file);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The size is checked before the casts to int and the raster's allocation below, both of which
    // rely on it.
    if (!tiff || !libtiff.getField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width)
        || !libtiff.getField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)
        || !photoFitsLimits(width, height))
        return std::nullopt;
    // Declared after the TIFF handle so that it is destroyed first, while the handle is still
    // open.
    TIFFPhotoImage holder(libtiff);
    char message[1024] = {};
    // The 1 makes libtiff stop at the first decoding error instead of carrying on with a damaged
    // picture. The message buffer has the 1024 bytes libtiff expects; its text is not used.
    if (!libtiff.rgbaImageOK(tiff.get(), message)
        || !libtiff.rgbaImageBegin(&holder.image, tiff.get(), 1, message))
        return std::nullopt;
    holder.begun = true;
    auto &image = holder.image;
    // The stored order, rows top first: the file's orientation is applied to the thumbnail.
    const int orientation = image.orientation;
    // By default libtiff would put the rows bottom first; asking for the orientation the image
    // already has means no flip.
    image.req_orientation = image.orientation;
    const bool premultiplied = image.alpha != 0;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    PhotoRows rows(w, h, side({ w, h }));
    const int chunk = tiffPhotoChunkRows(libtiff, tiff.get(), w, h);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * static_cast<std::size_t>(chunk));
    // With 250 rows and a chunk of 100, the fetches cover 100, 100 and 50 rows.
    for (int top = 0; top < h; top += chunk) {
        const int count = std::min(chunk, h - top);
        image.row_offset = top;
        // One failed fetch gives up the whole thumbnail, including rows already committed.
        if (!libtiff.rgbaImageGet(&image, raster.data(), width, static_cast<std::uint32_t>(count)))
            return std::nullopt;
        for (int y = 0; y < count; ++y) {
            const auto *source = raster.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
            for (int x = 0; x < w; ++x)
                putTIFFPhotoPixel(source[x], rows.row() + static_cast<std::size_t>(x) * 4, premultiplied);
            rows.commitRow();
        }
    }
    return rows.finish(orientation);
}

} // namespace tarnwick
