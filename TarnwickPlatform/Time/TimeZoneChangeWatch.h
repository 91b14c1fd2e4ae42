#pragma once

#include <TarnwickPlatform/Support/MainQueueRelay.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwick {

class DBusConnection;
class DescriptorWatcher;

// Tells the main queue when the system's time zone changes. First source: timedated's
// `PropertiesChanged` of `Timezone` on the system bus, which carries the new zone. Also, for
// tools that go around timedated: the link /etc/localtime (with /etc/timezone beside it on
// Debian), watched through its folder with inotify, since setting a zone replaces the link.
// Before any handler runs, the new zone becomes ICU's default (HostTimeZone::adopt), so every
// handler and everything made afterwards sees it.
class TimeZoneChangeWatch
{
public:
    // The process-wide watch of timedated and /etc, started on first use and kept for the run.
    static TimeZoneChangeWatch &shared();
    // A watch of "localtime" and "timezone" in the given folder, and of timedated on the bus when
    // one is given; a source that cannot be watched is not heard.
    explicit TimeZoneChangeWatch(const std::filesystem::path &folder,
        std::shared_ptr<DBusConnection> systemBus = nullptr);
    ~TimeZoneChangeWatch();
    TimeZoneChangeWatch(const TimeZoneChangeWatch &) = delete;
    TimeZoneChangeWatch &operator=(const TimeZoneChangeWatch &) = delete;

    // Handlers run on the main queue, in the order they subscribed; one change may arrive as one
    // call or a few (the bus and the link both tell, a link is removed and made again).
    [[nodiscard]] Subscription subscribe(std::function<void()> handler);
    bool isWatching() const { return m_watcher != nullptr || m_timedated.isActive(); }

private:
    void drainEvents() const;
    void announce(std::string zone);
    void applyChange();

    std::filesystem::path m_folder;
    Signal<> m_changed;
    MainQueueRelay m_relay;
    int m_inotifyFd = -1;
    std::unique_ptr<DescriptorWatcher> m_watcher;
    std::shared_ptr<DBusConnection> m_bus;
    Subscription m_timedated;
    std::mutex m_mutex;
    std::optional<std::string> m_announced;
};

} // namespace tarnwick
