/*
 * Follows the system's time zone from two sources, timedated's signal on the bus and inotify
 * events on a folder, and joins them in one relay. The bus path stores the announced name in
 * m_announced under m_mutex before posting; the inotify path posts without a name. The relay's
 * callback, applyChange(), takes the stored name or reads the folder's files, makes that zone
 * ICU's default and then emits m_changed.
 */
#include <TarnwickPlatform/Time/TimeZoneChangeWatch.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Support/DescriptorWatcher.h>
#include <TarnwickPlatform/Time/HostTimeZone.h>

#include <systemd/sd-bus.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string_view>

namespace tarnwick {

namespace {

// Covers the ways a zone file gets replaced: a rename over it arrives as IN_MOVED_TO, a removal
// and new link as IN_DELETE and IN_CREATE, a rewrite in place as IN_CLOSE_WRITE.
constexpr std::uint32_t linkEvents
    = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_ATTRIB;
constexpr const char *timedatedInterface = "org.freedesktop.timedate1";
constexpr const char *timedatedPath = "/org/freedesktop/timedate1";

// The name that follows an event is padded with NULs up to its length.
bool namesTheZone(const char *name, std::uint32_t length)
{
    // An event without a name has length 0, which gives an empty entry that matches neither file.
    const std::string_view entry(name, ::strnlen(name, length));
    return entry == "localtime" || entry == "timezone";
}

std::string timedatedChangeRule()
{
    // arg0 is the interface whose properties changed, so the bus leaves out changes to other
    // interfaces at the same path.
    return std::string("type='signal',sender='") + timedatedInterface + "',path='" + timedatedPath
        + "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='"
        + timedatedInterface + "'";
}

struct TimedatedChange
{
    bool zoneChanged = false;
    std::optional<std::string> zone; // none when the signal only invalidated it
};

// PropertiesChanged (s a{sv} as): `Timezone` among the changed values, or among the invalidated.
TimedatedChange readTimedatedChange(sd_bus_message *message)
{
    TimedatedChange change;
    const char *interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0
        || sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0)
        return change;
    while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char *name = nullptr;
        const char *zone = nullptr;
        if (sd_bus_message_read(message, "s", &name) >= 0 && name && std::strcmp(name, "Timezone") == 0
            && sd_bus_message_read(message, "v", "s", &zone) > 0 && zone) {
            change = { true, std::string(zone) };
        } else {
            // The message is read strictly in order, so an unwanted value must be stepped over
            // before its entry can be left.
            sd_bus_message_skip(message, "v");
        }
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "s") > 0) {
        const char *name = nullptr;
        while (sd_bus_message_read(message, "s", &name) > 0) {
            // Sets only the flag, so a zone already read from the changed values is kept.
            if (name && std::strcmp(name, "Timezone") == 0)
                change.zoneChanged = true;
        }
        sd_bus_message_exit_container(message);
    }
    return change;
}

} // namespace

TimeZoneChangeWatch &TimeZoneChangeWatch::shared()
{
    static TimeZoneChangeWatch watch("/etc", DBusConnection::open(BusKind::system));
    return watch;
}

TimeZoneChangeWatch::TimeZoneChangeWatch(
    const std::filesystem::path &folder, std::shared_ptr<DBusConnection> systemBus)
    : m_folder(folder)
    , m_relay([this] { applyChange(); })
    , m_bus(std::move(systemBus))
{
    if (m_bus) {
        m_timedated = m_bus->addMatch(timedatedChangeRule(), [this](sd_bus_message *message) {
            const auto change = readTimedatedChange(message);
            if (change.zoneChanged)
                announce(change.zone.value_or(std::string()));
        });
    }
    m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotifyFd < 0)
        return;
    // IN_ONLYDIR makes this fail when the path is not a folder; the bus match made above stays in
    // use regardless.
    if (::inotify_add_watch(m_inotifyFd, folder.c_str(), linkEvents | IN_ONLYDIR) >= 0)
        m_watcher = DescriptorWatcher::start(m_inotifyFd, [this] { drainEvents(); });
    if (!m_watcher) {
        ::close(m_inotifyFd);
        m_inotifyFd = -1;
    }
}

TimeZoneChangeWatch::~TimeZoneChangeWatch()
{
    // Both sources stop before the relay they post to. The relay must be cancelled here, not left
    // to its own destructor: m_mutex and m_announced are declared after it, so they are destroyed
    // before it, and applyChange() uses both.
    m_timedated.cancel();
    m_watcher.reset();
    m_relay.cancel();
    if (m_inotifyFd >= 0)
        ::close(m_inotifyFd);
}

Subscription TimeZoneChangeWatch::subscribe(std::function<void()> handler)
{
    return m_changed.subscribe(std::move(handler));
}

// On the bus thread: keeps the zone timedated named (empty: only that it changed) for the main
// queue.
void TimeZoneChangeWatch::announce(std::string zone)
{
    {
        std::lock_guard lock(m_mutex);
        // A newer name replaces one still waiting; an empty one leaves the waiting name in place.
        if (!zone.empty())
            m_announced = std::move(zone);
    }
    m_relay.post();
}

// On the main queue: the zone first, then everyone who follows it.
void TimeZoneChangeWatch::applyChange()
{
    std::optional<std::string> zone;
    {
        std::lock_guard lock(m_mutex);
        // Taking the name also clears it, so a later change without a name reads the files instead
        // of reusing an old one. The lock ends here, so announce() does not wait while handlers
        // run.
        zone = std::exchange(m_announced, std::nullopt);
    }
    HostTimeZone::adopt(zone ? zone : HostTimeZone::namedIn(m_folder));
    m_changed.emit();
}

void TimeZoneChangeWatch::drainEvents() const
{
    alignas(inotify_event) std::array<char, 4096> buffer;
    bool changed = false;
    ssize_t length = 0;
    while ((length = ::read(m_inotifyFd, buffer.data(), buffer.size())) > 0) {
        for (ssize_t offset = 0; offset < length;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + offset, sizeof event);
            const char *name = buffer.data() + offset + sizeof event;
            changed = changed || namesTheZone(name, event.len);
            // A 16-byte header with a name padded to 16 bytes moves the offset from 0 to 32, where
            // the next event starts.
            offset += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    // One post covers however many events this drain read.
    if (changed)
        m_relay.post();
}

} // namespace tarnwick
