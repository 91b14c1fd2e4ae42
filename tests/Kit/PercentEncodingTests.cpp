/*
 * Checks percent decoding, its round trip with encoding, and the value of single hexadecimal
 * digits, on which escapes are built.
 */
#include <TarnwickKit/Foundation/HexDigits.h>
#include <TarnwickKit/Foundation/PercentEncoding.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnwick;

namespace {

struct PercentDecodeCase
{
    std::string encoded;
    std::string decoded;
};

TEST(PercentEncoding, DecodesEscapesAndKeepsWhatIsNoEscape)
{
    // A percent sign that starts no escape is kept, and decoding goes on right after it: in "%%41"
    // the first sign stays and "%41" becomes "A".
    const std::vector<PercentDecodeCase> cases {
        { "a%20b", "a b" },
        { "%2f%2F", "//" },
        { "%E2%80%99", "\xE2\x80\x99" },
        { "100%", "100%" }, // an escape cut short at the end stays
        { "%4", "%4" },
        { "%G1x", "%G1x" }, // not hexadecimal
        { "%%41", "%A" },
        { "%00", std::string(1, '\0') },
    };
    for (const auto &c : cases)
        EXPECT_EQ(PercentEncoding::decoded(c.encoded), c.decoded) << c.encoded;
}

TEST(PercentEncoding, DecodingUndoesEncoding)
{
    std::string every;
    // An int counter, as a char could not reach 256 to end the loop.
    for (int byte = 0; byte < 256; ++byte)
        every += static_cast<char>(byte);
    EXPECT_EQ(PercentEncoding::decoded(PercentEncoding::encoded(every, PercentEncoding::pathMarks)), every);
}

TEST(HexDigits, ValueOfEitherCaseAndNothingElse)
{
    EXPECT_EQ(hexDigitValue('0'), 0);
    EXPECT_EQ(hexDigitValue('9'), 9);
    EXPECT_EQ(hexDigitValue('a'), 10);
    EXPECT_EQ(hexDigitValue('F'), 15);
    // Mostly the direct neighbours of the valid ranges in ASCII, such as '/' before '0' and ':'
    // after '9'.
    for (const char other : { 'g', 'G', '/', ':', '@', '`', ' ', '\0' })
        EXPECT_EQ(hexDigitValue(other), -1) << int(other);
}

} // namespace
