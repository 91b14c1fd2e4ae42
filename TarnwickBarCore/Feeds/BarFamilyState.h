#pragma once

#include <TarnwickBarCore/Settings/BarOptions.h>
#include <TarnwickKit/Calendar/AgendaEvent.h>
#include <TarnwickKit/Day/WorldCity.h>
#include <TarnwickKit/Documents/SharedTimers.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class IcuCalendar;

// What plays now, as the family feed reads it from the now-playing source.
struct BarNowPlaying
{
    std::string title;
    std::optional<std::string> artist;
    std::optional<std::string> appName;
    bool isPlaying = false;

    friend bool operator==(const BarNowPlaying &, const BarNowPlaying &) = default;
};

// The state shared with the sibling apps that the family items show. The default value is the
// empty state the feed starts from.
struct BarFamilyState
{
    AgendaAccess calendarAccess = AgendaAccess::unknown;
    // In the order the feed received them; the order counts for equality.
    std::vector<AgendaEvent> events;
    // The calendar's read left some events out of `events`.
    bool calendarCut = false;
    std::vector<SharedTimer> timers;
    bool keepAwakeOn = false;
    // The shared session is on, but this program could not keep this machine awake.
    bool keepAwakeFailed = false;
    // Absent for an open-ended session or when there is none.
    std::optional<Date> keepAwakeUntil;
    std::optional<BarNowPlaying> nowPlaying;

    friend bool operator==(const BarFamilyState &, const BarFamilyState &) = default;
};

// The text trimmed, and cut to `limit` characters (grapheme clusters) with a closing "…" when it
// is longer.
std::string shortenedText(std::string_view text, std::int64_t limit);

// The time of day in the locale's short style without a date, in the zone (a tz identifier;
// empty means the current one), with plain spaces in place of no-break ones: "9:41 AM".
// An empty locale means the user's current locale.
std::string shortTimeText(Date date, std::string_view locale, std::string_view timeZone);

// The words of the calendar item and panel.
namespace BarCalendarText {

// The running event that started last, else today's next timed event; never an all-day event.
std::optional<AgendaEvent> nextEvent(
    const std::vector<AgendaEvent> &events, Date now, const IcuCalendar &calendar);
// Today's events that have not ended (all-day ones always), all-day first, then by start.
std::vector<AgendaEvent> todayEvents(
    const std::vector<AgendaEvent> &events, Date now, const IcuCalendar &calendar);
// Tomorrow's events in the same order, at most `limit` of them.
std::vector<AgendaEvent> tomorrowEvents(const std::vector<AgendaEvent> &events, Date now,
    std::int64_t limit, const IcuCalendar &calendar);
// "All day", "Now", or the start's time.
std::string timeText(
    const AgendaEvent &event, Date now, std::string_view locale, std::string_view timeZone);
// "Now: Standup", "Standup in 5 min" or "Standup · 9:30 AM".
std::string itemText(const AgendaEvent &event, BarCalendarFigure figure, Date now,
    std::string_view locale, std::string_view timeZone);
// "now", "in 5 min", "in 2 hr", "in 2 hr 15 min".
std::string countdownText(Date target, Date now);

} // namespace BarCalendarText

// The words of the world clocks. A city whose zone is unknown counts as being in the current
// time zone.
namespace BarClockText {

std::string timeText(const WorldCity &city, Date now, std::string_view locale);
// "Tokyo 10:41 PM".
std::string label(const WorldCity &city, Date now, std::string_view locale);
// "Same time", "+9 hr", "−3 hr", "+5 hr 30 min" from the local zone (a tz identifier).
std::string offsetText(const WorldCity &city, Date now, std::string_view localZone);
// "Yesterday", "Today" or "Tomorrow": the city's date against the local one.
std::string dayText(const WorldCity &city, Date now, std::string_view localZone);
// From 6:00 until 18:00 in the city.
bool isDaytime(const WorldCity &city, Date now);

} // namespace BarClockText

namespace BarTimerText {

// The most urgent timer still shown: finished timers stay for an hour after their end date.
std::optional<SharedTimer> shownTimer(const std::vector<SharedTimer> &timers, Date now);
// "Done" for a finished timer, else its countdown.
std::string text(const SharedTimer &timer, Date now);

} // namespace BarTimerText

namespace BarNowPlayingText {

// "Title – Artist" (the title alone without an artist), shortened to `length` characters but
// never fewer than 4.
std::string text(const BarNowPlaying &nowPlaying, std::int64_t length);

} // namespace BarNowPlayingText

} // namespace tarnwick
