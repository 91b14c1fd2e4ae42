/*
 * Reports changes to the zone files of one folder, heard through inotify. The descriptor watcher
 * calls drainEvents(), which empties the queue and posts to the relay if an event named a zone
 * file; the relay's callback emits m_changed. Subscribers learn only that something changed: the
 * zone is neither read nor set here.
 */
#include <TarnwickPlatform/TimeZoneChangeWatch.h>

#include <TarnwickPlatform/DescriptorWatcher.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string_view>

namespace tarnwick {

namespace {

constexpr std::uint32_t linkEvents
    = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_ATTRIB;

// The name that follows an event is padded with NULs up to its length.
bool namesTheZone(const char *name, std::uint32_t length)
{
    const std::string_view entry(name, ::strnlen(name, length));
    return entry == "localtime" || entry == "timezone";
}

} // namespace

TimeZoneChangeWatch &TimeZoneChangeWatch::shared()
{
    static TimeZoneChangeWatch watch("/etc");
    return watch;
}

TimeZoneChangeWatch::TimeZoneChangeWatch(const std::filesystem::path &folder)
    : m_relay([this] { m_changed.emit(); })
{
    m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotifyFd < 0)
        return;
    // The watch is on the folder, not on the link, so it survives the link being replaced.
    if (::inotify_add_watch(m_inotifyFd, folder.c_str(), linkEvents | IN_ONLYDIR) >= 0)
        m_watcher = DescriptorWatcher::start(m_inotifyFd, [this] { drainEvents(); });
    if (!m_watcher) {
        ::close(m_inotifyFd);
        // Keeps the destructor from closing the same number again.
        m_inotifyFd = -1;
    }
}

TimeZoneChangeWatch::~TimeZoneChangeWatch()
{
    // Stopped first, since its callback reads m_inotifyFd and posts to m_relay.
    m_watcher.reset();
    m_relay.cancel();
    if (m_inotifyFd >= 0)
        ::close(m_inotifyFd);
}

Subscription TimeZoneChangeWatch::subscribe(std::function<void()> handler)
{
    return m_changed.subscribe(std::move(handler));
}

void TimeZoneChangeWatch::drainEvents() const
{
    alignas(inotify_event) std::array<char, 4096> buffer;
    bool changed = false;
    ssize_t length = 0;
    // The descriptor is non-blocking, so the loop ends when a read finds no more events.
    while ((length = ::read(m_inotifyFd, buffer.data(), buffer.size())) > 0) {
        for (ssize_t offset = 0; offset < length;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + offset, sizeof event);
            const char *name = buffer.data() + offset + sizeof event;
            changed = changed || namesTheZone(name, event.len);
            offset += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    if (changed)
        m_relay.post();
}

} // namespace tarnwick
