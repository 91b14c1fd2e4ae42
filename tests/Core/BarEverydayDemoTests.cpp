/*
 * Pins down the sample data that BarEveryday builds for a given moment and calendar. The tests
 * pass fixed dates and a UTC calendar, so hours, days, reminders and countdowns can be compared
 * with exact values. demoState embeds the same report that demoWeather returns, and some of its
 * parts are read back through the text helpers that format live data. Changing a sample value
 * therefore means changing the matching expectation here.
 */
#include <TarnwickBarCore/Everyday/BarEveryday.h>

#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// 2027-01-15 08:20:30 UTC.
constexpr Date morning { 1'800'000'000.0 + 20 * 60 + 30 };
constexpr Date startOfMorningHour { 1'800'000'000.0 };
// Eight hours before 08:00 UTC is 00:00 on the same date, the base for the forecast days and for
// the reminders due on a day.
constexpr Date startOfMorningDay { 1'800'000'000.0 - 8 * 3600 };

// The calendar is built on the first call and then shared, so the returned reference stays valid
// for the whole run.
const IcuCalendar &utc()
{
    static const IcuCalendar calendar = IcuCalendar::gregorian("UTC");
    return calendar;
}

TEST(BarEverydayDemo, TheWeatherStartsAtTheFullHourAndFollowsTheTables)
{
    const BarWeatherReport report = BarEveryday::demoWeather(morning, utc());

    EXPECT_EQ(report.temperature, 19.4);
    EXPECT_EQ(report.symbol, "cloud.sun.fill");
    EXPECT_EQ(report.condition, "Partly Cloudy");
    EXPECT_EQ(report.fetched, morning);
    ASSERT_EQ(report.hours.size(), 12u);
    // The twelve entries run from 08:00 to 19:00, and the first lies before the moment asked for,
    // because 08:20:30 is cut down to its full hour.
    for (std::size_t index = 0; index < report.hours.size(); ++index)
        EXPECT_EQ(report.hours[index].date, startOfMorningHour.adding(3600.0 * index)) << index;
    EXPECT_EQ(report.hours[0].temperature, 19);
    // These two temperatures are compared with a tolerance of 0.05, so a small rounding difference
    // in the sample curve does not fail the test.
    EXPECT_NEAR(report.hours[5].temperature, 22.0, 0.05);
    EXPECT_NEAR(report.hours[11].temperature, 17.5, 0.05);
    EXPECT_EQ(report.hours[5].symbol, "cloud.drizzle.fill");
    // Entry 7 is 15:00 here and still shows the moon: the symbol goes with the place in the list,
    // not with daylight.
    EXPECT_EQ(report.hours[7].symbol, "moon.stars.fill");
    EXPECT_EQ(report.hours[10].symbol, "cloud.sun.fill");

    const std::vector<BarWeatherReport::Day> days {
        { startOfMorningDay, 14, 21, "cloud.sun.fill", 0.1 },
        { startOfMorningDay.adding(86400), 13, 19, "cloud.drizzle.fill", 0.6 },
        { startOfMorningDay.adding(2 * 86400), 12, 18, "cloud.fill", 0.2 },
        { startOfMorningDay.adding(3 * 86400), 15, 23, "sun.max.fill", 0.0 },
    };
    EXPECT_EQ(report.days, days);
}

TEST(BarEverydayDemo, TheHourStartsAtTheLocalFullHourInAHalfHourZone)
{
    // Cutting the timestamp itself to a multiple of 3600 would give 08:00 UTC, which is 13:30 in
    // India and not a full hour there. The calendar's zone has to take part in the rounding.
    const auto report = BarEveryday::demoWeather(morning, IcuCalendar::gregorian("Asia/Kolkata"));

    // 08:20 UTC is 13:50 in India, whose hour began at 13:00 local, 07:30 UTC.
    EXPECT_EQ(report.hours.front().date, startOfMorningHour.adding(-1800));
}

TEST(BarEverydayDemo, EveryModuleHasSomethingToShow)
{
    const BarEverydayState state = BarEveryday::demoState(morning, utc());

    ASSERT_EQ(state.notes.size(), 1u);
    EXPECT_EQ(state.notes[0].id.uuidString(), "0B6E2A57-6D8F-4C1A-9E3B-2F5D7A1C9E40");
    EXPECT_EQ(state.notes[0].text,
        "Call the printer about Friday's proofs\nBring the blue folder\nAsk Jonas about the launch date");
    EXPECT_EQ(state.notes[0].created, morning.adding(-3600));
    EXPECT_EQ(state.notes[0].modified, morning.adding(-600));
    EXPECT_EQ(state.noteID, state.notes[0].id);

    ASSERT_TRUE(state.todoList);
    ASSERT_EQ(state.todoList->items.size(), 4u);
    EXPECT_EQ(state.todoList->items[3].title, "Reply to Jonas");
    EXPECT_TRUE(state.todoList->items[3].done);
    EXPECT_EQ(state.todoList->open().size(), 3u);

    ASSERT_EQ(state.countdowns.size(), 2u);
    EXPECT_EQ(state.countdowns[0].title, "Holiday");
    // The day counts are taken against the same morning the state was built for, so they hold
    // whatever the real date is.
    EXPECT_EQ(state.countdowns[0].days(morning, utc()), 12);
    EXPECT_FALSE(state.countdowns[0].repeatsYearly);
    EXPECT_EQ(state.countdowns[1].title, "Mum's birthday");
    EXPECT_EQ(state.countdowns[1].days(morning, utc()), 40);
    EXPECT_TRUE(state.countdowns[1].repeatsYearly);

    ASSERT_TRUE(state.stopwatch);
    EXPECT_EQ(state.stopwatch->id, BarStopwatchText::stopwatchID());
    EXPECT_TRUE(state.stopwatch->isRunning());
    // 222 seconds is 3:42 on the stopwatch, measured at the moment the sample was made.
    EXPECT_DOUBLE_EQ(state.stopwatch->elapsed(morning), 222);

    ASSERT_EQ(state.shelf.size(), 2u);
    EXPECT_EQ(state.shelf[0].name, "Launch plan.odp");
    EXPECT_EQ(state.shelf[1].path, "/home/demo/Pictures/Hero shot.png");
    EXPECT_EQ(state.shelf[1].added, morning.adding(-60));
    EXPECT_EQ(state.shelf[1].bookmark, std::string(1, '\x01'));

    EXPECT_EQ(state.colours.front(), "#3A7BD5");
    EXPECT_EQ(state.colours.size(), 6u);
    ASSERT_EQ(state.devices.size(), 3u);
    EXPECT_EQ(state.devices[0].name, "Earbuds");
    EXPECT_EQ(state.devices[0].headlinePart()->percent, 61);
    EXPECT_TRUE(state.devicesRead);
    EXPECT_EQ(state.remindersAccess, AgendaAccess::granted);
    ASSERT_EQ(state.drives.size(), 2u);
    EXPECT_EQ(state.drives[1].name, "Backup");
    EXPECT_EQ(state.drives[1].free, 212'000'000'000);
    EXPECT_EQ(state.place, BarResolvedPlace::sample());
    EXPECT_EQ(state.weather, BarEveryday::demoWeather(morning, utc()));
    EXPECT_EQ(state.weatherStatus, BarWeatherStatus::loaded);
    EXPECT_EQ(state.placeStatus, BarPlaceStatus::known);
    EXPECT_FALSE(state.appearanceDenied);
}

TEST(BarEverydayDemo, TheRemindersReadOverdueTimedAndToday)
{
    const BarEverydayState state = BarEveryday::demoState(morning, utc());

    ASSERT_EQ(state.reminders.size(), 3u);
    // The three due dates cover three cases: the start of yesterday, two hours from now, and the
    // start of today.
    EXPECT_EQ(state.reminders[0].due, startOfMorningDay.adding(-86400));
    EXPECT_EQ(state.reminders[1].due, morning.adding(7200));
    EXPECT_EQ(state.reminders[2].due, startOfMorningDay);
    EXPECT_EQ(BarReminderText::dueText(state.reminders[0], morning, "en_US", utc()), "Overdue");
    // Its due date is 00:00, more than eight hours ago, yet it is not overdue, because a reminder
    // without a time counts for the whole day.
    EXPECT_EQ(BarReminderText::dueText(state.reminders[2], morning, "en_US", utc()), "Today");
    EXPECT_EQ(BarReminderText::visible(state.reminders, morning, true, utc()).size(), 3u);

    // At 23:30 the reminder due two hours later falls at 01:30 on the next day. It is no longer
    // due today, so two of the three remain visible.
    const Date lateEvening = startOfMorningDay.adding(23.5 * 3600);
    const auto late = BarEveryday::demoState(lateEvening, utc());
    const auto visible = BarReminderText::visible(late.reminders, lateEvening, true, utc());
    EXPECT_EQ(visible.size(), 2u);
    for (const auto &reminder : visible)
        EXPECT_NE(reminder.id, "r2");
}

TEST(BarEverydayDemo, TwoSamplesDifferOnlyInFreshIds)
{
    auto first = BarEveryday::demoState(morning, utc());
    auto second = BarEveryday::demoState(morning, utc());
    EXPECT_NE(first.todoList->id, second.todoList->id);
    EXPECT_NE(first.shelf[0].id, second.shelf[0].id);

    // The loop goes over pointers so that the blanking changes first and second themselves and not
    // copies.
    for (auto *state : { &first, &second }) {
        state->todoList->id = UUID();
        for (auto &item : state->todoList->items)
            item.id = UUID();
        for (auto &countdown : state->countdowns) {
            countdown.id = UUID();
            // The creation date is blanked together with the id, so the comparison does not depend
            // on when each sample was built.
            countdown.created = Date {};
        }
        for (auto &item : state->shelf)
            item.id = UUID();
    }
    // Whatever was not blanked must match exactly, including the ids of the note and the
    // stopwatch, which therefore have to be the same in each sample.
    EXPECT_EQ(first, second);
}

} // namespace
} // namespace tarnwick
