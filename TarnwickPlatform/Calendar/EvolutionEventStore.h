#pragma once

#include <TarnwickPlatform/Calendar/EventStore.h>

#include <memory>

namespace tarnwick {

class EvolutionDataServer;

// The desktop's own calendars, from evolution-data-server: the enabled calendar sources and
// their events with repeats expanded. The desktop asks no per-program permission: access is
// full whenever the client libraries are there; whether the service answers is apart.
class EvolutionEventStore final : public EventStore
{
public:
    explicit EvolutionEventStore(std::shared_ptr<EvolutionDataServer> server);

    EventAuthorizationStatus authorizationStatus() const override;
    CalendarServiceState serviceState() const override;
    void requestFullAccess(std::function<void(bool granted)> completion) override;
    std::vector<EventStoreCalendar> calendars() const override;
    EventStoreEvents events(Date start, Date end) const override;
    Subscription observeChanges(std::function<void()> handler) override;

private:
    struct RecurringBySource;

    std::shared_ptr<EvolutionDataServer> m_server;
    // Touched on the service's thread only: each source's repeating events as last read.
    std::shared_ptr<RecurringBySource> m_recurring;
};

} // namespace tarnwick
