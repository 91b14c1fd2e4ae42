/*
 * Pins the exact texts AIUsageWords gives for percentages, durations, reset moments, ages and
 * token counts. Percentages and durations run through plain tables, while texts that hold a date
 * or a token count run through tables with a US English and a German column. The locale fixture
 * fixes the time zone and the current moment, then calls the function under test while a temporary
 * locale is in force, because these functions take no locale argument.
 */
#include <TarnwickKit/AIUsage/AIUsageWords.h>

#include "DayKitSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick {
namespace {

using test::utc;

constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(AIUsageWordsTest, PercentRoundsHalvesAwayFromZeroWithoutClamping)
{
    // -0.4 must print as a plain zero without a minus sign, while -0.5 goes out to -1. NaN,
    // infinity and 1e19, which lies beyond the 64-bit integer range of about 9.2e18, give a dash.
    const std::pair<double, const char *> cases[] = {
        { 0.5, "1%" },
        { 45.5, "46%" },
        { 69.49, "69%" },
        { 120.4, "120%" },
        { -0.4, "0%" },
        { -0.5, "-1%" },
        { std::nan(""), "\u2013" },
        { infinity, "\u2013" },
        { 1e19, "\u2013" },
    };
    for (const auto &[used, text] : cases)
        EXPECT_EQ(AIUsageWords::percent(used), text) << used;
}

TEST(AIUsageWordsTest, DurationsInWholeMinutes)
{
    // Seconds are cut down to whole minutes, not rounded: 7199 s is 119 min 59 s and reads "1 hr
    // 59 min". Zero minutes are left out after an hour.
    const std::pair<double, const char *> cases[] = {
        { 59, "0 min" },
        { -5, "0 min" },
        { 3540, "59 min" },
        { 3600, "1 hr" },
        { 3660, "1 hr 1 min" },
        { 7199, "1 hr 59 min" },
        { 7500, "2 hr 5 min" },
        { std::nan(""), "\u2013" },
        { infinity, "\u2013" },
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(AIUsageWords::duration(seconds), text) << seconds;
}

struct DatedCase
{
    double offset; // seconds from now
    const char *english; // en_US
    const char *german; // de_DE
};

// The texts of a function of (moment, now) in US English and in German, at 12:00 UTC on a Tuesday.
class AIUsageWordsLocaleTest : public ::testing::Test
{
protected:
    test::CurrentTimeZone zone { "UTC" };
    const Date now = utc("2025-03-04T12:00:00");

    // The words are made inside the braces, while the locale object lives, and the first locale
    // ends before the second begins.
    template<typename Words> void expectTexts(std::span<const DatedCase> cases, Words words)
    {
        for (const auto &c : cases) {
            {
                test::CurrentLocale locale("en_US");
                EXPECT_EQ(words(now.adding(c.offset)), c.english) << c.offset;
            }
            {
                test::CurrentLocale locale("de_DE");
                EXPECT_EQ(words(now.adding(c.offset)), c.german) << c.offset;
            }
        }
    }
};

TEST_F(AIUsageWordsLocaleTest, ResetCaptions)
{
    // At 71999 s the clock time and the remaining time are shown; at 72000 s, which is 20 hours,
    // the weekday replaces the remaining time. Six days ahead only the date is left.
    const DatedCase cases[] = {
        { 59, "Starts over now", "Starts over now" },
        { -3600, "Starts over now", "Starts over now" },
        { 60, "Resets 12:01\u202FPM \u00B7 in 1 min", "Resets 12:01 \u00B7 in 1 min" },
        { 71999, "Resets 7:59\u202FAM \u00B7 in 19 hr 59 min",
            "Resets 07:59 \u00B7 in 19 hr 59 min" },
        { 72000, "Resets Wed 8:00\u202FAM", "Resets Mi 08:00" },
        { 518400, "Resets Mar 10", "Resets 10. M\u00E4rz" },
    };
    expectTexts(cases, [&](Date at) { return AIUsageWords::resets(at, now, false); });
    EXPECT_EQ(AIUsageWords::resets(std::nullopt, now, false), "No reset time given");
}

TEST_F(AIUsageWordsLocaleTest, AboutResetCaptions)
{
    const DatedCase cases[] = {
        { 59, "Starts over now", "Starts over now" },
        { 3600, "Resets about 1:00\u202FPM \u00B7 in 1 hr", "Resets about 13:00 \u00B7 in 1 hr" },
        { 72000, "Resets about Wed 8:00\u202FAM", "Resets about Mi 08:00" },
        { 518400, "Resets about Mar 10", "Resets about 10. M\u00E4rz" },
    };
    expectTexts(cases, [&](Date at) { return AIUsageWords::resets(at, now, true); });
}

TEST_F(AIUsageWordsLocaleTest, ComingMoments)
{
    // No remaining time is given here, and the past counts as "Now".
    const DatedCase cases[] = {
        { -86400, "Now", "Now" },
        { 59, "Now", "Now" },
        { 3 * 3600, "3:00\u202FPM", "15:00" },
        { 3 * 86400, "Fri", "Fr" },
        { 10 * 86400, "Mar 14", "14. M\u00E4rz" },
    };
    expectTexts(cases, [&](Date at) { return AIUsageWords::asOf(at, now); });
    EXPECT_EQ(AIUsageWords::asOf(std::nullopt, now), "\u2013");
}

TEST_F(AIUsageWordsLocaleTest, Ages)
{
    // Ages are negative offsets. 89 s is still "Now", 90 s is cut down to 1 min, and a full day
    // switches to the date.
    const DatedCase cases[] = {
        { -89, "Now", "Now" },
        { 3600, "Now", "Now" },
        { -90, "1 min ago", "1 min ago" },
        { -3599, "59 min ago", "59 min ago" },
        { -3600, "1 hr ago", "1 hr ago" },
        { -86399, "23 hr ago", "23 hr ago" },
        { -86400, "As of Mar 3", "As of 3. M\u00E4rz" },
    };
    expectTexts(cases, [&](Date at) { return AIUsageWords::ago(at, now); });
}

TEST(AIUsageWordsTest, CompactTokenCounts)
{
    struct Case
    {
        int64_t count;
        const char *english;
        const char *german;
    };
    // Counts keep three significant digits. German has no short form for thousands, so 1234
    // becomes 1230, and its grouping point appears only at 45.600.
    const Case cases[] = {
        { 0, "0", "0" },
        { 999, "999", "999" },
        { 1234, "1.23K", "1230" },
        { 45600, "45.6K", "45.600" },
        { 1000000, "1M", "1\u00A0Mio." },
        { 1234567, "1.23M", "1,23\u00A0Mio." },
    };
    for (const auto &c : cases) {
        {
            test::CurrentLocale locale("en_US");
            EXPECT_EQ(AIUsageWords::tokens(c.count), c.english);
        }
        {
            test::CurrentLocale locale("de_DE");
            EXPECT_EQ(AIUsageWords::tokens(c.count), c.german);
        }
    }
}

} // namespace
} // namespace tarnwick
