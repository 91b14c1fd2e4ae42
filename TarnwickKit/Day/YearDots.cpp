/*
 * Lays out the year of one date as dots, putting the calendar questions to the given IcuCalendar.
 * The constructor fills the fields in one go: day counts first, then the walk over the months and
 * the layout of the current month. The text methods work from the stored counts alone and need no
 * calendar.
 */
#include <TarnwickKit/Day/YearDots.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

namespace tarnwick {

namespace {

constexpr int64_t fallbackDaysInYear = 365;
constexpr int64_t fallbackDaysInMonth = 30;
// A hard ceiling on the month walk, above any calendar's months in a year.
constexpr std::size_t mostMonths = 24;
constexpr int64_t daysInWeek = 7;

// Steps a month at a time until the year field changes, no next date comes back or the ceiling is
// reached. A month's first day is the running sum of the lengths before it: after a first month of
// 31 days, the next begins on day 32.
std::vector<YearDots::Month> monthsOfYear(Date yearStart, const IcuCalendar &calendar)
{
    std::vector<YearDots::Month> months;
    const int64_t year = calendar.fields(yearStart).year;
    int64_t firstDay = 1;
    std::optional<Date> cursor = yearStart;
    while (cursor && calendar.fields(*cursor).year == year && months.size() < mostMonths) {
        const int64_t days
            = calendar.daysIn(CalendarUnit::month, *cursor).value_or(fallbackDaysInMonth);
        months.push_back(YearDots::Month {
            .name = calendar.format(*cursor, "MMM", calendar.locale()),
            .initial = calendar.format(*cursor, "MMMMM", calendar.locale()),
            .firstDay = firstDay,
            .days = days,
        });
        firstDay += days;
        cursor = calendar.adding(CalendarUnit::month, 1, *cursor);
    }
    return months;
}

std::vector<std::string> weekdayHeadings(const IcuCalendar &calendar)
{
    const auto symbols = calendar.veryShortStandaloneWeekdaySymbols();
    // The rotation below needs exactly seven entries, so a list of another length is returned as
    // it came.
    if (symbols.size() != static_cast<std::size_t>(daysInWeek))
        return symbols;
    std::vector<std::string> headings;
    // A first weekday of 2 reads the symbols at 1 to 6, then 0.
    for (int64_t index = 0; index < daysInWeek; ++index)
        headings.push_back(
            symbols[static_cast<std::size_t>((calendar.firstWeekday() - 1 + index) % daysInWeek)]);
    return headings;
}

} // namespace

YearDots::YearDots(Date date, const IcuCalendar &calendar)
    : year(calendar.format(date, "y", calendar.locale()))
    , days(calendar.daysIn(CalendarUnit::year, date).value_or(fallbackDaysInYear))
    , today(calendar.dayOrdinal(CalendarUnit::year, date).value_or(1))
    , monthDays(calendar.daysIn(CalendarUnit::month, date).value_or(fallbackDaysInMonth))
    , monthToday(calendar.fields(date).day)
    , weekdays(weekdayHeadings(calendar))
{
    const auto yearInterval = calendar.interval(CalendarUnit::year, date);
    months = monthsOfYear(yearInterval ? yearInterval->start : date, calendar);

    const auto monthInterval = calendar.interval(CalendarUnit::month, date);
    const Date monthStart = monthInterval ? monthInterval->start : date;
    monthName = calendar.format(monthStart, "MMMM", calendar.locale());
    // Adding seven keeps the remainder from going negative: weekday 1 with first weekday 2 gives
    // (1 - 2 + 7) % 7 = 6.
    leadingBlanks
        = (calendar.fields(monthStart).weekday - calendar.firstWeekday() + daysInWeek) % daysInWeek;
}

int64_t YearDots::percent() const
{
    // Counts finished days and rounds down: day 346 of 365 gives 34500 / 365 = 94, and day 365
    // gives 99.
    return days < 1 ? 0 : (today - 1) * 100 / days;
}

std::string YearDots::positionText() const
{
    return "Day " + std::to_string(today) + " of " + std::to_string(days);
}

std::string YearDots::remainingText() const
{
    const int64_t left = days - today;
    if (left < 1)
        return "Last day of the year";
    if (left == 1)
        return "1 day left";
    return std::to_string(left) + " days left";
}

} // namespace tarnwick
