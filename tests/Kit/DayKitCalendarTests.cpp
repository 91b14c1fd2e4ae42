/*
 * Checks the calendar side of the day features: progress through a period, the dots of a year,
 * sampled timelines and the countdown to the weekend. Most tests build local dates in a named time
 * zone, hand them to the code with an IcuCalendar and compare the result with values known for
 * that date. The calendar decides where days, weeks and years begin, so the same instant is tried
 * under different week rules, locales and clock changes. Expected values therefore depend on the
 * zone and locale given to the calendar, not on the machine's own.
 */
#include "DayKitSupport.h"

#include <TarnwickKit/Day/CalendarProgress.h>
#include <TarnwickKit/Day/DayTimeline.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Day/WeekendCountdown.h>
#include <TarnwickKit/Day/YearDots.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

using test::local;

constexpr const char *london = "Europe/London";

// Monday first, and the first week of a year is the one with four of its days in it.
IcuCalendar mondayFirst(const char *zone = london)
{
    return IcuCalendar({ .timeZone = zone, .locale = "en_GB" });
}

// Sunday first, and the week holding 1 January is the first week.
IcuCalendar sundayFirst(const char *zone = "America/New_York")
{
    return IcuCalendar({ .timeZone = zone, .locale = "en_US" });
}

class DayKitCalendarProgress : public testing::Test
{
protected:
    // Progress names and texts follow the current locale, not the calendar's, so it is pinned to
    // English for the strings compared below.
    test::CurrentLocale m_english { "en_US" };
};

TEST_F(DayKitCalendarProgress, StartsAtZeroAtTheStartOfEachPeriod)
{
    // Monday 1 January 2024 at midnight begins a year, a month, a week and a day at once.
    const auto all = CalendarProgress::all(local(london, 2024, 1, 1), mondayFirst());
    using Period = CalendarProgress::Period;
    // The order is part of the contract: the checks after the loop rely on index 1 being the month
    // and index 3 the day.
    const Period order[] = { Period::year, Period::month, Period::week, Period::day };
    const char *names[] = { "2024", "January", "Week 1", "Today" };
    const int64_t counts[] = { 366, 31, 7, 24 };
    for (std::size_t index = 0; index < all.size(); ++index) {
        EXPECT_EQ(all[index].period, order[index]);
        EXPECT_EQ(all[index].name, names[index]);
        EXPECT_EQ(all[index].fraction, 0);
        // Ordinals start at 1 while the fraction starts at 0, so a period that has just begun is
        // on day 1 yet 0% complete.
        EXPECT_EQ(all[index].ordinal, 1);
        EXPECT_EQ(all[index].count, counts[index]);
        EXPECT_EQ(all[index].percent(), 0);
    }
    EXPECT_EQ(all[3].summary(), "Today is 0% complete");
    EXPECT_EQ(all[1].positionText(), "Day 1 of 31");
    EXPECT_EQ(all[3].positionText(), "Hour 1 of 24");
}

TEST_F(DayKitCalendarProgress, CountsTheLastDayInHoursThenMinutes)
{
    struct Case
    {
        int year, hour, minute;
        double second;
        int64_t ordinal, count;
        const char *remaining;
    };
    // Hours are rounded down and minutes up. At 22:30 an hour and a half remains and reads "1 hour
    // left"; at 23:00:30 less than an hour remains, so the text changes to minutes and 59.5
    // becomes 60.
    for (const Case &c : {
             Case { 2024, 19, 0, 0, 366, 366, "5 hours left" },
             Case { 2023, 19, 0, 0, 365, 365, "5 hours left" },
             Case { 2024, 22, 30, 0, 366, 366, "1 hour left" },
             Case { 2024, 23, 0, 30, 366, 366, "60 minutes left" },
             Case { 2024, 23, 58, 0, 366, 366, "2 minutes left" },
             Case { 2024, 23, 59, 30, 366, 366, "1 minute left" },
         }) {
        const CalendarProgress year(CalendarProgress::Period::year,
            local(london, c.year, 12, 31, c.hour, c.minute, c.second), mondayFirst());
        EXPECT_EQ(year.ordinal, c.ordinal) << c.year;
        EXPECT_EQ(year.count, c.count) << c.year;
        EXPECT_EQ(year.remainingText(), c.remaining) << c.hour << ":" << c.minute;
    }
    // With a tenth of a second to go the text still says one minute, because rounding up keeps it
    // from reaching zero before the period ends.
    EXPECT_EQ(CalendarProgress(CalendarProgress::Period::year,
                  local(london, 2024, 12, 31).adding(86399.9), mondayFirst())
                  .remainingText(),
        "1 minute left");
}

TEST_F(DayKitCalendarProgress, CountsWholeDaysBeforeTheLastDay)
{
    const CalendarProgress month(
        CalendarProgress::Period::month, local(london, 2026, 12, 12, 8), mondayFirst());
    EXPECT_EQ(month.name, "December");
    EXPECT_EQ(month.positionText(), "Day 12 of 31");
    EXPECT_EQ(month.remainingText(), "19 days left");
    // Days left are those after today, 31 - 30 = 1, although two full days still remain at
    // midnight on the 30th.
    EXPECT_EQ(CalendarProgress(
                  CalendarProgress::Period::month, local(london, 2026, 12, 30), mondayFirst())
                  .remainingText(),
        "1 day left");
    EXPECT_EQ(
        CalendarProgress(CalendarProgress::Period::month, local(london, 2024, 2, 10), mondayFirst())
            .count,
        29);
    EXPECT_EQ(
        CalendarProgress(CalendarProgress::Period::month, local(london, 2023, 2, 10), mondayFirst())
            .count,
        28);
}

TEST_F(DayKitCalendarProgress, TheDayCountsItsRealHours)
{
    struct Case
    {
        int month, day, hour, minute;
        int64_t ordinal, count;
        const char *remaining;
    };
    // Ordinals count elapsed hours, not the clock face. At 23:30 on the 25-hour day 24.5 hours
    // have passed, so it is hour 25; on the 23-hour day only 22.5 have, so it is hour 23. Dividing
    // by a fixed 24 would get both wrong.
    for (const Case &c : {
             Case { 6, 12, 0, 30, 1, 24, "23 hours left" },
             Case { 6, 12, 14, 10, 15, 24, "9 hours left" },
             Case { 10, 27, 23, 30, 25, 25, "30 minutes left" }, // clocks went back: 25 hours
             Case { 3, 31, 23, 30, 23, 23, "30 minutes left" }, // clocks went forward: 23 hours
         }) {
        const CalendarProgress day(CalendarProgress::Period::day,
            local(london, 2024, c.month, c.day, c.hour, c.minute), mondayFirst());
        EXPECT_EQ(day.ordinal, c.ordinal) << c.month << "/" << c.day;
        EXPECT_EQ(day.count, c.count) << c.month << "/" << c.day;
        EXPECT_EQ(day.remainingText(), c.remaining) << c.month << "/" << c.day;
    }
}

TEST_F(DayKitCalendarProgress, TheWeekFollowsTheCalendarsFirstWeekdayAndRules)
{
    const Date sunday = local(london, 2024, 6, 16, 12);
    EXPECT_EQ(
        CalendarProgress(CalendarProgress::Period::week, sunday, mondayFirst()).positionText(),
        "Day 7 of 7");
    // The zone stays London so that only the week rules differ: the same Sunday closes a week that
    // starts on Monday and opens one that starts on Sunday.
    EXPECT_EQ(CalendarProgress(CalendarProgress::Period::week, sunday, sundayFirst(london))
                  .positionText(),
        "Day 1 of 7");

    // 1 January 2021 was a Friday: the last week of 2020 by the four-day rule, the first of 2021
    // otherwise.
    EXPECT_EQ(CalendarProgress(
                  CalendarProgress::Period::week, local(london, 2021, 1, 1, 12), mondayFirst())
                  .name,
        "Week 53");
    // 1 January 2023 was a Sunday, so its Monday-first week has a single day in 2023 and still
    // belongs to the year before.
    EXPECT_EQ(CalendarProgress(
                  CalendarProgress::Period::week, local(london, 2023, 1, 1, 12), mondayFirst())
                  .name,
        "Week 52");
    EXPECT_EQ(CalendarProgress(CalendarProgress::Period::week, local(london, 2021, 1, 1, 12),
                  sundayFirst(london))
                  .name,
        "Week 1");
}

TEST_F(DayKitCalendarProgress, PercentIsTruncated)
{
    const IcuCalendar calendar = mondayFirst();
    const Date start = local(london, 2026, 1, 1);
    const double length = local(london, 2027, 1, 1).secondsSince(start);
    // 99.95% must show as 99, and so must the last millisecond of the year. Rounding to nearest
    // would announce 100% while the period is still running. The length is measured between the
    // two New Year dates, so no year length is assumed.
    const CalendarProgress year(
        CalendarProgress::Period::year, start.adding(length * 0.9995), calendar);
    EXPECT_EQ(year.percent(), 99);
    EXPECT_EQ(year.summary(), "2026 is 99% complete");
    const CalendarProgress end(
        CalendarProgress::Period::year, local(london, 2027, 1, 1).adding(-0.001), calendar);
    EXPECT_EQ(end.percent(), 99);
}

TEST_F(DayKitCalendarProgress, NamesFollowTheUsersLocaleNotTheCalendars)
{
    // Takes over from the fixture's English for this test. With German current and French in the
    // calendar, "Dezember" shows which of the two supplies the name.
    const test::CurrentLocale german("de_DE");
    const IcuCalendar frenchCalendar({ .timeZone = london, .locale = "fr_FR" });
    EXPECT_EQ(CalendarProgress(
                  CalendarProgress::Period::month, local(london, 2026, 12, 12), frenchCalendar)
                  .name,
        "Dezember");
}

TEST(DayKitCalendarPeriods, RawValuesAndTitles)
{
    using Period = CalendarProgress::Period;
    const char *titles[] = { "Year", "Month", "Week", "Day" };
    int index = 0;
    for (const Period period : { Period::year, Period::month, Period::week, Period::day }) {
        EXPECT_EQ(calendarPeriodFromString(toString(period)), period);
        EXPECT_EQ(title(period), titles[index++]);
    }
    // The raw strings are matched with their case, so a capitalised title does not parse.
    EXPECT_EQ(calendarPeriodFromString("Week"), std::nullopt);
}

class DayKitYearDots : public testing::Test
{
protected:
    IcuCalendar english { IcuCalendar::Setup { .timeZone = london, .locale = "en_GB" } };
};

TEST_F(DayKitYearDots, MonthsBeginOnTheirDaysOfTheYear)
{
    const YearDots common(local(london, 2023, 6, 15), english);
    std::vector<int64_t> firstDays;
    for (const auto &month : common.months)
        firstDays.push_back(month.firstDay);
    // First days count from 1 within the year: February starts at 31 + 1 = 32 and March at 31 + 28
    // + 1 = 60. In the leap year below, March moves to 61.
    EXPECT_EQ(firstDays,
        (std::vector<int64_t> { 1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335 }));
    EXPECT_EQ(common.days, 365);
    EXPECT_EQ(common.months.front(), (YearDots::Month { "Jan", "J", 1, 31 }));
    EXPECT_EQ(common.year, "2023");

    const YearDots leap(local(london, 2024, 6, 15), english);
    EXPECT_EQ(leap.days, 366);
    // Fatal on purpose, since the next checks index into the months.
    ASSERT_EQ(leap.months.size(), 12u);
    EXPECT_EQ(leap.months[1].days, 29);
    EXPECT_EQ(leap.months[2].firstDay, 61);
    EXPECT_EQ(leap.monthName, "June");
    EXPECT_EQ(leap.monthDays, 30);
    EXPECT_EQ(leap.monthToday, 15);
}

TEST_F(DayKitYearDots, TextsAtTheEndsOfTheYear)
{
    struct Case
    {
        int month, day;
        int64_t todayIndex, percent;
        const char *position;
        const char *remaining;
    };
    // The index counts from 0 and the position from 1: 12 December is 334 + 12 = day 346, index
    // 345, with 365 - 346 = 19 days left. Percentages are truncated, so even 23:59 on 31 December
    // gives 99. On that day a phrase of its own replaces a count of zero.
    for (const Case &c : { Case { 1, 1, 0, 0, "Day 1 of 365", "364 days left" },
             Case { 12, 12, 345, 94, "Day 346 of 365", "19 days left" },
             Case { 12, 30, 363, 99, "Day 364 of 365", "1 day left" },
             Case { 12, 31, 364, 99, "Day 365 of 365", "Last day of the year" } }) {
        const YearDots dots(local(london, 2023, c.month, c.day, 23, 59), english);
        EXPECT_EQ(dots.todayIndex(), c.todayIndex) << c.month << "/" << c.day;
        EXPECT_EQ(dots.percent(), c.percent) << c.month << "/" << c.day;
        EXPECT_EQ(dots.positionText(), c.position);
        EXPECT_EQ(dots.remainingText(), c.remaining);
    }
}

TEST_F(DayKitYearDots, TheMonthGridStartsOnTheFirstWeekday)
{
    struct Case
    {
        IcuCalendar calendar;
        int month; // of 2024: September begins on a Sunday, July on a Monday
        int64_t blanks;
        std::vector<std::string> headings;
    };
    const std::vector<std::string> mondayHeadings { "M", "T", "W", "T", "F", "S", "S" };
    const std::vector<std::string> sundayHeadings { "S", "M", "T", "W", "T", "F", "S" };
    // Blanks are the cells before the 1st. September 2024 starts on a Sunday, the last column of a
    // Monday-first grid, so 6 cells precede it, and none when Sunday comes first. July starts on a
    // Monday and gives 0 and 1. Asking on the 20th shows that the grid depends on the month, not
    // on the day within it.
    for (const Case &c :
        { Case { english, 9, 6, mondayHeadings }, Case { english, 7, 0, mondayHeadings },
            Case { sundayFirst(london), 9, 0, sundayHeadings },
            Case { sundayFirst(london), 7, 1, sundayHeadings } }) {
        const YearDots dots(local(london, 2024, c.month, 20), c.calendar);
        EXPECT_EQ(dots.leadingBlanks, c.blanks)
            << c.month << " first weekday " << c.calendar.firstWeekday();
        EXPECT_EQ(dots.weekdays, c.headings);
    }
}

TEST_F(DayKitYearDots, NamesAreTheCalendarsOwnLocaleAndSystem)
{
    // Unlike CalendarProgress, YearDots takes its names from the calendar's locale, so a German
    // calendar is enough to get German months.
    const YearDots german(
        local(london, 2024, 12, 5), IcuCalendar({ .timeZone = london, .locale = "de_DE" }));
    EXPECT_EQ(german.monthName, "Dezember");
    EXPECT_EQ(german.months.back().name, "Dez");

    // 5784 is a leap year of the Hebrew calendar: thirteen months, 383 days.
    const YearDots hebrew(local(london, 2024, 1, 15),
        IcuCalendar({ .system = "hebrew", .timeZone = london, .locale = "en_GB" }));
    EXPECT_EQ(hebrew.months.size(), 13u);
    EXPECT_EQ(hebrew.days, 383);
    // The last month has to end on the last day of the year, so the first days must add up across
    // all thirteen months.
    EXPECT_EQ(hebrew.months.back().firstDay + hebrew.months.back().days - 1, 383);
}

TEST(DayKitDayTimeline, MomentsAreTheChangesOnTheGrid)
{
    // In UTC every whole minute is a multiple of 60 s from the reference date.
    const Date start = test::utc("2024-06-12T09:59:30Z");
    const Date ten = test::utc("2024-06-12T10:00:00Z");
    // The start is kept although it lies off the grid, and sampling then moves to whole minutes.
    // The samples after 10:00 repeat "after", so they add no further moments.
    const auto moments = DayTimeline::moments(start, test::utc("2024-06-12T10:30:00Z"), 60, 10,
        [&](Date date) { return date < ten ? "before" : "after"; });
    using Moment = DayTimeline::Moment<const char *>;
    EXPECT_EQ(
        moments, (std::vector<Moment> { Moment { start, "before" }, Moment { ten, "after" } }));
}

TEST(DayKitDayTimeline, SamplesOncePerGridPointBeforeTheEnd)
{
    std::vector<Date> asked;
    const auto record = [&](Date date) {
        asked.push_back(date);
        return 1;
    };
    const Date onGrid = test::utc("2024-06-12T10:00:00Z");
    // The value stays 1, so three samples leave one moment. A start on the grid is sampled once,
    // not again as the first grid point, and the end at 180 is not sampled.
    const auto moments = DayTimeline::moments(onGrid, onGrid.adding(180), 60, 10, record);
    EXPECT_EQ(moments.size(), 1u);
    EXPECT_EQ(asked, (std::vector<Date> { onGrid, onGrid.adding(60), onGrid.adding(120) }));

    asked.clear();
    // The first grid point after this start is the end itself, which is excluded, so only the
    // start is asked for.
    DayTimeline::moments(onGrid.adding(1), onGrid.adding(60), 60, 10, record);
    EXPECT_EQ(asked, (std::vector<Date> { onGrid.adding(1) }));
}

TEST(DayKitDayTimeline, LimitAndUnusableStepsKeepOnlyTheStart)
{
    const Date start = test::utc("2024-06-12T10:00:00Z");
    const Date end = start.adding(3600);
    int calls = 0;
    // Returns a new value on each call, so no samples are merged and the size of the result shows
    // the limit alone.
    const auto changing = [&](Date) { return ++calls; };
    EXPECT_EQ(DayTimeline::moments(start, end, 60, 3, changing).size(), 3u);
    // The start is returned whatever the limit, so a caller has a first moment even with zero or a
    // negative number.
    for (const int64_t limit : { 1, 0, -5 })
        EXPECT_EQ(DayTimeline::moments(start, end, 60, limit, changing).size(), 1u) << limit;
    // Steps that cannot move forward along a grid fall back to the start alone. A zero step would
    // otherwise stay on the same point for ever.
    for (const double step : { 0.0, -60.0, std::numeric_limits<double>::infinity(), std::nan("") })
        EXPECT_EQ(DayTimeline::moments(start, end, step, 10, changing).size(), 1u) << step;
}

TEST(DayKitDayTimeline, DayStartsFollowTheCalendar)
{
    const IcuCalendar calendar = mondayFirst();
    // The current day's own start has passed and is left out, so the list opens with the next
    // midnight. Counts of zero or less give an empty list.
    EXPECT_EQ(DayTimeline::dayStarts(local(london, 2024, 6, 10, 15), 3, calendar),
        (std::vector<Date> {
            local(london, 2024, 6, 11), local(london, 2024, 6, 12), local(london, 2024, 6, 13) }));
    EXPECT_TRUE(DayTimeline::dayStarts(local(london, 2024, 6, 10, 15), 0, calendar).empty());
    EXPECT_TRUE(DayTimeline::dayStarts(local(london, 2024, 6, 10, 15), -2, calendar).empty());

    const auto aroundTheChange
        = DayTimeline::dayStarts(local(london, 2024, 3, 30, 15), 2, calendar);
    ASSERT_EQ(aroundTheChange.size(), 2u);
    // 31 March lost an hour in London, so its start and the next lie 23 hours apart. Stepping by
    // 24 hours would land at 01:00 on 1 April.
    EXPECT_EQ(aroundTheChange[1].secondsSince(aroundTheChange[0]), 23 * 3600);

    // Santiago skipped the midnight of 12 August 2018; that day began at 01:00.
    const IcuCalendar santiago = IcuCalendar::gregorian("America/Santiago");
    // The late start belongs to the 12th alone: the 13th begins at midnight again, so the skipped
    // hour must not carry over to later days.
    EXPECT_EQ(DayTimeline::dayStarts(local("America/Santiago", 2018, 8, 11, 12), 2, santiago),
        (std::vector<Date> {
            local("America/Santiago", 2018, 8, 12, 1), local("America/Santiago", 2018, 8, 13) }));
}

class DayKitWeekendCountdown : public testing::Test
{
protected:
    static Date june(int day, int hour = 0, int minute = 0)
    {
        return local(london, 2024, 6, day, hour, minute);
    }

    IcuCalendar calendar = mondayFirst(); // 10 June 2024 is a Monday
    // Stands for Saturday and Sunday, as the comparison with the set { 1, 7 } further down shows.
    // Weekday numbers run from 1 for Sunday to 7 for Saturday, even with a calendar whose week
    // starts on Monday.
    const WeekendCountdown &standard = WeekendCountdown::standard();
};

TEST_F(DayKitWeekendCountdown, WeekendDaysShareOneInterval)
{
    // The interval runs from Saturday 00:00 to Monday 00:00, the end excluded. Both days report
    // the same one, so midnight between them is not a change of phase.
    const WeekendCountdown::Phase expected = WeekendCountdown::Weekend { { june(15), june(17) } };
    for (const Date moment : { june(15), june(15, 10), june(16, 23, 59) })
        EXPECT_EQ(standard.phase(moment, calendar), expected);
    // Progress is defined only while a weekend lies ahead, so during one there is no value rather
    // than 1.
    EXPECT_EQ(standard.weekProgress(june(15, 10), calendar), std::nullopt);
}

TEST_F(DayKitWeekendCountdown, WorkingDaysCountTowardsTheComingWeekend)
{
    // Holds the start of the working stretch, then the weekend it leads to. Progress is measured
    // between those two starts: Wednesday noon is 2.5 of 5 days in, hence 0.5.
    const WeekendCountdown::Phase expected
        = WeekendCountdown::Weekdays { june(10), { june(15), june(17) } };
    EXPECT_EQ(standard.phase(june(10, 9), calendar), expected);
    EXPECT_EQ(standard.phase(june(14, 23, 59), calendar), expected);

    EXPECT_DOUBLE_EQ(*standard.weekProgress(june(12, 12), calendar), 0.5);
    EXPECT_DOUBLE_EQ(*standard.weekProgress(june(10), calendar), 0);
    // One minute before Saturday, 7199 of 7200 minutes are done, so the result comes close to 1
    // without reaching it.
    const double friday = *standard.weekProgress(june(14, 23, 59), calendar);
    EXPECT_GT(friday, 0.999);
    EXPECT_LT(friday, 1);
}

TEST_F(DayKitWeekendCountdown, ChangesAreTheStartsAndEndsOfWeekends)
{
    // Only changes after the given date are listed. Seen from Saturday noon, the start of that
    // weekend is already past, so the next list opens with its end on the 17th.
    EXPECT_EQ(standard.changes(june(12, 12), 3, calendar),
        (std::vector<Date> { june(15), june(17), june(22) }));
    EXPECT_EQ(
        standard.changes(june(15, 12), 2, calendar), (std::vector<Date> { june(17), june(22) }));
    EXPECT_TRUE(standard.changes(june(12, 12), 0, calendar).empty());
}

TEST_F(DayKitWeekendCountdown, WeekendSetsAreKeptWithinTheWeek)
{
    // Numbers outside 1 to 7 are dropped when the countdown is built, so { 0, 8, -1 } behaves like
    // an empty set. With no weekend to come, the phase is Never and neither changes nor progress
    // have anything to report.
    for (const auto &days : { std::set<int64_t> {}, std::set<int64_t> { 0, 8, -1 } }) {
        const WeekendCountdown none(days);
        EXPECT_TRUE(none.days.empty());
        EXPECT_EQ(
            none.phase(june(12), calendar), WeekendCountdown::Phase { WeekendCountdown::Never {} });
        EXPECT_TRUE(none.changes(june(12), 5, calendar).empty());
        EXPECT_EQ(none.weekProgress(june(12), calendar), std::nullopt);
    }
    // The 9 is dropped and the whole week remains. The phase then never switches, so the list of
    // changes must come back empty instead of being searched for without end.
    const WeekendCountdown always({ 1, 2, 3, 4, 5, 6, 7, 9 });
    EXPECT_EQ(
        always.phase(june(12), calendar), WeekendCountdown::Phase { WeekendCountdown::Always {} });
    EXPECT_TRUE(always.changes(june(12), 5, calendar).empty());
    EXPECT_EQ(standard, WeekendCountdown({ 1, 7 }));
}

TEST_F(DayKitWeekendCountdown, SeparateWeekendDaysMakeOneDayWeekends)
{
    // Sunday and Wednesday do not touch, so each is a weekend of its own. Monday the 10th starts a
    // stretch of two working days that ends on Wednesday the 12th.
    const WeekendCountdown sundayAndWednesday({ 1, 4 });
    EXPECT_EQ(sundayAndWednesday.phase(june(10, 9), calendar),
        (WeekendCountdown::Phase {
            WeekendCountdown::Weekdays { june(10), { june(12), june(13) } } }));
    EXPECT_EQ(sundayAndWednesday.phase(june(12, 9), calendar),
        (WeekendCountdown::Phase { WeekendCountdown::Weekend { { june(12), june(13) } } }));
}

TEST_F(DayKitWeekendCountdown, AClockChangeInTheWeekKeepsDayBoundsAndRealSeconds)
{
    // Israel moved its clocks forward at 02:00 on Friday 29 March 2024.
    const IcuCalendar jerusalem = IcuCalendar::gregorian("Asia/Jerusalem");
    const auto at = [](int month, int day, int hour) {
        return local("Asia/Jerusalem", 2024, month, day, hour);
    };
    // The bounds are local midnights on both sides of the clock change, so Friday's missing hour
    // shortens the stretch without moving Saturday's start.
    EXPECT_EQ(standard.phase(at(3, 27, 12), jerusalem),
        (WeekendCountdown::Phase {
            WeekendCountdown::Weekdays { at(3, 25, 0), { at(3, 30, 0), at(4, 1, 0) } } }));
    // Monday to Saturday that week is 119 real hours; Wednesday noon is 60 of them in.
    EXPECT_DOUBLE_EQ(*standard.weekProgress(at(3, 27, 12), jerusalem), 60.0 / 119.0);
}

TEST_F(DayKitWeekendCountdown, RemainingCountsDaysHoursAndMinutes)
{
    EXPECT_EQ(WeekendCountdown::remaining(june(14, 10), june(15), calendar),
        (DayHourMinute { 0, 14, 0 }));
    // From 09:57 to 09:57 the next day is one day, then two hours to 11:57 and three minutes to
    // noon.
    EXPECT_EQ(WeekendCountdown::remaining(june(12, 9, 57), june(13, 12), calendar),
        (DayHourMinute { 1, 2, 3 }));
    // A target already past gives zeros rather than negative parts, just as one reached at this
    // very moment does.
    EXPECT_EQ(
        WeekendCountdown::remaining(june(15), june(14, 10), calendar), (DayHourMinute { 0, 0, 0 }));
    EXPECT_EQ(
        WeekendCountdown::remaining(june(15), june(15), calendar), (DayHourMinute { 0, 0, 0 }));
}

} // namespace
} // namespace tarnwick
