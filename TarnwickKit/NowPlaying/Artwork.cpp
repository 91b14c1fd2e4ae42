#include <TarnwickKit/NowPlaying/Artwork.h>

#include <TarnwickKit/Photos/PhotoRows.h>

#include <TarnwickPlatform/AppPresence.h>
#include <TarnwickPlatform/IconTheme.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace tarnwick {

namespace {

constexpr int rgbaComponents = 4;
constexpr int iconSize = 64;
constexpr unsigned exifOrientationTag = 0x0112;
constexpr long jpegWorkingMemory = 64L << 20;

bool fitsLimits(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width <= maximumArtworkSide && height <= maximumArtworkSide
        && width * height <= maximumArtworkPixels;
}

bool isPNG(std::string_view bytes)
{
    return bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0;
}

bool isJPEG(std::string_view bytes)
{
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF
        && static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

struct ArtworkSize
{
    int width = 0;
    int height = 0;
};

// The size of a picture once its longer side is at most `largestSide`; never larger than it was.
ArtworkSize artworkThumbnailSize(int width, int height, int largestSide)
{
    const int longer = std::max(width, height);
    if (longer <= largestSide)
        return { width, height };
    const auto shrink = [&](int side) {
        return std::max(1, static_cast<int>((static_cast<std::int64_t>(side) * largestSide + longer / 2) / longer));
    };
    return { shrink(width), shrink(height) };
}

// Box-filters rows handed in one at a time into a picture of the target size, so that only the
// thumbnail and one row of sums are ever held. Colours are weighted by their alpha.
class ArtworkRowShrinker
{
public:
    ArtworkRowShrinker(int sourceWidth, int sourceHeight, ArtworkSize target)
        : m_sourceHeight(sourceHeight)
        , m_target(target)
        , m_targetColumn(static_cast<std::size_t>(sourceWidth))
        , m_sums(static_cast<std::size_t>(target.width) * rgbaComponents)
        , m_counts(static_cast<std::size_t>(target.width))
    {
        for (int x = 0; x < sourceWidth; ++x)
            m_targetColumn[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<std::int64_t>(x) * target.width / sourceWidth);
        m_image.width = target.width;
        m_image.height = target.height;
        m_image.pixels.reserve(static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.height) * rgbaComponents);
    }

    void addRow(const std::uint8_t *rgba)
    {
        const int targetRow = static_cast<int>(static_cast<std::int64_t>(m_sourceRow++) * m_target.height / m_sourceHeight);
        if (targetRow != m_targetRow) {
            flushRow();
            m_targetRow = targetRow;
        }
        for (std::size_t x = 0; x < m_targetColumn.size(); ++x) {
            const auto *pixel = rgba + x * rgbaComponents;
            auto *sum = &m_sums[static_cast<std::size_t>(m_targetColumn[x]) * rgbaComponents];
            for (int c = 0; c < 3; ++c)
                sum[c] += std::uint64_t { pixel[c] } * pixel[3];
            sum[3] += pixel[3];
            ++m_counts[static_cast<std::size_t>(m_targetColumn[x])];
        }
    }

    // The picture; false when fewer rows came than the source has.
    bool finish(ArtworkImage &image)
    {
        if (m_sourceRow != m_sourceHeight)
            return false;
        flushRow();
        image = std::move(m_image);
        return true;
    }

private:
    void flushRow()
    {
        for (std::size_t x = 0; x < m_counts.size(); ++x) {
            auto *sum = &m_sums[x * rgbaComponents];
            const std::uint64_t count = std::max<std::uint64_t>(m_counts[x], 1);
            for (int c = 0; c < 3; ++c)
                m_image.pixels.push_back(sum[3] == 0 ? 0 : static_cast<std::uint8_t>((sum[c] + sum[3] / 2) / sum[3]));
            m_image.pixels.push_back(static_cast<std::uint8_t>((sum[3] + count / 2) / count));
        }
        std::fill(m_sums.begin(), m_sums.end(), 0);
        std::fill(m_counts.begin(), m_counts.end(), 0);
    }

    int m_sourceHeight;
    ArtworkSize m_target;
    std::vector<int> m_targetColumn;
    std::vector<std::uint64_t> m_sums;
    std::vector<std::uint32_t> m_counts;
    int m_sourceRow = 0;
    int m_targetRow = 0;
    ArtworkImage m_image;
};

// Where the rows of a picture go: straight into the picture at full size, else through the
// shrinker into its thumbnail.
class ArtworkRowSink
{
public:
    void begin(int width, int height, int largestSide)
    {
        const auto target = artworkThumbnailSize(width, height, largestSide);
        m_stride = static_cast<std::size_t>(width) * rgbaComponents;
        m_row.assign(m_stride, 0);
        if (target.width == width && target.height == height) {
            m_full = ArtworkImage { width, height, {} };
            m_full.pixels.reserve(m_stride * static_cast<std::size_t>(height));
        } else {
            m_shrinker.emplace(width, height, target);
        }
    }

    std::uint8_t *row() { return m_row.data(); }

    void commitRow()
    {
        if (m_shrinker)
            m_shrinker->addRow(m_row.data());
        else
            m_full.pixels.insert(m_full.pixels.end(), m_row.begin(), m_row.end());
    }

    bool finish(ArtworkImage &image)
    {
        if (m_shrinker)
            return m_shrinker->finish(image);
        if (m_full.pixels.size() != m_stride * static_cast<std::size_t>(m_full.height))
            return false;
        image = std::move(m_full);
        return true;
    }

private:
    std::size_t m_stride = 0;
    std::vector<std::uint8_t> m_row;
    ArtworkImage m_full;
    std::optional<ArtworkRowShrinker> m_shrinker;
};

struct PNGSource
{
    std::string_view bytes;
    std::size_t offset = 0;
};

void readPNGBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto *source = static_cast<PNGSource *>(png_get_io_ptr(png));
    if (length > source->bytes.size() - source->offset)
        png_error(png, "truncated");
    std::memcpy(out, source->bytes.data() + source->offset, length);
    source->offset += length;
}

[[noreturn]] void jumpOnPNGError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignorePNGWarning(png_structp, png_const_charp) { }

// Reads the header and sets the transformations that give 8-bit RGBA rows; false when the
// picture is too large.
bool preparePNGRows(png_structp png, png_infop info)
{
    png_read_info(png, info);
    if (!fitsLimits(png_get_image_width(png, info), png_get_image_height(png, info)))
        return false;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    return true;
}

// Decodes into `sink`; false on any error. Kept free of objects with destructors between
// setjmp and the end, as longjmp requires. Interlaced pictures need their passes merged in a
// full-size buffer (`interlaced`); the rest go row by row.
bool decodePNGInto(PNGSource &source, ArtworkRowSink &sink, std::vector<std::uint8_t> &interlaced, int largestSide)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnPNGError, ignorePNGWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, readPNGBytes);
    png_set_user_limits(png, maximumArtworkSide, maximumArtworkSide);
    if (!preparePNGRows(png, info)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const auto width = static_cast<int>(png_get_image_width(png, info));
    const auto height = static_cast<int>(png_get_image_height(png, info));
    sink.begin(width, height, largestSide);
    const std::size_t stride = static_cast<std::size_t>(width) * rgbaComponents;
    if (passes > 1)
        interlaced.assign(stride * static_cast<std::size_t>(height), 0);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            auto *row = passes > 1 ? interlaced.data() + stride * static_cast<std::size_t>(y) : sink.row();
            png_read_row(png, row, nullptr);
            if (passes == 1)
                sink.commitRow();
        }
    }
    for (int y = 0; passes > 1 && y < height; ++y) {
        std::memcpy(sink.row(), interlaced.data() + stride * static_cast<std::size_t>(y), stride);
        sink.commitRow();
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

std::optional<ArtworkImage> decodePNG(std::string_view bytes, int largestSide)
{
    PNGSource source { bytes };
    ArtworkRowSink sink;
    std::vector<std::uint8_t> interlaced;
    ArtworkImage image;
    if (!decodePNGInto(source, sink, interlaced, largestSide) || !sink.finish(image))
        return std::nullopt;
    return image;
}

// libjpeg reports fatal errors through this jump instead of ending the process.
struct JPEGErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOnJPEGError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JPEGErrors *>(info->err)->jump, 1);
}

void ignoreJPEGMessage(j_common_ptr) { }

unsigned readUnsigned(const unsigned char *data, int length, bool bigEndian)
{
    unsigned value = 0;
    for (int i = 0; i < length; ++i)
        value |= static_cast<unsigned>(data[bigEndian ? i : length - 1 - i]) << (8 * (length - 1 - i));
    return value;
}

// The EXIF orientation (1 to 8) of an APP1 segment; 1 when it has none.
int exifOrientation(const unsigned char *data, unsigned length)
{
    constexpr unsigned tiffStart = 6;
    if (length < tiffStart + 8 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const unsigned char *tiff = data + tiffStart;
    const unsigned size = length - tiffStart;
    const bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
    if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I'))
        return 1;
    const unsigned directory = readUnsigned(tiff + 4, 4, bigEndian);
    if (directory > size - 2)
        return 1;
    const unsigned entries = readUnsigned(tiff + directory, 2, bigEndian);
    for (unsigned i = 0; i < entries; ++i) {
        const unsigned entry = directory + 2 + 12 * i;
        if (entry > size - 12)
            break;
        if (readUnsigned(tiff + entry, 2, bigEndian) == exifOrientationTag) {
            const unsigned value = readUnsigned(tiff + entry + 8, 2, bigEndian);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

int jpegOrientation(const jpeg_decompress_struct &info)
{
    for (auto *marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1)
            return exifOrientation(marker->data, marker->data_length);
    }
    return 1;
}

// Turns the picture so that it stands as the camera meant.
ArtworkImage upright(ArtworkImage image, int orientation)
{
    return photoUpright(std::move(image), orientation);
}

// The smallest of libjpeg's scales (eighths) whose output still covers `largestSide`.
unsigned jpegScaleInEighths(unsigned width, unsigned height, int largestSide)
{
    constexpr unsigned eighths = 8;
    const unsigned longer = std::max(width, height);
    for (unsigned scale = 1; scale < eighths; ++scale) {
        if ((longer * scale + eighths - 1) / eighths >= static_cast<unsigned>(largestSide))
            return scale;
    }
    return eighths;
}

// Decodes into `sink`; false on any error. Kept free of objects with destructors between
// setjmp and the end, as longjmp requires.
bool decodeJPEGInto(std::string_view bytes, ArtworkRowSink &sink, int &orientation, int largestSide)
{
    jpeg_decompress_struct info {};
    JPEGErrors errors {};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpOnJPEGError;
    errors.manager.output_message = ignoreJPEGMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // A progressive file keeps every coefficient of the whole picture whatever the output scale;
    // past this budget libjpeg refuses it before allocating, instead of a tiny file costing
    // hundreds of megabytes.
    info.mem->max_memory_to_use = jpegWorkingMemory;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !fitsLimits(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    orientation = jpegOrientation(info);
    info.out_color_space = JCS_EXT_RGBA;
    info.scale_num = jpegScaleInEighths(info.image_width, info.image_height, largestSide);
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    sink.begin(static_cast<int>(info.output_width), static_cast<int>(info.output_height), largestSide);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[] = { sink.row() };
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            break;
        sink.commitRow();
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::optional<ArtworkImage> decodeJPEG(std::string_view bytes, int largestSide)
{
    ArtworkRowSink sink;
    ArtworkImage image;
    int orientation = 1;
    if (!decodeJPEGInto(bytes, sink, orientation, largestSide) || !sink.finish(image))
        return std::nullopt;
    return upright(std::move(image), orientation);
}

} // namespace

std::optional<ArtworkImage> decodeArtwork(std::string_view bytes)
{
    return decodeArtwork(bytes, maximumArtworkSide);
}

std::optional<ArtworkImage> decodeArtwork(std::string_view bytes, int largestSide)
{
    if (largestSide < 1)
        return std::nullopt;
    if (isPNG(bytes))
        return decodePNG(bytes, largestSide);
    if (isJPEG(bytes))
        return decodeJPEG(bytes, largestSide);
    return std::nullopt;
}

std::optional<ApplicationIcon> applicationIcon(const std::string &bundleIdentifier)
{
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
