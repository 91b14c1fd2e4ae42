/*
 * Lays out a month as rows of seven slots and matches agenda events to its days. The constructor
 * finds the month's start, fills blanks and days, and cuts the list into weeks; the other grid
 * builders go through it. Each day carries a Gregorian key, and the event lookups return their
 * results by that key, so they work alike on a grid's days and on a single week. All calendar
 * arithmetic goes through the caller's calendar, with fallbacks where it gives no answer.
 */
#include <TarnwickKit/Day/MonthGrid.h>

#include <TarnwickKit/Day/DayStamp.h>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr std::int64_t daysPerWeek = 7;
constexpr std::int64_t fallbackDaysInMonth = 30;
// How far a month view reads when the calendar cannot add months: 31 days.
constexpr double fallbackWindowSeconds = 2'678'400;

Date monthStart(Date date, const IcuCalendar &calendar)
{
    if (const auto month = calendar.interval(CalendarUnit::month, date))
        return month->start;
    // Without a month interval the date's own day serves as the month's start, so the grid then
    // begins on that day.
    return calendar.startOfDay(date);
}

std::optional<Date> weekStart(Date date, const IcuCalendar &calendar)
{
    if (const auto week = calendar.interval(CalendarUnit::weekOfYear, date))
        return week->start;
    // None is passed on because callers fall back differently: week() uses the date's own day,
    // eventWindow() the month's start.
    return std::nullopt;
}

// Keys are Gregorian dates whatever the grid's calendar, in its time zone.
CalendarMonthGrid::Day makeDay(Date date, const IcuCalendar &calendar, const IcuCalendar &keys)
{
    // The number comes from the grid's calendar and the key from the Gregorian one, so the two may
    // show different days of the month.
    return CalendarMonthGrid::Day { date, DayStamp::string(date, keys), calendar.fields(date).day,
        calendar.isWeekend(date) };
}

// An event falls on a day when it starts before the day ends and is on after its start, or
// starts within it (an event of no length counts for its own day).
template<typename Visit>
void forEachDayWithEnd(
    const std::vector<CalendarMonthGrid::Day> &days, const IcuCalendar &calendar, Visit visit)
{
    for (const auto &day : days) {
        // The end is found by adding a calendar day, not 86,400 seconds, so days with a clock
        // change keep their true length. A day with no computable end is skipped and gets no key
        // or colours.
        if (const auto end = calendar.adding(CalendarUnit::day, 1, day.date))
            visit(day, *end);
    }
}

std::string calendarKey(const AgendaEvent &event)
{
    std::string key = event.calendarTitle + "|";
    // Calendars with the same title but different colours count as two. Without a colour the key
    // is just the title and the bar.
    if (const auto &color = event.calendarColor) {
        key += shortestDecimalText(color->red) + "," + shortestDecimalText(color->green) + ","
            + shortestDecimalText(color->blue);
    }
    return key;
}

} // namespace

CalendarMonthGrid::CalendarMonthGrid(Date date, const IcuCalendar &calendar)
    : month(monthStart(date, calendar))
{
    const std::int64_t dayCount
        = calendar.daysIn(CalendarUnit::month, month).value_or(fallbackDaysInMonth);
    const std::int64_t firstWeekday = calendar.firstWeekday();
    // Adding a week before the remainder keeps the count from going negative, which the cast to
    // size_t would turn into a huge number. With Monday first (2) and a month starting on Sunday
    // (1), (1 - 2 + 7) % 7 gives 6 blanks.
    const std::int64_t leadingBlanks
        = (calendar.fields(month).weekday - firstWeekday + daysPerWeek) % daysPerWeek;
    const IcuCalendar keys = IcuCalendar::gregorian(calendar.timeZone());

    std::vector<std::optional<Day>> slots(static_cast<std::size_t>(leadingBlanks));
    for (std::int64_t index = 0; index < dayCount; ++index) {
        if (const auto day = calendar.adding(CalendarUnit::day, index, month))
            slots.emplace_back(makeDay(*day, calendar, keys));
    }
    // Six blanks and 30 days make 36 slots, padded to 42 for six rows. The row loop below relies
    // on a multiple of seven, or its iterator would step past the end.
    while (slots.size() % daysPerWeek != 0)
        slots.emplace_back();
    for (auto row = slots.begin(); row != slots.end(); row += daysPerWeek)
        weeks.emplace_back(row, row + daysPerWeek);
    // Weekdays count from 1, so the sum is shifted to 0-based for the remainder and back: from
    // Monday the columns run 2 to 7, then 1.
    for (std::int64_t index = 0; index < daysPerWeek; ++index)
        weekdays.push_back((firstWeekday - 1 + index) % daysPerWeek + 1);
}

CalendarMonthGrid CalendarMonthGrid::adding(std::int64_t months, const IcuCalendar &calendar) const
{
    return CalendarMonthGrid(
        calendar.adding(CalendarUnit::month, months, month).value_or(month), calendar);
}

std::vector<CalendarMonthGrid> CalendarMonthGrid::months(
    Date from, std::int64_t count, const IcuCalendar &calendar)
{
    std::vector<CalendarMonthGrid> grids;
    if (count < 1)
        return grids;
    grids.emplace_back(from, calendar);
    // Later months are counted from the first grid's start, not from `from`, so a date such as the
    // 31st has no part in the steps. A step that fails repeats the first month.
    const Date first = grids.front().month;
    for (std::int64_t index = 1; index < count; ++index)
        grids.emplace_back(
            calendar.adding(CalendarUnit::month, index, first).value_or(first), calendar);
    return grids;
}

std::vector<std::string> CalendarMonthGrid::weekdaySymbols(const IcuCalendar &calendar) const
{
    const auto symbols = calendar.veryShortStandaloneWeekdaySymbols();
    std::vector<std::string> labels;
    for (const std::int64_t weekday : weekdays) {
        // An unknown weekday gets an empty label rather than none, so labels stay in line with the
        // columns.
        const bool known = weekday >= 1 && weekday <= static_cast<std::int64_t>(symbols.size());
        labels.push_back(known ? symbols[static_cast<std::size_t>(weekday - 1)] : std::string());
    }
    return labels;
}

std::vector<CalendarMonthGrid::Day> CalendarMonthGrid::days() const
{
    std::vector<Day> result;
    for (const auto &row : weeks) {
        for (const auto &slot : row) {
            if (slot)
                result.push_back(*slot);
        }
    }
    return result;
}

bool CalendarMonthGrid::contains(const std::string &key) const
{
    const auto all = days();
    return std::any_of(all.begin(), all.end(), [&](const Day &day) { return day.key == key; });
}

std::set<std::string> CalendarMonthGrid::keysWithEvents(
    const std::vector<AgendaEvent> &events, const IcuCalendar &calendar) const
{
    return keysWithEvents(days(), events, calendar);
}

std::set<std::string> CalendarMonthGrid::keysWithEvents(const std::vector<Day> &days,
    const std::vector<AgendaEvent> &events, const IcuCalendar &calendar)
{
    std::set<std::string> keys;
    if (events.empty())
        return keys;
    forEachDayWithEnd(days, calendar, [&](const Day &day, Date end) {
        if (std::any_of(events.begin(), events.end(),
                [&](const AgendaEvent &event) { return event.occurs(day.date, end); }))
            keys.insert(day.key);
    });
    return keys;
}

std::vector<CalendarMonthGrid::Day> CalendarMonthGrid::week(
    Date containing, const IcuCalendar &calendar)
{
    // Without a week interval, the seven days run from the date's own day.
    const Date start = weekStart(containing, calendar).value_or(calendar.startOfDay(containing));
    const IcuCalendar keys = IcuCalendar::gregorian(calendar.timeZone());
    std::vector<Day> result;
    for (std::int64_t index = 0; index < daysPerWeek; ++index) {
        if (const auto day = calendar.adding(CalendarUnit::day, index, start))
            result.push_back(makeDay(*day, calendar, keys));
    }
    return result;
}

std::map<std::string, std::vector<std::optional<AgendaColor>>> CalendarMonthGrid::dayColors(
    const std::vector<Day> &days, const std::vector<AgendaEvent> &events, std::int64_t limit,
    const IcuCalendar &calendar)
{
    std::map<std::string, std::vector<std::optional<AgendaColor>>> result;
    if (events.empty() || limit < 1)
        return result;
    // Sorted as a copy, since the caller's list is const. The order decides which calendars get a
    // place before the limit is reached.
    std::vector<AgendaEvent> sorted = events;
    AgendaOrder::sort(sorted);
    forEachDayWithEnd(days, calendar, [&](const Day &day, Date end) {
        std::vector<std::optional<AgendaColor>> colors;
        std::vector<std::string> calendars;
        for (const auto &event : sorted) {
            if (static_cast<std::int64_t>(colors.size()) >= limit)
                break;
            if (!event.occurs(day.date, end))
                continue;
            std::string key = calendarKey(event);
            // A calendar already counted takes no further place: with limit 2, events from Work,
            // Work and Home give two colours.
            if (std::find(calendars.begin(), calendars.end(), key) != calendars.end())
                continue;
            calendars.push_back(std::move(key));
            // A calendar without a colour still takes a place, as an empty optional.
            colors.push_back(event.calendarColor);
        }
        // Days without events are absent from the map rather than mapped to an empty list.
        if (!colors.empty())
            result[day.key] = std::move(colors);
    });
    return result;
}

DateInterval CalendarMonthGrid::eventWindow(
    Date date, std::int64_t months, const IcuCalendar &calendar)
{
    const Date start = monthStart(date, calendar);
    const Date week = weekStart(date, calendar).value_or(start);
    const Date end = calendar.adding(CalendarUnit::month, std::max<std::int64_t>(months, 1), start)
                         .value_or(start.adding(fallbackWindowSeconds));
    // The week can begin in the month before: if the 1st is a Thursday and weeks start on Monday,
    // a date on the 2nd opens the window three days before the 1st. A date late in the month opens
    // it on the 1st.
    return DateInterval { std::min(week, start), end };
}

} // namespace tarnwick
