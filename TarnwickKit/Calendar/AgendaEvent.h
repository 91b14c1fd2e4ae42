#pragma once

#include <TarnwickKit/Calendar/MeetingLink.h>
#include <TarnwickPlatform/Calendar/EventStore.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the user allowed with calendar events. `unknown` is only the start value of holders
// that have not asked.
enum class AgendaAccess { unknown, notAsked, denied, granted };

// Not determined asks later; full access is granted; restricted, denied, write-only and any
// status we do not know are denied.
AgendaAccess agendaAccessFor(EventAuthorizationStatus status);
// The store's status now; never `unknown`.
AgendaAccess currentAgendaAccess(const EventStore &store = *EventStore::system());

// A calendar's colour as sRGB components (0 to 1 inside the sRGB gamut); alpha is dropped.
struct AgendaColor
{
    double red = 0;
    double green = 0;
    double blue = 0;

    // What events without a calendar colour are painted in.
    static const AgendaColor systemRed;

    static std::optional<AgendaColor> from(const std::optional<EventStoreColor> &color);

    friend bool operator==(const AgendaColor &, const AgendaColor &) = default;
};

// One occurrence of a calendar event, ready to show.
struct AgendaEvent
{
    // How long before its start an event's call can be joined, in seconds.
    static constexpr double joinLead = 600;

    std::string id; // the calendar item's identifier "@" its start; one per occurrence
    std::optional<std::string> eventIdentifier;
    std::string title;
    Date start;
    Date end;
    bool isAllDay = false;
    std::optional<std::string> location;
    std::string calendarTitle;
    std::optional<AgendaColor> calendarColor;
    std::optional<AgendaCall> call;

    // None when the store's event has no start or no end.
    static std::optional<AgendaEvent> from(const EventStoreEvent &event);

    AgendaColor color() const { return calendarColor.value_or(AgendaColor::systemRed); }
    bool isHappening(Date now) const { return start <= now && now < end; }
    bool hasEnded(Date now) const { return end <= now; }
    bool canJoin(Date now) const;
    // Whether the event belongs to [rangeStart, rangeEnd): it starts inside, or starts before
    // and is still on after rangeStart.
    bool occurs(Date rangeStart, Date rangeEnd) const;

    // The one agenda order: all-day events first, then start, end, title and id.
    static bool precedes(const AgendaEvent &a, const AgendaEvent &b);

    friend bool operator==(const AgendaEvent &, const AgendaEvent &) = default;
};

// The shortest decimal text that reads back to the same double, always with a fractional part
// ("1.0", "0.5"), as event ids and calendar keys write their numbers.
std::string shortestDecimalText(double value);

namespace AgendaOrder {

// Texts in the plain order of their Unicode scalar values after canonical composition.
int compareTexts(std::string_view a, std::string_view b);
// Sorted stably in the agenda order.
void sort(std::vector<AgendaEvent> &events);

} // namespace AgendaOrder

} // namespace tarnwick
