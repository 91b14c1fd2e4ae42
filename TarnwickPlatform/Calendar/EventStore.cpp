/*
 * Picks the calendar backend for the whole process and implements the stores used when there is
 * none. The first call to either system() function builds both stores together, and later calls
 * hand out shared pointers to the same two objects. The unavailable stores keep no state: they
 * refuse access, return empty results and save nothing.
 */
#include <TarnwickPlatform/Calendar/EventStore.h>

#include <TarnwickPlatform/Calendar/EvolutionDataServer.h>
#include <TarnwickPlatform/Calendar/EvolutionEventStore.h>
#include <TarnwickPlatform/Calendar/EvolutionReminderStore.h>
#include <TarnwickPlatform/Calendar/ReminderStore.h>

#include <systemd/sd-journal.h>

#include <syslog.h>

namespace tarnwick {

namespace {

struct CalendarStores
{
    std::shared_ptr<EventStore> events;
    std::shared_ptr<ReminderStore> reminders;
};

// Calendars and task lists come from the same service: both stores are chosen here, once.
const CalendarStores &systemCalendarStores()
{
    // Never released: the service's thread may be inside a call while the process ends.
    static const CalendarStores *const stores = [] {
        // Tested only during the first call, with concurrent first callers waiting for the result;
        // a service that appears later is not picked up by this process.
        if (EvolutionDataServer::isReachable()) {
            const auto server = EvolutionDataServer::start();
            sd_journal_print(LOG_INFO, "calendars and task lists: evolution-data-server");
            // Both stores get the same server object, so events and reminders share what it holds.
            return new CalendarStores { std::make_shared<EvolutionEventStore>(server),
                std::make_shared<EvolutionReminderStore>(server) };
        }
        sd_journal_print(
            LOG_INFO, "calendars and task lists: no calendar service on the session bus");
        return new CalendarStores { std::make_shared<UnavailableEventStore>(),
            std::make_shared<UnavailableReminderStore>() };
    }();
    return *stores;
}

} // namespace

std::shared_ptr<EventStore> EventStore::system()
{
    return systemCalendarStores().events;
}

std::shared_ptr<ReminderStore> ReminderStore::system()
{
    return systemCalendarStores().reminders;
}

EventAuthorizationStatus UnavailableEventStore::authorizationStatus() const
{
    return EventAuthorizationStatus::restricted;
}

void UnavailableEventStore::requestFullAccess(std::function<void(bool granted)> completion)
{
    // Runs on the caller's thread before this returns, so the caller must not hold a lock its
    // completion also takes.
    completion(false);
}

std::vector<EventStoreCalendar> UnavailableEventStore::calendars() const
{
    return {};
}

EventStoreEvents UnavailableEventStore::events(Date, Date) const
{
    // Leaves failed and cut false: this reads as an answered, empty window, and only
    // serviceState() tells it is absent.
    return {};
}

Subscription UnavailableEventStore::observeChanges(std::function<void()>)
{
    return {};
}

EventAuthorizationStatus UnavailableReminderStore::authorizationStatus() const
{
    return EventAuthorizationStatus::restricted;
}

void UnavailableReminderStore::requestFullAccess(std::function<void(bool granted)> completion)
{
    completion(false);
}

void UnavailableReminderStore::fetchIncompleteReminders(
    Date, std::function<void(std::optional<Reminders>)> completion)
{
    // An engaged optional with an empty list, not nullopt, passed before this returns.
    completion(Reminders {});
}

std::optional<EventStoreReminder> UnavailableReminderStore::reminder(const std::string &)
{
    return std::nullopt;
}

bool UnavailableReminderStore::save(const EventStoreReminder &)
{
    return false;
}

Subscription UnavailableReminderStore::observeChanges(std::function<void()>)
{
    // The handler is dropped and never called, as nothing here can change.
    return {};
}

} // namespace tarnwick
