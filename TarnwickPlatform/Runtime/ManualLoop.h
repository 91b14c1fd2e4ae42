#pragma once

#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/EventLoop.h>
#include <TarnwickPlatform/Runtime/TimedTaskQueue.h>

#include <mutex>

namespace tarnwick {

// A loop in virtual time for tests: nothing runs until the test advances the time.
class ManualLoop final : public EventLoop
{
public:
    // 2027-01-15 08:00:00 UTC: a fixed, ordinary weekday morning.
    static constexpr Date defaultStart { 1'800'000'000.0 };

    explicit ManualLoop(Date start = defaultStart);
    // Frees the work still queued, without running it.
    ~ManualLoop() override;
    ManualLoop(const ManualLoop &) = delete;
    ManualLoop &operator=(const ManualLoop &) = delete;

    void post(WorkItemHandle item, double delaySeconds) override;

    // Runs, in time order, everything that falls due within the next `seconds`, including work
    // that the running items post; the clock stands at each item's due time while it runs and
    // at the end of the span afterwards.
    void advance(double seconds);
    // Runs what is due now, and what that posts for now, without moving the clock.
    void runUntilIdle() { advance(0); }

    double elapsed() const;
    std::size_t pendingCount() const;
    const Clock &clock() const { return m_clock; }

private:
    class VirtualClock final : public Clock
    {
    public:
        explicit VirtualClock(const ManualLoop &loop) : m_loop(loop) { }
        Date now() const override { return m_loop.m_start.adding(m_loop.elapsed()); }

    private:
        const ManualLoop &m_loop;
    };

    Date m_start;
    double m_elapsed = 0;
    TimedTaskQueue m_tasks;
    mutable std::mutex m_mutex;
    VirtualClock m_clock { *this };
};

} // namespace tarnwick
