/*
 * Pins the made-up figures that fill the bar with sample content: a snapshot with its history
 * curves, a family state and a developer state. The snapshot takes no input and must repeat
 * exactly, so its curves are recomputed here from their formulas. The family and developer states
 * take the current moment as an argument, and the tests check which of their dates move with it
 * and which hang on the next day's start.
 */
#include <TarnwickBarCore/Items/BarSampleFigures.h>

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// 2027-01-15 00:00 UTC, and 23:50 that day.
constexpr Date dayStart { 1'799'971'200.0 };
// Ten minutes before midnight, so that offsets from now cross into the next day and can be told
// apart from offsets from tomorrow's start.
constexpr Date lateEvening { dayStart.secondsSince1970 + 23 * 3600 + 50 * 60 };

const IcuCalendar &utc()
{
    static const IcuCalendar calendar = IcuCalendar::gregorian("UTC");
    return calendar;
}

TEST(BarSampleFigures, TheSnapshotIsTheSameOnEveryCall)
{
    // A figure taken from the clock or drawn at random would make the two calls differ.
    EXPECT_EQ(BarSampleFigures::snapshot(), BarSampleFigures::snapshot());
}

TEST(BarSampleFigures, EveryHistorySeriesIsFullAndTheLoadCurveStaysInItsBounds)
{
    // A copy is needed: the temporary snapshot is gone after this statement, and the table below
    // keeps pointers to the rings inside this local.
    const BarHistory history = BarSampleFigures::snapshot().history;
    const std::vector<std::pair<std::string, const BarRing *>> series {
        { "cpu", &history.cpu }, { "cpuSystem", &history.cpuSystem },
        { "memory", &history.memory }, { "pressure", &history.pressure },
        { "down", &history.down }, { "up", &history.up }, { "diskRead", &history.diskRead },
        { "diskWrite", &history.diskWrite }, { "gpu", &history.gpu },
        { "temperature", &history.temperature }, { "fan", &history.fan },
        { "ping", &history.ping },
    };
    for (const auto &[name, ring] : series) {
        EXPECT_EQ(ring->count(), 90) << name;
        // A gap in a ring still adds to count(), so the number of plain values is checked as well.
        EXPECT_EQ(ring->values().size(), 90u) << name;
    }

    // With 90 samples the last 19 begin at index 90 - 19 = 71. The difference between 71 and 70
    // therefore holds the whole lift, the constant base cancels out, and only the change of the
    // two sine terms remains beside it.
    const std::vector<double> cpu = history.cpu.values();
    // Both sine terms are 0 at index 0, which leaves the bare base of the curve.
    EXPECT_DOUBLE_EQ(cpu.front(), 0.22);
    for (double sample : cpu) {
        EXPECT_GE(sample, 0.04);
        EXPECT_LE(sample, 0.95);
    }
    // The last 19 samples are lifted by 0.18.
    EXPECT_NEAR(cpu[71] - cpu[70],
        0.18 + (0.12 * (std::sin(71 / 6.0) - std::sin(70 / 6.0))
            + 0.08 * (std::sin(71 / 2.3) - std::sin(70 / 2.3))),
        1e-12);
    EXPECT_DOUBLE_EQ(history.cpuSystem.values().front(), 0.35 * 0.22);
    // Disk writing runs against the load: (1 - 0.22) * 900,000 = 702,000 for the first sample, so
    // it falls when the CPU curve rises.
    EXPECT_DOUBLE_EQ(history.diskWrite.values().front(), (1 - 0.22) * 900'000);
}

TEST(BarSampleFigures, PingSpikesEverySeventeenthSample)
{
    const std::vector<double> ping = BarSampleFigures::snapshot().history.ping.values();
    ASSERT_EQ(ping.size(), 90u);
    for (int i = 0; i < 90; ++i) {
        // Index 0 counts too, so the spikes sit at 0, 17, 34, 51, 68 and 85. The first sample is
        // 16 + 0 + 22 = 38.
        const double spike = i % 17 == 0 ? 22 : 0;
        EXPECT_DOUBLE_EQ(ping[i], 16 + 6 * std::sin(i / 3.1) + spike) << i;
    }
}

TEST(BarSampleFigures, TheSnapshotCarriesTheSampleReadings)
{
    const BarSnapshot snapshot = BarSampleFigures::snapshot();

    ASSERT_TRUE(snapshot.cpu);
    EXPECT_EQ(snapshot.cpu->cores.size(), 8u);
    // Stops the test when the size is wrong, because front() and back() on an empty vector are
    // undefined.
    ASSERT_EQ(snapshot.apps.size(), 5u);
    EXPECT_EQ(snapshot.apps.back().key, "system:System");
    EXPECT_EQ(snapshot.apps.back().bundlePath, std::nullopt);
    // This is 2 to the power of 31, one more than a signed 32-bit integer can hold, hence the
    // unsigned literal.
    EXPECT_EQ(snapshot.apps.front().memory, 2'147'483'648u);
    ASSERT_TRUE(snapshot.mainVolume());
    EXPECT_EQ(snapshot.mainVolume()->name, "Debian");
    ASSERT_TRUE(snapshot.ping);
    EXPECT_EQ(snapshot.ping->host, "1.1.1.1");
    ASSERT_TRUE(snapshot.docker);
    EXPECT_EQ(snapshot.docker->kind, ContainerSocketScan::Kind::running);
    EXPECT_EQ(snapshot.docker->containers.size(), 2u);
    ASSERT_TRUE(snapshot.battery);
    EXPECT_EQ(snapshot.battery->status.minutesToEmpty, 312);
}

TEST(BarSampleFigures, FamilyEventsFollowNowAndTomorrowsStart)
{
    const BarFamilyState state = BarSampleFigures::familyState(lateEvening, utc());
    // Adding 86,400 seconds is exact here because UTC has no clock changes.
    const Date tomorrow = dayStart.adding(86'400);

    struct Expected
    {
        std::string title;
        Date start;
        Date end;
    };
    // At 23:50 the first event has run since 23:35, and the lunch starts at 01:20 the next day.
    // The last two stay at 07:30 and 10:00 tomorrow whatever the time is now.
    const std::vector<Expected> expected {
        { "Design review", lateEvening.adding(-900), lateEvening.adding(1'800) },
        { "Standup", lateEvening.adding(720), lateEvening.adding(1'620) },
        // After midnight, yet still relative to now.
        { "Lunch with Noor", lateEvening.adding(5'400), lateEvening.adding(9'000) },
        { "Gym", tomorrow.adding(7.5 * 3600), tomorrow.adding(8.5 * 3600) },
        { "Planning", tomorrow.adding(10 * 3600), tomorrow.adding(10.5 * 3600) },
    };
    ASSERT_EQ(state.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(state.events[i].title, expected[i].title);
        // The title serves as the id as well, so titles must stay unique among the sample events.
        EXPECT_EQ(state.events[i].id, expected[i].title);
        EXPECT_EQ(state.events[i].start, expected[i].start) << expected[i].title;
        EXPECT_EQ(state.events[i].end, expected[i].end) << expected[i].title;
    }
    EXPECT_EQ(state.calendarAccess, AgendaAccess::granted);

    ASSERT_EQ(state.timers.size(), 2u);
    // The end lies 1,500 - 372 = 1,128 seconds ahead, and that of the second timer 260 seconds, so
    // both are still running at the given moment.
    EXPECT_EQ(state.timers[0].endDate, lateEvening.adding(1'500 - 372));
    EXPECT_EQ(state.timers[1].endDate, lateEvening.adding(300 - 40));
    EXPECT_NE(state.timers[0].id, state.timers[1].id);
}

TEST(BarSampleFigures, TheDeveloperStateHasThreeToolsAndTwoRepositories)
{
    const Date now = dayStart.adding(12 * 3600);
    const BarDevState state = BarSampleFigures::devState(now);

    EXPECT_EQ(state.aiUsage.reports.size(), 3u);
    const AIUsageReport &claude = state.aiUsage.reports.at(AIUsageTool::claude);
    ASSERT_EQ(claude.limits.size(), 2u);
    // The reset moves with the given moment: 7,800 seconds after noon is 14:10.
    EXPECT_EQ(claude.limits[0].resetsAt, now.adding(7'800));
    const AIUsageReport &gemini = state.aiUsage.reports.at(AIUsageTool::gemini);
    ASSERT_TRUE(gemini.tokens);
    // Taken from the same function that computes week starts elsewhere, so the sample tokens
    // belong to the week of the given moment and not to a fixed date.
    EXPECT_EQ(gemini.tokens->weekStart, AIUsageTokenUse::weekStartFor(now));
    EXPECT_EQ(gemini.tokens->week, 2'400'000);

    ASSERT_EQ(state.repositories.size(), 2u);
    EXPECT_EQ(state.repositories[0].name(), "storefront");
    // The order matters: the inner status may be looked at only once the outer state is known to
    // be present.
    ASSERT_TRUE(state.repositories[1].state && state.repositories[1].state->status);
    EXPECT_EQ(state.repositories[1].state->status->behind, 1);
}

} // namespace
} // namespace tarnwick
