/*
 * Checks the month grid's layout, day keys, month moves, event marks and event window on fixed
 * dates around 2026. Two shared calendars drive the tests, a Monday-first one in London and a
 * Sunday-first one in New York, and each date is built in the time zone of the calendar it is used
 * with. For the layout check, both the grid and the text printed by ncal or cal are reduced to
 * rows of seven integers, so that they can be compared directly. That check is skipped where the
 * two programs are not installed; the others need no outside program.
 */
#include "DayKitSupport.h"

#include <TarnwickKit/Day/MonthGrid.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace tarnwick {
namespace {

constexpr const char *london = "Europe/London";
constexpr const char *newYork = "America/New_York";

// Built on the first call and kept until the program ends, so a test table can hold it as a
// reference member without owning it.
const IcuCalendar &mondayFirst()
{
    static const IcuCalendar calendar({ .timeZone = london, .locale = "en_GB" });
    return calendar;
}

const IcuCalendar &sundayFirst()
{
    static const IcuCalendar calendar({ .timeZone = newYork, .locale = "en_US" });
    return calendar;
}

using Rows = std::vector<std::array<int, 7>>;

// Brings a grid into the shape that systemCalendarRows returns. An empty cell becomes 0, which no
// day of a month uses, so blanks and days cannot be mixed up in the comparison.
Rows dayNumbers(const CalendarMonthGrid &grid)
{
    Rows rows;
    for (const auto &week : grid.weeks) {
        std::array<int, 7> row {};
        for (std::size_t column = 0; column < week.size(); ++column)
            row[column] = week[column] ? static_cast<int>(week[column]->number) : 0;
        rows.push_back(row);
    }
    return rows;
}

// The day numbers of the system's own calendar program, row by row; blank cells are 0.
std::optional<Rows> systemCalendarRows(const std::string &program, int month, int year)
{
    // popen hands the text to a shell, so program may carry its own options, as "ncal -M -b -h"
    // does.
    const std::string command = program + " " + std::to_string(month) + " " + std::to_string(year);
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::vector<std::string> lines;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        lines.emplace_back(buffer);
    // pclose waits for the program and returns its exit status, so it comes after the reading loop
    // and runs on every path that opened the pipe. Two heading lines and at least one week make
    // three lines; fewer means there is no calendar to compare with.
    if (pclose(pipe) != 0 || lines.size() < 3)
        return std::nullopt;
    Rows rows;
    // Index 2 skips the month title and the line of weekday names.
    for (std::size_t index = 2; index < lines.size(); ++index) {
        std::array<int, 7> row {};
        bool any = false;
        // Each cell is two characters wide with a space after it, so column 3 starts at character
        // 9. A short last line ends before its later columns; the size check keeps substr from
        // throwing there, and atoi turns the empty or blank text into 0.
        for (std::size_t column = 0; column < 7; ++column) {
            const std::string cell
                = lines[index].size() > column * 3 ? lines[index].substr(column * 3, 2) : "";
            row[column] = std::atoi(cell.c_str());
            any = any || row[column] != 0;
        }
        // A line without a number is padding, not a week, and would make the row count differ from
        // the grid's.
        if (any)
            rows.push_back(row);
    }
    return rows;
}

TEST(MonthGridLayout, MatchesTheSystemCalendarProgram)
{
    if (!std::filesystem::exists("/usr/bin/ncal") || !std::filesystem::exists("/usr/bin/cal"))
        GTEST_SKIP()
            << "ncal and cal are not installed, so there is no reference calendar to compare with";
    struct Case
    {
        const IcuCalendar &calendar;
        const char *program; // Monday first, or Sunday first
        const char *zone;
        int month;
        std::size_t rows;
        int leading;
    };
    // The last two numbers follow from the weekday of the 1st. 1 February 2026 is a Sunday: with
    // Monday first that leaves 6 blanks, and 6 + 28 = 34 cells need 5 rows; with Sunday first
    // there are none, and 28 cells fill 4 rows. 1 August is a Saturday, so 5 + 31 = 36 and 6 + 31
    // = 37 cells both need 6 rows.
    const Case cases[] = {
        { mondayFirst(), "ncal -M -b -h", london, 2, 5, 6 },
        { sundayFirst(), "cal", newYork, 2, 4, 0 },
        { mondayFirst(), "ncal -M -b -h", london, 8, 6, 5 },
        { sundayFirst(), "cal", newYork, 8, 6, 6 },
    };
    for (const Case &c : cases) {
        // The grid is built from the 14th at noon, yet its month must come out as the 1st.
        const CalendarMonthGrid grid(test::local(c.zone, 2026, c.month, 14, 12), c.calendar);
        const auto expected = systemCalendarRows(c.program, c.month, 2026);
        ASSERT_TRUE(expected) << c.program << " " << c.month;
        EXPECT_EQ(dayNumbers(grid), *expected) << c.program << " " << c.month;
        EXPECT_EQ(grid.weeks.size(), c.rows);
        EXPECT_EQ(grid.month, test::local(c.zone, 2026, c.month, 1));
        const auto &first = grid.weeks.front();
        // The first row holds day 1, so its blanks can only stand before that day.
        EXPECT_EQ(std::count(first.begin(), first.end(), std::nullopt), c.leading);
    }
}

TEST(MonthGridLayout, WeekdayColumnsAndHeaders)
{
    const CalendarMonthGrid sunday(test::local(newYork, 2026, 2, 1), sundayFirst());
    const CalendarMonthGrid monday(test::local(london, 2026, 2, 1), mondayFirst());
    EXPECT_EQ(sunday.weekdays, (std::vector<std::int64_t> { 1, 2, 3, 4, 5, 6, 7 }));
    // Weekdays are numbered from Sunday as 1, so a Monday-first week starts at 2 and wraps round
    // to 1.
    EXPECT_EQ(monday.weekdays, (std::vector<std::int64_t> { 2, 3, 4, 5, 6, 7, 1 }));
    EXPECT_EQ(sunday.weekdaySymbols(sundayFirst()),
        (std::vector<std::string> { "S", "M", "T", "W", "T", "F", "S" }));
    EXPECT_EQ(monday.weekdaySymbols(mondayFirst()),
        (std::vector<std::string> { "M", "T", "W", "T", "F", "S", "S" }));
    // The column order comes from the grid and the letters from the calendar passed in: Montag
    // comes first and Sonntag last.
    const IcuCalendar german({ .timeZone = london, .locale = "de_DE" });
    EXPECT_EQ(monday.weekdaySymbols(german).front(), "M");
    EXPECT_EQ(monday.weekdaySymbols(german).back(), "S");
}

TEST(MonthGridDays, KeysNumbersAndWeekends)
{
    const CalendarMonthGrid grid(test::local(london, 2026, 2, 10), mondayFirst());
    const auto days = grid.days();
    // The grid has 5 rows, or 35 cells; days() leaves out the 6 blanks before the 1st and the one
    // after the 28th.
    ASSERT_EQ(days.size(), 28u);
    EXPECT_EQ(days.front().key, "2026-02-01");
    EXPECT_EQ(days.front().number, 1);
    EXPECT_TRUE(days.front().isWeekend); // a Sunday
    EXPECT_FALSE(days[1].isWeekend);
    EXPECT_EQ(days.back().key, "2026-02-28");
    EXPECT_TRUE(grid.contains("2026-02-14"));
    EXPECT_FALSE(grid.contains("2026-03-01"));

    // In the Hebrew calendar the day numbers are its own; the keys stay Gregorian.
    const IcuCalendar hebrew({ .system = "hebrew", .timeZone = london, .locale = "en_GB" });
    // 10 February 2026 is 23 Shevat in the Hebrew calendar, so the cell is looked up by its key
    // and not by its position.
    const CalendarMonthGrid hebrewGrid(test::local(london, 2026, 2, 10), hebrew);
    const auto hebrewDays = hebrewGrid.days();
    const auto tenth = std::find_if(hebrewDays.begin(), hebrewDays.end(),
        [](const auto &day) { return day.key == "2026-02-10"; });
    ASSERT_NE(tenth, hebrewDays.end());
    EXPECT_NE(tenth->number, 10);
}

TEST(MonthGridMoves, AddingMonthsAndRuns)
{
    const CalendarMonthGrid january(test::local(london, 2026, 1, 20), mondayFirst());
    EXPECT_EQ(january.adding(-1, mondayFirst()).month, test::local(london, 2025, 12, 1));
    EXPECT_EQ(january.adding(0, mondayFirst()), january);
    EXPECT_TRUE(CalendarMonthGrid::months(january.month, 0, mondayFirst()).empty());
    // Starts on the 31st, a day February does not have, to show that the steps go from month to
    // month without skipping one.
    const auto three
        = CalendarMonthGrid::months(test::local(london, 2026, 1, 31), 3, mondayFirst());
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[1].month, test::local(london, 2026, 2, 1));
    EXPECT_EQ(three[2].month, test::local(london, 2026, 3, 1));

    // 4 March 2026 is a Wednesday, so its Monday-first week runs from the 2nd to the 8th.
    const auto week = CalendarMonthGrid::week(test::local(london, 2026, 3, 4, 15), mondayFirst());
    ASSERT_EQ(week.size(), 7u);
    EXPECT_EQ(week.front().key, "2026-03-02");
    EXPECT_EQ(week.back().key, "2026-03-08");
}

AgendaEvent event(std::string id, Date start, Date end, std::string calendar,
    std::optional<AgendaColor> color, bool allDay = false)
{
    return AgendaEvent { id, std::nullopt, id, start, end, allDay, std::nullopt,
        std::move(calendar), color, std::nullopt };
}

TEST(MonthGridEvents, DaysWithEventsAndTheirCalendarColours)
{
    const CalendarMonthGrid grid(test::local(london, 2026, 2, 10), mondayFirst());
    const AgendaColor blue { 0, 0, 1 };
    const AgendaColor red { 1, 0, 0 };
    const auto day = [](int d, int h = 0) { return test::local(london, 2026, 2, d, h); };
    const std::vector<AgendaEvent> events {
        event("late", day(3, 23), day(4, 0), "Work", blue),
        event("holiday", day(5), day(6), "Home", red, true),
        event("work2", day(5, 9), day(5, 10), "Work", blue),
        event("work3", day(5, 11), day(5, 12), "Work", blue),
        event("other", day(5, 13), day(5, 14), "Work", red),
        event("plain", day(5, 15), day(5, 16), "Plain", std::nullopt),
    };
    // An event's end is exclusive: "late" stops at midnight as the 4th begins and the all-day
    // event as the 6th begins, so neither of those days gets a key.
    EXPECT_EQ(grid.keysWithEvents(events, mondayFirst()),
        (std::set<std::string> { "2026-02-03", "2026-02-05" }));
    EXPECT_TRUE(grid.keysWithEvents({}, mondayFirst()).empty());

    const auto colours = CalendarMonthGrid::dayColors(grid.days(), events, 4, mondayFirst());
    ASSERT_EQ(colours.count("2026-02-05"), 1u);
    // One entry stands for each pair of calendar and colour, in event order. Home red and Work
    // blue come first, the second Work blue is dropped, Work red counts as a new pair, and the
    // event without a colour keeps an empty entry.
    EXPECT_EQ(colours.at("2026-02-05"),
        (std::vector<std::optional<AgendaColor>> { red, blue, red, std::nullopt }));
    EXPECT_EQ(colours.at("2026-02-03"), (std::vector<std::optional<AgendaColor>> { blue }));
    EXPECT_EQ(
        CalendarMonthGrid::dayColors(grid.days(), events, 2, mondayFirst()).at("2026-02-05").size(),
        2u);
    // With a limit of 0 the days are absent from the map; they do not appear with empty lists.
    EXPECT_TRUE(CalendarMonthGrid::dayColors(grid.days(), events, 0, mondayFirst()).empty());
}

TEST(MonthGridWindow, FromTheWeekOrMonthStartToMonthsLater)
{
    const IcuCalendar &calendar = sundayFirst();
    const auto local = [](int y, int m, int d) { return test::local(newYork, y, m, d); };
    struct Case
    {
        Date date;
        std::int64_t months;
        DateInterval window;
    };
    // The window starts at the earlier of the week's start and the month's start. 12 December lies
    // in a week that begins on the 6th, so the 1st wins; 2 December lies in one that begins on 29
    // November, so that date wins. The end is the 1st of the month that many months later, and a
    // count of 0 still covers the current month.
    const Case cases[] = {
        { test::local(newYork, 2026, 12, 12, 9), 3, { local(2026, 12, 1), local(2027, 3, 1) } },
        { test::local(newYork, 2026, 12, 2, 9), 3, { local(2026, 11, 29), local(2027, 3, 1) } },
        { test::local(newYork, 2026, 5, 20, 9), 3, { local(2026, 5, 1), local(2026, 8, 1) } },
        { test::local(newYork, 2026, 5, 20, 9), 0, { local(2026, 5, 1), local(2026, 6, 1) } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(CalendarMonthGrid::eventWindow(c.date, c.months, calendar), c.window);
}

} // namespace
} // namespace tarnwick
