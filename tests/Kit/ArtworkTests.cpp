/*
 * Builds PNG and JPEG files in memory with libpng and libjpeg, hands them to decodeArtwork and
 * checks the pixels, the size or the refusal that comes back. PNGs are compared exactly where no
 * colour is lost, JPEGs only by whether a corner is more red than blue. Two tests write desktop
 * entries, theme folders and icon files under the XDG directories and look icons up there. The
 * last group drives a NowPlayingMonitor through a fixture: pictures arrive as Base64 text, the
 * loop runs until idle, and then the caches, their order and the shown picture are checked.
 */
#include "NowPlayingTestSupport.h"

#include <TarnwickPlatform/Support/Base64.h>
#include <TarnwickPlatform/Desktop/IconTheme.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <Support/OwnMemory.h>
#include <Support/TestEnvironment.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <jpeglib.h>
#include <png.h>

namespace tarnwick::test {
namespace {

// A 2 x 1 picture: red on the left, blue on the right.
ArtworkImage redBlue()
{
    return { 2, 1, { 255, 0, 0, 255, 0, 0, 255, 255 } };
}

// Calls libpng's simplified writer twice: with a null buffer it only reports the size needed, then
// it writes into a string of that size. The last resize trims the string to what was really
// written. A row stride of 0 means that the rows are packed without gaps.
std::string encodePNG(const ArtworkImage &image)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr);
    std::string bytes(size, '\0');
    png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr);
    bytes.resize(size);
    return bytes;
}

// An EXIF block (little-endian) holding only the orientation.
std::string exifWithOrientation(int orientation)
{
    // The length 24 is given because the text holds zero bytes, at the first of which a plain C
    // string would end. After the Exif mark and the little-endian header comes a directory with
    // one entry: tag 0x0112, a 16-bit value, count 1.
    std::string exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    exif += static_cast<char>(orientation);
    // Three zeros fill the entry's four-byte value field after the orientation, and four more say
    // that no further directory follows.
    exif += std::string("\0\0\0\0\0\0\0", 7);
    return exif;
}

// An APP1 block that is not EXIF (an XMP packet's header), which may stand before the EXIF one.
const std::string xmpBlock = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta/>";

std::string encodeJPEG(const ArtworkImage &image, std::optional<int> orientation = std::nullopt, bool progressive = false,
                       bool xmpFirst = false)
{
    // libjpeg keeps a pointer to the error manager, so both must live until the compressor is
    // destroyed. Its standard handler ends the process on a fatal error, which is why no call
    // below is checked.
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // Given a null buffer, jpeg_mem_dest allocates one with malloc and replaces it as the data
    // grows. Pointer and size are only final after jpeg_finish_compress.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    // The RGBA input layout is an extension of libjpeg-turbo; the alpha byte is skipped, as JPEG
    // stores none. The colour space must be set before jpeg_set_defaults, which chooses the file's
    // own colour space from it.
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // Markers can only be written between jpeg_start_compress and the first scanline. Both blocks
    // use APP1, so a reader can tell them apart only by how their contents begin.
    if (xmpFirst)
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(xmpBlock.data()),
                          static_cast<unsigned>(xmpBlock.size()));
    if (orientation) {
        const auto exif = exifWithOrientation(*orientation);
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(exif.data()),
                          static_cast<unsigned>(exif.size()));
    }
    while (info.next_scanline < info.image_height) {
        // The library counts next_scanline up itself, so the loop needs no counter of its own. Its
        // row type is not const, although the pixels are only read.
        JSAMPROW row[] = { const_cast<JSAMPLE *>(image.pixels.data()) + info.next_scanline * image.width * 4 };
        jpeg_write_scanlines(&info, row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<char *>(buffer), size);
    // The buffer came from malloc and jpeg_destroy_compress leaves it alone, so it is freed here,
    // after the copy.
    std::free(buffer);
    return bytes;
}

// The bitwise CRC-32 that PNG chunks use. `0 - (crc & 1)` is all ones when the lowest bit is set
// and 0 otherwise, so the polynomial is mixed in only for a set bit.
std::uint32_t crc32(std::string_view bytes)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// Whether the pixel is mostly red (true) or mostly blue (false), as JPEG keeps it.
bool isRed(const ArtworkImage &image, int x, int y)
{
    // Pixels lie row by row with four bytes each, so x = 1, y = 0 starts at byte 4. Comparing red
    // with blue leaves room for the small colour shifts of lossy compression.
    const auto *pixel = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return pixel[0] > pixel[2];
}

TEST(Artwork, DecodesPNGExactly)
{
    EXPECT_EQ(decodeArtwork(encodePNG(redBlue())), redBlue());
}

// A PNG written row by row: `samples` per row at the bit depth (8 or 16, big-endian), maybe
// interlaced, which the simple writer above cannot do.
std::string encodeRawPNG(int width, int height, int colorType, int bitDepth, bool interlaced,
                         const std::vector<std::uint8_t> &samples)
{
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng passes the finished pieces to this function, which appends them to `bytes`, reached
    // through the I/O pointer. The string must therefore outlive the writer.
    png_set_write_fn(png, &bytes, [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<std::string *>(png_get_io_ptr(p))->append(reinterpret_cast<const char *>(data), length);
    }, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The stride follows from the data, whatever the colour type and depth: 5 x 3 RGB pixels are
    // 45 bytes, so 15 per row. The height must not be 0.
    const std::size_t stride = samples.size() / static_cast<std::size_t>(height);
    // This gives 7 passes for Adam7 and 1 without interlacing. Each pass is handed every full row,
    // and libpng picks out the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
            png_write_row(png, samples.data() + stride * static_cast<std::size_t>(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

TEST(Artwork, DecodesInterlacedAndDeepPNGs)
{
    // Every pixel gets its own colour, so a row or pass put in the wrong place would show. The
    // largest product is 14 * 17 = 238, which still fits a byte. RGB carries no alpha, so 255 is
    // expected for it.
    std::vector<std::uint8_t> rgb;
    ArtworkImage expected { 5, 3, {} };
    for (int i = 0; i < 15; ++i) {
        const std::uint8_t pixel[] = { std::uint8_t(i * 17), std::uint8_t(255 - i * 17), std::uint8_t(i * 3) };
        rgb.insert(rgb.end(), pixel, pixel + 3);
        expected.pixels.insert(expected.pixels.end(), { pixel[0], pixel[1], pixel[2], 255 });
    }
    EXPECT_EQ(decodeArtwork(encodeRawPNG(5, 3, PNG_COLOR_TYPE_RGB, 8, true, rgb)), expected);
    EXPECT_EQ(decodeArtwork(encodeRawPNG(5, 3, PNG_COLOR_TYPE_RGB, 8, false, rgb)), expected);
    // Of each 16-bit sample the high byte is kept: 0x1234 becomes 0x12 and 0xABCD becomes 0xAB,
    // repeated in all three colour channels.
    const auto grey = decodeArtwork(encodeRawPNG(2, 1, PNG_COLOR_TYPE_GRAY, 16, false, { 0x12, 0x34, 0xAB, 0xCD }));
    EXPECT_EQ(grey, (ArtworkImage { 2, 1, { 0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 255 } }));
}

// An EXIF orientation with the size and the first pixel's colour expected once the 16 x 8 source
// has been turned upright.
struct OrientationCase
{
    int orientation;
    int width;
    int height;
    bool redFirst; // the first pixel (top-left) is the red one
};

class ArtworkOrientation : public testing::TestWithParam<OrientationCase> { };

TEST_P(ArtworkOrientation, TurnsJPEGUpright)
{
    // 16 x 8, left half red, right half blue, so JPEG's blocks keep the halves apart.
    ArtworkImage image { 16, 8, {} };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            image.pixels.insert(image.pixels.end(), { std::uint8_t(x < 8 ? 255 : 0), 0, std::uint8_t(x < 8 ? 0 : 255), 255 });
    const auto &c = GetParam();
    const auto decoded = decodeArtwork(encodeJPEG(image, c.orientation));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    EXPECT_EQ(isRed(*decoded, 0, 0), c.redFirst);
    // Each orientation tested leaves the two colours at opposite ends, so the last pixel must
    // differ from the first.
    EXPECT_EQ(isRed(*decoded, decoded->width - 1, decoded->height - 1), !c.redFirst);
}

// Orientation 2 mirrors left and right and 3 is a half turn, so both put blue first and keep the
// size. A quarter turn swaps 16 x 8 into 8 x 16: 6 brings the red left side to the top, 8 brings
// it to the bottom.
INSTANTIATE_TEST_SUITE_P(Cases, ArtworkOrientation, testing::Values(
    OrientationCase { 1, 16, 8, true }, OrientationCase { 2, 16, 8, false }, OrientationCase { 3, 16, 8, false },
    OrientationCase { 6, 8, 16, true }, OrientationCase { 8, 8, 16, false }));

TEST(Artwork, RefusesWhatIsNoPictureOrTooLarge)
{
    const auto png = encodePNG(redBlue());
    EXPECT_EQ(decodeArtwork("not a picture"), std::nullopt);
    EXPECT_EQ(decodeArtwork(png.substr(0, png.size() / 2)), std::nullopt);
    EXPECT_EQ(decodeArtwork(encodeJPEG(redBlue()).substr(0, 20)), std::nullopt);
    // The same picture whose header claims 100000 x 1 pixels, with a valid checksum.
    auto huge = png;
    // The width stands at byte 16, after the 8-byte signature, the chunk's length and its type. It
    // is big-endian: 0x000186A0 is 100000.
    huge.replace(16, 4, std::string("\x00\x01\x86\xA0", 4));
    // A chunk's checksum covers its 4-byte type and its data, here 13 bytes, so 17 bytes from
    // offset 12. It is stored right behind them at 29, highest byte first. With the old checksum
    // the file could be refused for that alone, and the test would say nothing about size.
    const auto crc = crc32(std::string_view(huge).substr(12, 17));
    for (int i = 0; i < 4; ++i)
        huge[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    EXPECT_EQ(decodeArtwork(huge), std::nullopt);
}

// Left half red, right half blue.
ArtworkImage halves(int width, int height)
{
    ArtworkImage image { width, height, {} };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.insert(image.pixels.end(), { std::uint8_t(x < width / 2 ? 255 : 0), 0, std::uint8_t(x < width / 2 ? 0 : 255), 255 });
    return image;
}

// The size alone shows that orientation 6 was found: had the search ended at the first APP1 block,
// the picture would have stayed 16 x 8.
TEST(Artwork, OrientationIsReadPastANonEXIFBlock)
{
    const auto decoded = decodeArtwork(encodeJPEG(halves(16, 8), 6, false, true));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 8);
    EXPECT_EQ(decoded->height, 16);
}

// One way to encode the 600 x 300 source, and what is expected of it at a largest side of 100. The
// orientation is used for JPEG only.
struct ThumbnailCase
{
    const char *name;
    bool jpeg;
    std::optional<int> orientation;
    int width;
    int height;
    bool redFirst;
};

class ArtworkThumbnail : public testing::TestWithParam<ThumbnailCase> { };

TEST_P(ArtworkThumbnail, ShrinksToTheLargestSideAndKeepsTheHalvesApart)
{
    const auto &c = GetParam();
    const auto source = halves(600, 300);
    // The limit holds for the longer side, so 600 x 300 shrinks by 6 to 100 x 50. Turned by
    // orientation 6, the longer side is the height and the result is 50 x 100.
    const auto decoded = decodeArtwork(c.jpeg ? encodeJPEG(source, c.orientation) : encodePNG(source), 100);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    EXPECT_EQ(decoded->pixels.size(), std::size_t(c.width) * c.height * 4);
    EXPECT_EQ(isRed(*decoded, 0, 0), c.redFirst);
    EXPECT_EQ(isRed(*decoded, decoded->width - 1, decoded->height - 1), !c.redFirst);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArtworkThumbnail, testing::Values(
    ThumbnailCase { "png", false, std::nullopt, 100, 50, true },
    ThumbnailCase { "jpeg", true, std::nullopt, 100, 50, true },
    ThumbnailCase { "jpegTurned", true, 6, 50, 100, true }),
    [](const auto &info) { return std::string(info.param.name); });

// Pictures are never enlarged: 2 x 1 stays as it is under a limit of 256, and so does 64 x 32
// under a limit equal to its width. A limit of 0 yields no picture; it does not mean unlimited.
TEST(Artwork, ThumbnailOfASmallerPictureIsThePictureItself)
{
    EXPECT_EQ(decodeArtwork(encodePNG(redBlue()), 256), redBlue());
    const auto png = encodePNG(halves(64, 32));
    EXPECT_EQ(decodeArtwork(png, 64), decodeArtwork(png));
    EXPECT_EQ(decodeArtwork(png, 0), std::nullopt);
}

TEST(Artwork, ThumbnailWeighsColoursByTheirOpacity)
{
    // A transparent green pixel beside an opaque red one shrinks to half-opaque red, not brown.
    const ArtworkImage image { 2, 1, { 255, 0, 0, 255, 0, 255, 0, 0 } };
    const auto decoded = decodeArtwork(encodePNG(image), 1);
    ASSERT_TRUE(decoded);
    // Weighted by alpha, red is (255 * 255 + 0 * 0) / 255 = 255 and green drops out. Alpha itself
    // is the plain mean, 127.5, rounded up to 128.
    EXPECT_EQ(decoded->pixels, (std::vector<std::uint8_t> { 255, 0, 0, 128 }));
}

TEST(Artwork, OversizedHeaderCostsOnlyTheThumbnail)
{
    if (!test::resetPeakMemory())
        GTEST_SKIP() << "the peak resident size cannot be reset here (/proc/self/clear_refs)";
    // JPEGs of a few hundred bytes whose frame header claims 8192 x 4096 pixels. The baseline one
    // decodes (its data runs out and reads as grey); the progressive one would need every
    // coefficient of the claimed picture and is refused.
    for (const bool progressive : { false, true }) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        auto jpeg = encodeJPEG(halves(16, 16), std::nullopt, progressive);
        // The frame header begins with FF C0 in a baseline file and FF C2 in a progressive one.
        // Two marker bytes, two of length and one of precision put the height at offset 5,
        // followed by the width: 0x1000 is 4096 and 0x2000 is 8192.
        const auto frame = jpeg.find(progressive ? "\xFF\xC2" : "\xFF\xC0");
        ASSERT_NE(frame, std::string::npos);
        jpeg.replace(frame + 5, 4, std::string("\x10\x00\x20\x00", 4));
        ASSERT_LT(jpeg.size(), 1024U);
        // The peak is reset after encoding, so that only the decoder can raise it. VmRSS is the
        // present size and VmHWM the highest since the reset; their difference must stay under 32
        // MiB, while the claimed picture in RGBA would take 8192 * 4096 * 4 bytes, or 128 MiB.
        test::resetPeakMemory();
        const auto before = test::ownMemoryKiB("VmRSS");
        const auto decoded = decodeArtwork(jpeg, NowPlayingMonitor::shownArtworkSide);
        const auto peak = test::ownMemoryKiB("VmHWM");
        ASSERT_TRUE(before && peak);
        EXPECT_LT(*peak - *before, 32 * 1024);
        if (progressive) {
            EXPECT_EQ(decoded, std::nullopt);
        } else {
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->width, 256);
            EXPECT_EQ(decoded->height, 128);
        }
    }
}

// The counterpart of the refusal above: a progressive file of ordinary size still decodes, so
// being progressive is not in itself a reason to refuse.
TEST(Artwork, ProgressiveJPEGWithinItsBudgetDecodes)
{
    const auto decoded = decodeArtwork(encodeJPEG(halves(600, 300), std::nullopt, true), 100);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 100);
    EXPECT_TRUE(isRed(*decoded, 0, 0));
    EXPECT_FALSE(isRed(*decoded, 99, 49));
}

TEST(Artwork, ApplicationIconComesFromTheDesktopEntryThroughTheTheme)
{
    const auto data = XdgPaths::dataHome();
    std::filesystem::create_directories(data / "applications");
    // The second group names another icon, so a reader that ignored the group headings could pick
    // up the wrong one.
    std::ofstream(data / "applications/org.example.Player.desktop")
        << "[Desktop Entry]\nName=Player\nIcon=example-player\n[Desktop Action x]\nIcon=other\n";
    for (const auto *folder : { "hicolor/16x16/apps", "hicolor/128x128/apps", "hicolor/64x64/apps" }) {
        std::filesystem::create_directories(data / "icons" / folder);
        std::ofstream(data / "icons" / folder / "example-player.png") << "png";
    }
    // Of the sizes 16, 128 and 64 the last is expected, neither the smallest nor the largest. The
    // files hold no real picture, so the lookup must work from the paths alone.
    EXPECT_EQ(applicationIcon("org.example.Player"),
              ApplicationIcon { data / "icons/hicolor/64x64/apps/example-player.png" });
    EXPECT_EQ(applicationIcon("org.example.Missing"), std::nullopt);
}

TEST(Artwork, TheCurrentThemeComesBeforeHicolor)
{
    const auto data = XdgPaths::dataHome();
    std::filesystem::create_directories(XdgPaths::configHome() / "gtk-3.0");
    // The spaces around the equals sign belong to the test: the theme's name must be read without
    // them.
    std::ofstream(XdgPaths::configHome() / "gtk-3.0/settings.ini") << "[Settings]\ngtk-icon-theme-name = Tidy\n";
    std::filesystem::create_directories(data / "icons/Tidy/scalable/apps");
    std::filesystem::create_directories(data / "icons/hicolor/48x48/apps");
    std::ofstream(data / "icons/Tidy/index.theme") << "[Icon Theme]\nInherits=hicolor\n";
    std::ofstream(data / "icons/Tidy/scalable/apps/tool.svg") << "<svg/>";
    std::ofstream(data / "icons/hicolor/48x48/apps/tool.png") << "png";
    EXPECT_EQ(IconTheme::lookup("tool"), data / "icons/Tidy/scalable/apps/tool.svg");
    // A name with a path step in it finds nothing, although the plain name was found just before.
    EXPECT_EQ(IconTheme::lookup("../tool"), std::nullopt);
}

class NowPlayingArtwork : public NowPlayingMonitorTest
{
protected:
    void SetUp() override
    {
        monitor = makeMonitor();
        stream->bridgeInput = true;
        monitor->setWantsMusic([] { return true; });
    }

    // Makes a player with this artwork key the current one. The source is otherwise the same each
    // time, so a second call changes only the key. The key needs no image yet.
    void showItem(const std::string &artworkKey)
    {
        auto source = playerSource("a:1", true);
        source.artworkKey = artworkKey;
        monitor->setBridgePlayers({ source }, std::nullopt);
        monitor->publish();
    }

    // Hands the picture over as Base64 of a PNG, then runs the loop until idle, so that the
    // decoded image is in the cache when this returns.
    void arrive(const std::string &key, const ArtworkImage &image = redBlue())
    {
        monitor->artworkArrived(Base64::encode(encodePNG(image)), key);
        loop.runUntilIdle();
    }

    // Reads through current() without checking it, so showItem must have been called first. Null
    // means that there is nothing to show yet.
    NowPlayingMonitor::Image artworkShown() { return monitor->artwork(*monitor->current()); }

    std::shared_ptr<NowPlayingMonitor> monitor;
};

TEST_F(NowPlayingArtwork, TheThirteenthImageEvictsTheFirstStored)
{
    for (int i = 0; i < 12; ++i)
        arrive("key" + std::to_string(i));
    // Twelve images fill the cache. When key0 arrives again it moves to the back of the order, so
    // key1 stands first and is the one that key12 pushes out.
    arrive("key0");
    EXPECT_EQ(monitor->artworkOrder().front(), "key1");
    arrive("key12");
    EXPECT_EQ(monitor->artworks().size(), 12u);
    EXPECT_FALSE(monitor->artworks().contains("key1"));
    EXPECT_TRUE(monitor->artworks().contains("key0"));
}

TEST_F(NowPlayingArtwork, AnEvictedImageIsDecodedAgainFromItsBytes)
{
    arrive("first");
    for (int i = 0; i < 12; ++i)
        arrive("other" + std::to_string(i));
    ASSERT_FALSE(monitor->artworks().contains("first"));
    int announcements = 0;
    auto subscription = monitor->observeArtwork([&announcements] { ++announcements; });
    showItem("first");
    // Only the decoded image was evicted, not its bytes. The first request still gets null; the
    // picture is there once the loop has run, and observers are told so that they can ask again.
    EXPECT_EQ(artworkShown(), nullptr);
    loop.runUntilIdle();
    EXPECT_GT(announcements, 0);
    ASSERT_NE(artworkShown(), nullptr);
    EXPECT_EQ(*artworkShown(), redBlue());
}

TEST_F(NowPlayingArtwork, APreviousPictureCarriesOverForThreeSeconds)
{
    showItem("old");
    arrive("old");
    const auto old = artworkShown();
    ASSERT_NE(old, nullptr);
    int announcements = 0;
    auto subscription = monitor->observeArtwork([&announcements] { ++announcements; });
    showItem("new");
    EXPECT_EQ(artworkShown(), old);
    advance(2.9);
    EXPECT_EQ(artworkShown(), old);
    // The old picture is gone once exactly 3 seconds have passed, 2.9 + 0.1. The announcement
    // comes slightly later: none yet at 3 seconds, exactly one by 3.05.
    advance(0.1);
    EXPECT_EQ(artworkShown(), nullptr);
    EXPECT_EQ(announcements, 0);
    advance(0.05);
    EXPECT_EQ(announcements, 1);
}

TEST_F(NowPlayingArtwork, ArtworkArrivingInTimeReplacesTheCarriedPicture)
{
    showItem("old");
    arrive("old");
    showItem("new");
    const ArtworkImage blue { 1, 1, { 0, 0, 255, 255 } };
    arrive("new", blue);
    EXPECT_EQ(*artworkShown(), blue);
}

TEST_F(NowPlayingArtwork, BadArtworkIsDropped)
{
    // Fails at the Base64 step, while the next line decodes as Base64 but holds no picture.
    // Neither may leave an entry behind.
    monitor->artworkArrived("not base64!", "k");
    monitor->artworkArrived(Base64::encode("no picture"), "k");
    loop.runUntilIdle();
    EXPECT_TRUE(monitor->artworks().empty());
}

TEST_F(NowPlayingArtwork, OldBytesAreDroppedAfterSixtyFour)
{
    for (int i = 0; i < 65; ++i)
        arrive("key" + std::to_string(i));
    EXPECT_EQ(monitor->artworkDataOrder().size(), 64u);
    EXPECT_EQ(monitor->artworkDataOrder().front(), "key1");
    // With its bytes gone and its decoded image long evicted, key0 cannot be brought back. No item
    // was shown before, so no older picture can carry over and hide that.
    showItem("key0");
    loop.runUntilIdle();
    EXPECT_EQ(artworkShown(), nullptr);
}

TEST_F(NowPlayingArtwork, IconsAreCachedButAMissingOneIsAskedForAgain)
{
    iconFiles["known"] = "/icons/known.png";
    auto source = playerSource("known:1", false);
    EXPECT_EQ(monitor->icon(source), ApplicationIcon { "/icons/known.png" });
    EXPECT_EQ(monitor->icon(source), ApplicationIcon { "/icons/known.png" });
    EXPECT_EQ(iconLookups, 1);
    // Misses are not remembered: the two requests for the unknown icon each cost a lookup, taking
    // the count from 1 to 3.
    source.appID = "unknown";
    EXPECT_EQ(monitor->icon(source), std::nullopt);
    EXPECT_EQ(monitor->icon(source), std::nullopt);
    EXPECT_EQ(iconLookups, 3);
}

} // namespace
} // namespace tarnwick::test
