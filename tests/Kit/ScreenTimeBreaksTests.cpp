/*
 * Checks how usage records become runs of use, the breaks between them and the present state. Each
 * case goes through MacScreenTimeBreaks::make with a window from 9:00 to 12:00, whose end serves
 * as the present, and is compared whole with the expected result. All times lie on one fixed day
 * in UTC. Idle time and threshold are in seconds.
 */
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/ScreenTime/MacScreenTimeBreaks.h>

#include <gtest/gtest.h>

namespace tarnwick {

namespace {

// Hours and minutes are added to midnight, so at(9, 20) is 9:20.
Date at(double hour, double minute = 0)
{
    return IcuCalendar::gregorian("UTC").date(2024, 6, 12)->adding(hour * 3600 + minute * 60);
}

MacScreenTimeRecord use(const std::string &id, Date start, Date end)
{
    return { id, start.referenceSeconds(), end.referenceSeconds() };
}

DateInterval span(Date start, Date end)
{
    return { start, end };
}

} // namespace

TEST(ScreenTimeBreaks, RunsBreaksAndPresence)
{
    struct Case
    {
        const char *name;
        std::vector<MacScreenTimeRecord> records;
        double idle;
        double threshold;
        MacScreenTimeBreaks expected;
    };
    // An expected result lists the first use, the runs, the breaks, the start of the current run
    // and the time away since; at most one of the last two is set. A gap or idle time equal to the
    // threshold already counts as a break. Idle time is taken back from 12:00, so 3600 s gives
    // 11:00, but never to before the last record's end: 1200 s would give 11:40, and 11:55 stands.
    // Below the threshold the run reaches 12:00. Unclamped, the threshold of -3600 would split the
    // overlapping records.
    const std::vector<Case> cases = {
        { "short gap", { use("a", at(9), at(9, 20)), use("a", at(9, 25), at(9, 40)) }, 5, 600,
            { at(9), { span(at(9), at(12)) }, {}, at(9), std::nullopt } },
        { "gap of exactly the threshold",
            { use("a", at(9), at(9, 20)), use("a", at(9, 30), at(9, 40)) }, 3600, 600,
            { at(9), { span(at(9), at(9, 20)), span(at(9, 30), at(11)) },
                { span(at(9, 20), at(9, 30)) }, std::nullopt, at(11) } },
        { "away after the last record", { use("a", at(10), at(11, 55)) }, 1200, 600,
            { at(10), { span(at(10), at(11, 55)) }, {}, std::nullopt, at(11, 55) } },
        { "excluded app ends the run",
            { use("a", at(10), at(10, 30)), use("excluded", at(10, 30), at(10, 50)) }, 0, 600,
            { at(10), { span(at(10), at(10, 30)), span(at(10, 50), at(12)) },
                { span(at(10, 30), at(10, 50)) }, at(10, 50), std::nullopt } },
        { "cut to the window", { use("a", at(8), at(9, 10)), use("a", at(7), at(8, 30)) }, 7200, 600,
            { at(9), { span(at(9), at(10)) }, {}, std::nullopt, at(10) } },
        { "no records, away", {}, 900, 600,
            { std::nullopt, {}, {}, std::nullopt, at(11, 45) } },
        { "no records, active", {}, 10, 600, {} },
        { "idle equal to the threshold is away", { use("a", at(11), at(11, 50)) }, 600, 600,
            { at(11), { span(at(11), at(11, 50)) }, {}, std::nullopt, at(11, 50) } },
        { "a threshold of 0 parts touching spans",
            { use("a", at(10), at(11)), use("b", at(11), at(11, 30)) }, 1800, 0,
            { at(10), { span(at(10), at(11)), span(at(11), at(11, 30)) },
                { span(at(11), at(11)) }, std::nullopt, at(11, 30) } },
        { "a negative threshold counts as 0",
            { use("a", at(10), at(11)), use("b", at(10, 30), at(11, 30)) }, 1800, -3600,
            { at(10), { span(at(10), at(11, 30)) }, {}, std::nullopt, at(11, 30) } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            MacScreenTimeBreaks::make(c.records, at(9), at(12), { "excluded" }, c.idle, c.threshold),
            c.expected)
            << c.name;
}

TEST(ScreenTimeBreaks, LongestBreak)
{
    // Without breaks there is no longest one. The longest stands in the middle, so taking the
    // first or last would fail: 30 minutes are 1800 s.
    MacScreenTimeBreaks breaks;
    EXPECT_FALSE(breaks.longestBreak());
    breaks.breaks = { span(at(1), at(1, 10)), span(at(2), at(2, 30)), span(at(3), at(3, 15)) };
    EXPECT_EQ(breaks.longestBreak(), 1800);
}

} // namespace tarnwick
