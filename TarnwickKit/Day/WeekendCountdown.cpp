/*
 * Places a moment within the alternating runs of working and weekend days. WeekWalk steps day by
 * day to find where a run starts and ends, phase packs the result into a variant, and changes and
 * weekProgress read their answers from that variant. Nothing is cached, so each call asks the
 * calendar afresh.
 */
#include <TarnwickKit/Day/WeekendCountdown.h>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr double secondsPerDay = 86'400;
constexpr std::size_t daysInWeek = 7;

// The start of the day the given number of days away, stepping whole days when ICU cannot add.
Date dayStart(Date date, int64_t days, const IcuCalendar &calendar)
{
    const Date moved = calendar.adding(CalendarUnit::day, days, date)
                           .value_or(date.adding(static_cast<double>(days) * secondsPerDay));
    // Snapping again keeps the result on a day boundary when a clock change makes a day 23 or 25
    // hours long.
    return calendar.startOfDay(moved);
}

// The walks end only if the week holds both kinds of day, which phase checks before making one. It
// keeps references, so the set and the calendar must outlive it.
class WeekWalk
{
public:
    WeekWalk(const std::set<int64_t> &weekend, const IcuCalendar &calendar)
        : m_weekend(weekend)
        , m_calendar(calendar)
    {
    }

    bool isWeekend(Date dayStart) const
    {
        return m_weekend.contains(m_calendar.fields(dayStart).weekday);
    }

    // Back to the first day of the run of days that are (or are not) weekend days like this one.
    Date firstOfRun(Date start) const
    {
        const bool weekend = isWeekend(start);
        Date previous = dayStart(start, -1, m_calendar);
        while (isWeekend(previous) == weekend) {
            start = previous;
            previous = dayStart(start, -1, m_calendar);
        }
        return start;
    }

    // Forward to the first day after the given one whose kind is the wanted one.
    Date nextWhere(Date start, bool weekend) const
    {
        Date day = dayStart(start, 1, m_calendar);
        while (isWeekend(day) != weekend)
            day = dayStart(day, 1, m_calendar);
        return day;
    }

private:
    const std::set<int64_t> &m_weekend;
    const IcuCalendar &m_calendar;
};

} // namespace

WeekendCountdown::WeekendCountdown(const std::set<int64_t> &candidates)
{
    // Numbers outside the week are dropped; left in, they could make an empty weekend look
    // non-empty, or six days look like seven, and the walks would not end.
    for (const int64_t day : candidates)
        if (day >= 1 && day <= static_cast<int64_t>(daysInWeek))
            days.insert(day);
}

const WeekendCountdown &WeekendCountdown::standard()
{
    static const WeekendCountdown saturdayAndSunday({ 7, 1 });
    return saturdayAndSunday;
}

WeekendCountdown::Phase WeekendCountdown::phase(Date at, const IcuCalendar &calendar) const
{
    if (days.empty())
        return Never {};
    if (days.size() == daysInWeek)
        return Always {};
    const WeekWalk walk(days, calendar);
    const Date today = calendar.startOfDay(at);
    if (walk.isWeekend(today))
        return Weekend { DateInterval { walk.firstOfRun(today), walk.nextWhere(today, false) } };
    // On a Wednesday with a Saturday and Sunday weekend, this is the coming Saturday; the run
    // began on Monday and the weekend ends at the start of the next Monday.
    const Date weekendStart = walk.nextWhere(today, true);
    return Weekdays { walk.firstOfRun(today),
        DateInterval { weekendStart, walk.nextWhere(weekendStart, false) } };
}

std::vector<Date> WeekendCountdown::changes(
    Date after, int64_t limit, const IcuCalendar &calendar) const
{
    std::vector<Date> dates;
    Date cursor = after;
    while (static_cast<int64_t>(dates.size()) < limit) {
        const Phase current = phase(cursor, calendar);
        std::optional<Date> candidate;
        if (const auto *working = std::get_if<Weekdays>(&current))
            candidate = working->next.start;
        else if (const auto *weekend = std::get_if<Weekend>(&current))
            candidate = weekend->interval.end;
        // Always and Never offer no candidate and end the list. A candidate must also lie after
        // the cursor, so the dates strictly increase. From a Wednesday, a limit of 3 gives
        // Saturday, Monday, Saturday.
        if (!candidate || !(cursor < *candidate))
            break;
        dates.push_back(*candidate);
        cursor = *candidate;
    }
    return dates;
}

std::optional<double> WeekendCountdown::weekProgress(Date at, const IcuCalendar &calendar) const
{
    const Phase current = phase(at, calendar);
    const auto *working = std::get_if<Weekdays>(&current);
    if (!working)
        return std::nullopt;
    const double total = working->next.start.secondsSince(working->since);
    if (!(total > 0))
        return 0.0;
    // Wednesday noon in a run from Monday to Saturday is 2.5 of 5 days, or 0.5.
    return std::clamp(at.secondsSince(working->since) / total, 0.0, 1.0);
}

DayHourMinute WeekendCountdown::remaining(Date from, Date to, const IcuCalendar &calendar)
{
    if (!(from < to))
        return DayHourMinute {};
    return calendar.dayHourMinuteDifference(from, to);
}

} // namespace tarnwick
