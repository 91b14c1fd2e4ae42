#pragma once

#include <TarnwickKit/Calendar/AgendaMonitor.h>
#include <TarnwickPlatform/Calendar/EventStore.h>
#include <TarnwickPlatform/Runtime/ManualLoop.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::test {

// An event store with the events and the access a test sets, counting its reads.
class FakeEventStore final : public EventStore
{
public:
    EventAuthorizationStatus status = EventAuthorizationStatus::fullAccess;
    // What a request for access leaves behind.
    EventAuthorizationStatus statusAfterRequest = EventAuthorizationStatus::fullAccess;
    std::vector<EventStoreEvent> stored;
    // While false every read fails, as a calendar service that ended does.
    bool answers = true;
    // Whether each read says it left events out.
    bool cuts = false;
    mutable std::vector<DateInterval> readWindows;

    EventAuthorizationStatus authorizationStatus() const override { return status; }
    void requestFullAccess(std::function<void(bool granted)> completion) override
    {
        status = statusAfterRequest;
        completion(status == EventAuthorizationStatus::fullAccess);
    }
    std::vector<EventStoreCalendar> calendars() const override { return {}; }
    EventStoreEvents events(Date start, Date end) const override
    {
        readWindows.push_back({ start, end });
        if (!answers)
            return EventStoreEvents::failure();
        EventStoreEvents found;
        found.cut = cuts;
        for (const auto &event : stored) {
            if (event.startDate && event.endDate && *event.startDate < end
                && (*event.endDate > start || *event.startDate >= start))
                found.events.push_back(event);
        }
        return found;
    }
    Subscription observeChanges(std::function<void()> handler) override
    {
        return changed.subscribe([handler] { handler(); });
    }

    std::size_t readCount() const { return readWindows.size(); }
    void announceChange() const { changed.emit(); }

private:
    Signal<> changed;
};

// The monitors' surroundings in a test: the fake store, a reader queue that runs only when the
// test lets it, and a signal standing for the system's clock and wake announcements.
struct FakeAgendaSurroundings
{
    std::shared_ptr<FakeEventStore> store = std::make_shared<FakeEventStore>();
    ManualLoop readerLoop;
    Signal<> systemChanged;

    AgendaMonitorEnvironment environment(const Clock &clock, IcuCalendar calendar)
    {
        return AgendaMonitorEnvironment {
            store,
            std::make_shared<LoopQueue>("test.calendar-reader", readerLoop),
            [this](std::function<void()> handler) {
                std::vector<Subscription> tokens;
                tokens.push_back(systemChanged.subscribe([handler] { handler(); }));
                return tokens;
            },
            [calendar] { return calendar; },
            &clock,
        };
    }
};

} // namespace tarnwick::test
