/*
 * Pins down a byte cursor that walks JSON text without decoding it, the conversions from text or
 * decoded values to dates and numbers, and the wait that paces processor time. A walk enters a
 * container, then reads a key, reads or skips its value, and asks for the next member until there
 * is none. Cursor tests check the index as well as the result, since the following call carries on
 * from there. Conversions answer input they refuse with an empty optional.
 */
#include <TarnwickKit/AIUsage/AIUsageJSON.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnwick {
namespace {

using Range = AIUsageJSONCursor::Range;

// False means there is nothing to walk, and the cursor has already passed the value, so a caller
// must not skip it again. The empty object in the second case ends at index 5, just after its
// brace, and an array met by enterObject is passed whole. True leaves the index on the first key
// or element. A lone opening brace still counts as entered, so truncation shows up only in later
// reads.
TEST(AIUsageJSONTest, EnteringContainers)
{
    struct Case
    {
        std::string_view bytes;
        bool object; // enterObject, else enterArray
        bool entered;
        std::size_t index;
    };
    const Case cases[] = {
        { "{}", true, false, 2 },
        { "{ \n }x", true, false, 5 },
        { "[1]", true, false, 3 },
        { " {\"a\":1}", true, true, 2 },
        { "{", true, true, 1 },
        { "", true, false, 0 },
        { "[ ]", false, false, 3 },
        { "[ 1 ]", false, true, 2 },
        { "{\"a\":[1]}", false, false, 9 },
    };
    for (const auto &c : cases) {
        AIUsageJSONCursor cursor(c.bytes);
        EXPECT_EQ(c.object ? cursor.enterObject() : cursor.enterArray(), c.entered) << c.bytes;
        EXPECT_EQ(cursor.index, c.index) << c.bytes;
    }
}

// The returned range covers the raw bytes between the quotes, escapes included. Two backslashes
// before a quote escape each other and the string ends; a single one escapes the quote, so the
// search runs on to the end of the input and fails there.
TEST(AIUsageJSONTest, StringsEndAtAQuoteAfterAnEvenRunOfBackslashes)
{
    struct Case
    {
        std::string_view bytes;
        std::optional<std::string_view> text;
        std::size_t index;
    };
    const Case cases[] = {
        { R"("plain" x)", "plain", 7 },
        { R"("say \"hi\"" x)", R"(say \"hi\")", 12 },
        { R"("two\\" x)", R"(two\\)", 7 },
        { R"("one\" x)", std::nullopt, 8 },
        { R"("open)", std::nullopt, 5 },
    };
    for (const auto &c : cases) {
        AIUsageJSONCursor cursor(c.bytes);
        const auto range = cursor.readString();
        ASSERT_EQ(range.has_value(), c.text.has_value()) << c.bytes;
        if (range) {
            EXPECT_EQ(cursor.text(*range), *c.text);
        }
        EXPECT_EQ(cursor.index, c.index) << c.bytes;
    }
}

TEST(AIUsageJSONTest, SkippingValues)
{
    struct Case
    {
        std::string_view bytes;
        bool skipped;
        std::size_t index;
    };
    // Scalars stop before the comma or brace that follows them. Brackets inside strings do not
    // count, which is how the fourth case ends at 28. For the mismatched brackets the depth goes
    // 1, 2, then 1 at the brace and 0 at the square bracket, so the value ends at 9. Input that
    // ends while a bracket is open gives false with the index at the end.
    const Case cases[] = {
        { "12345, 6", true, 5 },
        { "true}", true, 4 },
        { "-1e5", true, 4 },
        { R"({"a":"}]","b":[1,{"c":"{"}]} ,)", true, 28 },
        { R"([1,[2,[3]]])", true, 11 },
        { R"({"a":[1}])", true, 9 }, // brackets are counted, not paired
        { R"({"a":1)", false, 6 },
        { R"({"a":"b")", false, 8 },
        { "", false, 0 },
    };
    for (const auto &c : cases) {
        AIUsageJSONCursor cursor(c.bytes);
        EXPECT_EQ(cursor.skipValue(), c.skipped) << c.bytes;
        EXPECT_EQ(cursor.index, c.index) << c.bytes;
    }
}

TEST(AIUsageJSONTest, WalkingAnObject)
{
    const std::string_view bytes
        = R"( { "skip": {"x": [1, "}"]}, "key\"q": 12, "name" : "Ann", "n": 3 } )";
    AIUsageJSONCursor cursor(bytes);
    ASSERT_TRUE(cursor.enterObject());
    std::vector<std::string_view> keys;
    std::optional<std::string_view> name;
    // A do loop fits because a successful enterObject promises a first member. Each pass must
    // consume the value, by reading or skipping, before nextMember looks for a comma or the
    // closing brace.
    do {
        const auto key = cursor.readKey();
        ASSERT_TRUE(key);
        keys.push_back(cursor.text(*key));
        if (cursor.equals(*key, "name")) {
            const auto value = cursor.readStringValue();
            ASSERT_TRUE(value);
            name = cursor.text(*value);
        } else {
            ASSERT_TRUE(cursor.skipValue());
        }
    } while (cursor.nextMember());
    // Keys come back undecoded, so the escaped quote keeps its backslash.
    EXPECT_EQ(keys, (std::vector<std::string_view> { "skip", R"(key\"q)", "name", "n" }));
    EXPECT_EQ(name, "Ann");
    EXPECT_EQ(bytes[cursor.index - 1], '}');

    // A value of another type is refused but still passed, leaving the index at the comma so that
    // a walk can go on.
    AIUsageJSONCursor notString(R"(12, "x")");
    EXPECT_EQ(notString.readStringValue(), std::nullopt);
    EXPECT_EQ(notString.index, 2u);
    AIUsageJSONCursor noColon(R"("a" 1)");
    EXPECT_EQ(noColon.readKey(), std::nullopt);
}

TEST(AIUsageJSONTest, TimestampsInEveryAcceptedForm)
{
    constexpr double march1 = 1740832496; // 2025-03-01T12:34:56Z
    // Offsets are taken off the local time: 14:34:56 at +02:00 and 10:04:56.5 at -02:30 both fall
    // at 12:34 UTC. The forms ending in Z are more lenient than those with an offset: February 30
    // and a bare point after the seconds pass with Z and are refused with an offset.
    const std::pair<std::string_view, std::optional<double>> cases[] = {
        { "2025-03-01T12:34:56Z", march1 },
        { "2025-03-01T12:34:56.789Z", march1 + 0.789 },
        { "2025-03-01T12:34:56.123456789Z", march1 + 0.123456789 },
        { "2025-03-01T12:34:56.Z", march1 },
        { "2025-03-01T14:34:56+02:00", march1 },
        { "2025-03-01T10:04:56.5-02:30", march1 + 0.5 },
        { "2025-02-30T00:00:00Z", 1740873600 }, // runs on into March 2
        { "2025-03-02T00:00:00Z", 1740873600 },
        { "2025-03-01T12:34:60Z", march1 + 4 },
        { "2025-13-01T00:00:00Z", std::nullopt },
        { "2025-02-30T00:00:00+00:00", std::nullopt },
        { "2025-03-01T12:34:56", std::nullopt },
        { "2025-03-01 12:34:56Z", std::nullopt },
        { "2025-03-01T12:34:56.+01:00", std::nullopt },
        { "1969-12-31T23:59:59Z", -1 },
    };
    for (const auto &[text, seconds] : cases) {
        const auto parsed = AIUsageJSON::seconds(text);
        ASSERT_EQ(parsed.has_value(), seconds.has_value()) << text;
        if (parsed) {
            // Near 1.7 billion, neighbouring doubles lie about 0.24 microseconds apart, so nine
            // fractional digits cannot survive exactly.
            EXPECT_NEAR(*parsed, *seconds, 1e-6) << text;
        }
    }
    EXPECT_EQ(AIUsageJSON::date("2025-03-01T12:34:56Z"), Date { march1 });
    EXPECT_EQ(AIUsageJSON::daysFromCivil(1970, 1, 1), 0);
    // 10957 days lead to 2000-01-01, and 31 + 29 more to March 1, as 2000 is a leap year. Going
    // back 400 years of 146097 days from January 1 gives the -135140 below.
    EXPECT_EQ(AIUsageJSON::daysFromCivil(2000, 3, 1), 11017);
    EXPECT_EQ(AIUsageJSON::daysFromCivil(1600, 1, 1), -135140);
}

TEST(AIUsageJSONTest, DecimalsAreFiniteDecimalTextOnly)
{
    // The whole text must be used up, so spaces, units and a dangling exponent are refused, as is
    // a value too large for a double.
    const std::pair<std::string_view, std::optional<double>> cases[] = {
        { "12.5", 12.5 },
        { "+3", 3 },
        { "-0.25", -0.25 },
        { ".5", 0.5 },
        { "1e3", 1000 },
        { "86400", 86400 },
        { " 12.5", std::nullopt },
        { "12.5 ", std::nullopt },
        { "nan", std::nullopt },
        { "inf", std::nullopt },
        { "-infinity", std::nullopt },
        { "0x1A", std::nullopt },
        { "1e999", std::nullopt },
        { "1e", std::nullopt },
        { ".", std::nullopt },
        { "", std::nullopt },
        { "12%", std::nullopt },
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(AIUsageJSON::decimal(text), value) << text;
}

TEST(AIUsageJSONTest, DecodedValuesAsDatesAndNumbers)
{
    // Being const, this may only be indexed with keys that the text contains; nlohmann's const
    // operator[] does not handle absent ones.
    const auto json = nlohmann::json::parse(
        R"({"n": 86400, "t": "86400", "iso": "1970-01-02T00:00:00Z", "a": [1], "o": {},
            "b": true, "bad": "soon", "pct": "42.5"})");
    const Date dayOne { 86400 };
    EXPECT_EQ(AIUsageJSON::date(&json["n"]), dayOne);
    EXPECT_EQ(AIUsageJSON::date(&json["t"]), dayOne);
    EXPECT_EQ(AIUsageJSON::date(&json["iso"]), dayOne);
    // A boolean is not taken as 0 or 1, and containers are not searched for a value inside.
    for (const auto *key : { "a", "o", "b", "bad" })
        EXPECT_EQ(AIUsageJSON::date(&json[key]), std::nullopt) << key;
    EXPECT_EQ(AIUsageJSON::date(nullptr), std::nullopt);
    EXPECT_EQ(AIUsageJSON::number(&json["pct"]), 42.5);
    EXPECT_EQ(AIUsageJSON::number(&json["b"]), std::nullopt);
    EXPECT_EQ(AIUsageJSON::number(&json["iso"]), std::nullopt);
}

TEST(AIUsageJSONTest, PaceKeepsProcessorTimeToItsShare)
{
    // With 0.34 s used and 0.04 s free, 0.30 s at a share of 0.15 needs 2 s of elapsed time. After
    // 0.5 s, 1.5 s is owed and the cap cuts it to 0.5; after 1.8 s, the remaining 0.2 s is
    // returned as it is, while a debt of 0.005 s is dropped.
    EXPECT_DOUBLE_EQ(AIUsagePace::wait(0.15, 0.34, 0.5), 0.5); // 1.5 s owed, capped
    EXPECT_DOUBLE_EQ(AIUsagePace::wait(0.15, 0.34, 1.995), 0); // 0.005 s owed
    EXPECT_NEAR(AIUsagePace::wait(0.15, 0.34, 1.8), 0.2, 1e-9);
    EXPECT_DOUBLE_EQ(AIUsagePace::wait(0.15, 0.04, 0), 0); // the first 40 ms are free
}

} // namespace
} // namespace tarnwick
