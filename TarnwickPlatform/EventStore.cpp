/*
 * Provides one process-wide event store that has no calendars or events and never reports a
 * change. An access request is refused through its completion before the call returns, and the
 * status stays notDetermined even afterwards.
 */
#include <TarnwickPlatform/EventStore.h>

namespace tarnwick {

std::shared_ptr<EventStore> EventStore::system()
{
    static const auto store = std::make_shared<UnavailableEventStore>();
    return store;
}

EventAuthorizationStatus UnavailableEventStore::authorizationStatus() const
{
    return EventAuthorizationStatus::notDetermined;
}

void UnavailableEventStore::requestFullAccess(std::function<void(bool granted)> completion)
{
    completion(false);
}

std::vector<EventStoreCalendar> UnavailableEventStore::calendars() const
{
    return {};
}

std::vector<EventStoreEvent> UnavailableEventStore::events(Date, Date) const
{
    return {};
}

Subscription UnavailableEventStore::observeChanges(std::function<void()>)
{
    return {};
}

} // namespace tarnwick
