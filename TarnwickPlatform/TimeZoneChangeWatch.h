#pragma once

#include <TarnwickPlatform/MainQueueRelay.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace tarnwick {

class DescriptorWatcher;

// Tells the main queue when the system's time zone changes. The zone is the link /etc/localtime
// (with /etc/timezone beside it on Debian); setting a zone replaces the link, so an inotify watch
// on its folder hears every change, whichever tool made it.
class TimeZoneChangeWatch
{
public:
    // The process-wide watch of /etc, started on first use and kept for the run.
    static TimeZoneChangeWatch &shared();
    // A watch of "localtime" and "timezone" in the given folder; it hears nothing when the folder
    // cannot be watched.
    explicit TimeZoneChangeWatch(const std::filesystem::path &folder);
    ~TimeZoneChangeWatch();
    TimeZoneChangeWatch(const TimeZoneChangeWatch &) = delete;
    TimeZoneChangeWatch &operator=(const TimeZoneChangeWatch &) = delete;

    // Handlers run on the main queue, in the order they subscribed; a burst of events (a link
    // removed and made again) may arrive as one change or a few.
    [[nodiscard]] Subscription subscribe(std::function<void()> handler);
    bool isWatching() const { return m_watcher != nullptr; }

private:
    void drainEvents() const;

    Signal<> m_changed;
    MainQueueRelay m_relay;
    int m_inotifyFd = -1;
    std::unique_ptr<DescriptorWatcher> m_watcher;
};

} // namespace tarnwick
