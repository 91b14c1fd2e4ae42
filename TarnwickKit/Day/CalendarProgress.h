#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class IcuCalendar;

// How far a moment has come through its year, month, week or day, in a caller's calendar.
struct CalendarProgress
{
    enum class Period { year, month, week, day };

    Period period = Period::day;
    std::string name; // "2026", "December", "Week 50", "Today"
    double fraction = 0; // 0...1
    int64_t ordinal = 1; // the day (the hour, for a day) within the period, from 1
    int64_t count = 1; // days (hours, for a day) in the period
    double remaining = 0; // seconds to the end of the period

    CalendarProgress(Period period, Date date, const IcuCalendar &calendar);

    // Year, month, week and day, in that order.
    static std::array<CalendarProgress, 4> all(Date date, const IcuCalendar &calendar);

    int64_t percent() const;
    std::string summary() const; // "December is 42% complete"
    std::string positionText() const; // "Day 12 of 31", "Hour 14 of 24"
    std::string remainingText() const; // "19 days left", "5 hours left", "1 minute left"

    friend bool operator==(const CalendarProgress &, const CalendarProgress &) = default;
};

std::string_view toString(CalendarProgress::Period period);
std::string_view title(CalendarProgress::Period period);
std::optional<CalendarProgress::Period> calendarPeriodFromString(std::string_view text);

} // namespace tarnwick
