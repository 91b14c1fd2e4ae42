#pragma once

#include <TarnwickPlatform/Calendar/EventStore.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// A reminder's due date as the store keeps it: a day, with or without a time of day.
struct ReminderDueComponents
{
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::optional<std::int64_t> hour;
    std::int64_t minute = 0;

    friend bool operator==(const ReminderDueComponents &, const ReminderDueComponents &) = default;
};

// One reminder as the store hands it out; the list it is in is its calendar.
struct EventStoreReminder
{
    std::string calendarItemIdentifier;
    std::optional<std::string> title;
    std::optional<ReminderDueComponents> dueDateComponents;
    std::optional<EventStoreCalendar> calendar;
    bool completed = false;

    friend bool operator==(const EventStoreReminder &, const EventStoreReminder &) = default;
};

// The reminders side of the event store, with a permission of its own.
class ReminderStore
{
public:
    using Reminders = std::vector<EventStoreReminder>;

    virtual ~ReminderStore() = default;

    virtual EventAuthorizationStatus authorizationStatus() const = 0;
    // A store that is there answers until it says otherwise.
    virtual CalendarServiceState serviceState() const { return CalendarServiceState::answering; }
    // Asks the user for full access; the completion runs once, on a thread of the store's
    // choosing, with whether access was granted.
    virtual void requestFullAccess(std::function<void(bool granted)> completion) = 0;
    // Every incomplete reminder of every list due before `end`, overdue ones included; the
    // completion runs once, on a thread of the store's choosing. Nothing without full access;
    // no list at all when the service did not answer, which is not a list without reminders.
    virtual void fetchIncompleteReminders(
        Date end, std::function<void(std::optional<Reminders>)> completion)
        = 0;
    virtual std::optional<EventStoreReminder> reminder(const std::string &calendarItemIdentifier)
        = 0;
    // Saves and commits at once; false when the store did not keep the change.
    virtual bool save(const EventStoreReminder &reminder) = 0;
    // Calls the handler on the main queue whenever the store's contents change, until the
    // subscription is cancelled.
    [[nodiscard]] virtual Subscription observeChanges(std::function<void()> handler) = 0;

    // The backend of this system, chosen with the event store's.
    static std::shared_ptr<ReminderStore> system();
};

// A desktop without a calendar service: there is no store to allow, so access reads as
// restricted and a request is refused, and callers take their "no access" paths.
class UnavailableReminderStore final : public ReminderStore
{
public:
    EventAuthorizationStatus authorizationStatus() const override;
    CalendarServiceState serviceState() const override { return CalendarServiceState::absent; }
    void requestFullAccess(std::function<void(bool granted)> completion) override;
    void fetchIncompleteReminders(
        Date end, std::function<void(std::optional<Reminders>)> completion) override;
    std::optional<EventStoreReminder> reminder(const std::string &calendarItemIdentifier) override;
    bool save(const EventStoreReminder &reminder) override;
    Subscription observeChanges(std::function<void()> handler) override;
};

} // namespace tarnwick
