#pragma once

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace tarnwick {

// Where a moment stands between weekends. The weekend is a set of weekday numbers as the
// calendar gives them (1 Sunday ... 7 Saturday); days begin where the calendar's days begin.
struct WeekendCountdown
{
    // A working day: the start of the current run of working days, and the coming weekend.
    struct Weekdays
    {
        Date since;
        DateInterval next;

        friend bool operator==(const Weekdays &, const Weekdays &) = default;
    };
    // A weekend day: the current run of weekend days, up to the first working day after it.
    struct Weekend
    {
        DateInterval interval;

        friend bool operator==(const Weekend &, const Weekend &) = default;
    };
    // Every weekday is a weekend day.
    struct Always
    {
        friend bool operator==(const Always &, const Always &) = default;
    };
    // No weekday is a weekend day.
    struct Never
    {
        friend bool operator==(const Never &, const Never &) = default;
    };
    using Phase = std::variant<Weekdays, Weekend, Always, Never>;

    std::set<int64_t> days; // only 1...7

    // Keeps the members from 1 to 7.
    explicit WeekendCountdown(const std::set<int64_t> &days);
    // Saturday and Sunday.
    static const WeekendCountdown &standard();

    Phase phase(Date at, const IcuCalendar &calendar) const;
    // The starts and ends of the coming weekends after the date, at most limit of them.
    std::vector<Date> changes(Date after, int64_t limit, const IcuCalendar &calendar) const;
    // How much of the current run of working days has passed; none off working days.
    std::optional<double> weekProgress(Date at, const IcuCalendar &calendar) const;
    // Days, hours and minutes from one date to a later one; all zero otherwise.
    static DayHourMinute remaining(Date from, Date to, const IcuCalendar &calendar);

    friend bool operator==(const WeekendCountdown &, const WeekendCountdown &) = default;
};

} // namespace tarnwick
