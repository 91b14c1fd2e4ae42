#pragma once

#include <TarnwickPlatform/Support/MainQueueRelay.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <functional>
#include <memory>

namespace tarnwick {

class DescriptorWatcher;

// Tells the main queue when the wall clock is set (by hand, or stepped by time sync), so that
// what waits for a wall-clock moment can be armed afresh. The kernel reports it through a
// real-time timer armed with TFD_TIMER_CANCEL_ON_SET, whose read fails with ECANCELED.
class ClockChangeWatch
{
public:
    // The process-wide watch of the system clock, started on first use and kept for the run.
    static ClockChangeWatch &shared();
    // A watch of the system clock; it hears nothing when the kernel's timer cannot be made.
    static std::unique_ptr<ClockChangeWatch> watchingSystemClock();
    // A watch that hears only clockWasSet(): for tests and for machines without the timer.
    ClockChangeWatch();
    ~ClockChangeWatch();
    ClockChangeWatch(const ClockChangeWatch &) = delete;
    ClockChangeWatch &operator=(const ClockChangeWatch &) = delete;

    // Handlers run on the main queue, in the order they subscribed, once per change.
    [[nodiscard]] Subscription subscribe(std::function<void()> handler);
    // The one path of a change, from any thread.
    void clockWasSet() const;
    bool isWatchingSystemClock() const { return m_watcher != nullptr; }

private:
    bool startWatchingSystemClock();
    void drainTimer() const;

    Signal<> m_changed;
    MainQueueRelay m_relay;
    int m_timerFd = -1;
    std::unique_ptr<DescriptorWatcher> m_watcher;
};

} // namespace tarnwick
