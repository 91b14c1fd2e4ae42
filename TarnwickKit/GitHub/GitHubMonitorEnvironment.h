#pragma once

#include <TarnwickKit/Developer/DevPoller.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tarnwick {

// What the three GitHub monitors share of the machine: where their blocking reads run, how an
// address is opened, and the activity monitor and clock their pollers follow.
struct GitHubMonitorEnvironment
{
    // Runs blocking work off the main thread.
    std::function<void(std::function<void()>)> background;
    // Opens an https address in the user's browser; the answer is not looked at.
    std::function<void(const std::string &)> openURL;
    TarnwickActivity *activity = nullptr;
    const Clock *clock = nullptr;

    // Background threads, the desktop's URL handler, the shared activity monitor, the system clock.
    static GitHubMonitorEnvironment system();

    // The monitor's poller: its work looks through the monitor, held weakly.
    template<typename Monitor>
    std::shared_ptr<DevPoller> makePoller(double interval, std::weak_ptr<Monitor> monitor) const
    {
        return DevPoller::make(
            interval,
            [monitor = std::move(monitor)] {
                if (const auto strong = monitor.lock())
                    strong->look();
            },
            *activity, *clock);
    }

    // Runs `read` in the background and hands its reading to `finish` on the main queue while
    // the monitor still exists.
    template<typename Monitor, typename Read, typename Finish>
    void readThenFinish(std::weak_ptr<Monitor> monitor, Read read, Finish finish) const
    {
        background([monitor = std::move(monitor), read = std::move(read), finish = std::move(finish)]() mutable {
            auto reading = read();
            Queue::main().async([monitor, finish, reading = std::move(reading)]() mutable {
                if (const auto strong = monitor.lock())
                    finish(*strong, std::move(reading));
            });
        });
    }
};

// What every GitHub monitor does the same way with its poller: made on first use at the
// monitor's own `interval`, demand by key, a look on request.
template<typename Monitor>
class GitHubPolledMonitor : public std::enable_shared_from_this<Monitor>
{
public:
    double pollInterval() { return poller().interval(); }
    void setWanted(const std::string &key, bool wanted) { poller().setWanted(key, wanted); }
    void refresh() { poller().lookNow(); }

protected:
    explicit GitHubPolledMonitor(GitHubMonitorEnvironment environment)
        : m_environment(std::move(environment))
    {
    }

    DevPoller &poller()
    {
        if (!m_poller)
            m_poller = m_environment.makePoller(Monitor::interval, this->weak_from_this());
        return *m_poller;
    }

    GitHubMonitorEnvironment m_environment;

private:
    std::shared_ptr<DevPoller> m_poller;
};

} // namespace tarnwick
