/*
 * Measures how far a date has come through its year, month, week or day, and words the result. The
 * constructor does all the calendar work: from the period's interval it derives a fraction and the
 * remaining seconds, and separately it finds a position counted in days, or in hours for a day.
 * The text methods read only these stored values, so an object describes the date it was built for
 * and does not follow the clock.
 */
#include <TarnwickKit/Day/CalendarProgress.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr int64_t daysInWeek = 7;
// The user's current locale: an empty identifier.
constexpr std::string_view currentLocale;

CalendarUnit unitOf(CalendarProgress::Period period)
{
    switch (period) {
    case CalendarProgress::Period::year:
        return CalendarUnit::year;
    case CalendarProgress::Period::month:
        return CalendarUnit::month;
    case CalendarProgress::Period::week:
        return CalendarUnit::weekOfYear;
    case CalendarProgress::Period::day:
        return CalendarUnit::day;
    }
    return CalendarUnit::day;
}

std::string periodName(CalendarProgress::Period period, Date date, const IcuCalendar &calendar)
{
    // Year and month are formatted by the calendar for the current locale, while the week and day
    // names are fixed English text.
    switch (period) {
    case CalendarProgress::Period::year:
        return calendar.format(date, "y", currentLocale);
    case CalendarProgress::Period::month:
        return calendar.format(date, "MMMM", currentLocale);
    case CalendarProgress::Period::week:
        return "Week " + std::to_string(calendar.fields(date).weekOfYear);
    case CalendarProgress::Period::day:
        return "Today";
    }
    return {};
}

// A place counted from 1 and the number of places, copied into ordinal and count.
struct Position
{
    int64_t ordinal;
    int64_t count;
};

Position hourPosition(const DateInterval &day, Date date)
{
    // Uses the day's real length, so a day on which the clock moves by an hour has 23 or 25 hours.
    // The minimum of one also covers an empty interval.
    const int64_t hours = std::max<int64_t>(1, std::llround(day.duration() / 3600));
    const auto elapsed = static_cast<int64_t>(date.secondsSince(day.start) / 3600);
    // 13.5 elapsed hours is hour 14 of 24. The cap keeps the ordinal within the count.
    return Position { std::min(elapsed + 1, hours), hours };
}

Position weekdayPosition(Date date, const IcuCalendar &calendar)
{
    const int64_t weekday = calendar.fields(date).weekday;
    // Shifts the weekday so that the calendar's first weekday becomes 1. For weekday 1 and first
    // weekday 2 this is (1 - 2 + 7) % 7 + 1 = 7; adding a week keeps the remainder from going
    // negative.
    return Position { (weekday - calendar.firstWeekday() + daysInWeek) % daysInWeek + 1,
        daysInWeek };
}

Position dayPosition(CalendarUnit unit, Date date, const IcuCalendar &calendar)
{
    // Without an answer from the calendar, the position falls back to day 1 of 1.
    return Position { calendar.dayOrdinal(unit, date).value_or(1),
        calendar.daysIn(unit, date).value_or(1) };
}

std::string counted(int64_t amount, std::string_view unit)
{
    return std::to_string(amount) + " " + std::string(unit) + (amount == 1 ? "" : "s") + " left";
}

} // namespace

CalendarProgress::CalendarProgress(Period period, Date date, const IcuCalendar &calendar)
    : period(period)
    , name(periodName(period, date, calendar))
{
    // If the calendar gives no interval, the date becomes an empty period, with fraction and
    // remaining both 0.
    const DateInterval interval
        = calendar.interval(unitOf(period), date).value_or(DateInterval { date, date });
    const double length = interval.duration();
    // The length check prevents a division by zero for an empty period.
    fraction = length > 0 ? std::clamp(date.secondsSince(interval.start) / length, 0.0, 1.0) : 0;
    remaining = std::max(0.0, interval.end.secondsSince(date));

    Position position { 1, 1 };
    switch (period) {
    case Period::day:
        position = hourPosition(interval, date);
        break;
    case Period::week:
        position = weekdayPosition(date, calendar);
        break;
    case Period::year:
    case Period::month:
        position = dayPosition(unitOf(period), date, calendar);
        break;
    }
    ordinal = position.ordinal;
    count = position.count;
}

std::array<CalendarProgress, 4> CalendarProgress::all(Date date, const IcuCalendar &calendar)
{
    return { CalendarProgress(Period::year, date, calendar),
        CalendarProgress(Period::month, date, calendar),
        CalendarProgress(Period::week, date, calendar),
        CalendarProgress(Period::day, date, calendar) };
}

int64_t CalendarProgress::percent() const
{
    // Truncates, so 99.5% reads as 99 rather than claiming completion early.
    return std::min<int64_t>(100, static_cast<int64_t>(fraction * 100));
}

std::string CalendarProgress::summary() const
{
    return name + " is " + std::to_string(percent()) + "% complete";
}

std::string CalendarProgress::positionText() const
{
    return std::string(period == Period::day ? "Hour" : "Day") + " " + std::to_string(ordinal)
        + " of " + std::to_string(count);
}

std::string CalendarProgress::remainingText() const
{
    // Today is not counted: day 12 of 31 leaves 19 days. For a day these numbers are hours, which
    // is why the condition below tests the period.
    const int64_t wholeDays = count - ordinal;
    if (period != Period::day && wholeDays >= 1)
        return counted(wholeDays, "day");
    // Reached for a day and for the last day of a longer period. Part hours are dropped, so 5.9
    // reads as 5.
    const auto hours = static_cast<int64_t>(remaining / 3600);
    if (hours >= 1)
        return counted(hours, "hour");
    // Minutes round up, so 90 seconds reads as 2 minutes, and the minimum of one keeps "0 minutes
    // left" from appearing at the end.
    const auto minutes = static_cast<int64_t>(std::ceil(remaining / 60));
    return counted(std::max<int64_t>(minutes, 1), "minute");
}

std::string_view toString(CalendarProgress::Period period)
{
    switch (period) {
    case CalendarProgress::Period::year:
        return "year";
    case CalendarProgress::Period::month:
        return "month";
    case CalendarProgress::Period::week:
        return "week";
    case CalendarProgress::Period::day:
        return "day";
    }
    return "day";
}

std::string_view title(CalendarProgress::Period period)
{
    switch (period) {
    case CalendarProgress::Period::year:
        return "Year";
    case CalendarProgress::Period::month:
        return "Month";
    case CalendarProgress::Period::week:
        return "Week";
    case CalendarProgress::Period::day:
        return "Day";
    }
    return "Day";
}

std::optional<CalendarProgress::Period> calendarPeriodFromString(std::string_view text)
{
    using Period = CalendarProgress::Period;
    // Matches the exact lowercase texts of toString; other text gives none.
    for (const Period period : { Period::year, Period::month, Period::week, Period::day })
        if (toString(period) == text)
            return period;
    return std::nullopt;
}

} // namespace tarnwick
