#pragma once

#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <functional>

namespace tarnwick {

class ClockChangeWatch;

// The wall clock the shared documents' dates are read on, a clock that is never set, and the
// watch that tells when the wall clock is. Only the system clock is set by someone else: left
// out, the other two are CLOCK_BOOTTIME and the system's watch for it, while any other clock (a
// test's virtual one) counts as never set unless they are given.
struct BarWallClock
{
    const Clock *clock = &Clock::system();
    // Seconds that also count while the machine sleeps, as the wall clock does.
    std::function<double()> elapsed;
    ClockChangeWatch *changes = nullptr;

    static double bootSeconds();
    Date now() const { return clock->now(); }
    double elapsedNow() const;
    [[nodiscard]] Subscription subscribe(std::function<void()> handler) const;

private:
    bool isSystemClock() const { return clock == &Clock::system(); }
};

// How far the wall clock was set: the wall time passed since the last reading, less the time
// that really passed. Running timers and stopwatches move their dates by it to keep their time.
class BarClockSteps
{
public:
    // Below this a step is left alone: waking from sleep reads the wall clock this coarsely.
    static constexpr double smallestStep = 1;

    explicit BarClockSteps(BarWallClock wall);

    // The step since the last reading, 0 when smaller than smallestStep; reads afresh.
    double take();
    const BarWallClock &wall() const { return m_wall; }

private:
    BarWallClock m_wall;
    Date m_wallReading;
    double m_elapsedReading;
};

} // namespace tarnwick
