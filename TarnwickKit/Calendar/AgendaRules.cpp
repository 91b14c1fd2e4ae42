/*
 * Works out what an agenda display shows for a list of events at a given moment, and puts the
 * answers into English text. The functions keep no state: events, time and calendar come in as
 * arguments. upcomingTimed supplies the sorted list that focusEvent and upNext choose from, and
 * refreshDates moves through time by calling nextChange again and again. On the text side,
 * detailLine asks countdown where the event stands and picks its wording from the kind it gets
 * back.
 */
#include <TarnwickKit/Calendar/AgendaRules.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/IcuMeasures.h>
#include <TarnwickKit/Foundation/NumberText.h>

#include <algorithm>
#include <cmath>
#include <set>

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

namespace tarnwick {

namespace {

constexpr std::string_view separator = " \u00B7 ";
constexpr std::int64_t minutesPerHour = 60;
constexpr double secondsPerMinute = 60;
// Up to this many minutes ahead the detail line counts down instead of showing the times.
constexpr std::int64_t countdownWindowMinutes = 60;

// Steps by a calendar day, not by 24 hours, because a day on which the clocks change can last 23
// or 25 hours. Empty when the calendar cannot compute the date, which callers must handle.
std::optional<Date> nextDayStart(Date dayStart, const IcuCalendar &calendar)
{
    return calendar.adding(CalendarUnit::day, 1, dayStart);
}

bool byStartEndId(const AgendaEvent &a, const AgendaEvent &b)
{
    if (a.start != b.start)
        return a.start < b.start;
    if (a.end != b.end)
        return a.end < b.end;
    return AgendaOrder::compareTexts(a.id, b.id) < 0;
}

// ICU's Measure takes ownership of the unit, so each call needs a newly created one that the
// caller does not delete.
icu::Measure measure(std::int64_t amount, icu::MeasureUnit *unit)
{
    UErrorCode status = U_ZERO_ERROR;
    return icu::Measure(icu::Formattable(static_cast<int64_t>(amount)), unit, status);
}

std::string weekdayName(Date date, std::string_view locale, const IcuCalendar &calendar)
{
    return calendar.format(date, "EEEE", locale);
}

} // namespace

namespace AgendaRules {

// Tests the whole event list against each day in turn, so an event that spans midnight appears
// under both days. A count of zero or less gives no days.
std::vector<AgendaDay> days(const std::vector<AgendaEvent> &events, Date now, std::int64_t count,
    const IcuCalendar &calendar)
{
    std::vector<AgendaDay> result;
    Date dayStart = calendar.startOfDay(now);
    for (std::int64_t index = 0; index < count; ++index) {
        const auto next = nextDayStart(dayStart, calendar);
        // The list ends early, with fewer than `count` days, when the calendar cannot tell where
        // this one ends.
        if (!next)
            break;
        AgendaDay day { dayStart, {} };
        std::copy_if(events.begin(), events.end(), std::back_inserter(day.events),
            [&](const AgendaEvent &event) { return event.occurs(dayStart, *next); });
        AgendaOrder::sort(day.events);
        result.push_back(std::move(day));
        dayStart = *next;
    }
    return result;
}

std::vector<AgendaEvent> upcomingTimed(const std::vector<AgendaEvent> &events, Date now)
{
    std::vector<AgendaEvent> result;
    std::copy_if(events.begin(), events.end(), std::back_inserter(result),
        [now](const AgendaEvent &event) { return !event.isAllDay && event.end > now; });
    std::stable_sort(result.begin(), result.end(), byStartEndId);
    return result;
}

std::optional<AgendaEvent> focusEvent(const std::vector<AgendaEvent> &events, Date now)
{
    const auto upcoming = upcomingTimed(events, now);
    // The list ascends by start, so searching from the back finds the running event that started
    // last: one begun at 10:30 wins over one running since 10:00.
    const auto current = std::find_if(upcoming.rbegin(), upcoming.rend(),
        [now](const AgendaEvent &event) { return event.start <= now; });
    const auto next = std::find_if(upcoming.begin(), upcoming.end(),
        [now](const AgendaEvent &event) { return event.start > now; });
    if (current == upcoming.rend())
        return next == upcoming.end() ? std::nullopt : std::optional(*next);
    // The running event keeps the focus only if it ends by the next start. At 10:15, an event from
    // 10:00 to 11:00 stays when the next starts at 11:00, but gives way at once to one starting at
    // 10:45.
    if (next == upcoming.end() || current->end <= next->start)
        return *current;
    return *next;
}

std::vector<AgendaEvent> upNext(
    const std::vector<AgendaEvent> &events, Date now, std::int64_t limit)
{
    const auto focus = focusEvent(events, now);
    if (limit < 1 || !focus)
        return {};
    std::vector<AgendaEvent> result { *focus };
    for (const auto &event : upcomingTimed(events, now)) {
        if (static_cast<std::int64_t>(result.size()) >= limit)
            break;
        // Other events already running are left out, so only those yet to start follow the focus.
        // The id test keeps the focus from appearing twice.
        if (event.id != focus->id && event.start > now && event.start >= focus->start)
            result.push_back(event);
    }
    return result;
}

AgendaRows trimmed(const std::vector<AgendaEvent> &events, std::int64_t limit, Date now)
{
    const auto total = static_cast<std::int64_t>(events.size());
    if (total <= limit)
        return AgendaRows { events, 0 };
    // One row is set aside for the hidden count. With 6 events, a limit of 4 and one timed event
    // ended, 3 rows are kept: the ended event goes, the 5 left are cut to 3, and 3 are reported
    // hidden. A limit of zero or less keeps no rows.
    const std::int64_t kept = std::max<std::int64_t>(limit - 1, 0);
    std::vector<AgendaEvent> remaining = events;
    // Removes ended events one at a time from the front and stops as soon as the rest fit, so some
    // ended events can stay.
    while (static_cast<std::int64_t>(remaining.size()) > kept) {
        const auto ended = std::find_if(remaining.begin(), remaining.end(),
            [now](const AgendaEvent &event) { return !event.isAllDay && event.hasEnded(now); });
        if (ended == remaining.end())
            break;
        remaining.erase(ended);
    }
    remaining.resize(std::min<std::size_t>(remaining.size(), static_cast<std::size_t>(kept)));
    return AgendaRows { remaining, total - static_cast<std::int64_t>(remaining.size()) };
}

AgendaCountdown countdown(const AgendaEvent &event, Date now, const IcuCalendar &calendar)
{
    if (event.hasEnded(now))
        return AgendaCountdown::over();
    if (event.start <= now)
        return event.isAllDay ? AgendaCountdown::allDay() : AgendaCountdown::happening(event.end);
    const Date today = calendar.startOfDay(now);
    const Date startDay = calendar.startOfDay(event.start);
    // The calendar day decides before the minutes do: at 23:50 an event at 00:10 counts as
    // tomorrow, not as starting in 20 minutes. An all-day event on a later day takes this branch
    // too.
    if (startDay != today) {
        const auto tomorrow = nextDayStart(today, calendar);
        return tomorrow && startDay == *tomorrow ? AgendaCountdown::tomorrow(event.start)
                                                 : AgendaCountdown::later(event.start);
    }
    if (event.isAllDay)
        return AgendaCountdown::allDay();
    // Rounds up, so 61 seconds ahead reads as 2 minutes and the count does not reach 0 before the
    // start.
    const auto minutes
        = static_cast<std::int64_t>(std::ceil(event.start.secondsSince(now) / secondsPerMinute));
    return AgendaCountdown::startsIn(std::max<std::int64_t>(minutes, 1));
}

std::optional<Date> nextChange(
    const std::vector<AgendaEvent> &events, Date after, const IcuCalendar &calendar)
{
    // Midnight is a change of its own, since labels such as Today and Tomorrow shift then. If it
    // cannot be computed, the events alone decide.
    std::optional<Date> earliest = nextDayStart(calendar.startOfDay(after), calendar);
    const auto consider = [&](Date candidate) {
        // Strictly later than `after`: refreshDates feeds each result back in, and accepting an
        // equal moment would return the same one forever.
        if (candidate > after && (!earliest || candidate < *earliest))
            earliest = candidate;
    };
    for (const auto &event : events) {
        if (event.end <= after)
            continue;
        consider(event.start.adding(-AgendaEvent::joinLead));
        consider(event.start);
        consider(event.end);
    }
    return earliest;
}

std::vector<Date> refreshDates(const std::vector<AgendaEvent> &events, Date now, Date until,
    std::int64_t limit, const std::vector<double> &leads, const IcuCalendar &calendar)
{
    if (limit < 1)
        return {};
    std::set<Date> moments;
    Date cursor = now;
    while (static_cast<std::int64_t>(moments.size()) < limit) {
        const auto next = nextChange(events, cursor, calendar);
        if (!next || *next > until)
            break;
        moments.insert(*next);
        cursor = *next;
    }
    // Lead moments join after the walk and can push out later changes. With a limit of 3, changes
    // at 10:00, 10:30 and 11:00 and a lead moment at 9:55, the result is 9:55, 10:00 and 10:30.
    // The set sorts them and merges duplicates.
    for (const auto &event : events) {
        if (event.isAllDay)
            continue;
        for (const double lead : leads) {
            const Date moment = event.start.adding(-lead);
            if (moment > now && moment <= until)
                moments.insert(moment);
        }
    }
    std::vector<Date> result(moments.begin(), moments.end());
    result.resize(std::min<std::size_t>(result.size(), static_cast<std::size_t>(limit)));
    return result;
}

} // namespace AgendaRules

namespace AgendaText {

std::string countText(std::int64_t count)
{
    if (count == 0)
        return "No events";
    if (count == 1)
        return "1 event";
    return NumberText::integer(count, {}) + " events";
}

std::string timeText(const AgendaEvent &event, std::string_view locale, const IcuCalendar &calendar)
{
    return event.isAllDay ? "All day" : calendar.formatShortTime(event.start, locale);
}

std::string timeRangeText(
    const AgendaEvent &event, std::string_view locale, const IcuCalendar &calendar)
{
    if (event.isAllDay)
        return "All day";
    // An event with no length, or with an end before its start, has no range to show and gets its
    // start time alone.
    if (event.end > event.start)
        return calendar.formatShortTimeInterval(DateInterval { event.start, event.end }, locale);
    return calendar.formatShortTime(event.start, locale);
}

std::string minutesText(std::int64_t minutes, std::string_view locale)
{
    const std::int64_t total = std::max<std::int64_t>(minutes, 0);
    const std::int64_t hours = total / minutesPerHour;
    const std::int64_t rest = total % minutesPerHour;
    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    if (hours > 0)
        measures.push_back(measure(hours, icu::MeasureUnit::createHour(status)));
    // Zero units are hidden, except that nothing at all still reads as zero minutes.
    if (rest > 0 || hours == 0)
        measures.push_back(measure(rest, icu::MeasureUnit::createMinute(status)));
    return IcuMeasures::formatted(measures, UMEASFMT_WIDTH_SHORT, locale);
}

std::string countdownText(
    const AgendaCountdown &countdown, std::string_view locale, const IcuCalendar &calendar)
{
    using Kind = AgendaCountdown::Kind;
    switch (countdown.kind) {
    case Kind::happening:
        return "Now";
    case Kind::startsIn:
        return "In " + minutesText(countdown.minutes, locale);
    case Kind::tomorrow:
        return "Tomorrow";
    case Kind::later:
        return weekdayName(countdown.date, locale, calendar);
    case Kind::allDay:
        return "All day";
    case Kind::over:
        return "Ended";
    }
    return {};
}

std::string dayLabel(Date date, Date now, std::string_view locale, const IcuCalendar &calendar)
{
    const Date today = calendar.startOfDay(now);
    const Date day = calendar.startOfDay(date);
    if (day == today)
        return "Today";
    if (const auto tomorrow = nextDayStart(today, calendar); tomorrow && day == *tomorrow)
        return "Tomorrow";
    return weekdayName(date, locale, calendar);
}

std::string detailLine(const AgendaEvent &event, Date now, bool showLocation,
    std::string_view locale, const IcuCalendar &calendar)
{
    using Kind = AgendaCountdown::Kind;
    const AgendaCountdown when = AgendaRules::countdown(event, now, calendar);
    std::string line;
    switch (when.kind) {
    case Kind::tomorrow:
    case Kind::later:
        line = dayLabel(event.start, now, locale, calendar) + std::string(separator)
            + timeRangeText(event, locale, calendar);
        break;
    case Kind::startsIn:
        // At 60 minutes the line still counts down; at 61 it gives the times, which need no day
        // label because startsIn means today.
        line = when.minutes <= countdownWindowMinutes ? countdownText(when, locale, calendar)
                                                      : timeRangeText(event, locale, calendar);
        break;
    case Kind::happening:
        line = "Now" + std::string(separator) + "until "
            + calendar.formatShortTime(event.end, locale);
        break;
    // An ended event keeps its times here, unlike in countdownText, which says Ended.
    case Kind::allDay:
    case Kind::over:
        line = timeRangeText(event, locale, calendar);
        break;
    }
    if (showLocation && event.location)
        line += std::string(separator) + *event.location;
    return line;
}

} // namespace AgendaText

} // namespace tarnwick
