// Calendar: the event and reminder stores over evolution-data-server, and the calendar programs.
#pragma once
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// What the user allowed the program to do with calendar events. The raw values are the ones
// calendar services report, so a value outside the cases still reads as "not allowed".
enum class EventAuthorizationStatus : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    fullAccess = 3,
    writeOnly = 4,
};

// Whether the desktop's calendar service is there and answering, which is apart from what the
// user allowed: a service can be allowed and still not answer (it ended, or a read failed).
enum class CalendarServiceState { absent, answering, notAnswering };

// A calendar's colour in the sRGB colour space; none when it cannot be expressed there.
struct EventStoreColor
{
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend bool operator==(const EventStoreColor &, const EventStoreColor &) = default;
};

struct EventStoreCalendar
{
    std::string identifier;
    std::string title;
    std::optional<EventStoreColor> color;

    friend bool operator==(const EventStoreCalendar &, const EventStoreCalendar &) = default;
};

enum class EventStatus { none, confirmed, tentative, canceled };

enum class ParticipantStatus {
    unknown,
    pending,
    accepted,
    declined,
    tentative,
    delegated,
    completed,
    inProcess,
};

struct EventStoreParticipant
{
    bool isCurrentUser = false;
    ParticipantStatus participantStatus = ParticipantStatus::unknown;

    friend bool operator==(const EventStoreParticipant &, const EventStoreParticipant &) = default;
};

// One occurrence of an event as the store hands it out; every field may be missing, as in the
// services the store stands for.
struct EventStoreEvent
{
    std::string calendarItemIdentifier;
    std::optional<std::string> eventIdentifier;
    std::optional<std::string> title;
    std::optional<Date> startDate;
    std::optional<Date> endDate;
    bool isAllDay = false;
    std::optional<std::string> location;
    std::optional<std::string> url;
    std::optional<std::string> notes;
    std::optional<EventStoreCalendar> calendar;
    EventStatus status = EventStatus::none;
    std::vector<EventStoreParticipant> attendees;

    friend bool operator==(const EventStoreEvent &, const EventStoreEvent &) = default;
};

// One read of the events. A read the service did not answer is a failure, which says nothing
// about the calendar: it is never an empty one.
struct EventStoreEvents
{
    std::vector<EventStoreEvent> events;
    bool failed = false;
    // Over the read's budget: some repeats were left unexpanded, `events` is what was read.
    bool cut = false;

    static EventStoreEvents failure() { return EventStoreEvents { {}, true, false }; }

    friend bool operator==(const EventStoreEvents &, const EventStoreEvents &) = default;
};

// The user's calendars and their events. Reads may run on any one thread at a time.
class EventStore
{
public:
    virtual ~EventStore() = default;

    virtual EventAuthorizationStatus authorizationStatus() const = 0;
    // A store that is there answers until it says otherwise.
    virtual CalendarServiceState serviceState() const { return CalendarServiceState::answering; }
    // Asks the user for full access; the completion runs once, on a thread of the store's
    // choosing, with whether access was granted.
    virtual void requestFullAccess(std::function<void(bool granted)> completion) = 0;
    // Nothing without full access.
    virtual std::vector<EventStoreCalendar> calendars() const = 0;
    // The occurrences of every calendar that overlap [start, end); nothing without full access.
    virtual EventStoreEvents events(Date start, Date end) const = 0;
    // Calls the handler on the main queue whenever the store's contents change, until the
    // subscription is cancelled.
    [[nodiscard]] virtual Subscription observeChanges(std::function<void()> handler) = 0;

    // The backend of this system: the desktop's calendar service when the session bus has it,
    // else the unavailable store; chosen once.
    static std::shared_ptr<EventStore> system();
};

// A desktop without a calendar service: there is no store to allow, so access reads as
// restricted and a request is refused, and callers take their "no access" paths.
class UnavailableEventStore final : public EventStore
{
public:
    EventAuthorizationStatus authorizationStatus() const override;
    CalendarServiceState serviceState() const override { return CalendarServiceState::absent; }
    void requestFullAccess(std::function<void(bool granted)> completion) override;
    std::vector<EventStoreCalendar> calendars() const override;
    EventStoreEvents events(Date start, Date end) const override;
    Subscription observeChanges(std::function<void()> handler) override;
};

} // namespace tarnwick
