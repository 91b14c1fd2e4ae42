/*
 * Pins how LRC text becomes timed lines, how one time tag is read, which line is current at a
 * playback time, and how a track is normalised, keyed and cleaned for a second lookup. Three
 * tables of cases feed parameterised tests that hold one call against a whole expected value, so a
 * new input usually needs just a new row. The plain tests that follow cover exact boundaries, very
 * long input and the kinds of content. Times are compared as doubles without tolerance, so the
 * rows use fractions that come out exact.
 */
#include <TarnwickKit/NowPlaying/SyncedLyrics.h>

#include <gtest/gtest.h>

namespace tarnwick::TarnwickLyrics {
namespace {

using Lines = std::vector<Line>;

// The name becomes the suffix of the generated test's name, so it has to be unique in its table
// and made of letters, digits and underscores. The expected lines stand in order of time, not in
// the order of the document.
struct ParseCase
{
    const char *name;
    const char *document;
    Lines expected;
};

class SyncedLyricsParser : public testing::TestWithParam<ParseCase> { };

TEST_P(SyncedLyricsParser, ReadsLRC)
{
    EXPECT_EQ(Parser::lines(GetParam().document), GetParam().expected);
}

// A tag's time is minutes times 60 plus seconds, so [01:15.5] is 75.5, and two tags before one
// text yield two lines. An offset is in milliseconds and is taken off the tags after it: 500 turns
// 2.00 into 1.5, while 0.20 would go below zero and stops at 0. The byte escapes in the line break
// case are U+2028 and U+0085 in UTF-8. A hex escape runs on over following hex digits, so the
// bracket after it matters.
INSTANTIATE_TEST_SUITE_P(Cases, SyncedLyricsParser, testing::Values(
    ParseCase { "twoTagsOneText", "[00:30.00]middle\n[00:12.00][01:15.5]twice\n[02:00]end",
                { { 12, "twice" }, { 30, "middle" }, { 75.5, "twice" }, { 120, "end" } } },
    ParseCase { "tagWithoutWords", "[00:05.00]", { { 5, "" } } },
    ParseCase { "offsetMovesLaterLinesEarlier", "[00:01.00]before\n[offset: 500]\n[00:00.20]early\n[00:02.00]late",
                { { 0, "early" }, { 1, "before" }, { 1.5, "late" } } },
    ParseCase { "negativeOffsetMovesLater", "[offset:-1000]\n[00:01.00]a", { { 2, "a" } } },
    ParseCase { "metadataIgnored", "[ar:Band]\n[ti:Song]\n[length: 03:00]\n[00:01.00]a", { { 1, "a" } } },
    ParseCase { "wordTagsRemoved", "[00:01.00] <00:01.10>one <00:01.50> two<00:02.00>", { { 1, "one  two" } } },
    ParseCase { "byteOrderMark", "\xEF\xBB\xBF[00:03.00]a", { { 3, "a" } } },
    ParseCase { "spaceEndsTagReading", "[00:01.00] [00:02.00]b", { { 1, "[00:02.00]b" } } },
    ParseCase { "unclosedTagIsText", "[00:01.00][oops", { { 1, "[oops" } } },
    ParseCase { "everyLineBreak", "[00:01]a\r\n[00:02]b\r[00:03]c\xE2\x80\xA8[00:04]d\xC2\x85[00:05]e",
                { { 1, "a" }, { 2, "b" }, { 3, "c" }, { 4, "d" }, { 5, "e" } } },
    ParseCase { "tiesKeepOrder", "[00:01]first\n[00:01]second", { { 1, "first" }, { 1, "second" } } },
    ParseCase { "noTags", "just words", {} }),
    [](const auto &info) { return std::string(info.param.name); });

// There is no name here, so GoogleTest numbers these cases and the failure message prints the tag
// instead.
struct TimeCase
{
    const char *tag;
    std::optional<double> expected;
};

class SyncedLyricsTime : public testing::TestWithParam<TimeCase> { };

TEST_P(SyncedLyricsTime, ReadsTags)
{
    EXPECT_EQ(Parser::time(GetParam().tag), GetParam().expected) << GetParam().tag;
}

// A second colon may stand where the point would, so 1:02:50 is 60 + 2 + 0.50 = 62.5. The rejected
// rows include signs, blanks, nan, inf and exponents, which general number parsers such as strtod
// accept, so handing the fields to one unchecked would break them.
INSTANTIATE_TEST_SUITE_P(Cases, SyncedLyricsTime, testing::Values(
    TimeCase { "01:02", 62.0 }, TimeCase { "01:02.25", 62.25 }, TimeCase { "1:02:50", 62.5 },
    TimeCase { "+1:02", std::nullopt }, TimeCase { "-1:02", std::nullopt }, TimeCase { "1:02:5x", std::nullopt },
    TimeCase { "1", std::nullopt }, TimeCase { "1:2:3:4", std::nullopt }, TimeCase { "1: 02", std::nullopt },
    TimeCase { "1:nan", std::nullopt }, TimeCase { "1:inf", std::nullopt }, TimeCase { "1:1e2", std::nullopt },
    TimeCase { ":02", std::nullopt }, TimeCase { "ar:Band", std::nullopt }));

TEST(SyncedLyrics, CurrentLineIsTheLastNotAfterTheTime)
{
    // A time equal to a line's start already belongs to that line, so 5 gives index 1, and 8.9
    // stays there because the next line starts at 9. Before the first line, and for an empty list,
    // there is no index at all rather than 0.
    const Lines lines { { 1, "a" }, { 5, "b" }, { 9, "c" } };
    EXPECT_EQ(lineIndex(lines, 0.5), std::nullopt);
    EXPECT_EQ(lineIndex(lines, 5), 1u);
    EXPECT_EQ(lineIndex(lines, 8.9), 1u);
    EXPECT_EQ(lineIndex(lines, 100), 2u);
    EXPECT_EQ(lineIndex({}, 3), std::nullopt);
}

TEST(SyncedLyrics, TrackIsNormalised)
{
    // An artist of nothing but blanks counts as absent, not as an empty string. Negative and
    // infinite durations are dropped in the same way.
    const Track track("  Song \n", std::string_view(" \t"), -3.0);
    EXPECT_EQ(track.title(), "Song");
    EXPECT_EQ(track.artist(), std::nullopt);
    EXPECT_EQ(track.duration(), std::nullopt);
    EXPECT_EQ(Track("Song", std::nullopt, std::numeric_limits<double>::infinity()).duration(), std::nullopt);
}

TEST(SyncedLyrics, KeysIgnoreCaseAndFractionsBelowRounding)
{
    // 200.4 rounds down and 199.5 rounds up, so both give 200. Lowering has to work beyond ASCII,
    // since É and é must meet in one key. Missing parts stay empty between their separators, which
    // keeps the fields in place.
    EXPECT_EQ(Track("Ça Plane", std::string_view("ÉTÉ"), 200.4).key(), Track("ça plane", std::string_view("été"), 199.5).key());
    EXPECT_EQ(Track("Ça Plane", std::string_view("ÉTÉ"), 200.4).key(), "ça plane|été|200");
    EXPECT_EQ(Track("Song", std::nullopt, std::nullopt).key(), "song||");
}

// An empty expected value means that cleaning offers no second lookup. Inside the pair, the second
// part is the artist, which may itself be absent.
struct CleanCase
{
    const char *name;
    const char *title;
    std::optional<std::string_view> artist;
    std::optional<std::pair<std::string, std::optional<std::string>>> expected;
};

class SyncedLyricsCleaning : public testing::TestWithParam<CleanCase> { };

TEST_P(SyncedLyricsCleaning, GivesASecondLookup)
{
    const auto &c = GetParam();
    const auto cleaned = Track(c.title, c.artist, 180.0).cleaned();
    // This has to be an assertion that ends the test: past it, both sides are known to agree, so
    // one check of the result is enough before either is dereferenced.
    ASSERT_EQ(cleaned.has_value(), c.expected.has_value());
    if (!cleaned)
        return;
    EXPECT_EQ(cleaned->title(), c.expected->first);
    EXPECT_EQ(cleaned->artist(), c.expected->second);
    EXPECT_EQ(cleaned->duration(), 180.0);
}

// Without an artist, the part before the dash becomes one; with an artist given, the part before
// the dash is the title and the rest is dropped. No second lookup comes back when nothing changed,
// or when the brackets hold the whole title. A bracket may be closed by the other kind, and
// removing it leaves a single blank, as in "Song Edit".
INSTANTIATE_TEST_SUITE_P(Cases, SyncedLyricsCleaning, testing::Values(
    CleanCase { "artistInTitle", "Band - Song (Live) [Remastered]", std::nullopt,
                std::pair<std::string, std::optional<std::string>> { "Song", "Band" } },
    CleanCase { "alreadyClean", "Song", std::string_view("Band"), std::nullopt },
    CleanCase { "featuredArtists", "Song", std::string_view("First & Second feat. Third"),
                std::pair<std::string, std::optional<std::string>> { "Song", "First" } },
    CleanCase { "featuredInTitle", "Song ft. Guest", std::string_view("Band"),
                std::pair<std::string, std::optional<std::string>> { "Song", "Band" } },
    CleanCase { "onlyBrackets", "[Intro]", std::string_view("Band"), std::nullopt },
    CleanCase { "dashAfterArtist", "Song - 2011 Remaster", std::string_view("Band"),
                std::pair<std::string, std::optional<std::string>> { "Song", "Band" } },
    CleanCase { "unclosedBracketStays", "Song (Live", std::string_view("Band"), std::nullopt },
    CleanCase { "bracketsMayMismatch", "Song (Live] Edit", std::string_view("Band"),
                std::pair<std::string, std::optional<std::string>> { "Song Edit", "Band" } },
    CleanCase { "featuringNeedsBlanksAround", "Song feat.Guest", std::string_view("Band"), std::nullopt },
    CleanCase { "featuringAnyCaseAndPoint", "Song FEAT.  Guest", std::string_view("Band"),
                std::pair<std::string, std::optional<std::string>> { "Song", "Band" } },
    CleanCase { "featuringBeforeALineBreakStays", "Song feat. A\nB", std::string_view("Band"), std::nullopt },
    CleanCase { "artistWithAndX", "Song", std::string_view("First x Second"),
                std::pair<std::string, std::optional<std::string>> { "Song", "First" } }),
    [](const auto &info) { return std::string(info.param.name); });

// Inputs that overflowed the stack of the regular-expression engine these scanners replaced.
TEST(SyncedLyrics, LongOutsideTextIsScannedWithoutRecursion)
{
    const std::string digits(200'000, '7');
    // A closed word tag goes however long its number is, while one that never closes stays as
    // text. In the third input the scan must not give up at the unclosed tag, because the proper
    // tag <2:3> after it still has to go.
    EXPECT_EQ(Parser::lines("[00:01]<" + digits + ":1>"), (Lines { { 1, "" } }));
    EXPECT_EQ(Parser::lines("[00:01]<1:" + digits), (Lines { { 1, "<1:" + digits } }));
    EXPECT_EQ(Parser::lines("[00:01]a<1:" + digits + "<2:3>b"), (Lines { { 1, "a<1:" + digits + "b" } }));

    const std::string letters(200'000, 'a');
    const auto cleaned = Track("Song feat. " + letters, std::string_view("Band ft. " + letters), 180.0).cleaned();
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(cleaned->title(), "Song");
    EXPECT_EQ(cleaned->artist(), "Band");
    const auto bracketed = Track("Song (" + letters + ")", std::string_view("Band"), 180.0).cleaned();
    ASSERT_TRUE(bracketed);
    EXPECT_EQ(bracketed->title(), "Song");
}

TEST(SyncedLyrics, ContentCases)
{
    // Plain text has no timed lines, so its list is empty even though there are words to show.
    EXPECT_TRUE(Content::synced({ { 1, "a" } }).isSynced());
    EXPECT_EQ(Content::synced({ { 1, "a" } }).lines(), (Lines { { 1, "a" } }));
    EXPECT_TRUE(Content::plain("a").lines().empty());
    EXPECT_FALSE(Content::instrumental().isSynced());
    EXPECT_NE(Content::none(), Content::instrumental());
}

} // namespace
} // namespace tarnwick::TarnwickLyrics
