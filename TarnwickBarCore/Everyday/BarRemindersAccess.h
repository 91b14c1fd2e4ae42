#pragma once

#include <TarnwickKit/Calendar/AgendaEvent.h>
#include <TarnwickPlatform/EventStore.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    // Asks the user for full access; the completion runs once, on a thread of the store's
    // choosing, with whether access was granted.
    virtual void requestFullAccess(std::function<void(bool granted)> completion) = 0;
    // Every incomplete reminder of every list due before `end`, overdue ones included; the
    // completion runs once, on a thread of the store's choosing. Nothing without full access.
    virtual void fetchIncompleteReminders(Date end, std::function<void(Reminders)> completion) = 0;
    virtual std::optional<EventStoreReminder> reminder(const std::string &calendarItemIdentifier)
        = 0;
    // Saves and commits at once; false when the store did not keep the change.
    virtual bool save(const EventStoreReminder &reminder) = 0;
    // Calls the handler on the main queue whenever the store's contents change, until the
    // subscription is cancelled.
    [[nodiscard]] virtual Subscription observeChanges(std::function<void()> handler) = 0;

    // The backend of this system.
    static std::shared_ptr<ReminderStore> system();
};

// Linux has no reminders store that every desktop shares: access is never determined and a
// request is denied, so callers take their "no access" paths.
class UnavailableReminderStore final : public ReminderStore
{
public:
    EventAuthorizationStatus authorizationStatus() const override;
    void requestFullAccess(std::function<void(bool granted)> completion) override;
    void fetchIncompleteReminders(Date end, std::function<void(Reminders)> completion) override;
    std::optional<EventStoreReminder> reminder(const std::string &calendarItemIdentifier) override;
    bool save(const EventStoreReminder &reminder) override;
    Subscription observeChanges(std::function<void()> handler) override;
};

// The one object that knows, and asks for, the permission to read reminders; it also holds the
// store every reader of reminders goes through. Main thread only.
class BarRemindersAccess : public std::enable_shared_from_this<BarRemindersAccess>
{
public:
    static constexpr std::string_view privacyAnchor
        = "com.apple.preference.security?Privacy_Reminders";

    using OpenSystemSettings = std::function<void(const std::string &anchor)>;

    // Made on first use over this system's store; opens the system's settings as the program
    // does.
    static BarRemindersAccess &shared();
    static std::shared_ptr<BarRemindersAccess> make(
        std::shared_ptr<ReminderStore> store, OpenSystemSettings openSystemSettings);

    // Never `unknown`.
    AgendaAccess access() const { return m_access.value(); }
    // Handlers get each change, already in place.
    [[nodiscard]] Subscription subscribeToAccess(Published<AgendaAccess>::Handler handler);
    const std::shared_ptr<ReminderStore> &store() const { return m_store; }

    // Reads the permission again; publishes only a changed one.
    void refresh();
    // Asks once; once answered, reads the permission again. Already refused: the privacy
    // settings open instead.
    void request();
    void openPrivacySettings() const;

private:
    BarRemindersAccess(std::shared_ptr<ReminderStore> store, OpenSystemSettings openSystemSettings);

    std::shared_ptr<ReminderStore> m_store;
    OpenSystemSettings m_openSystemSettings;
    Published<AgendaAccess> m_access;
};

} // namespace tarnwick
