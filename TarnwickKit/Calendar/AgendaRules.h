#pragma once

#include <TarnwickKit/Calendar/AgendaEvent.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnwick {

class IcuCalendar;

// One calendar day of an agenda: its first moment and its events in the agenda order.
struct AgendaDay
{
    Date date;
    std::vector<AgendaEvent> events;

    friend bool operator==(const AgendaDay &, const AgendaDay &) = default;
};

// Where an event stands from a given moment. Only the fields of the kind carry a value; the
// others stay zero, so equal countdowns compare equal.
struct AgendaCountdown
{
    enum class Kind { happening, startsIn, tomorrow, later, allDay, over };

    Kind kind = Kind::over;
    Date date; // happening: the end; tomorrow and later: the start
    std::int64_t minutes = 0; // startsIn: at least 1

    static AgendaCountdown happening(Date until) { return { Kind::happening, until, 0 }; }
    static AgendaCountdown startsIn(std::int64_t minutes)
    {
        return { Kind::startsIn, {}, minutes };
    }
    static AgendaCountdown tomorrow(Date start) { return { Kind::tomorrow, start, 0 }; }
    static AgendaCountdown later(Date start) { return { Kind::later, start, 0 }; }
    static AgendaCountdown allDay() { return { Kind::allDay, {}, 0 }; }
    static AgendaCountdown over() { return { Kind::over, {}, 0 }; }

    friend bool operator==(const AgendaCountdown &, const AgendaCountdown &) = default;
};

// The events a list of limited length shows, and how many it leaves out.
struct AgendaRows
{
    std::vector<AgendaEvent> shown;
    std::int64_t hidden = 0;

    friend bool operator==(const AgendaRows &, const AgendaRows &) = default;
};

// What an agenda view shows and when it must change, as pure functions of the events, the
// moment that counts as now and the caller's calendar. No list needs sorting beforehand.
namespace AgendaRules {

// `count` days from the start of today, each with the events that touch it; empty days too.
std::vector<AgendaDay> days(const std::vector<AgendaEvent> &events, Date now, std::int64_t count,
    const IcuCalendar &calendar);
// Timed events that have not ended, by start, end and id.
std::vector<AgendaEvent> upcomingTimed(const std::vector<AgendaEvent> &events, Date now);
// The running event, unless one starts before it ends: then that one. Never an all-day event.
std::optional<AgendaEvent> focusEvent(const std::vector<AgendaEvent> &events, Date now);
// The focus event, then the timed events that start after now and not before it.
std::vector<AgendaEvent> upNext(
    const std::vector<AgendaEvent> &events, Date now, std::int64_t limit);
// At most `limit` rows, one of which counts the hidden events when some are; ended timed events
// give way first.
AgendaRows trimmed(const std::vector<AgendaEvent> &events, std::int64_t limit, Date now);
AgendaCountdown countdown(const AgendaEvent &event, Date now, const IcuCalendar &calendar);
// The earliest moment after `after` at which an agenda display changes: a call becoming
// joinable, a start, an end, or the next midnight.
std::optional<Date> nextChange(
    const std::vector<AgendaEvent> &events, Date after, const IcuCalendar &calendar);
// The moments, ascending, at which to redraw until `until`: the coming changes, plus each timed
// event's start less each lead (seconds); at most `limit`.
std::vector<Date> refreshDates(const std::vector<AgendaEvent> &events, Date now, Date until,
    std::int64_t limit, const std::vector<double> &leads, const IcuCalendar &calendar);

} // namespace AgendaRules

// The words of an agenda in English, with times, weekdays, durations and numbers formatted in
// the given locale (an ICU identifier; empty means the user's current locale) and calendar.
namespace AgendaText {

// "No events", "1 event", "1,024 events".
std::string countText(std::int64_t count);
// "All day", or the start's time.
std::string timeText(
    const AgendaEvent &event, std::string_view locale, const IcuCalendar &calendar);
// "All day", or the times from start to end.
std::string timeRangeText(
    const AgendaEvent &event, std::string_view locale, const IcuCalendar &calendar);
// "45 min", "1 hr, 30 min"; a negative count reads as zero.
std::string minutesText(std::int64_t minutes, std::string_view locale);
// "Now", "In 5 min", "Tomorrow", a weekday name, "All day", "Ended".
std::string countdownText(
    const AgendaCountdown &countdown, std::string_view locale, const IcuCalendar &calendar);
// "Today", "Tomorrow" or the weekday name of the date.
std::string dayLabel(Date date, Date now, std::string_view locale, const IcuCalendar &calendar);
// The event's when (and where, when asked) on one line.
std::string detailLine(const AgendaEvent &event, Date now, bool showLocation,
    std::string_view locale, const IcuCalendar &calendar);

} // namespace AgendaText

} // namespace tarnwick
