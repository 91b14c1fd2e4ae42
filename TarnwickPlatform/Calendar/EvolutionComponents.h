#pragma once

#include <TarnwickPlatform/Calendar/EventStore.h>
#include <TarnwickPlatform/Calendar/ReminderStore.h>

#include <libecal/libecal.h>

#include <cstddef>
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

// "#rgb", "#rrggbb", "#rrrgggbbb" or "#rrrrggggbbbb"; nothing for anything else.
std::optional<EventStoreColor> colorFromText(const char *text);
EventStoreCalendar calendarOf(ESource *source, const char *extension);

// Seconds since 1970 as a time_t, held to years 1 to 9999 (rounded down, or up with `up`).
time_t boundedSeconds(Date date, bool up = false);

// The zone of wall-clock and all-day times: TZ when set, else the system's zone.
ICalTimezone *localZone();
// An instant from a component's time: in its own zone, UTC, or local when floating; a date
// alone is the start of that day in the local zone.
std::optional<Date> dateOf(const ICalTime *time, ICalTimezone *local);

// What every occurrence of one component shares, read once.
struct OccurrenceTemplate
{
    EventStoreEvent event;
    std::string sourceUid;
    std::vector<std::string> userAddresses;
    bool recurs = false;
};
OccurrenceTemplate occurrenceTemplate(ICalComponent *component, const std::string &sourceUid,
    const std::optional<EventStoreCalendar> &calendar,
    const std::vector<std::string> &userAddresses);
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
};
// Appends the occurrences of the components (single events, repeating ones and their moved
// occurrences) that overlap [start, end); a moved occurrence replaces the one it was moved from.
void expandOccurrences(const std::vector<ICalComponent *> &components, Date start, Date end,
    const ExpansionContext &context, std::vector<EventStoreEvent> &found);

// The occurrences of the events in an iCalendar text that overlap [start, end), expanded with
// its own time zones; what the service's files go through when read. Broken input gives the
// events that can be read.
std::vector<EventStoreEvent> occurrencesInText(std::string_view icsText, Date start, Date end);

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
