/*
 * Checks how cover art is fetched from a file or HTTP address, reduced to an upright JPEG and
 * written as base64. The thumbnail tests build their own JPEGs in memory with libjpeg, pass them
 * through ArtworkThumbnail and decode the result to look at its size and colours. The fetch tests
 * use real files, a FIFO and a local HTTP server. Throughout, input that cannot be used is
 * expected to give nullopt and not an empty string.
 */
#include <TarnwickMediaBridge/ArtworkThumbnail.h>

#include <Support/FifoReads.h>
#include <Support/LocalHttpServer.h>
#include <Support/TestEnvironment.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <jpeglib.h>

namespace tarnwick {
namespace {

struct Rgb
{
    int r, g, b;
};

// A picture whose left half is red and right half blue, with an optional EXIF orientation.
std::string twoToneJpeg(int width, int height, std::optional<int> exifOrientation = std::nullopt)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // With a null buffer libjpeg allocates the memory itself and enlarges it as needed, and the
    // caller has to free it.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. They also set a quality
    // of their own, so the quality of 95 has to come after them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (exifOrientation) {
        // Big-endian TIFF with one IFD0 entry: tag 0x0112, type SHORT, count 1.
        const unsigned char exif[] = { 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3,
                                       0, 0, 0, 1, 0, static_cast<unsigned char>(*exifOrientation), 0, 0, 0, 0, 0, 0 };
        // libjpeg accepts extra markers only after jpeg_start_compress and before the first scan
        // line is written.
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
    }
    // All rows of the picture are alike, so one is built and written again for every scan line.
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        const bool left = x < width / 2;
        row[static_cast<std::size_t>(x) * 3] = left ? 255 : 0;
        row[static_cast<std::size_t>(x) * 3 + 1] = 0;
        row[static_cast<std::size_t>(x) * 3 + 2] = left ? 0 : 255;
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The size is final only after jpeg_finish_compress. Destroying the compressor does not free
    // the output buffer, so its bytes are copied and then freed here.
    std::string bytes(reinterpret_cast<const char *>(buffer), size);
    std::free(buffer);
    return bytes;
}

// Holds the pixels row by row from the top, three bytes each and with no padding between rows.
struct Decoded
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    Rgb at(int x, int y) const
    {
        // For a width of 360, the pixel (10, 90) starts at (90 * 360 + 10) * 3 = 97230. The
        // position is not checked, so x and y must lie inside the picture.
        const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        return { rgb[i], rgb[i + 1], rgb[i + 2] };
    }
};

// Uses libjpeg's standard error handler, which ends the process on a fatal error. Callers should
// therefore pass only a thumbnail that was really made.
Decoded decode(const std::string &jpeg)
{
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    // The source is read in place and not copied, so the string must outlive the decompressor.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    // Reading the header chooses a default output colour space, so RGB is set after it and before
    // decompression starts. The output size read below is filled in by that start.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Decoded out { static_cast<int>(info.output_width), static_cast<int>(info.output_height), {} };
    out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.rgb.data() + static_cast<std::size_t>(info.output_scanline) * static_cast<std::size_t>(out.width) * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

// The bounds are loose because JPEG is lossy and the colours have been compressed twice by the
// time they are checked.
bool isRed(Rgb c)
{
    return c.r > 200 && c.b < 60;
}

bool isBlue(Rgb c)
{
    return c.b > 200 && c.r < 60;
}

// Pairs an orientation tag with the size and the place of the red half expected in the thumbnail.
struct OrientationCase
{
    std::optional<int> orientation;
    int width, height;
    // Where the stored picture's red half ends up.
    enum class Red { left, right, top, bottom } red;
};

TEST(ArtworkThumbnail, FitsTheLongerSideAndTurnsThePictureUpright)
{
    using Red = OrientationCase::Red;
    // The stored picture is 1000 by 500, so fitting the longer side to 360 scales it by 0.36 and
    // gives 180 for the other. Orientation 2 mirrors it and 3 turns it half round, and both take
    // red to the right. Orientations 6 and 8 are quarter turns, which swap width and height.
    const std::vector<OrientationCase> cases = {
        { std::nullopt, 360, 180, Red::left },
        { 1, 360, 180, Red::left },
        { 2, 360, 180, Red::right },
        { 3, 360, 180, Red::right },
        { 6, 180, 360, Red::top },
        { 8, 180, 360, Red::bottom },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.orientation.value_or(0));
        const auto thumbnail = ArtworkThumbnail::make(twoToneJpeg(1000, 500, c.orientation));
        ASSERT_TRUE(thumbnail);
        const auto picture = decode(*thumbnail);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        const bool wide = c.red == Red::left || c.red == Red::right;
        // Samples lie 10 pixels in from either end and halfway along the other side. In a 360 by
        // 180 picture they are (10, 90) and (350, 90), far from the blurred boundary near x = 180.
        const Rgb first = wide ? picture.at(10, picture.height / 2) : picture.at(picture.width / 2, 10);
        const Rgb last = wide ? picture.at(picture.width - 10, picture.height / 2)
                              : picture.at(picture.width / 2, picture.height - 10);
        const bool redFirst = c.red == Red::left || c.red == Red::top;
        EXPECT_TRUE(redFirst ? isRed(first) && isBlue(last) : isBlue(first) && isRed(last));
    }
}

TEST(ArtworkThumbnail, KeepsASmallPictureAtItsSize)
{
    const auto thumbnail = ArtworkThumbnail::make(twoToneJpeg(120, 90));
    ASSERT_TRUE(thumbnail);
    const auto picture = decode(*thumbnail);
    // A picture already within the limit is not enlarged.
    EXPECT_EQ(picture.width, 120);
    EXPECT_EQ(picture.height, 90);
}

TEST(ArtworkThumbnail, RefusesWhatIsNotAWholeJpeg)
{
    const auto jpeg = twoToneJpeg(64, 64);
    EXPECT_EQ(ArtworkThumbnail::make(""), std::nullopt);
    EXPECT_EQ(ArtworkThumbnail::make("\x89PNG\r\n\x1a\n not a jpeg"), std::nullopt);
    // The first 20 bytes start just as a good JPEG does, so looking at the signature alone would
    // not refuse them.
    EXPECT_EQ(ArtworkThumbnail::make(jpeg.substr(0, 20)), std::nullopt);
}

TEST(ArtworkThumbnail, Base64UsesTheStandardAlphabetWithPadding)
{
    EXPECT_EQ(ArtworkThumbnail::base64(""), "");
    EXPECT_EQ(ArtworkThumbnail::base64("f"), "Zg==");
    EXPECT_EQ(ArtworkThumbnail::base64("fo"), "Zm8=");
    EXPECT_EQ(ArtworkThumbnail::base64("foo"), "Zm9v");
    // The bits split into 62, 63 and 60, which are +, / and 8 in the standard alphabet; the URL
    // variant would give - and _ for the first two. Two bytes fill three characters, so one =
    // completes the group.
    EXPECT_EQ(ArtworkThumbnail::base64("\xFB\xFF"), "+/8=");
}

TEST(ArtworkFetch, ReadsLocalFilesAndRefusesOtherSchemes)
{
    const auto path = test::testHome() / "cover art.jpg";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is read.
    std::ofstream(path, std::ios::binary) << "bytes";
    const std::string url = "file://" + std::string(path.parent_path().string()) + "/cover%20art.jpg";
    EXPECT_EQ(ArtworkFetch::localPath(url), path.string());
    EXPECT_EQ(ArtworkFetch::bytes(url), "bytes");
    EXPECT_EQ(ArtworkFetch::bytes("file:///no/such/file.jpg"), std::nullopt);
    EXPECT_EQ(ArtworkFetch::bytes("ftp://example.invalid/a.jpg"), std::nullopt);
    // An escape needs two hex digits, so %2 at the end is refused. %00 is refused too: the zero
    // byte would end a C path early and turn /a%00b into /a.
    EXPECT_EQ(ArtworkFetch::localPath("file:///a%2"), std::nullopt);
    EXPECT_EQ(ArtworkFetch::localPath("file:///a%00b"), std::nullopt);
}

// The player names the file: a FIFO there, or a file past the size limit, gives nothing at once.
TEST(ArtworkFetch, ReadsOnlyRegularFilesWithinTheLimit)
{
    const auto fifo = test::testHome() / "cover.jpg";
    // Opening a FIFO for reading normally blocks until a writer appears, so the file's type
    // matters before any read.
    ASSERT_TRUE(test::makeFifo(fifo));
    EXPECT_TRUE(test::returnsWithFifo(fifo, [&fifo] {
        EXPECT_EQ(ArtworkFetch::bytes("file://" + fifo.string()), std::nullopt);
    })) << "the read waited on the FIFO";

    const auto large = test::testHome() / "large.jpg";
    std::ofstream(large, std::ios::binary) << std::string(ArtworkFetch::sizeLimit + 1, 'x');
    EXPECT_EQ(ArtworkFetch::bytes("file://" + large.string()), std::nullopt);
}

TEST(ArtworkFetch, RefusesALocalFileOverTheSizeLimit)
{
    const auto path = test::testHome() / "huge.jpg";
    std::ofstream(path, std::ios::binary) << std::string(ArtworkFetch::sizeLimit + 1, 'x');
    EXPECT_EQ(ArtworkFetch::bytes("file://" + path.string()), std::nullopt);
}

TEST(ArtworkFetch, FetchesOverHttpWithinTheSizeLimit)
{
    test::LocalHttpServer server([](const test::HttpRequestSeen &request) {
        test::HttpReply reply;
        if (request.target == "/small.jpg")
            reply.body = "picture";
        else if (request.target == "/huge.jpg")
            reply.body = std::string(ArtworkFetch::sizeLimit + 1, 'x');
        else
            reply.status = 404;
        return reply;
    });
    EXPECT_EQ(ArtworkFetch::bytes(server.url("/small.jpg")), "picture");
    EXPECT_EQ(ArtworkFetch::bytes(server.url("/huge.jpg")), std::nullopt);
    EXPECT_EQ(ArtworkFetch::bytes(server.url("/missing.jpg")), std::nullopt);
    // Nothing answers at this address, and the failed connection gives the same nullopt as a 404
    // or an oversized body.
    EXPECT_EQ(ArtworkFetch::bytes(test::closedPortURL()), std::nullopt);
}

} // namespace
} // namespace tarnwick
