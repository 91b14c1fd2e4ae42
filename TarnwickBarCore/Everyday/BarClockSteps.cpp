/*
 * Detects a set wall clock by keeping one pair of readings, wall and elapsed, and comparing how
 * far each has moved by the next take().
 */
#include <TarnwickBarCore/Everyday/BarClockSteps.h>

#include <TarnwickPlatform/Time/ClockChangeWatch.h>

#include <cmath>
#include <ctime>

namespace tarnwick {

double BarWallClock::bootSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double BarWallClock::elapsedNow() const
{
    if (elapsed)
        return elapsed();
    // Any other clock without its own elapsed source is measured against itself, so its steps
    // cancel out.
    return isSystemClock() ? bootSeconds() : now().secondsSince1970;
}

Subscription BarWallClock::subscribe(std::function<void()> handler) const
{
    if (changes)
        return changes->subscribe(std::move(handler));
    return isSystemClock() ? ClockChangeWatch::shared().subscribe(std::move(handler)) : Subscription();
}

BarClockSteps::BarClockSteps(BarWallClock wall)
    : m_wall(std::move(wall))
    , m_wallReading(m_wall.now())
    , m_elapsedReading(m_wall.elapsedNow())
{
}

double BarClockSteps::take()
{
    const Date wallNow = m_wall.now();
    const double elapsedNow = m_wall.elapsedNow();
    // Wall time 3610 s on with 10 s elapsed gives 3600; set back an hour instead, -3590 - 10 gives
    // -3600.
    const double step
        = wallNow.secondsSince(m_wallReading) - (elapsedNow - m_elapsedReading);
    // Kept even when 0 is returned, so small differences are dropped and do not add up over calls.
    m_wallReading = wallNow;
    m_elapsedReading = elapsedNow;
    return std::abs(step) < smallestStep ? 0 : step;
}

} // namespace tarnwick
