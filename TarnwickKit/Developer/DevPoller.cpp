/*
 * Runs a piece of work on a repeating timer for as long as at least one key is held. setWanted and
 * setInterval arm or drop the timer through restartTimer, and its firings go straight to lookNow.
 * A wake and the start of demand go through tick instead, which checks the conditions first.
 */
#include <TarnwickKit/Developer/DevPoller.h>

namespace tarnwick {

std::shared_ptr<DevPoller> DevPoller::make(double interval, std::function<void()> work,
                                           TarnwickActivity &activity, const Clock &clock)
{
    std::shared_ptr<DevPoller> poller(new DevPoller(interval, std::move(work), activity, clock));
    // Wake handlers are never removed: this one outlives a released poller and then does nothing.
    activity.onWake([weak = std::weak_ptr<DevPoller>(poller)] {
        if (const auto poller = weak.lock())
            poller->tick();
    });
    return poller;
}

DevPoller::DevPoller(double interval, std::function<void()> work, TarnwickActivity &activity,
                     const Clock &clock)
    : m_interval(interval)
    , m_work(std::move(work))
    , m_activity(activity)
    , m_clock(clock)
{
}

void DevPoller::setWanted(const std::string &key, bool wanted)
{
    const bool wasWanted = isWanted();
    if (wanted)
        m_keys.insert(key);
    else
        m_keys.erase(key);
    if (isWanted() == wasWanted)
        return;
    if (isWanted())
        tick();
    restartTimer();
}

void DevPoller::setInterval(double interval)
{
    if (interval == m_interval)
        return;
    m_interval = interval;
    restartTimer();
}

void DevPoller::tick()
{
    if (!isWanted() || !m_activity.isActive() || !isDue())
        return;
    lookNow();
}

void DevPoller::lookNow()
{
    // Stamped before the work runs, so a tick made from inside the work finds itself not due.
    m_lastLook = m_clock.now();
    m_work();
}

bool DevPoller::isDue() const
{
    // With an interval of 10 seconds, a tick 7 seconds after the last look is skipped and one at 8
    // seconds runs; without any look yet it is due.
    return !m_lastLook || m_clock.now().secondsSince(*m_lastLook) >= dueFraction * m_interval;
}

void DevPoller::restartTimer()
{
    m_timer.reset();
    if (!isWanted())
        return;
    m_timer = TarnwickActivity::scheduledTimer(
        m_interval, std::nullopt,
        [weak = weak_from_this()] {
            if (const auto poller = weak.lock())
                poller->lookNow();
        },
        m_activity);
}

} // namespace tarnwick
