#pragma once

#include <TarnwickKit/Calendar/AgendaEvent.h>
#include <TarnwickKit/Foundation/DemandKeys.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Calendar/EventStore.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

// What the calendar monitors read from and listen to.
struct AgendaMonitorEnvironment
{
    std::shared_ptr<EventStore> store;
    // The reader's serial queue; reads run there one at a time.
    std::shared_ptr<Queue> queue;
    // Registers the handler, called on the main queue, with the system's announcements that
    // the calendar's days moved: the clock was set, the machine woke.
    std::function<std::vector<Subscription>(std::function<void()>)> observeSystemChanges;
    // The user's calendar as it is now.
    std::function<IcuCalendar()> calendar;
    const Clock *clock = nullptr;

    // This machine: the system's store and announcements on a queue with the given label.
    static AgendaMonitorEnvironment system(std::string queueLabel);
};

// One read of the store: the access and, with full access, the events of the window; or a read
// the store failed, which tells nothing about the events.
struct AgendaRead
{
    AgendaAccess access = AgendaAccess::unknown;
    std::vector<AgendaEvent> events;
    bool failed = false;
    // The store left some events out (too many, or too costly to work out): `events` is the rest.
    bool cut = false;

    friend bool operator==(const AgendaRead &, const AgendaRead &) = default;
};

namespace AgendaStoreRead {

// The window's events in the agenda order, without cancelled events and events the user
// declined; no window (a calendar that cannot compute one) reads no events.
AgendaRead read(const EventStore &store, const std::optional<DateInterval> &window);

} // namespace AgendaStoreRead

// Reads the calendar's events while some client holds a demand key: the first key starts it
// and reads at once; it re-reads on store changes, clock changes, waking and just after each
// midnight; the last key leaving stops it `stopDelay` seconds later unless a key returns. Reads
// are coalesced into one follow-up read, and a result from an earlier run (before a stop or an
// invalidation) is dropped. A failed read keeps the events last read and reads again later,
// waiting longer after each failure up to `longestRetryDelay`. Main thread only.
class AgendaMonitor : public std::enable_shared_from_this<AgendaMonitor>
{
public:
    static constexpr double stopDelay = 2.0;
    // How long after midnight the day's re-read runs.
    static constexpr double midnightDelay = 1.0;
    // How long after a failed read the next one runs, doubling while reads keep failing.
    static constexpr double firstRetryDelay = 5.0;
    static constexpr double longestRetryDelay = 60.0;

    // The window to read for the moment that counts as now, in the user's calendar.
    using Window
        = std::function<std::optional<DateInterval>(Date now, const IcuCalendar &calendar)>;

    static std::shared_ptr<AgendaMonitor> make(AgendaMonitorEnvironment environment, Window window);

    AgendaAccess access() const { return m_access.value(); }
    const std::vector<AgendaEvent> &events() const { return m_events.value(); }
    // The last read left some events out.
    bool isCut() const { return m_isCut.value(); }
    bool hasRead() const { return m_hasRead.value(); }
    bool isRunning() const { return m_isRunning.value(); }
    const std::set<std::string> &demands() const { return m_demands.keys(); }
    const AgendaMonitorEnvironment &environment() const { return m_environment; }

    // Each handler gets the current value at once, then every value set.
    [[nodiscard]] Subscription subscribeToAccess(Published<AgendaAccess>::Handler handler);
    [[nodiscard]] Subscription subscribeToEvents(
        Published<std::vector<AgendaEvent>>::Handler handler);
    [[nodiscard]] Subscription subscribeToIsCut(Published<bool>::Handler handler);
    [[nodiscard]] Subscription subscribeToHasRead(Published<bool>::Handler handler);
    [[nodiscard]] Subscription subscribeToIsRunning(Published<bool>::Handler handler);

    void setDemand(const std::string &key, bool wants);
    // Reads now, or once more after the read in flight; nothing while stopped or held.
    void requestRead();
    // While held, read requests do nothing (the agenda's demo mode).
    void setHeld(bool held) { m_held = held; }
    // Makes the read in flight, if any, count for nothing.
    void discardReadInFlight();
    // Publishes a result that no read made (the agenda's demo list, or its end).
    void show(AgendaRead read, bool hasRead);
    // Publishes the access even when it is unchanged.
    void announceAccess(AgendaAccess access) { m_access.set(access); }

private:
    AgendaMonitor(AgendaMonitorEnvironment environment, Window window);

    void start();
    void stop();
    void scheduleStop();
    void finishRead(AgendaRead result, std::int64_t generation);
    void apply(AgendaRead result);
    void armMidnightTimer();
    void scheduleRetry();
    std::function<void()> weakly(void (AgendaMonitor::*action)());

    AgendaMonitorEnvironment m_environment;
    Window m_window;
    Published<AgendaAccess> m_access;
    Published<std::vector<AgendaEvent>> m_events;
    Published<bool> m_isCut { false };
    Published<bool> m_hasRead { false };
    Published<bool> m_isRunning { false };
    DemandKeys m_demands;
    std::vector<Subscription> m_observers;
    WorkItemHandle m_midnightTimer;
    WorkItemHandle m_pendingStop;
    WorkItemHandle m_retryTimer;
    double m_retryDelay = firstRetryDelay;
    bool m_reading = false;
    bool m_readAgain = false;
    bool m_held = false;
    std::int64_t m_generation = 0;
};

} // namespace tarnwick
