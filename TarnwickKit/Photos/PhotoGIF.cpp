#include <TarnwickKit/Photos/PhotoDecoders.h>
#include <TarnwickKit/Photos/PhotoRows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <gif_lib.h>

namespace tarnwick {

namespace {

int readGIFPhotoBytes(GifFileType *gif, GifByteType *out, int length)
{
    return static_cast<int>(
        std::fread(out, 1, static_cast<std::size_t>(length), static_cast<std::FILE *>(gif->UserData)));
}

struct GIFPhotoCloser
{
    void operator()(GifFileType *gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

using GIFPhotoFile = std::unique_ptr<GifFileType, GIFPhotoCloser>;

// Skips an extension, keeping the transparent colour a graphic control extension names.
bool readGIFPhotoExtension(GifFileType *gif, int &transparent)
{
    int code = 0;
    GifByteType *extension = nullptr;
    if (DGifGetExtension(gif, &code, &extension) == GIF_ERROR)
        return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && extension) {
        GraphicsControlBlock control {};
        if (DGifExtensionToGCB(extension[0], extension + 1, &control) == GIF_OK)
            transparent = control.TransparentColor;
    }
    while (extension) {
        if (DGifGetExtensionNext(gif, &extension) == GIF_ERROR)
            return false;
    }
    return true;
}

// The first frame's colour indices, row by row in picture order; interlaced frames arrive in
// four passes, so they are gathered whole first (a frame within the limits).
class GIFPhotoFrame
{
public:
    explicit GIFPhotoFrame(GifFileType *gif)
        : m_gif(gif)
        , m_width(gif->Image.Width)
        , m_line(static_cast<std::size_t>(m_width))
    {
    }

    bool readInterlaced()
    {
        const int height = m_gif->Image.Height;
        m_whole = std::make_unique_for_overwrite<GifPixelType[]>(
            static_cast<std::size_t>(m_width) * static_cast<std::size_t>(height));
        constexpr int starts[] = { 0, 4, 2, 1 };
        constexpr int steps[] = { 8, 8, 4, 2 };
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = starts[pass]; y < height; y += steps[pass]) {
                if (DGifGetLine(m_gif, rowAt(y), m_width) == GIF_ERROR)
                    return false;
            }
        }
        return true;
    }

    const GifPixelType *next(int y)
    {
        if (m_whole)
            return rowAt(y);
        return DGifGetLine(m_gif, m_line.data(), m_width) == GIF_ERROR ? nullptr : m_line.data();
    }

private:
    GifPixelType *rowAt(int y)
    {
        return m_whole.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width);
    }

    GifFileType *m_gif;
    int m_width;
    std::vector<GifPixelType> m_line;
    std::unique_ptr<GifPixelType[]> m_whole;
};

// The first frame placed on the logical screen; what it leaves uncovered is transparent.
std::optional<ArtworkImage> decodeGIFPhotoFrame(
    GifFileType *gif, int transparent, const PhotoSideForSize &side)
{
    const auto &frame = gif->Image;
    const ColorMapObject *colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || !photoFitsLimits(frame.Width, frame.Height) || frame.Left < 0 || frame.Top < 0)
        return std::nullopt;
    const int width = gif->SWidth;
    const int height = gif->SHeight;
    GIFPhotoFrame indices(gif);
    if (frame.Interlace && !indices.readInterlaced())
        return std::nullopt;
    PhotoRows rows(width, height, side({ width, height }));
    const int lastRow = std::min(height, frame.Top + frame.Height);
    for (int y = 0; y < height; ++y) {
        std::fill_n(rows.row(), static_cast<std::size_t>(width) * 4, 0);
        if (y >= frame.Top && y < lastRow) {
            const auto *line = indices.next(y - frame.Top);
            if (!line)
                return std::nullopt;
            for (int x = 0; x < frame.Width && frame.Left + x < width; ++x) {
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

std::optional<ArtworkImage> decodeGIFPhoto(std::FILE *file, const PhotoSideForSize &side)
{
    std::rewind(file);
    int error = 0;
    const GIFPhotoFile gif(DGifOpen(file, readGIFPhotoBytes, &error));
    if (!gif || !photoFitsLimits(gif->SWidth, gif->SHeight))
        return std::nullopt;
    int transparent = NO_TRANSPARENT_COLOR;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    while (DGifGetRecordType(gif.get(), &record) == GIF_OK) {
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
                return std::nullopt;
            return decodeGIFPhotoFrame(gif.get(), transparent, side);
        }
        if (record != EXTENSION_RECORD_TYPE || !readGIFPhotoExtension(gif.get(), transparent))
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tarnwick
