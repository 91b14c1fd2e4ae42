/*
 * Checks the short texts and symbols for the stopwatch, the next sunrise or sunset, and the moon.
 * Most calls take the instant as an argument, so fixed dates make the results repeatable. The sun
 * and moon tests take their expected instants from SolarCalculator and LunarPhase, and so check
 * agreement with those, not the astronomy itself. An event found by next is then passed on to item
 * and label, which turn it into text.
 */
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>
#include <TarnwickKit/Day/LunarPhase.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// 2026-06-10 12:00:00 UTC.
constexpr Date noon { 1781092800 };

// An ordinary latitude, where June has both a sunrise and a sunset each day.
const BarResolvedPlace lyon { "Lyon", 45.764, 4.836, "Europe/Paris" };
// Longyearbyen: polar day in June, polar night in December.
const BarResolvedPlace svalbard { "Longyearbyen", 78.223, 15.647, "Arctic/Longyearbyen" };
// 2026-12-15 12:00:00 UTC.
constexpr Date december { 1797336000 };

// Without a start time the stopwatch is paused and shows its banked seconds; with one, the time
// since then is added.
SharedStopwatch watch(std::optional<Date> startedAt, double banked, std::vector<double> laps = {})
{
    return { BarStopwatchText::stopwatchID(), startedAt, banked, std::move(laps), std::nullopt };
}

TEST(BarStopwatchText, ItemAndLabelByState)
{
    struct Row
    {
        const char *name;
        std::optional<SharedStopwatch> stopwatch;
        BarSymbolAndText item;
        const char *label;
    };
    // Fractions are cut, so 59.999 reads 0:59 and 3599.99 stays at 59:59, while 3600 brings in the
    // hours. A lap alone is enough to count as paused instead of reset. The running row adds 75 +
    // 10 = 85 seconds, or 1:25; a start in the future adds nothing and leaves the banked 10.
    const Row rows[] {
        { "none", std::nullopt, { "stopwatch", std::nullopt }, "Stopwatch, at zero" },
        { "reset", watch(std::nullopt, 0), { "stopwatch", std::nullopt }, "Stopwatch, at zero" },
        { "cut, not rounded", watch(std::nullopt, 59.999), { "pause.circle", "0:59" },
            "Stopwatch paused at 0:59" },
        { "last minute form", watch(std::nullopt, 3599.99), { "pause.circle", "59:59" },
            "Stopwatch paused at 59:59" },
        { "hours form", watch(std::nullopt, 3600), { "pause.circle", "1:00:00" },
            "Stopwatch paused at 1:00:00" },
        { "laps only", watch(std::nullopt, 0, { 0 }), { "pause.circle", "0:00" },
            "Stopwatch paused at 0:00" },
        { "running", watch(noon.adding(-75), 10), { "stopwatch.fill", "1:25" },
            "Stopwatch running, 1:25" },
        { "started in the future", watch(noon.adding(300), 10), { "stopwatch.fill", "0:10" },
            "Stopwatch running, 0:10" },
    };
    for (const auto &row : rows) {
        EXPECT_EQ(BarStopwatchText::item(row.stopwatch, noon, "en_US"), row.item) << row.name;
        EXPECT_EQ(BarStopwatchText::label(row.stopwatch, noon, "en_US"), row.label) << row.name;
    }
}

TEST(BarStopwatchText, ResetPausesThenClears)
{
    auto running = watch(noon.adding(-30), 12, { 5 });
    // One call has to clear a stopwatch that is still running, with banked time and a lap.
    BarStopwatchText::reset(running, noon);
    EXPECT_TRUE(running.isReset());
    // Pins the exact identifier, so any change to it fails here.
    EXPECT_EQ(BarStopwatchText::stopwatchID().uuidString(), "B4A7E0D1-5C3F-4E6B-9A21-7F0C8D2E6B57");
}

TEST(BarSunMoonText, NextEventAgreesWithTheDayKit)
{
    const auto today = SolarCalculator::day(noon, lyon.latitude, lyon.longitude, lyon.timeZone);
    // Both optionals are dereferenced below, so a day without either must end the test here.
    ASSERT_TRUE(today.sunrise && today.sunset);
    const auto tomorrow
        = SolarCalculator::day(noon.adding(86400), lyon.latitude, lyon.longitude, lyon.timeZone);

    // Noon UTC is early afternoon in Lyon, past sunrise, so the sunset comes next.
    EXPECT_EQ(BarSunMoonText::next(noon, lyon, 3),
        (BarSunMoonText::Next { BarSunMoonText::Kind::sunset, *today.sunset }));
    // Just after sunset the next event is tomorrow's sunrise; an event at the date itself is past.
    EXPECT_EQ(BarSunMoonText::next(today.sunset->adding(1), lyon, 3),
        (BarSunMoonText::Next { BarSunMoonText::Kind::sunrise, *tomorrow.sunrise }));
    // With no further days only today is searched: after its sunset nothing is left, and a
    // negative count searches today alone too.
    EXPECT_EQ(BarSunMoonText::next(*today.sunset, lyon, 0), std::nullopt);
    EXPECT_EQ(BarSunMoonText::next(*today.sunset, lyon, -2), std::nullopt);
    // Zero further days still finds an event later today.
    EXPECT_EQ(BarSunMoonText::next(noon, lyon, 0),
        (BarSunMoonText::Next { BarSunMoonText::Kind::sunset, *today.sunset }));
    // One further day is just enough to reach tomorrow's sunrise.
    EXPECT_EQ(BarSunMoonText::next(*today.sunset, lyon, 1),
        (BarSunMoonText::Next { BarSunMoonText::Kind::sunrise, *tomorrow.sunrise }));
    EXPECT_EQ(BarSunMoonText::solarDay(noon, lyon), today);
}

TEST(BarSunMoonText, ItemAndLabelAtAPlace)
{
    const auto next = BarSunMoonText::next(noon, lyon, 3);
    const auto time = BarSunMoonText::timeText(next->date, lyon, "en_US");
    // ICU may put a narrow no-break space, U+202F, before AM or PM; the text must have a plain
    // one.
    EXPECT_EQ(time.find("\u202F"), std::string::npos);
    EXPECT_TRUE(time.ends_with(" PM")) << time;
    EXPECT_EQ(
        BarSunMoonText::item(next, lyon, noon, "en_US"), (BarSymbolAndText { "sunset", time }));
    EXPECT_EQ(BarSunMoonText::label(next, lyon, "en_US"), "Sunset at " + time + ", Lyon");
    // The refresh comes one second after the event, because at its exact instant the event already
    // counts as past and the text has to move on.
    EXPECT_EQ(BarSunMoonText::nextChange(noon, lyon, IcuCalendar::gregorian("UTC")),
        next->date.adding(1));
}

TEST(BarSunMoonText, PolarDaysAndNoPlace)
{
    const auto utc = IcuCalendar::gregorian("UTC");
    // Neither today nor the three days after it has a sunrise or sunset here.
    EXPECT_FALSE(BarSunMoonText::next(december, svalbard, 3));
    EXPECT_EQ(BarSunMoonText::item(std::nullopt, svalbard, december, "en_US"),
        (BarSymbolAndText { "moon.stars", std::nullopt }));
    EXPECT_EQ(BarSunMoonText::label(std::nullopt, svalbard, "en_US"), "Sun and Moon, Longyearbyen");
    // With no event to wait for, the next refresh falls at the calendar's next midnight: noon on
    // the 15th leads to 00:00 on the 16th.
    EXPECT_EQ(BarSunMoonText::nextChange(december, svalbard, utc), utc.date(2026, 12, 16));

    EXPECT_FALSE(BarSunMoonText::next(noon, svalbard, 3));
    // The same place without an event shows the sun in June and the moon in December, so the
    // symbol depends on which polar season it is.
    EXPECT_EQ(BarSunMoonText::item(std::nullopt, svalbard, noon, "en_US").symbol, "sun.max");

    EXPECT_EQ(BarSunMoonText::item(std::nullopt, std::nullopt, noon, "en_US"),
        (BarSymbolAndText { "sunrise", std::nullopt }));
    EXPECT_EQ(BarSunMoonText::label(std::nullopt, std::nullopt, "en_US"), "Sun and Moon");
    // Without a place nothing changes with time, so no refresh is due.
    EXPECT_FALSE(BarSunMoonText::nextChange(noon, std::nullopt, utc));
}

TEST(BarSunMoonText, MoonIsLitByItsPhase)
{
    const auto newMoon = LunarPhase::nextEvent(LunarPhase::Event::newMoon, noon);
    const auto fullMoon = LunarPhase::nextEvent(LunarPhase::Event::fullMoon, noon);
    // At the exact instants of new and full moon the share must round to 0 and 100.
    EXPECT_EQ(BarSunMoonText::moon(newMoon).lit, "0% lit");
    EXPECT_EQ(BarSunMoonText::moon(fullMoon).lit, "100% lit");
    const LunarPhase phase(noon);
    EXPECT_EQ(BarSunMoonText::moon(noon).symbol, phase.symbolName());
    EXPECT_EQ(BarSunMoonText::moon(noon).name, phase.name());

    const auto text = BarSunMoonText::nextFullMoonText(noon, "UTC", "en_US");
    // The pattern asks for weekday, day and month, so no year may appear in the text.
    EXPECT_EQ(text, IcuCalendar::gregorian("UTC").format(fullMoon, "EEEdMMM", "en_US"));
    EXPECT_EQ(text.find("2026"), std::string::npos);
}

} // namespace
} // namespace tarnwick
