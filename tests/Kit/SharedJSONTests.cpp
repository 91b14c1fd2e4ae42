/*
 * Tries the JSON, id and text helpers behind the shared documents, mostly by parsing a literal and
 * comparing what comes back with another literal. Encoding, number reading, dates, coverage and
 * three-way merging come first, then ids and Unicode text. Numbers get close attention, because a
 * value that is only passed through has to come out with the digits it came in with. The tests
 * share no state, so they can run in any order.
 */
#include <TarnwickKit/Foundation/ContentUUID.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Documents/SharedText.h>
#include <TarnwickKit/Foundation/UUID.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnwick;
using SharedJSON::JSON;

namespace {

// The two markers are not valid JSON, so a failed comparison shows whether parsing or encoding
// gave no result.
std::string roundTrip(std::string_view text)
{
    const auto json = SharedJSON::parse(text);
    if (!json)
        return "<unreadable>";
    return SharedJSON::encode(*json).value_or("<unencodable>");
}

TEST(SharedJSON, WritesCompactSortedOutputWithEscapedSlashes)
{
    // A braced list becomes an object only when each element is a pair led by a string, so the
    // list under alpha stays an array. zeta comes first here and last in the output, which makes
    // the sorting visible.
    const JSON value = { { "zeta", { { "b", 1 }, { "a", "x/y" } } }, { "alpha", { "ä", "\n" } },
        { "m", nullptr } };
    EXPECT_EQ(
        SharedJSON::encode(value), R"({"alpha":["ä","\n"],"m":null,"zeta":{"a":"x\/y","b":1}})");
    const JSON slashedKey = { { "a/b", "/" } };
    EXPECT_EQ(SharedJSON::encode(slashedKey), R"({"a\/b":"\/"})");
    EXPECT_EQ(SharedJSON::encode(JSON { "q\"\\\b\f\r\t\x01\x7f" }),
        std::string(R"(["q\"\\\b\f\r\t\u0001)") + "\x7f\"]");
    EXPECT_EQ(
        SharedJSON::encode(JSON { std::string("bad \xff byte") }), "[\"bad \xEF\xBF\xBD byte\"]");
    EXPECT_EQ(
        SharedJSON::encode(JSON { -42, 18446744073709551615u }), "[-42,18446744073709551615]");
}

TEST(SharedJSON, NumbersPassedThroughKeepTheirText)
{
    // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992. 1.10 would
    // lose its zero, and the thirty-digit number fits no 64-bit integer, so these survive only if
    // their text is kept.
    for (const auto *text :
        { R"({"n":9007199254740993})", R"({"n":1.10})", R"({"n":1e2})", R"({"n":-0.50})",
            R"({"n":123456789012345678901234567890})", R"({"n":[2.5,730000000.0,-3]})" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(roundTrip(text), text);
    }
}

TEST(SharedJSON, KeptNumberTextsStillReadAsNumbers)
{
    const auto json
        = SharedJSON::parse(R"({"a":1.10,"b":1e2,"c":9007199254740993,"d":2.5,"e":1.0e0})");
    ASSERT_TRUE(json);
    EXPECT_EQ(SharedJSON::number(json->at("a")), 1.1);
    EXPECT_EQ(SharedJSON::integer(json->at("b")), 100);
    EXPECT_EQ(SharedJSON::integer(json->at("c")), 9007199254740993);
    EXPECT_EQ(SharedJSON::integer(json->at("d")), std::nullopt);
    EXPECT_EQ(SharedJSON::integer(json->at("e")), 1);
}

TEST(SharedJSON, ReadsStandardJSONOnly)
{
    for (const auto *text :
        { "", "{", R"({"a":1,})", "// note\n{}", "{'a':1}", "[1 2]", "NaN", "\"\xff\"" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(SharedJSON::parse(text));
    }
}

TEST(SharedJSON, ANonFiniteNumberCannotBeWritten)
{
    // nlohmann's own dump writes null for infinity and NaN, which would lose the value without a
    // sign. Here encode gives no text at all.
    EXPECT_FALSE(SharedJSON::encode(JSON { { "x", std::numeric_limits<double>::infinity() } }));
    EXPECT_FALSE(SharedJSON::encode(JSON::array({ std::nan("") })));
}

TEST(SharedJSON, FieldsTreatNullAsAbsent)
{
    const auto json = SharedJSON::parse(R"({"a":null,"b":0})");
    ASSERT_TRUE(json);
    EXPECT_EQ(SharedJSON::field(*json, "a"), nullptr);
    EXPECT_EQ(SharedJSON::field(*json, "missing"), nullptr);
    ASSERT_NE(SharedJSON::field(*json, "b"), nullptr);
    EXPECT_EQ(SharedJSON::field(JSON::array(), "b"), nullptr);
}

TEST(SharedJSON, DatesAreSecondsSince2001AndDecimalsKeepAFraction)
{
    // JSON dates count from 2001-01-01T00:00:00Z, which is 978307200 seconds after the 1970 epoch.
    EXPECT_EQ(SharedJSON::date(JSON(0.0)), Date { 978'307'200.0 });
    EXPECT_EQ(SharedJSON::decimal(730000000.0), "730000000.0");
    EXPECT_EQ(SharedJSON::decimal(730000000.25), "730000000.25");
    EXPECT_EQ(SharedJSON::decimal(SharedJSON::distantPast.referenceSeconds()), "-63114076800.0");
}

TEST(SharedJSON, InternetDatesNeedSecondsAndAZone)
{
    struct Case
    {
        const char *text;
        std::optional<double> secondsSince1970;
    };
    // The first three name one instant: 12:20:30 at +02:00 and 05:20:30 at -0500 are both 10:20:30
    // UTC. The others are refused for a fraction, missing seconds, a missing zone, a day that 2023
    // did not have and a space in place of the T.
    const Case cases[] = {
        { "2024-05-01T10:20:30Z", 1'714'558'830.0 },
        { "2024-05-01T12:20:30+02:00", 1'714'558'830.0 },
        { "2024-05-01T05:20:30-0500", 1'714'558'830.0 },
        { "2024-05-01T10:20:30.5Z", std::nullopt },
        { "2024-05-01T10:20Z", std::nullopt },
        { "2024-05-01T10:20:30", std::nullopt },
        { "2023-02-29T10:20:30Z", std::nullopt },
        { "2024-05-01 10:20:30Z", std::nullopt },
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto date = SharedJSON::internetDate(text);
        EXPECT_EQ(date ? std::optional(date->secondsSince1970) : std::nullopt, expected);
    }
}

TEST(SharedJSON, CoverageFindsWhatAWriteWouldDrop)
{
    struct Case
    {
        const char *read;
        const char *written;
        bool covered;
    };
    // Extra keys in the written text do no harm, a null that was read counts as absent, and
    // numbers compare by value. Ids match in either case, whereas x and X do not. Array elements
    // have to be found in the same order, so [1,null,2] is covered by [1,2,3], but [2,1] is not
    // covered by [1,2].
    const Case cases[] = {
        { R"({"a":1,"b":"x"})", R"({"a":1.0,"b":"x","c":true})", true },
        { R"({"a":null})", R"({})", true },
        { R"({"a":1.10})", R"({"a":1.1})", true },
        { R"({"id":"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"})",
            R"({"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"})", true },
        { R"([1,null,2])", R"([1,2,3])", true },
        { R"({"a":1,"colour":"red"})", R"({"a":1})", false },
        { R"({"text":42})", R"({"text":""})", false },
        { R"({"pinned":"yes"})", R"({"pinned":false})", false },
        { R"({"a":"x"})", R"({"a":"X"})", false },
        { R"([{"id":1},{"id":2},{"id":3}])", R"([{"id":1},{"id":3}])", false },
        { R"([{"id":1},{"id":1,"t":"b"}])", R"([{"id":1}])", false },
        { R"([2,1])", R"([1,2])", false },
        { R"({"a":[1]})", R"({"a":{"0":1}})", false },
    };
    for (const auto &[read, written, covered] : cases) {
        SCOPED_TRACE(std::string(read) + " / " + written);
        // covers takes the written value first, the reverse of the table's columns. The texts have
        // to be valid JSON, as the parse results are dereferenced directly.
        EXPECT_EQ(
            SharedJSON::covers(*SharedJSON::parse(written), *SharedJSON::parse(read)), covered);
    }
}

// A change kept from an earlier run is made on what another app wrote since: what only one side
// changed is taken from it, elements with ids merge one by one, and where both changed the same
// thing, the other app's change stays and the clash is told.
TEST(SharedJSON, ChangesMergeOnWhatAnotherAppChangedAndGiveWayWhereBothDid)
{
    struct Case
    {
        const char *base;
        const char *ours;
        const char *theirs;
        const char *merged;
        bool conflicted;
    };
    // In the sixth case their order leads: z stays first, x takes our text, y takes theirs, and n
    // goes in after x, its neighbour in ours. A removal on their side beats our edit and counts as
    // a clash, while the same edit on both sides does not. Plain strings have no ids to match by,
    // so two different additions clash as a whole. With a null base, both sides' additions are
    // kept.
    const Case cases[] = {
        { R"({"a":1,"b":1})", R"({"a":2,"b":1})", R"({"a":1,"b":3})", R"({"a":2,"b":3})", false },
        { R"({"a":1})", R"({"a":1,"n":1})", R"({"a":1,"m":2})", R"({"a":1,"m":2,"n":1})", false },
        { R"({"a":1})", R"({"a":2})", R"({"a":3})", R"({"a":3})", true },
        { R"({"a":1})", R"({"a":2})", R"({"a":2})", R"({"a":2})", false },
        { R"({"a":1,"b":1})", R"({"b":1})", R"({"a":1,"b":2})", R"({"b":2})", false },
        { R"([{"id":"x","t":"1"},{"id":"y","t":"1"}])",
            R"([{"id":"x","t":"2"},{"id":"n","t":"new"},{"id":"y","t":"1"}])",
            R"([{"id":"z","t":"theirs"},{"id":"x","t":"1"},{"id":"y","t":"3"}])",
            R"([{"id":"z","t":"theirs"},{"id":"x","t":"2"},{"id":"n","t":"new"},{"id":"y","t":"3"}])",
            false },
        { R"([{"id":"x"},{"id":"y"}])", R"([{"id":"y"}])", R"([{"id":"x"},{"id":"y"}])",
            R"([{"id":"y"}])", false },
        { R"([{"id":"x","t":"1"}])", R"([{"id":"x","t":"2"}])", R"([])", R"([])", true },
        { R"([{"id":"x","t":"1"}])", R"([{"id":"x","t":"2"}])", R"([{"id":"x","t":"3"}])",
            R"([{"id":"x","t":"3"}])", true },
        { R"(["a"])", R"(["a","b"])", R"(["a","c"])", R"(["a","c"])", true },
        { "null", R"({"a":[{"id":"n"}]})", R"({"a":[{"id":"t"}]})", R"({"a":[{"id":"n"},{"id":"t"}]})",
            false },
    };
    for (const auto &[base, ours, theirs, merged, conflicted] : cases) {
        SCOPED_TRACE(std::string(base) + " / " + ours + " / " + theirs);
        bool clashed = false;
        EXPECT_EQ(SharedJSON::mergeChanges(*SharedJSON::parse(base), *SharedJSON::parse(ours),
                      *SharedJSON::parse(theirs), clashed),
            *SharedJSON::parse(merged));
        EXPECT_EQ(clashed, conflicted);
    }
}

TEST(SharedUUID, ReadsEitherCaseAndWritesUpperCase)
{
    const auto id = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), id);
    for (const auto *bad : { "E621E1F8C36C495A93FC0C247A3E6E5F",
             "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
             "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(UUID::fromString(bad));
    }
}

TEST(SharedUUID, RandomIdsAreVersionFourAndDiffer)
{
    const auto a = UUID::random();
    const auto b = UUID::random();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.bytes()[6] >> 4, 4);
    EXPECT_EQ(a.bytes()[8] & 0xC0, 0x80);
}

// Two digest bytes change: cf at index 6 becomes 5f for the version, and 41 at index 8 becomes 81
// for the variant.
TEST(SharedUUID, ContentIdsAreTheFirstSixteenDigestBytesMarkedVersionFive)
{
    // SHA-256("abc") begins ba7816bf 8f01cfea 414140de 5dae2223.
    EXPECT_EQ(ContentUUID::of("abc").uuidString(), "BA7816BF-8F01-5FEA-8141-40DE5DAE2223");
    EXPECT_EQ(ContentUUID::of("abc"), ContentUUID::of("abc"));
    EXPECT_NE(ContentUUID::of("abc"), ContentUUID::of("abd"));
}

TEST(SharedText, ComparesCanonicallyEquivalentTextsAsEqual)
{
    EXPECT_TRUE(SharedText::equal("caf\u00e9", "cafe\u0301"));
    EXPECT_FALSE(SharedText::equal("cafe", "caf\u00e9"));
    EXPECT_FALSE(SharedText::equal("Note", "note"));
}

TEST(SharedText, CountsAndCutsUserPerceivedCharacters)
{
    // Three emoji held together by zero-width joiners count as one character, so a prefix of 3
    // takes a, b and the whole family.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(SharedText::prefix("ab" + family + "cd", 3), "ab" + family);
    EXPECT_EQ(SharedText::prefix("a\r\nb", 2), "a\r\n");
    // Trimming comes before cutting; the other way round, the leading whitespace would use up
    // three of the five characters.
    EXPECT_EQ(SharedText::limitedTitle("  \tTitle here \n", 5), "Title");
    EXPECT_TRUE(SharedText::isBlank(" \n\u00a0\u2028\t"));
    EXPECT_TRUE(SharedText::containsWhitespace("a\u3000b"));
    EXPECT_EQ(
        SharedText::splitDroppingEmpty(",a,,b,", ','), (std::vector<std::string> { "a", "b" }));
}

} // namespace
