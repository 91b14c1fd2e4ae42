#pragma once

#include <TarnwickKit/Calendar/AgendaEvent.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

// One month of a calendar as rows of seven day slots, blanks before the first day so that each
// day sits under its weekday, and blanks to fill the last row. Pure values of a date and the
// caller's calendar.
struct CalendarMonthGrid
{
    struct Day
    {
        Date date; // the day's first moment
        std::string key; // the Gregorian "yyyy-mm-dd" in the calendar's time zone
        std::int64_t number = 0; // the day of the month in the grid's calendar
        bool isWeekend = false;

        friend bool operator==(const Day &, const Day &) = default;
    };

    using Week = std::vector<std::optional<Day>>;

    Date month; // the month's first moment
    std::vector<std::int64_t> weekdays; // column weekdays, 1 = Sunday, from the first weekday
    std::vector<Week> weeks; // rows of exactly seven slots; none is a blank

    // The grid of the month that holds the date.
    CalendarMonthGrid(Date date, const IcuCalendar &calendar);

    // The grid that many months later (earlier when negative); this month's when the calendar
    // cannot move.
    CalendarMonthGrid adding(std::int64_t months, const IcuCalendar &calendar) const;
    // `count` consecutive grids starting with the date's month.
    static std::vector<CalendarMonthGrid> months(
        Date from, std::int64_t count, const IcuCalendar &calendar);
    // The very short weekday labels of the columns, in the given calendar's locale.
    std::vector<std::string> weekdaySymbols(const IcuCalendar &calendar) const;
    std::vector<Day> days() const;
    bool contains(const std::string &key) const;

    std::set<std::string> keysWithEvents(
        const std::vector<AgendaEvent> &events, const IcuCalendar &calendar) const;
    static std::set<std::string> keysWithEvents(const std::vector<Day> &days,
        const std::vector<AgendaEvent> &events, const IcuCalendar &calendar);
    // The days of the week that holds the date.
    static std::vector<Day> week(Date containing, const IcuCalendar &calendar);
    // Per day key, the colours of up to `limit` distinct calendars (title and colour) with
    // something on that day, in the agenda order of their events.
    static std::map<std::string, std::vector<std::optional<AgendaColor>>> dayColors(
        const std::vector<Day> &days, const std::vector<AgendaEvent> &events, std::int64_t limit,
        const IcuCalendar &calendar);
    // What a month view of `months` months from the date's month reads: from the start of the
    // date's week, when that is earlier, or of its month, to the start of the month after.
    static DateInterval eventWindow(Date date, std::int64_t months, const IcuCalendar &calendar);

    friend bool operator==(const CalendarMonthGrid &, const CalendarMonthGrid &) = default;
};

} // namespace tarnwick
