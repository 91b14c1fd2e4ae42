#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

class IcuCalendar;

// A year as one dot per day, with the current month laid out as a small calendar.
struct YearDots
{
    struct Month
    {
        std::string name; // abbreviated
        std::string initial; // narrow, usually one letter
        int64_t firstDay = 1; // the day of the year it begins on, from 1
        int64_t days = 30;

        friend bool operator==(const Month &, const Month &) = default;
    };

    std::string year;
    int64_t days = 365;
    int64_t today = 1; // the day of the year, from 1
    std::vector<Month> months;
    std::string monthName; // wide
    int64_t monthDays = 30;
    int64_t monthToday = 1;
    int64_t leadingBlanks = 0; // cells before the month's first day in a row from the first weekday
    std::vector<std::string> weekdays; // very short standalone symbols from the first weekday

    // Names are in the calendar's locale, or the user's when the calendar has none.
    YearDots(Date date, const IcuCalendar &calendar);

    int64_t todayIndex() const { return today - 1; }
    int64_t percent() const;
    std::string positionText() const; // "Day 346 of 365"
    std::string remainingText() const; // "19 days left", "1 day left", "Last day of the year"

    friend bool operator==(const YearDots &, const YearDots &) = default;
};

} // namespace tarnwick
