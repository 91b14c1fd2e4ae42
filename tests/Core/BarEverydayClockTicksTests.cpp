/*
 * Checks when the everyday modules of the bar next need redrawing. Each row gives
 * BarEverydayTicks::nextChange the wanted modules, a state holding at most a place, and a moment,
 * and expects the earliest date at which one of their texts changes, or nothing. The sun row takes
 * its expected date from BarSunMoonText, so the two must agree. A second test covers needsSeconds,
 * which depends on both the wanted set and the stopwatch's state.
 */
#include <TarnwickBarCore/Everyday/BarEverydayClockTicks.h>
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using enum BarModuleID;

// 2026-06-10 23:59:30 in Berlin (21:59:30 UTC).
constexpr Date lateEvening { 1781128770 };

BarEverydayState stateAt(std::optional<BarResolvedPlace> place)
{
    BarEverydayState state;
    state.place = std::move(place);
    return state;
}

TEST(BarEverydayTicks, NextChangeIsTheEarliestWantedCandidate)
{
    const auto calendar = IcuCalendar::gregorian("Europe/Berlin");
    const Date midnight = *calendar.date(2026, 6, 11);
    // Six hours back is 17:59:30 in Berlin, still the same local day, so both moments share one
    // midnight.
    const Date evening = lateEvening.adding(-6 * 3600);
    const BarResolvedPlace lyon { "Lyon", 45.764, 4.836, "Europe/Paris" };
    // At six in the evening Lyon's sunset comes before midnight; just before midnight its
    // sunrise comes after it.
    const auto sunset = BarSunMoonText::nextChange(evening, lyon, calendar);
    ASSERT_TRUE(sunset);
    ASSERT_LT(*sunset, midnight);

    struct Row
    {
        const char *name;
        std::set<BarModuleID> wanted;
        std::optional<BarResolvedPlace> place;
        Date now;
        std::optional<Date> expected;
    };
    // At lateEvening midnight is 30 seconds away. Weather alone yields no date even with a place,
    // and the sun yields none without a place.
    const Row rows[] {
        { "weather only", { weather }, lyon, lateEvening, std::nullopt },
        { "nothing", {}, lyon, lateEvening, std::nullopt },
        { "date", { date }, std::nullopt, lateEvening, midnight },
        { "countdown", { countdown, weather }, std::nullopt, lateEvening, midnight },
        { "reminders", { reminders }, std::nullopt, evening, midnight },
        { "sun first", { date, sunMoon }, lyon, evening, sunset },
        { "midnight first", { date, sunMoon }, lyon, lateEvening, midnight },
        { "sun without a place", { sunMoon }, std::nullopt, lateEvening, std::nullopt },
    };
    for (const auto &row : rows)
        EXPECT_EQ(BarEverydayTicks::nextChange(row.wanted, stateAt(row.place), row.now, calendar),
            row.expected)
            << row.name;
}

TEST(BarEverydayTicks, SecondsOnlyForARunningWantedStopwatch)
{
    const auto id = UUID::random();
    BarEverydayState running;
    // A stopwatch with a start date is running; without one it is paused and keeps its 12 seconds.
    running.stopwatch = SharedStopwatch { id, lateEvening, 0, {}, std::nullopt };
    BarEverydayState paused;
    paused.stopwatch = SharedStopwatch { id, std::nullopt, 12, {}, std::nullopt };

    EXPECT_TRUE(BarEverydayTicks::needsSeconds({ stopwatch }, running));
    EXPECT_FALSE(BarEverydayTicks::needsSeconds({ stopwatch }, paused));
    EXPECT_FALSE(BarEverydayTicks::needsSeconds({ date, weather }, running));
    EXPECT_FALSE(BarEverydayTicks::needsSeconds({ stopwatch }, BarEverydayState()));
}

} // namespace
} // namespace tarnwick
