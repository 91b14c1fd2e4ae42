/*
 * Exercises the link that starts a saved shell command from outside: making a key, judging it,
 * comparing two keys, and finding the command that a link names. The lookup test builds its
 * parameters with the same class that reads them back. It then spoils one part at a time, so that
 * each refusal has a single cause.
 */
#include <TarnwickKit/Developer/ShellCommandLink.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// 43 characters, the shortest length the validity cases accept; its last character is '-'.
const std::string appKey = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNO_-";

TEST(ShellCommandLink, MadeKeysAreValidAndDiffer)
{
    const auto key = ShellCommandLink::makeKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), ShellCommandLink::keyLength);
    EXPECT_EQ(key->find_first_of("+/="), std::string::npos);
    EXPECT_TRUE(ShellCommandLink::isValidKey(*key));
    EXPECT_NE(ShellCommandLink::makeKey(), key);
}

TEST(ShellCommandLink, KeyValidity)
{
    // Length and alphabet are tested apart. Dropping one character leaves 42, too short, while 46
    // passes, so the length is a minimum. The "é" case drops two characters because that letter
    // takes two bytes in UTF-8, which keeps the size at 43 and leaves the alphabet as the ground
    // for refusal.
    const std::vector<std::pair<std::string, bool>> cases {
        { appKey, true },
        { appKey.substr(1), false },
        { appKey + "xyz", true },
        { appKey.substr(1) + " ", false },
        { appKey.substr(1) + "+", false },
        { appKey.substr(2) + "é", false },
        { "", false },
    };
    for (const auto &[key, valid] : cases)
        EXPECT_EQ(ShellCommandLink::isValidKey(key), valid) << key;
}

TEST(ShellCommandLink, KeysMatch)
{
    EXPECT_TRUE(ShellCommandLink::keysMatch("", ""));
    EXPECT_TRUE(ShellCommandLink::keysMatch(appKey, appKey));
    EXPECT_FALSE(ShellCommandLink::keysMatch("abc", "abcd"));
    EXPECT_FALSE(ShellCommandLink::keysMatch("abcd", "abc"));
    // The explicit length keeps the NUL inside the string, so a comparison that stopped at NUL
    // would wrongly match.
    EXPECT_FALSE(ShellCommandLink::keysMatch(std::string("ab\0", 3), "ab"));
    EXPECT_FALSE(ShellCommandLink::keysMatch(appKey, appKey.substr(0, 42) + "x"));
}

TEST(ShellCommandLink, FindsOnlyWithTheRightKey)
{
    ShellCommand first;
    first.id = UUID::random();
    ShellCommand second;
    second.id = UUID::random();
    const std::vector<ShellCommand> commands { first, second };
    const auto link = ShellCommandLink::parameters(second.id, appKey);
    EXPECT_EQ(link.at("id"), second.id.uuidString());
    EXPECT_EQ(ShellCommandLink::command(link, appKey, commands), second);

    auto lowerCase = link;
    for (auto &c : lowerCase["id"])
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(ShellCommandLink::command(lowerCase, appKey, commands), second);

    auto wrongKey = link;
    wrongKey["key"].back() = 'X';
    auto noKey = link;
    noKey.erase("key");
    auto badId = link;
    badId["id"] = "not-an-id";
    auto unknown = ShellCommandLink::parameters(UUID::random(), appKey);
    for (const auto &parameters : { wrongKey, noKey, badId, unknown })
        EXPECT_FALSE(ShellCommandLink::command(parameters, appKey, commands));

    // The link carries the very key it is checked against, yet finds nothing: a key that is not
    // valid opens no command even when both sides agree.
    const std::string shortKey = "short";
    EXPECT_FALSE(ShellCommandLink::command(ShellCommandLink::parameters(second.id, shortKey), shortKey, commands));
    EXPECT_FALSE(ShellCommandLink::command(ShellCommandLink::parameters(second.id, ""), "", commands));
}

} // namespace
