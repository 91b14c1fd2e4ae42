/*
 * Decodes the first frame of a GIF into a thumbnail with giflib, which is loaded on demand. The
 * decoder walks the file's records up to the first image, noting the transparent index from
 * extensions on the way. It then composes the logical screen row by row as RGBA and commits each
 * row to PhotoRows from top to bottom. Pixel lines come out of giflib strictly in file order, so
 * the reading order matters throughout. The FILE stays the caller's; only the giflib handle is
 * closed here.
 */
#include <TarnwickKit/Photos/PhotoCodecLibrary.h>
#include <TarnwickKit/Photos/PhotoDecoders.h>
#include <TarnwickKit/Photos/PhotoRows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <gif_lib.h>

namespace tarnwick {

namespace {

// The ABI of the giflib headers this decoder is built with.
constexpr const char *gifSoname = "libgif.so.7";

// Each entry pairs the member name used for calls in this decoder with the giflib symbol behind
// it; a further giflib function needs an entry here before it can be called.
#define TARNWICK_GIF_FUNCTIONS(X)             \
    X(open, DGifOpen)                         \
    X(closeFile, DGifCloseFile)               \
    X(getRecordType, DGifGetRecordType)       \
    X(getImageDesc, DGifGetImageDesc)         \
    X(getLine, DGifGetLine)                   \
    X(getExtension, DGifGetExtension)         \
    X(getExtensionNext, DGifGetExtensionNext) \
    X(extensionToGCB, DGifExtensionToGCB)

struct GIFCalls
{
    TARNWICK_ON_DEMAND_TABLE(TARNWICK_GIF_FUNCTIONS)
};

int readGIFPhotoBytes(GifFileType *gif, GifByteType *out, int length)
{
    // UserData is the FILE given to open. A short count at the end of the file is passed on, which
    // is how giflib learns that data ran out.
    return static_cast<int>(
        std::fread(out, 1, static_cast<std::size_t>(length), static_cast<std::FILE *>(gif->UserData)));
}

// Carries the function table because closing also goes through the loaded library. The error code
// is required by the call and ignored, as nothing is left to undo.
struct GIFPhotoCloser
{
    const GIFCalls *giflib = nullptr;

    void operator()(GifFileType *gif) const
    {
        int error = 0;
        giflib->closeFile(gif, &error);
    }
};

using GIFPhotoFile = std::unique_ptr<GifFileType, GIFPhotoCloser>;

// Skips an extension, keeping the transparent colour a graphic control extension names.
bool readGIFPhotoExtension(const GIFCalls &giflib, GifFileType *gif, int &transparent)
{
    int code = 0;
    GifByteType *extension = nullptr;
    if (giflib.getExtension(gif, &code, &extension) == GIF_ERROR)
        return false;
    // The first byte is the block's length and the data follows it, hence the offset of one. If
    // several control extensions precede the image, the last one read decides.
    if (code == GRAPHICS_EXT_FUNC_CODE && extension) {
        GraphicsControlBlock control {};
        if (giflib.extensionToGCB(extension[0], extension + 1, &control) == GIF_OK)
            transparent = control.TransparentColor;
    }
    // The remaining blocks must be read up to the null that ends them, or the next record would be
    // looked for in the middle of this extension.
    while (extension) {
        if (giflib.getExtensionNext(gif, &extension) == GIF_ERROR)
            return false;
    }
    return true;
}

// The first frame's colour indices, row by row in picture order; interlaced frames arrive in
// four passes, so they are gathered whole first (a frame within the limits).
class GIFPhotoFrame
{
public:
    // The frame's size must already have passed photoFitsLimits, since the line buffer is sized
    // from it. m_width is declared before m_line for the same reason.
    GIFPhotoFrame(const GIFCalls &giflib, GifFileType *gif)
        : m_giflib(giflib)
        , m_gif(gif)
        , m_width(gif->Image.Width)
        , m_line(static_cast<std::size_t>(m_width))
    {
    }

    bool readInterlaced()
    {
        const int height = m_gif->Image.Height;
        // Left uninitialised, as the four passes write every row before this returns true; after
        // false the frame is given up.
        m_whole = std::make_unique_for_overwrite<GifPixelType[]>(
            static_cast<std::size_t>(m_width) * static_cast<std::size_t>(height));
        constexpr int starts[] = { 0, 4, 2, 1 };
        constexpr int steps[] = { 8, 8, 4, 2 };
        // For a height of 10 the passes fill rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7
        // and 9: each row exactly once.
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = starts[pass]; y < height; y += steps[pass]) {
                if (m_giflib.getLine(m_gif, rowAt(y), m_width) == GIF_ERROR)
                    return false;
            }
        }
        return true;
    }

    const GifPixelType *next(int y)
    {
        // Without the gathered frame, y is ignored and the next line of the file is read. Callers
        // must therefore ask for rows once each, from 0 upwards, and use a row before asking for
        // another.
        if (m_whole)
            return rowAt(y);
        return m_giflib.getLine(m_gif, m_line.data(), m_width) == GIF_ERROR ? nullptr
                                                                           : m_line.data();
    }

private:
    GifPixelType *rowAt(int y)
    {
        return m_whole.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width);
    }

    const GIFCalls &m_giflib;
    GifFileType *m_gif;
    int m_width;
    std::vector<GifPixelType> m_line;
    std::unique_ptr<GifPixelType[]> m_whole;
};

// The first frame placed on the logical screen; what it leaves uncovered is transparent.
std::optional<ArtworkImage> decodeGIFPhotoFrame(
    const GIFCalls &giflib, GifFileType *gif, int transparent, const PhotoSideForSize &side)
{
    const auto &frame = gif->Image;
    // The frame's own colour table takes precedence over the one shared by the whole file.
    const ColorMapObject *colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    // A negative offset would place pixels before the start of the row, so such a frame is
    // refused.
    if (!colours || !photoFitsLimits(frame.Width, frame.Height) || frame.Left < 0 || frame.Top < 0)
        return std::nullopt;
    const int width = gif->SWidth;
    const int height = gif->SHeight;
    GIFPhotoFrame indices(giflib, gif);
    if (frame.Interlace && !indices.readInterlaced())
        return std::nullopt;
    // The target side follows from the logical screen, not from the frame, which may cover only
    // part of it.
    PhotoRows rows(width, height, side({ width, height }));
    const int lastRow = std::min(height, frame.Top + frame.Height);
    for (int y = 0; y < height; ++y) {
        // All zero bytes mean a transparent pixel, so whatever the loop below skips needs no
        // further work.
        std::fill_n(rows.row(), static_cast<std::size_t>(width) * 4, 0);
        if (y >= frame.Top && y < lastRow) {
            const auto *line = indices.next(y - frame.Top);
            if (!line)
                return std::nullopt;
            for (int x = 0; x < frame.Width && frame.Left + x < width; ++x) {
                // An index past the colour table would read beyond its end; it is left transparent
                // like the transparent index itself.
                if (line[x] == transparent || line[x] >= colours->ColorCount)
                    continue;
                const auto &colour = colours->Colors[line[x]];
                auto *pixel = rows.row() + static_cast<std::size_t>(frame.Left + x) * 4;
                pixel[0] = colour.Red;
                pixel[1] = colour.Green;
                pixel[2] = colour.Blue;
                pixel[3] = 0xFF;
            }
        }
        rows.commitRow();
    }
    return rows.finish(1);
}

} // namespace

bool gifCodecLoads(const std::string &soname)
{
    return OnDemandCalls<GIFCalls>(soname).calls() != nullptr;
}

std::optional<ArtworkImage> decodeGIFPhoto(std::FILE *file, const PhotoSideForSize &side)
{
    const auto *calls = OnDemandCalls<GIFCalls>::shared(gifSoname);
    if (!calls)
        return std::nullopt;
    const auto &giflib = *calls;
    // The caller may have read the header from this same stream, so decoding starts again from the
    // beginning.
    std::rewind(file);
    int error = 0;
    const GIFPhotoFile gif(giflib.open(file, readGIFPhotoBytes, &error), GIFPhotoCloser { &giflib });
    if (!gif || !photoFitsLimits(gif->SWidth, gif->SHeight))
        return std::nullopt;
    // Stays at this value, which matches no pixel index, unless an extension before the image
    // names a colour.
    int transparent = NO_TRANSPARENT_COLOR;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    while (giflib.getRecordType(gif.get(), &record) == GIF_OK) {
        // Returns at the first image whether or not it decodes, so later frames of an animation
        // are never read.
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (giflib.getImageDesc(gif.get()) == GIF_ERROR)
                return std::nullopt;
            return decodeGIFPhotoFrame(giflib, gif.get(), transparent, side);
        }
        // An end marker before any image lands here too: a GIF without a frame gives no picture.
        if (record != EXTENSION_RECORD_TYPE
            || !readGIFPhotoExtension(giflib, gif.get(), transparent))
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tarnwick
