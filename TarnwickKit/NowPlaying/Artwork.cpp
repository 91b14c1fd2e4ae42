/*
 * Turns PNG or JPEG bytes into an upright picture within a side limit, and finds the icon file of
 * an application. `decodeArtwork` chooses a decoder by the leading bytes, and the decoder feeds
 * rows to an `ArtworkRowSink`, which keeps or shrinks them. The sink needs `begin` first, then
 * `row` and `commitRow` for each row, and `finish` last. The icon lookup is separate and decodes
 * nothing.
 */
#include <TarnwickKit/NowPlaying/Artwork.h>

#include <TarnwickKit/Photos/PhotoRowDecoders.h>
#include <TarnwickKit/Photos/PhotoRows.h>

#include <TarnwickPlatform/Desktop/AppPresence.h>
#include <TarnwickPlatform/Desktop/IconTheme.h>

#include <algorithm>

#include <png.h>

namespace tarnwick {

namespace {

constexpr int rgbaComponents = 4;
constexpr int iconSize = 64;

bool isPNG(std::string_view bytes)
{
    // The length test comes first because `png_sig_cmp` reads eight bytes; it returns 0 on a
    // match.
    return bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0;
}

bool isJPEG(std::string_view bytes)
{
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF
        && static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

// Where the rows of a picture go: straight into the picture at full size, else through the
// photos' box filter into its thumbnail.
class ArtworkRowSink final : public PhotoRowSink
{
public:
    // Whether `m_shrinker` is set decides the path of the later calls. With a limit of 512, a 400
    // by 300 picture is kept whole and a 4000 by 3000 one is shrunk.
    void begin(int width, int height, int largestSide) override
    {
        m_stride = static_cast<std::size_t>(width) * rgbaComponents;
        if (std::max(width, height) <= largestSide) {
            m_row.assign(m_stride, 0);
            m_full = ArtworkImage { width, height, {} };
            // Memory is reserved but the vector stays empty, so its size later tells how many rows
            // arrived.
            m_full.pixels.reserve(m_stride * static_cast<std::size_t>(height));
        } else {
            m_shrinker.emplace(width, height, largestSide);
        }
    }

    // The same buffer serves each full-size row, so its content must be committed before the next
    // is written.
    std::uint8_t *row() override { return m_shrinker ? m_shrinker->row() : m_row.data(); }

    void commitRow() override
    {
        if (m_shrinker)
            m_shrinker->commitRow();
        else
            m_full.pixels.insert(m_full.pixels.end(), m_row.begin(), m_row.end());
    }

    // The picture upright; nothing when fewer rows came than it has.
    std::optional<ArtworkImage> finish(int orientation)
    {
        if (m_shrinker)
            return m_shrinker->finish(orientation);
        // A 3 by 2 picture needs 24 bytes; after one row there are only 12.
        if (m_full.pixels.size() != m_stride * static_cast<std::size_t>(m_full.height))
            return std::nullopt;
        return photoUpright(std::move(m_full), orientation);
    }

private:
    std::size_t m_stride = 0;
    std::vector<std::uint8_t> m_row;
    ArtworkImage m_full;
    std::optional<PhotoRows> m_shrinker;
};

} // namespace

std::optional<ArtworkImage> decodeArtwork(std::string_view bytes)
{
    return decodeArtwork(bytes, maximumArtworkSide);
}

std::optional<ArtworkImage> decodeArtwork(std::string_view bytes, int largestSide)
{
    if (largestSide < 1)
        return std::nullopt;
    const auto side = [largestSide](PhotoDimensions) { return largestSide; };
    ArtworkRowSink sink;
    // 1 is EXIF's upright value. Only the JPEG decoder is given the variable, so a PNG is never
    // turned.
    int orientation = 1;
    bool decoded = false;
    if (isPNG(bytes))
        decoded = decodePNGRows(bytes, side, sink, PNGTrailer::read);
    else if (isJPEG(bytes))
        decoded = decodeJPEGRows(bytes, side, sink, orientation);
    if (!decoded)
        return std::nullopt;
    return sink.finish(orientation);
}

std::optional<ApplicationIcon> applicationIcon(const std::string &bundleIdentifier)
{
    // Each lookup needs the result of the one before, from identifier to desktop entry to icon
    // name to file, and the first failure ends the chain.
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
