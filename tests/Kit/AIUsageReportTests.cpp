/*
 * Checks the arithmetic and the choices behind usage figures: levels, titles, weeks, token
 * windows, and the limits picked from a report or a snapshot. Minute tallies go through
 * AIUsageTokenUse::counted(), which gives week, day and window totals, and current() then rolls
 * those totals forward to a later moment. Reports combine such totals with limits, and a snapshot
 * asks its questions across the reports of its installed tools. Times are passed in, so results
 * depend on the fixture's zone and locale and not on the clock.
 */
#include <TarnwickKit/AIUsage/AIUsageReport.h>

#include "DayKitSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwick {
namespace {

using test::utc;

// Every calendar question here is asked in a fixed zone and a Monday-first locale.
class AIUsageReportTest : public ::testing::Test
{
protected:
    test::CurrentTimeZone zone { "UTC" };
    test::CurrentLocale locale { "en_GB" };

    // Tallies are keyed by minute, so a time given here should fall on a whole minute if it is to
    // come back unchanged as windowStart or lastUsed.
    static int64_t minuteOf(std::string_view text)
    {
        return AIUsageTokenUse::minuteIndex(utc(text));
    }
};

TEST_F(AIUsageReportTest, ToolsRoundTripTheirRawValuesAndOnlyThose)
{
    for (const auto tool : AIUsageTools::allCases)
        EXPECT_EQ(AIUsageTools::fromString(AIUsageTools::id(tool)), tool);
    // Raw values are matched by case, so a capitalised name is refused and not mapped to the
    // nearest tool.
    EXPECT_EQ(AIUsageTools::fromString("Claude"), std::nullopt);
    EXPECT_EQ(AIUsageTools::title(AIUsageTool::copilot), "Copilot CLI");
    EXPECT_EQ(AIUsageTools::shortTitle(AIUsageTool::gemini), "Gemini");
    EXPECT_EQ(AIUsageTools::symbol(AIUsageTool::codex), "terminal.fill");
    for (const auto tool : AIUsageTools::tokenTools)
        EXPECT_FALSE(AIUsageTools::hasLimits(tool));
    EXPECT_TRUE(AIUsageTools::hasLimits(AIUsageTool::claude));
    EXPECT_EQ(AIUsageReport::sourceFromString("statusLine"), AIUsageReport::Source::statusLine);
    EXPECT_EQ(AIUsageReport::sourceFromString("status"), std::nullopt);
    EXPECT_EQ(AIUsageLevels::fromRawValue(3), std::nullopt);
}

TEST_F(AIUsageReportTest, LevelsRoundHalvesAwayFromZero)
{
    // The figure is rounded to a whole percent before it is judged: 69.49 becomes 69 and stays
    // plenty, 69.5 becomes 70 and is low, and 89.5 becomes 90 and is nearlyGone. A negative figure
    // counts as plenty, while NaN gets the most urgent level.
    const std::pair<double, AIUsageLevel> cases[] = {
        { 69.49, AIUsageLevel::plenty },
        { 69.5, AIUsageLevel::low },
        { 89.49, AIUsageLevel::low },
        { 89.5, AIUsageLevel::nearlyGone },
        { -3, AIUsageLevel::plenty },
        { std::nan(""), AIUsageLevel::nearlyGone },
    };
    for (const auto &[used, level] : cases)
        EXPECT_EQ(AIUsageLevels::forUsed(used), level) << used;
}

TEST_F(AIUsageReportTest, TitlesFollowNameThenWindowLength)
{
    struct Case
    {
        std::optional<int64_t> minutes;
        std::optional<std::string> name;
        std::string title;
    };
    // A name wins whenever there is one, even an empty one. Otherwise the length decides: 10080
    // minutes is seven days and reads as a week, 4320 is 3 x 1440 and gives 3 days, and 1440
    // itself stays 24 hours. Zero counts as whole days. 180 divides by 60 and gives 3 hours, but
    // 90 does not and stays in minutes.
    const Case cases[] = {
        { 10080, "Opus this week", "Opus this week" },
        { 300, "", "" },
        { std::nullopt, std::nullopt, "Usage" },
        { 300, std::nullopt, "5 hours" },
        { 1440, std::nullopt, "24 hours" },
        { 10080, std::nullopt, "This week" },
        { 4320, std::nullopt, "3 days" },
        { 0, std::nullopt, "0 days" },
        { 60, std::nullopt, "1 hour" },
        { 180, std::nullopt, "3 hours" },
        { 90, std::nullopt, "90 minutes" },
        { 45, std::nullopt, "45 minutes" },
    };
    for (const auto &c : cases) {
        const AIUsageLimit limit { 0, c.minutes, std::nullopt, c.name, false };
        EXPECT_EQ(limit.title(), c.title);
    }
}

TEST_F(AIUsageReportTest, WeekStartCutoffAndDayIndexFollowTheCalendar)
{
    // 2025-03-05 is a Wednesday; en_GB weeks begin on Monday.
    EXPECT_EQ(
        AIUsageTokenUse::weekStartFor(utc("2025-03-05T15:00:00")), utc("2025-03-03T00:00:00"));
    // On Wednesday the week's start lies further back than 24 hours, so it is the cutoff. On
    // Monday at 06:00 the week is six hours old, and the cutoff is 24 hours back, at 06:00 on
    // Sunday. In both cases the earlier of the two is taken.
    EXPECT_EQ(AIUsageTokenUse::cutoff(utc("2025-03-05T15:00:00")),
        utc("2025-03-03T00:00:00").secondsSince1970);
    EXPECT_EQ(AIUsageTokenUse::cutoff(utc("2025-03-03T06:00:00")),
        utc("2025-03-02T06:00:00").secondsSince1970);
    const Date week = utc("2025-03-03T00:00:00");
    // Indexes run from 0 to 6. Midnight of the next Monday is already outside, and so is the
    // Sunday before, which gives no value instead of a negative index.
    EXPECT_EQ(AIUsageTokenUse::dayIndex(utc("2025-03-03T23:59:00"), week), 0);
    EXPECT_EQ(AIUsageTokenUse::dayIndex(utc("2025-03-09T12:00:00"), week), 6);
    EXPECT_EQ(AIUsageTokenUse::dayIndex(utc("2025-03-10T00:00:00"), week), std::nullopt);
    EXPECT_EQ(AIUsageTokenUse::dayIndex(utc("2025-03-02T12:00:00"), week), std::nullopt);
}

TEST_F(AIUsageReportTest, MemberwiseTokenUseKeepsSevenDays)
{
    const int64_t five[] = { 1, 2, 3, 4, 5 };
    const int64_t nine[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    const AIUsageTokenUse shorter(std::nullopt, 0, Date {}, 0, five, std::nullopt);
    const AIUsageTokenUse longer(std::nullopt, 0, Date {}, 0, nine, std::nullopt);
    // Missing days are filled with zeros at the end, and entries past the seventh are cut off.
    EXPECT_EQ(shorter.days, (std::array<int64_t, 7> { 1, 2, 3, 4, 5, 0, 0 }));
    EXPECT_EQ(longer.days, (std::array<int64_t, 7> { 1, 2, 3, 4, 5, 6, 7 }));
}

TEST_F(AIUsageReportTest, TalliesChainFiveHourWindowsAndBucketDays)
{
    const Date week = utc("2025-03-03T00:00:00");
    // A window opens at the first used minute and takes in what falls less than 300 minutes later;
    // the next used minute opens another. Here windows open on Sunday at 23:00, on Tuesday at
    // 10:00 and 15:00, and on the 10th at 09:00, and the last one is reported.
    const AIUsageMinuteTally minutes {
        { minuteOf("2025-03-02T23:00:00"), 7 }, // before the week: window only
        { minuteOf("2025-03-04T10:00:00"), 100 }, { minuteOf("2025-03-04T12:00:00"), 20 },
        { minuteOf("2025-03-04T14:59:00"), 3 },
        { minuteOf("2025-03-04T15:00:00"), 40 }, // 300 minutes after 10:00: a new window
        { minuteOf("2025-03-05T01:00:00"), 0 }, // not used
        { minuteOf("2025-03-10T09:00:00"), 5 }, // past the last day: the week only
    };
    const auto use = AIUsageTokenUse::counted(minutes, week);
    EXPECT_EQ(use.weekStart, week);
    // 100 + 20 + 3 + 40 + 5 = 168: the minute past the last day counts, the 7 before the week does
    // not.
    EXPECT_EQ(use.week, 168);
    // Tuesday has index 1 and gets 100 + 20 + 3 + 40 = 163. The 5 of the 10th has no day to go to,
    // so the days can add up to less than the week.
    EXPECT_EQ(use.days, (std::array<int64_t, 7> { 0, 163, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(use.windowStart, utc("2025-03-10T09:00:00"));
    EXPECT_EQ(use.window, 5);
    EXPECT_EQ(use.lastUsed, utc("2025-03-10T09:00:00"));

    // 14:59 is 299 minutes after 10:00 and so still in the first window: 100 + 20 + 3 = 123.
    const auto early = AIUsageTokenUse::counted(
        { { minuteOf("2025-03-04T10:00:00"), 100 }, { minuteOf("2025-03-04T12:00:00"), 20 },
            { minuteOf("2025-03-04T14:59:00"), 3 } },
        week);
    EXPECT_EQ(early.windowStart, utc("2025-03-04T10:00:00"));
    EXPECT_EQ(early.window, 123);

    const auto chained = AIUsageTokenUse::counted(
        { { minuteOf("2025-03-04T10:00:00"), 100 }, { minuteOf("2025-03-04T15:00:00"), 40 } },
        week);
    EXPECT_EQ(chained.windowStart, utc("2025-03-04T15:00:00"));
    EXPECT_EQ(chained.window, 40);

    // Use from before the week still opens a window and sets lastUsed, so a session running across
    // the week's start is not lost, though the week and its days stay at zero.
    const auto before = AIUsageTokenUse::counted({ { minuteOf("2025-03-02T23:00:00"), 7 } }, week);
    EXPECT_EQ(before.week, 0);
    EXPECT_EQ(before.window, 7);
    EXPECT_EQ(before.lastUsed, utc("2025-03-02T23:00:00"));
    EXPECT_EQ(before.tokens(utc("2025-03-02T23:00:00")), 0);
}

TEST_F(AIUsageReportTest, EmptyTallyIsEmptyUse)
{
    const auto use = AIUsageTokenUse::counted({}, utc("2025-03-03T00:00:00"));
    EXPECT_TRUE(use.isEmpty());
    EXPECT_EQ(use.windowStart, std::nullopt);
    EXPECT_EQ(use.lastUsed, std::nullopt);
    EXPECT_EQ(use.days, (std::array<int64_t, 7> {}));
}

TEST_F(AIUsageReportTest, RollingForwardEndsWindowsAndWeeks)
{
    const Date week = utc("2025-03-03T00:00:00");
    const auto use = AIUsageTokenUse::counted({ { minuteOf("2025-03-04T10:00:00"), 100 } }, week);
    const Date windowEnd = utc("2025-03-04T15:00:00");
    EXPECT_EQ(use.windowEnd(), windowEnd);
    // One second before the end nothing changes. At the end itself the window is gone, so the end
    // is not part of the window.
    EXPECT_EQ(use.current(windowEnd.adding(-1)), use);
    const auto ended = use.current(windowEnd);
    EXPECT_EQ(ended.windowStart, std::nullopt);
    EXPECT_EQ(ended.window, 0);
    EXPECT_EQ(ended.week, 100);
    EXPECT_EQ(ended.tokens(utc("2025-03-04T12:00:00")), 100);

    // The 11th lies in the week that starts on Monday the 10th, so the totals are cleared, while
    // lastUsed stays as a fact about the past.
    const auto nextWeek = use.current(utc("2025-03-11T09:00:00"));
    EXPECT_EQ(nextWeek.weekStart, utc("2025-03-10T00:00:00"));
    EXPECT_EQ(nextWeek.week, 0);
    EXPECT_EQ(nextWeek.days, (std::array<int64_t, 7> {}));
    EXPECT_EQ(nextWeek.lastUsed, use.lastUsed);
    // 172800 seconds are two days. A start exactly that far off still counts as the same week, and
    // one second more makes it a new one.
    EXPECT_TRUE(AIUsageTokenUse::isNewWeek(week.adding(172801), week));
    EXPECT_FALSE(AIUsageTokenUse::isNewWeek(week.adding(172800), week));
}

// Defaults for the last two fields keep the tests below down to the figure, the window length and
// the reset time.
AIUsageLimit limit(double used, std::optional<int64_t> minutes, std::optional<Date> resetsAt,
    std::optional<std::string> name = std::nullopt, bool notStarted = false)
{
    return AIUsageLimit { used, minutes, resetsAt, std::move(name), notStarted };
}

TEST_F(AIUsageReportTest, ResetLimitsAreNoLongerCurrent)
{
    const Date now = utc("2025-03-04T12:00:00");
    // The limit reset one second before now, so its 80 percent no longer says anything and each
    // query has to skip it.
    AIUsageReport report(AIUsageTool::codex, std::nullopt, { limit(80, 300, now.adding(-1)) });
    report.tokens = AIUsageTokenUse::counted(
        { { minuteOf("2025-03-04T10:00:00"), 5 } }, utc("2025-03-03T00:00:00"));
    EXPECT_TRUE(report.currentLimits(now).empty());
    EXPECT_EQ(report.sessionLimit(now), std::nullopt);
    EXPECT_EQ(report.weekLimit(now), std::nullopt);
    EXPECT_EQ(report.mostUsedLimit(now), std::nullopt);
    // With no current limit left, the next change is the end of the token window: 10:00 plus five
    // hours.
    EXPECT_EQ(report.nextChange(now), utc("2025-03-04T15:00:00"));
}

TEST_F(AIUsageReportTest, SessionWeekAndMostUsedLimits)
{
    const Date now = utc("2025-03-04T12:00:00");
    const Date later = now.adding(3600);
    // An unnamed limit is preferred over a named one of the same length, so the session is 20 and
    // not 90. With no unnamed week limit, the fuller of the named ones is taken, 55 over 40, until
    // the unnamed 10 added below replaces it.
    AIUsageReport report(AIUsageTool::claude, std::nullopt,
        { limit(90, 300, later, "Opus"), limit(40, 10080, later, "Sonnet this week"),
            limit(55, 10080, later, "Opus this week"), limit(20, 300, later) });
    EXPECT_EQ(report.sessionLimit(now)->used, 20);
    EXPECT_EQ(report.weekLimit(now)->used, 55);
    EXPECT_EQ(report.mostUsedLimit(now)->used, 90);
    report.limits.push_back(limit(10, 10080, later));
    EXPECT_EQ(report.weekLimit(now)->used, 10);
    // A window that has not started is left out of the comparison, so its 99 does not displace the
    // 90.
    report.limits.push_back(limit(99, 300, later, std::nullopt, true));
    EXPECT_EQ(report.mostUsedLimit(now)->used, 90);
}

TEST_F(AIUsageReportTest, LimitsAreCurrentWithinTwoMinutesOfLastUse)
{
    const Date used = utc("2025-03-04T10:00:00");
    AIUsageReport report;
    // Without a reading time the limits can't be current. With one but no token use, there is no
    // later use to outdate them.
    EXPECT_FALSE(report.limitsAreCurrent());
    report.asOf = used.adding(-120);
    EXPECT_TRUE(report.limitsAreCurrent());
    report.tokens = AIUsageTokenUse::counted({ { AIUsageTokenUse::minuteIndex(used), 1 } }, used);
    EXPECT_TRUE(report.limitsAreCurrent());
    // A reading exactly 120 seconds older than the last use still passes; at 121 it is too old.
    report.asOf = used.adding(-121);
    EXPECT_FALSE(report.limitsAreCurrent());
    EXPECT_EQ(report.lastUse(), used);
}

TEST_F(AIUsageReportTest, SnapshotQueriesWalkInstalledOrder)
{
    const Date now = utc("2025-03-05T12:00:00");
    AIUsageSnapshot snapshot;
    // Codex stands before claude here and both are at 60 percent, so the order of this list
    // settles the tie below.
    snapshot.installed
        = { AIUsageTool::codex, AIUsageTool::claude, AIUsageTool::gemini, AIUsageTool::droid };
    snapshot.reports[AIUsageTool::claude]
        = AIUsageReport(AIUsageTool::claude, std::nullopt, { limit(60, 300, now.adding(7200)) });
    snapshot.reports[AIUsageTool::codex]
        = AIUsageReport(AIUsageTool::codex, std::nullopt, { limit(60, 10080, now.adding(600)) });
    // Last used in the week before, with its window long over: not in use.
    const auto tokenReport = [](AIUsageTool tool, AIUsageTokenUse use) {
        AIUsageReport report(tool);
        report.tokens = use;
        return report;
    };
    snapshot.reports[AIUsageTool::droid] = tokenReport(AIUsageTool::droid,
        AIUsageTokenUse::counted(
            { { minuteOf("2025-02-28T10:00:00"), 9 } }, utc("2025-02-24T00:00:00")));
    // Gemini's window ended the day before at 15:00, but its use falls in the current week, which
    // is enough to count as in use.
    snapshot.reports[AIUsageTool::gemini] = tokenReport(AIUsageTool::gemini,
        AIUsageTokenUse::counted(
            { { minuteOf("2025-03-04T10:00:00"), 9 } }, utc("2025-03-03T00:00:00")));

    const auto most = snapshot.mostUsedLimit(now);
    ASSERT_TRUE(most);
    EXPECT_EQ(most->first, AIUsageTool::codex);
    // Codex resets after 600 seconds and claude after 7200, so the earlier reset is the next
    // change.
    EXPECT_EQ(snapshot.nextChange(now), now.adding(600));
    EXPECT_EQ(snapshot.tokenToolsInUse(now), std::vector<AIUsageTool> { AIUsageTool::gemini });
    EXPECT_EQ(AIUsageSnapshot {}.nextChange(now), std::nullopt);
}

} // namespace
} // namespace tarnwick
