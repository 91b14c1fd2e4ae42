/*
 * Shrinks a picture to a thumbnail as its rows arrive, then turns it upright. The caller fills the
 * buffer from `row()` and calls `commitRow` once for each source row. Pixels are added into one
 * row of sums, and when the source moves on to the next thumbnail row those sums are averaged and
 * appended to the image. `finish` writes out the last row and applies the orientation, a number
 * that the EXIF reader at the end can supply.
 */
#include <TarnwickKit/Photos/PhotoRows.h>

#include <algorithm>
#include <cstring>

namespace tarnwick {

namespace {

constexpr int rowComponents = 4;

// Puts the most significant byte in the highest position whichever way the block is stored: the
// bytes 01 12 read big-endian and 12 01 read little-endian both give 0x0112. The caller checks
// that `length` bytes are there.
unsigned exifUnsigned(const std::uint8_t *data, int length, bool bigEndian)
{
    unsigned value = 0;
    for (int index = 0; index < length; ++index)
        value |= static_cast<unsigned>(data[bigEndian ? index : length - 1 - index])
            << (8 * (length - 1 - index));
    return value;
}

} // namespace

int photoThumbnailSide(int side, int longer, int largestSide)
{
    if (longer <= largestSide)
        return side;
    // Adding half of `longer` rounds to the nearest pixel: 3000 of 4000 at 256 gives 192. A side
    // of 1 would round to 0, so the minimum of 1 keeps very thin pictures from vanishing.
    return std::max(1,
        static_cast<int>((static_cast<std::int64_t>(side) * largestSide + longer / 2) / longer));
}

PhotoRows::PhotoRows(int width, int height, int largestSide)
    : m_width(width)
    , m_height(height)
    , m_targetWidth(photoThumbnailSide(width, std::max(width, height), std::max(1, largestSide)))
    , m_targetHeight(photoThumbnailSide(height, std::max(width, height), std::max(1, largestSide)))
    , m_row(static_cast<std::size_t>(width) * rowComponents)
    , m_targetColumn(static_cast<std::size_t>(width))
    , m_sums(static_cast<std::size_t>(m_targetWidth) * rowComponents)
    , m_counts(static_cast<std::size_t>(m_targetWidth))
{
    // Five source columns onto two give 0, 0, 0, 1, 1. The target is never wider than the source,
    // so each thumbnail column receives at least one pixel.
    for (int x = 0; x < width; ++x)
        m_targetColumn[static_cast<std::size_t>(x)]
            = static_cast<int>(static_cast<std::int64_t>(x) * m_targetWidth / width);
    m_image.width = m_targetWidth;
    m_image.height = m_targetHeight;
    m_image.pixels.reserve(static_cast<std::size_t>(m_targetWidth)
        * static_cast<std::size_t>(m_targetHeight) * rowComponents);
}

void PhotoRows::commitRow()
{
    if (m_sourceRow >= m_height)
        return;
    const int targetRow
        = static_cast<int>(static_cast<std::int64_t>(m_sourceRow++) * m_targetHeight / m_height);
    // Target rows start at 0 and rise by at most one per source row, so one flush at each change
    // leaves no gap, and the first row causes none.
    if (targetRow != m_targetRow) {
        flushRow();
        m_targetRow = targetRow;
    }
    for (std::size_t x = 0; x < m_targetColumn.size(); ++x) {
        const auto *pixel = &m_row[x * rowComponents];
        const auto column = static_cast<std::size_t>(m_targetColumn[x]);
        auto *sum = &m_sums[column * rowComponents];
        // An 8-bit colour times an 8-bit alpha is summed in 64 bits, which leaves ample room for
        // large boxes.
        for (int c = 0; c < 3; ++c)
            sum[c] += std::uint64_t { pixel[c] } * pixel[3];
        sum[3] += pixel[3];
        ++m_counts[column];
    }
}

void PhotoRows::flushRow()
{
    for (std::size_t x = 0; x < m_counts.size(); ++x) {
        const auto *sum = &m_sums[x * rowComponents];
        const std::uint64_t count = std::max<std::uint64_t>(m_counts[x], 1);
        // Colour is divided by the summed alpha, and alpha by the pixel count. An opaque red pixel
        // averaged with a clear one stays red 255 with alpha 128. A wholly clear box has no alpha
        // to divide by and becomes black.
        for (int c = 0; c < 3; ++c)
            m_image.pixels.push_back(
                sum[3] == 0 ? 0 : static_cast<std::uint8_t>((sum[c] + sum[3] / 2) / sum[3]));
        m_image.pixels.push_back(static_cast<std::uint8_t>((sum[3] + count / 2) / count));
    }
    std::fill(m_sums.begin(), m_sums.end(), 0);
    std::fill(m_counts.begin(), m_counts.end(), 0);
}

std::optional<ArtworkImage> PhotoRows::finish(int orientation)
{
    if (m_sourceRow != m_height)
        return std::nullopt;
    // Only a change of target row triggers a flush in `commitRow`, so the last row is still
    // waiting here. The image is then moved out, so this can be called once.
    flushRow();
    return photoUpright(std::move(m_image), orientation);
}

ArtworkImage photoUpright(ArtworkImage image, int orientation)
{
    if (orientation < 2 || orientation > 8)
        return image;
    const int w = image.width;
    const int h = image.height;
    // Orientations 5 to 8 exchange width and height. With 6, a 4 by 2 picture becomes 2 by 4 and
    // its top left pixel lands at the top right, x 1 and y 0.
    const bool swaps = orientation >= 5;
    ArtworkImage result { swaps ? h : w, swaps ? w : h,
        std::vector<std::uint8_t>(image.pixels.size()) };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int dx = x;
            int dy = y;
            switch (orientation) {
            case 2: dx = w - 1 - x; break;
            case 3: dx = w - 1 - x; dy = h - 1 - y; break;
            case 4: dy = h - 1 - y; break;
            case 5: dx = y; dy = x; break;
            case 6: dx = h - 1 - y; dy = x; break;
            case 7: dx = h - 1 - y; dy = w - 1 - x; break;
            case 8: dx = y; dy = w - 1 - x; break;
            default: break;
            }
            std::memcpy(&result.pixels[(static_cast<std::size_t>(dy) * result.width + dx) * rowComponents],
                &image.pixels[(static_cast<std::size_t>(y) * w + x) * rowComponents], rowComponents);
        }
    }
    return result;
}

int exifPhotoOrientation(const std::uint8_t *tiff, std::size_t size)
{
    constexpr unsigned orientationTag = 0x0112;
    if (size < 8 || size > 0xFFFFFFFFu)
        return 1;
    const bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
    if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I'))
        return 1;
    const std::size_t directory = exifUnsigned(tiff + 4, 4, bigEndian);
    // The offset comes from the data, so it must leave room for the two-byte entry count. The
    // earlier size check keeps the subtraction from wrapping.
    if (directory > size - 2)
        return 1;
    const unsigned entries = exifUnsigned(tiff + directory, 2, bigEndian);
    for (unsigned index = 0; index < entries; ++index) {
        const std::size_t entry = directory + 2 + 12 * std::size_t { index };
        // A directory that claims more entries than the block holds ends the search, and the
        // orientation falls back to 1.
        if (size < 12 || entry > size - 12)
            break;
        if (exifUnsigned(tiff + entry, 2, bigEndian) == orientationTag) {
            const unsigned value = exifUnsigned(tiff + entry + 8, 2, bigEndian);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

} // namespace tarnwick
