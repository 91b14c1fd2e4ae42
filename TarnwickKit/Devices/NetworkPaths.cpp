/*
 * Reads the machine's network path and reports its changes, from NetworkManager over D-Bus where
 * it runs, else from files under /proc and /sys. The D-Bus reader builds a whole new path on each
 * change signal, while the kernel reader polls and passes on only paths that differ from the last
 * one. Both call the handler on the caller's queue and keep their state in a shared object that
 * the returned subscription's closure holds. Cancelling sets an atomic flag there, which is
 * checked on the queue before a report.
 */
#include <TarnwickKit/Devices/NetworkPaths.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Files/FolderEntries.h>
#include <TarnwickPlatform/Network/NetworkReachability.h>
#include <TarnwickPlatform/Support/LinuxProcFS.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>

namespace tarnwick {

namespace {

using InterfaceType = NetworkPath::InterfaceType;

constexpr const char *pathsService = "org.freedesktop.NetworkManager";
constexpr const char *pathsManager = "/org/freedesktop/NetworkManager";
constexpr const char *pathsManagerInterface = "org.freedesktop.NetworkManager";
constexpr const char *pathsActiveInterface = "org.freedesktop.NetworkManager.Connection.Active";
// The rule names the manager's own object path, so a property change on an active connection's
// object does not trigger a reread by itself.
constexpr const char *pathsPropertiesRule = "type='signal',sender='org.freedesktop.NetworkManager',"
                                           "path='/org/freedesktop/NetworkManager',"
                                           "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'";
constexpr const char *pathsStateRule = "type='signal',sender='org.freedesktop.NetworkManager',"
                                       "path='/org/freedesktop/NetworkManager',"
                                       "interface='org.freedesktop.NetworkManager',member='StateChanged'";
// The kernel writes the link type as decimal text in an interface's `type` file, so these numbers
// are compared as strings, such as "772".
constexpr unsigned arphrdEther = 1;
constexpr unsigned arphrdLoopback = 772;

// Stops a watch's reports once its subscription is cancelled.
struct PathsWatch
{
    NetworkPaths::Handler handler;
    std::shared_ptr<Queue> queue;
    std::atomic<bool> cancelled { false };

    // The flag is checked when the block runs, not when it is queued, so a report already waiting
    // is dropped after a cancel. The locked `keep` pointer holds the watch alive until then, since
    // the block uses `this`. The lambda is mutable so that the path can be moved into the handler.
    void report(NetworkPath path)
    {
        queue->async([this, path = std::move(path), keep = keepAlive.lock()]() mutable {
            if (!cancelled)
                handler(std::move(path));
        });
    }

    // Weak, because a strong pointer to itself would keep the watch alive for good. It must be set
    // before the first report, which is why watches are built through makePathsWatch.
    std::weak_ptr<PathsWatch> keepAlive;
};

std::shared_ptr<PathsWatch> makePathsWatch(NetworkPaths::Handler handler, std::shared_ptr<Queue> queue)
{
    auto watch = std::make_shared<PathsWatch>();
    watch->handler = std::move(handler);
    watch->queue = std::move(queue);
    watch->keepAlive = watch;
    return watch;
}

// Nothing when the call fails. On success sd-bus allocates the text and the caller owns it, so it
// is copied into a string and freed here. The error is freed on both outcomes.
std::optional<std::string> pathsTextProperty(sd_bus *bus, const char *path, const char *interface, const char *name)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char *text = nullptr;
    const int result = sd_bus_get_property_string(bus, pathsService, path, interface, name, &error, &text);
    sd_bus_error_free(&error);
    if (result < 0 || !text)
        return std::nullopt;
    std::string value(text);
    std::free(text);
    return value;
}

// Reads a property of the manager object only. The 'u' signature must match the 32-bit unsigned
// variable the value is written to.
std::optional<std::uint32_t> pathsUnsignedProperty(sd_bus *bus, const char *name)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::uint32_t value = 0;
    const int result = sd_bus_get_property_trivial(
        bus, pathsService, pathsManager, pathsManagerInterface, name, &error, 'u', &value);
    sd_bus_error_free(&error);
    if (result < 0)
        return std::nullopt;
    return value;
}

// A failed call gives an empty list, and a failure partway gives the paths read so far. Both
// cleanup calls accept values that were never filled in, so a single exit serves every outcome.
std::vector<std::string> pathsActiveConnections(sd_bus *bus)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    std::vector<std::string> paths;
    if (sd_bus_get_property(bus, pathsService, pathsManager, pathsManagerInterface, "ActiveConnections",
            &error, &reply, "ao")
            >= 0
        && sd_bus_message_enter_container(reply, 'a', "o") >= 0) {
        const char *path = nullptr;
        // The read returns 0 at the end of the array and a negative number on failure, and both
        // end the loop. The text belongs to the reply, so it is copied before the reply is
        // released.
        while (sd_bus_message_read(reply, "o", &path) > 0 && path)
            paths.emplace_back(path);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return paths;
}

// Each property is read by its own call, so one that fails leaves its part of the path at the
// default: no state means not satisfied, no metered value means not expensive. `isConstrained` is
// not read and stays false.
NetworkPath readManagerPath(sd_bus *bus)
{
    NetworkPath path;
    const auto state = pathsUnsignedProperty(bus, "State");
    path.isSatisfied = state && *state >= NetworkManagerReachability::firstConnectedState;
    // With a primary connection of type "802-11-wireless" the used interfaces become just wifi. An
    // empty type adds nothing, where interfaceType would have turned it into `other`.
    if (const auto primary = pathsTextProperty(bus, pathsManager, pathsManagerInterface, "PrimaryConnectionType");
        primary && !primary->empty())
        path.usedInterfaces.push_back(NetworkManagerPaths::interfaceType(*primary));
    for (const auto &active : pathsActiveConnections(bus)) {
        // A connection can go away between the listing and this read; it is then skipped.
        if (const auto type = pathsTextProperty(bus, active.c_str(), pathsActiveInterface, "Type"))
            path.availableInterfaces.push_back(NetworkManagerPaths::interfaceType(*type));
    }
    path.isExpensive = NetworkManagerPaths::isMetered(pathsUnsignedProperty(bus, "Metered").value_or(0));
    return path;
}

// A file that is missing or can't be read gives an empty line, which matches none of the values
// the callers compare with.
std::string pathsFileLine(const std::filesystem::path &file)
{
    std::ifstream stream(file);
    std::string line;
    std::getline(stream, line);
    return line;
}

} // namespace

std::shared_ptr<NetworkPaths> NetworkPaths::system()
{
    if (auto manager = NetworkManagerPaths::over(DBusConnection::open(BusKind::system)))
        return manager;
    return std::make_shared<KernelNetworkPaths>();
}

std::shared_ptr<NetworkManagerPaths> NetworkManagerPaths::over(std::shared_ptr<DBusConnection> systemBus)
{
    // The reachability reader already knows whether NetworkManager runs on the bus.
    if (!NetworkManagerReachability::over(systemBus))
        return nullptr;
    return std::shared_ptr<NetworkManagerPaths>(new NetworkManagerPaths(std::move(systemBus)));
}

// Each signal leads to a full reread instead of using the signal's own contents, so both kinds of
// signal can share one handler. There is no comparison with the previous path here, so the handler
// may get equal paths in a row.
Subscription NetworkManagerPaths::start(std::shared_ptr<Queue> queue, Handler handler)
{
    auto watch = makePathsWatch(std::move(handler), std::move(queue));
    const auto reread = [watch](sd_bus *bus) { watch->report(readManagerPath(bus)); };
    // The manager's own properties change with PropertiesChanged; older daemons also send StateChanged.
    auto properties = m_bus->addMatch(pathsPropertiesRule,
        [reread](sd_bus_message *message) { reread(sd_bus_message_get_bus(message)); });
    auto state = m_bus->addMatch(pathsStateRule,
        [reread](sd_bus_message *message) { reread(sd_bus_message_get_bus(message)); });
    // The first report. It comes after the matches are added, so a change during this read still
    // brings a signal and a newer report.
    m_bus->perform(reread);
    auto matches = std::make_shared<std::pair<Subscription, Subscription>>(std::move(properties), std::move(state));
    return Subscription([watch, matches] {
        // Set before the matches are cancelled, so reports already on the queue are dropped as
        // well.
        watch->cancelled = true;
        matches->first.cancel();
        matches->second.cancel();
    });
}

// Matches whole names only. Any type not listed, such as a VPN or a bridge, becomes `other`.
NetworkPath::InterfaceType NetworkManagerPaths::interfaceType(std::string_view connectionType)
{
    if (connectionType == "802-11-wireless")
        return InterfaceType::wifi;
    if (connectionType == "802-3-ethernet")
        return InterfaceType::wiredEthernet;
    if (connectionType == "gsm" || connectionType == "cdma")
        return InterfaceType::cellular;
    if (connectionType == "loopback")
        return InterfaceType::loopback;
    return InterfaceType::other;
}

bool NetworkManagerPaths::isMetered(std::uint32_t metered)
{
    constexpr std::uint32_t meteredYes = 1;
    constexpr std::uint32_t meteredGuessYes = 3;
    return metered == meteredYes || metered == meteredGuessYes;
}

KernelNetworkPaths::KernelNetworkPaths(
    std::filesystem::path procRoot, std::filesystem::path sysRoot, double interval)
    : m_procRoot(std::move(procRoot)), m_sysRoot(std::move(sysRoot)), m_interval(interval)
{
}

// Satisfied means that at least one default route exists; whether anything answers beyond it is
// not tested. `isExpensive` and `isConstrained` stay false, as nothing here reads them.
NetworkPath KernelNetworkPaths::path() const
{
    NetworkPath path;
    const auto routed = DefaultRouteReachability(m_procRoot / "net").defaultRouteInterfaces();
    path.isSatisfied = !routed.empty();
    for (const auto &interface : routed)
        path.usedInterfaces.push_back(interfaceType(m_sysRoot / "class/net" / interface));
    // The set sorts the folders by name. Directory order is not fixed, and since paths are
    // compared with their lists in order, a mere reshuffle would otherwise count as a change.
    std::set<std::filesystem::path> folders;
    for (const auto &entry : FolderEntries(m_sysRoot / "class/net"))
        folders.insert(entry.path());
    for (const auto &folder : folders) {
        // Only "up" counts. The loopback interface usually says "unknown" and so is left out.
        if (pathsFileLine(folder / "operstate") == "up")
            path.availableInterfaces.push_back(interfaceType(folder));
    }
    return path;
}

// The order of the tests matters: a Wi-Fi interface also has link type 1 and a device folder, so
// it would pass as wired if the Ethernet test came first. The `error` argument keeps the file
// checks from throwing; a failed check counts as absent.
NetworkPath::InterfaceType KernelNetworkPaths::interfaceType(const std::filesystem::path &folder)
{
    std::error_code error;
    const auto deviceType = LinuxProcFS::ueventValue(folder / "uevent", "DEVTYPE");
    if (std::filesystem::exists(folder / "wireless", error) || std::filesystem::exists(folder / "phy80211", error)
        || deviceType == "wlan")
        return InterfaceType::wifi;
    if (deviceType == "wwan")
        return InterfaceType::cellular;
    const std::string type = pathsFileLine(folder / "type");
    if (type == std::to_string(arphrdLoopback))
        return InterfaceType::loopback;
    // A bridge, a VLAN or a container's virtual link has no device behind it.
    if (type == std::to_string(arphrdEther) && std::filesystem::exists(folder / "device", error))
        return InterfaceType::wiredEthernet;
    return InterfaceType::other;
}

Subscription KernelNetworkPaths::start(std::shared_ptr<Queue> queue, Handler handler)
{
    // Holds a copy of the reader, so the watch does not depend on the KernelNetworkPaths object it
    // was started from. `last` is used only by the looks on the queue, while `cancelled` is atomic
    // because a cancel may come from another thread.
    struct Follower
    {
        Follower(KernelNetworkPaths reader, Handler handler, std::shared_ptr<Queue> queue)
            : reader(std::move(reader)), handler(std::move(handler)), queue(std::move(queue))
        {
        }

        KernelNetworkPaths reader;
        Handler handler;
        std::shared_ptr<Queue> queue;
        std::optional<NetworkPath> last;
        std::atomic<bool> cancelled { false };
    };
    auto follower = std::make_shared<Follower>(*this, std::move(handler), std::move(queue));
    // Runs on the queue and schedules its next look there while the watch stands.
    auto look = std::make_shared<std::function<void()>>();
    *look = [weak = std::weak_ptr<Follower>(follower), look = std::weak_ptr<std::function<void()>>(look)] {
        const auto strong = weak.lock();
        const auto again = look.lock();
        if (!strong || !again || strong->cancelled)
            return;
        NetworkPath path = strong->reader.path();
        // An empty `last` differs from every path, which is what makes the first look report.
        if (strong->last != path) {
            strong->last = path;
            strong->handler(std::move(path));
        }
        // Scheduled after the handler returns, so the gap between looks is the interval plus the
        // time the look itself took.
        strong->queue->asyncAfter(strong->reader.m_interval, *again);
    };
    follower->queue->async(*look);
    return Subscription([follower, look] { follower->cancelled = true; });
}

} // namespace tarnwick
