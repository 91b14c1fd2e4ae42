#include <TarnwickPlatform/Support/JoinedText.h>

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(JoinedText, JoinsThePiecesInOrder)
{
    EXPECT_EQ(joinedText({}), "");
    EXPECT_EQ(joinedText({ "[", std::string("Icon Theme"), "]" }), "[Icon Theme]");
}

TEST(JoinedText, ReplacesEveryOccurrenceWithoutReadingWhatItPutIn)
{
    const struct
    {
        std::string text;
        std::string from;
        std::string to;
        std::string replaced;
    } cases[] {
        { "9:41\u202FAM", "\u202F", " ", "9:41 AM" },
        { "\u00A0a\u00A0\u00A0b\u00A0", "\u00A0", " ", " a  b " },
        { "none here", "\u00A0", " ", "none here" },
        { "aa", "a", "aa", "aaaa" },
        { "abc", "", "-", "abc" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(replacingAll(c.text, c.from, c.to), c.replaced) << c.text;
}

} // namespace
} // namespace tarnwick
