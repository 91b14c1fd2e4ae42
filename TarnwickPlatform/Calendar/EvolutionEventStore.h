#pragma once

#include <TarnwickPlatform/Calendar/EventStore.h>

#include <memory>

namespace tarnwick {

class EvolutionDataServer;

// The desktop's own calendars, from evolution-data-server: the enabled calendar sources and
// their events with repeats expanded. The desktop asks no per-program permission: access is
// full while the service answers, restricted once it stops answering in time.
class EvolutionEventStore final : public EventStore
{
public:
    explicit EvolutionEventStore(std::shared_ptr<EvolutionDataServer> server);

    EventAuthorizationStatus authorizationStatus() const override;
    void requestFullAccess(std::function<void(bool granted)> completion) override;
    std::vector<EventStoreCalendar> calendars() const override;
    std::vector<EventStoreEvent> events(Date start, Date end) const override;
    Subscription observeChanges(std::function<void()> handler) override;

private:
    std::shared_ptr<EvolutionDataServer> m_server;
};

} // namespace tarnwick
