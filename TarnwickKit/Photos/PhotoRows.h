#pragma once

#include <TarnwickKit/NowPlaying/Artwork.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick {

// Rows of a photo as a decoder hands them over, 8-bit RGBA in the file's stored order, box-
// filtered on the way into a thumbnail whose longer side is at most `largestSide` (never
// enlarged). Only the thumbnail, one row and one row of sums are held, so a picture costs its
// thumbnail's memory whatever its own size. Colours are weighted by their alpha.
class PhotoRows
{
public:
    PhotoRows(int width, int height, int largestSide);

    int width() const { return m_width; }
    int height() const { return m_height; }

    // The row to fill next, `width()` RGBA pixels; hand it on with `commitRow`.
    std::uint8_t *row() { return m_row.data(); }
    void commitRow();

    // The thumbnail turned upright by an EXIF orientation (1 to 8); nothing when fewer rows came
    // than the picture has.
    std::optional<ArtworkImage> finish(int orientation);

private:
    void flushRow();

    int m_width;
    int m_height;
    int m_targetWidth;
    int m_targetHeight;
    std::vector<std::uint8_t> m_row;
    std::vector<int> m_targetColumn;
    std::vector<std::uint64_t> m_sums;
    std::vector<std::uint32_t> m_counts;
    int m_sourceRow = 0;
    int m_targetRow = 0;
    ArtworkImage m_image;
};

// The size of a picture once its longer side is at most `largestSide`; never larger than it was.
int photoThumbnailSide(int side, int longer, int largestSide);

// The picture turned so that it stands as the camera meant, by an EXIF orientation (1 to 8).
ArtworkImage photoUpright(ArtworkImage image, int orientation);

// The EXIF orientation (1 to 8) an EXIF block states (the bytes after "Exif\0\0", a TIFF
// header and its first directory); 1 when it states none.
int exifPhotoOrientation(const std::uint8_t *tiff, std::size_t size);

} // namespace tarnwick
