/*
 * Checks the stopwatch's detail text when the start time lies ahead of the clock.
 */
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>
#include <TarnwickBarCore/Settings/BarStopwatchOptionsModel.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(BarStopwatchOptionsModel, aClockSetBackNeverShowsANegativeTime)
{
    const Date now { 1'800'000'000.0 };
    SharedStopwatch running = SharedStopwatch::fresh(BarStopwatchText::stopwatchID());
    // The start is 30 seconds ahead, so just the 4 banked seconds show.
    running.startedAt = now.adding(30);
    running.banked = 4;
    EXPECT_EQ(BarStopwatchOptionsModel::make(running, now, "en_GB").detail, "Running at 0:04");
}

} // namespace
} // namespace tarnwick
