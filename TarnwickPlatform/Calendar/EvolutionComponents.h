#pragma once

#include <TarnwickPlatform/Calendar/EventStore.h>
#include <TarnwickPlatform/Calendar/ReminderStore.h>

#include <libecal/libecal.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Turning the calendar service's iCalendar components into the stores' values. Pure: no bus, no
// service, so the same path runs under the fuzzer.
namespace tarnwick::EvolutionComponents {

// Occurrences past this many of one event in one read are not expanded: a window of days never
// shows more, and a rule that repeats every second cannot flood a read.
inline constexpr std::size_t occurrenceLimitPerEvent = 1000;
// Nor past this many of all events together: six weeks of a busy calendar hold a few thousand.
inline constexpr std::size_t occurrenceLimitPerRead = 10'000;
// The time one event's occurrences, and a whole read, may take: inside the service's time limit,
// so a read over budget still comes back with what it has.
inline constexpr std::chrono::milliseconds expansionTimePerEvent { 1000 };
inline constexpr std::chrono::milliseconds expansionTimePerRead { 4000 };

// What is left of one read's allowance, spent across all its sources. Single events always
// show; each repeating event may show its even share of the occurrences left, so one that floods
// is cut without crowding out the events after it.
struct ExpansionBudget
{
    std::size_t occurrencesLeft = occurrenceLimitPerRead;
    // The repeating events of the read not yet walked; none counted: the first takes all.
    std::size_t seriesLeft = 0;
    std::chrono::steady_clock::time_point deadline
        = std::chrono::steady_clock::now() + expansionTimePerRead;
    std::chrono::milliseconds timePerEvent = expansionTimePerEvent;
    // Something was left unexpanded: the read is cut short.
    bool cut = false;

    bool isOutOfTime() const { return std::chrono::steady_clock::now() >= deadline; }
    // The occurrences the next repeating event may show; what it leaves goes to those after it.
    std::size_t takeShare()
    {
        const std::size_t share = occurrencesLeft / std::max<std::size_t>(seriesLeft, 1);
        if (seriesLeft > 0)
            --seriesLeft;
        return share;
    }
    void spend() { occurrencesLeft -= std::min<std::size_t>(occurrencesLeft, 1); }
};

// The repeating events among the components, which share a read's allowance.
std::size_t repeatingEventCount(const std::vector<ICalComponent *> &components);

// "#rgb", "#rrggbb", "#rrrgggbbb" or "#rrrrggggbbbb"; nothing for anything else.
std::optional<EventStoreColor> colorFromText(const char *text);
EventStoreCalendar calendarOf(ESource *source, const char *extension);

// Seconds since 1970 as a time_t, held to years 1 to 9999 (rounded down, or up with `up`).
time_t boundedSeconds(Date date, bool up = false);

// The zone of wall-clock and all-day times: TZ when set, else the system's zone.
ICalTimezone *localZone();
// An instant from a component's time: in its own zone, UTC, or local when floating; a date
// alone is the start of that day in the local zone. A wall-clock time the zone's clock change
// makes ambiguous is its first occurrence, one the change skips takes the offset from before it.
std::optional<Date> dateOf(const ICalTime *time, ICalTimezone *local);
// The same for a time in a zone the caller found.
Date instantIn(const ICalTime *time, ICalTimezone *zone);
// Whether libical can expand the zone's rules in bounded time: every observance's rules repeat
// monthly or yearly, as real zones' do.
bool isTameZone(ICalTimezone *zone);

// A timed occurrence's length: whole days on the wall clock, then exact seconds; what an end
// time gives is exact seconds alone.
struct OccurrenceLength
{
    std::int64_t nominalDays = 0;
    double exactSeconds = 0;

    // Near enough to bound a walk: a clock change moves it by an hour a day at most.
    double roughSeconds() const { return static_cast<double>(nominalDays) * 86'400 + exactSeconds; }
};

// What every occurrence of one component shares, read once.
struct OccurrenceTemplate
{
    EventStoreEvent event;
    std::string sourceUid;
    std::vector<std::string> userAddresses;
    bool recurs = false;
    // Its DTSTART is a time of day, not a date.
    bool isTimed = false;
    OccurrenceLength length;
    // The RDATE;VALUE=PERIOD occurrences' own ends, by the instants they start at.
    std::map<double, Date> periodEnds;
};
OccurrenceTemplate occurrenceTemplate(ICalComponent *component, const std::string &sourceUid,
    const std::optional<EventStoreCalendar> &calendar,
    const std::vector<std::string> &userAddresses);
// Reads the component's length and its periods' ends into the template, its times' zones found through `resolveZone`.
void measureLength(OccurrenceTemplate &shared, ICalComponent *component, ICalTimezone *local,
    ECalRecurResolveTimezoneCb resolveZone, gpointer resolveZoneData);
// One occurrence from the template and the instance's times.
EventStoreEvent occurrence(const OccurrenceTemplate &shared, ICalComponent *component,
    const ICalTime *start, const ICalTime *end, ICalTimezone *local);

// Where a read's occurrences go, and how the components' zones are found.
struct ExpansionContext
{
    std::string sourceUid;
    std::optional<EventStoreCalendar> calendar;
    std::vector<std::string> userAddresses;
    ECalRecurResolveTimezoneCb resolveZone = nullptr;
    gpointer resolveZoneData = nullptr;
    ICalTimezone *local = nullptr;
    GCancellable *cancellable = nullptr;
    ExpansionBudget *budget = nullptr;
};
// Appends the occurrences of the components (single events, repeating ones and their moved
// occurrences) that overlap [start, end); a moved occurrence replaces the one it was moved from,
// so every moved occurrence of a repeating event must be among the components. Events whose
// rules could not be expanded in bounded time are left out, and the budget says it was cut;
// events without a start are left out, as invalid. The components' rules and starts may be
// changed on the way: a rule on a date loses the time parts the standard says to ignore.
void expandOccurrences(const std::vector<ICalComponent *> &components, Date start, Date end,
    const ExpansionContext &context, std::vector<EventStoreEvent> &found);
// How far outside a window libical is asked for occurrences, so an occurrence whose start or end
// a clock change moves is still found; those outside the window are dropped after.
inline constexpr double clockChangeMargin = 3 * 3600;
// How far outside a window the service is asked for single events: it reads a floating time or a
// date as UTC, where the reader's wall clock may be anywhere from UTC-12 to UTC+14; with the
// clock change's margin. Those outside the window are dropped after, read in the reader's zone.
inline constexpr double serviceQueryMargin = 14 * 3600 + clockChangeMargin;

// The time a read of a text may take, and each of its events.
struct ExpansionTime
{
    std::chrono::milliseconds perRead = expansionTimePerRead;
    std::chrono::milliseconds perEvent = expansionTimePerEvent;
};

// The occurrences of the events in an iCalendar text that overlap [start, end), expanded with
// its own time zones; what the service's files go through when read. Broken input gives the
// events that can be read, and a read over its budget says it was cut.
EventStoreEvents occurrencesInText(
    std::string_view icsText, Date start, Date end, ExpansionTime time = {});

// A task as a reminder, with its due moment for choosing what is due; zones of due times are
// found through `resolveZone`.
struct TaskReading
{
    EventStoreReminder reminder;
    std::optional<Date> due;
};
TaskReading reminderOf(ICalComponent *task, const std::string &sourceUid,
    const std::optional<EventStoreCalendar> &list, ECalRecurResolveTimezoneCb resolveZone,
    gpointer resolveZoneData);
// The reminder's identifier: the list's and the task's ids, which finding it again needs.
std::string reminderIdentifier(const std::string &sourceUid, const std::string &taskUid);
// The list and task ids back from a reminder's identifier; nothing for a foreign one.
std::optional<std::pair<std::string, std::string>> splitReminderIdentifier(std::string_view id);
// Marks the task done as the desktop's task apps do: status, completion time, percent.
void markCompleted(ICalComponent *task);

// Text a store hands on, as valid UTF-8.
std::string validText(const char *text);
// An e-mail address as compared: no "mailto:", small letters.
std::string normalisedAddress(const char *address);

} // namespace tarnwick::EvolutionComponents
