/*
 * Checks the dawn picture's SVG text by searching it for expected attributes and path data, then
 * renders it with an external tool and reads the size back from the PNG. The text checks need no
 * tool, while the rendering test skips itself when rsvg-convert is not available.
 */
#include <Support/TestEnvironment.h>
#include <TarnwickKit/Day/TarnwickDawn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace tarnwick {
namespace {

// Resumes after the end of each match, so overlapping matches count once. The part must not be
// empty, or the search would stay at the same place.
std::size_t occurrences(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The caller ensures that four bytes exist from offset. The unsigned cast keeps bytes of 0x80 and
// above from turning negative; bytes 0, 0, 1, 64 give 256 + 64 = 320.
uint32_t bigEndianAt(const std::string &bytes, std::size_t offset)
{
    uint32_t value = 0;
    for (std::size_t index = 0; index < 4; ++index)
        value = value << 8 | static_cast<unsigned char>(bytes[offset + index]);
    return value;
}

TEST(DayKitDawn, IsOneAsciiSvgDocument)
{
    const std::string_view svg = TarnwickDawn::svg();
    // Two calls return the same address, so the text is not rebuilt for each caller.
    EXPECT_EQ(svg.data(), TarnwickDawn::svg().data());
    EXPECT_TRUE(
        svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 2560 1664\""));
    EXPECT_TRUE(svg.ends_with("</svg>"));
    EXPECT_TRUE(std::all_of(
        svg.begin(), svg.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_NE(svg.find("preserveAspectRatio=\"xMidYMid slice\""), std::string_view::npos);
    for (const char *id :
        { "sky", "sun", "hill-0", "hill-1", "hill-2", "hill-3", "hill-4", "mist" })
        EXPECT_EQ(occurrences(svg, std::string("id=\"") + id + "\""), 1u) << id;
}

TEST(DayKitDawn, HillsAreCatmullRomCurvesThroughTheirCrests)
{
    const std::string_view svg = TarnwickDawn::svg();
    // Hill 0's first segment: control points (-120, 1018) + ((240, 930) - (-120, 1018)) / 6 and
    // (240, 930) - ((560, 988) - (-120, 1018)) / 6, the first crest point standing in for its
    // neighbour.
    EXPECT_NE(svg.find("d=\"M-120.0 1018.0C-60.0 1003.3 126.7 935.0 240.0 930.0C"),
        std::string_view::npos);
    // ...and it ends at the last crest point and closes below the frame.
    EXPECT_NE(svg.find(" 2680.0 978.0L2680.0 2064L-120.0 2064Z"), std::string_view::npos);
    EXPECT_EQ(occurrences(svg, "fill=\"url(#mist)\""), 4u);
    EXPECT_NE(
        svg.find("y=\"1302\" width=\"2960\" height=\"180\" fill=\"url(#mist)\" opacity=\"0.08\""),
        std::string_view::npos);
    // Seventy stars, each two half-circle arcs.
    EXPECT_EQ(occurrences(svg, " 0 1 0 "), 140u);
}

TEST(DayKitDawn, RendersAsSvg)
{
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
    const auto folder = test::testHome();
    const auto source = folder / "dawn.svg";
    const auto image = folder / "dawn.png";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command reads it.
    std::ofstream(source, std::ios::binary) << TarnwickDawn::svg();
    const std::string command
        = "rsvg-convert -w 320 -o '" + image.string() + "' '" + source.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::ifstream file(image, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The height field ends at byte 24, so this guards both reads below. In a PNG the width sits
    // at offset 16 and the height at 20, after the signature and the first chunk's length and
    // type.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(bigEndianAt(png, 16), 320u);
    EXPECT_EQ(bigEndianAt(png, 20), 208u); // 1664 × 320 / 2560
}

} // namespace
} // namespace tarnwick
