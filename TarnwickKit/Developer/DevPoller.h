#pragma once

#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tarnwick {

// The scheduling of one developer monitor: while some client wants it, its look runs every
// `interval` seconds, at once when demand begins, and on wake when the last look is old enough;
// never while the activity monitor reports a pause. Main thread only.
class DevPoller : public std::enable_shared_from_this<DevPoller>
{
public:
    // A look that comes within this share of the interval after the last one is skipped by a tick.
    static constexpr double dueFraction = 0.8;

    // Registers the wake handler; arms nothing and looks at nothing.
    static std::shared_ptr<DevPoller> make(double interval, std::function<void()> work,
                                           TarnwickActivity &activity = TarnwickActivity::shared(),
                                           const Clock &clock = Clock::system());

    DevPoller(const DevPoller &) = delete;
    DevPoller &operator=(const DevPoller &) = delete;

    // Only a change between no keys and some keys looks (on becoming wanted) and re-arms.
    void setWanted(const std::string &key, bool wanted);
    bool isWanted() const { return !m_keys.empty(); }

    double interval() const { return m_interval; }
    // A different value re-arms the timer; it never looks by itself.
    void setInterval(double interval);

    const std::set<std::string> &keys() const { return m_keys; }
    std::optional<Date> lastLook() const { return m_lastLook; }

    // Looks when wanted, not paused, and due.
    void tick();
    void lookNow();
    bool isDue() const;

private:
    DevPoller(double interval, std::function<void()> work, TarnwickActivity &activity,
              const Clock &clock);

    void restartTimer();

    std::set<std::string> m_keys;
    double m_interval;
    std::optional<Date> m_lastLook;
    std::function<void()> m_work;
    std::unique_ptr<RepeatingTimer> m_timer;
    TarnwickActivity &m_activity;
    const Clock &m_clock;
};

} // namespace tarnwick
