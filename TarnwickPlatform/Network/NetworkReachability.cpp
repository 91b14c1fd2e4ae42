/*
 * Reports whether the machine has a usable network path, taken from NetworkManager's state where
 * that service runs and otherwise from the kernel's default routes. The first source listens for a
 * bus signal, and reads the state once for the opening report. The second rereads two route tables
 * on a timer and remembers its last answer, so that only changes reach the handler. The table
 * parsers take plain text and touch no files, while the member functions feed them the files'
 * contents. Either way handlers run on the main queue, and reporting lasts until the returned
 * subscription is cancelled.
 */
#include <TarnwickPlatform/Network/NetworkReachability.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

namespace {

constexpr const char *service = "org.freedesktop.NetworkManager";
constexpr const char *managerPath = "/org/freedesktop/NetworkManager";
constexpr const char *managerInterface = "org.freedesktop.NetworkManager";
constexpr unsigned long routeUp = 0x0001; // RTF_UP
constexpr unsigned long routeReject = 0x0200; // RTF_REJECT: the kernel's "unreachable" default

// A handler that is called on the main queue until it is cancelled there.
struct MainQueueReports
{
    NetworkReachability::Handler handler;
    bool cancelled = false;

    // Posts even when the caller is already on the main queue, so the handler never runs inside
    // the call that reports. The flag is tested when the block runs, not when it is posted, which
    // drops reports still queued at cancellation. It has no lock, so it must be set on the main
    // queue.
    static void post(const std::shared_ptr<MainQueueReports> &reports, bool satisfied)
    {
        Queue::main().async([reports, satisfied] {
            if (!reports->cancelled)
                reports->handler(satisfied);
        });
    }
};

// The states are ordered numbers, so one comparison is enough: 40 gives false, 50 and 70 give
// true.
bool isConnected(unsigned state)
{
    return state >= NetworkManagerReachability::firstConnectedState;
}

// The type code 'u' makes sd-bus write exactly 32 bits, so the variable has to stay a
// std::uint32_t. A failed read gives nothing, which start() takes as no report rather than as "not
// connected".
std::optional<unsigned> readState(sd_bus *bus)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::uint32_t state = 0;
    const int result = sd_bus_get_property_trivial(bus, service, managerPath, managerInterface, "State", &error,
                                                   'u', &state);
    sd_bus_error_free(&error);
    if (result < 0)
        return std::nullopt;
    return state;
}

bool hasOwner(sd_bus *bus, const char *name)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    // sd-bus stores a D-Bus boolean as an int, so a C++ bool here would be overrun.
    int owned = 0;
    const bool answered = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", name)
            >= 0
        && sd_bus_message_read(reply, "b", &owned) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return answered && owned;
}

// Copies until the end of the stream instead of asking for a size, because files under /proc
// report a size of zero. A file that cannot be opened gives an empty string, which the parsers
// read as a table without routes.
std::string fileText(const std::filesystem::path &file)
{
    std::ifstream stream(file);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Every line after the first of the table, split at blanks.
template<typename Visit>
bool anyRow(std::string_view table, bool skipsHeader, Visit visit)
{
    std::istringstream lines { std::string(table) };
    std::string line;
    if (skipsHeader)
        std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> row;
        // Extraction skips runs of blanks, so column padding makes no empty fields. A blank line
        // gives an empty row, which is why visitors check the size before they index.
        for (std::string field; fields >> field;)
            row.push_back(field);
        if (visit(row))
            return true;
    }
    return false;
}

// A field of hexadecimal digits only, as a number; nothing for anything else or one too large.
std::optional<unsigned long> hexNumber(std::string_view text)
{
    unsigned long value = 0;
    const auto *end = text.data() + text.size();
    // Base 16 parsing takes no "0x" prefix and stops at the first other character. "0003" gives 3,
    // while "00g0" stops at the g, short of the end, and is refused.
    const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// Flags "0003" have the up bit and pass; "0201" is up too, but carries the reject bit and fails.
// Loopback never counts, since it leads nowhere outside the machine.
bool isUsableRoute(const std::string &flagsHex, const std::string &interface)
{
    const auto flags = hexNumber(flagsHex);
    return flags && interface != "lo" && (*flags & routeUp) && !(*flags & routeReject);
}

bool isHex(const std::string &text)
{
    return hexNumber(text).has_value();
}

} // namespace

std::shared_ptr<NetworkReachability> NetworkReachability::system()
{
    if (auto manager = NetworkManagerReachability::over(DBusConnection::open(BusKind::system)))
        return manager;
    return std::make_shared<DefaultRouteReachability>();
}

std::shared_ptr<NetworkManagerReachability> NetworkManagerReachability::over(std::shared_ptr<DBusConnection> systemBus)
{
    if (!systemBus)
        return nullptr;
    // Two layers of answer: the outer is empty when the call could not be made on the bus, the
    // inner is false when nobody owns the name. Both lead system() to fall back to the route
    // tables.
    const auto running = systemBus->performAndWait([](sd_bus *bus) { return hasOwner(bus, service); });
    if (!running || !*running)
        return nullptr;
    return std::shared_ptr<NetworkManagerReachability>(new NetworkManagerReachability(std::move(systemBus)));
}

Subscription NetworkManagerReachability::start(Handler handler)
{
    auto reports = std::make_shared<MainQueueReports>(MainQueueReports { std::move(handler) });
    const std::string rule = std::string("type='signal',sender='") + service + "',path='" + managerPath
        + "',interface='" + managerInterface + "',member='StateChanged'";
    // The match is added before the state is read, because a change falling between the two steps
    // would be missed in the other order. The price is that the same state may be reported twice.
    auto match = m_bus->addMatch(rule, [reports](sd_bus_message *message) {
        std::uint32_t state = 0;
        if (sd_bus_message_read(message, "u", &state) >= 0)
            MainQueueReports::post(reports, isConnected(state));
    });
    m_bus->perform([reports](sd_bus *bus) {
        if (const auto state = readState(bus))
            MainQueueReports::post(reports, isConnected(*state));
    });
    auto shared = std::make_shared<Subscription>(std::move(match));
    return Subscription([reports, shared] {
        // The flag goes first so that reports already posted are dropped as well; cancelling the
        // match only stops new ones.
        reports->cancelled = true;
        shared->cancel();
    });
}

std::vector<std::string> DefaultRouteReachability::ipv4DefaultRouteInterfaces(std::string_view routeTable)
{
    std::vector<std::string> interfaces;
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    anyRow(routeTable, true, [&interfaces](const std::vector<std::string> &row) {
        if (row.size() >= 8 && isHex(row[1]) && isHex(row[3]) && isHex(row[7])
            && hexNumber(row[1]) == 0UL && hexNumber(row[7]) == 0UL
            && isUsableRoute(row[3], row[0]))
            interfaces.push_back(row[0]);
        return false;
    });
    return interfaces;
}

std::vector<std::string> DefaultRouteReachability::ipv6DefaultRouteInterfaces(std::string_view ipv6RouteTable)
{
    std::vector<std::string> interfaces;
    // destination, its prefix length, source, its prefix length, next hop, metric, use, refs,
    // flags, interface
    anyRow(ipv6RouteTable, false, [&interfaces](const std::vector<std::string> &row) {
        if (row.size() >= 10 && row[0] == std::string(32, '0') && row[1] == "00" && isHex(row[8])
            && isUsableRoute(row[8], row[9]))
            interfaces.push_back(row[9]);
        return false;
    });
    return interfaces;
}

bool DefaultRouteReachability::hasIPv4DefaultRoute(std::string_view routeTable)
{
    return !ipv4DefaultRouteInterfaces(routeTable).empty();
}

bool DefaultRouteReachability::hasIPv6DefaultRoute(std::string_view ipv6RouteTable)
{
    return !ipv6DefaultRouteInterfaces(ipv6RouteTable).empty();
}

std::vector<std::string> DefaultRouteReachability::defaultRouteInterfaces() const
{
    auto interfaces = ipv4DefaultRouteInterfaces(fileText(m_procNet / "route"));
    for (auto &interface : ipv6DefaultRouteInterfaces(fileText(m_procNet / "ipv6_route")))
        if (std::find(interfaces.begin(), interfaces.end(), interface) == interfaces.end())
            interfaces.push_back(std::move(interface));
    return interfaces;
}

bool DefaultRouteReachability::hasDefaultRoute() const
{
    return hasIPv4DefaultRoute(fileText(m_procNet / "route")) || hasIPv6DefaultRoute(fileText(m_procNet / "ipv6_route"));
}

Subscription DefaultRouteReachability::start(Handler handler)
{
    struct Follower
    {
        Handler handler;
        std::optional<bool> last;
        std::unique_ptr<RepeatingTimer> timer;
    };
    auto follower = std::make_shared<Follower>(Follower { std::move(handler), std::nullopt, nullptr });
    // The timer belongs to the follower and holds this closure, so a strong reference here would
    // form a cycle that never ends. The subscription's closure keeps the follower alive instead.
    std::weak_ptr<Follower> weak = follower;
    // Runs on the main queue, so the handler is called directly.
    auto look = [weak, reader = *this] {
        const auto strong = weak.lock();
        if (!strong)
            return;
        const bool satisfied = reader.hasDefaultRoute();
        // An empty optional equals neither true nor false, so the first look always reports.
        if (strong->last == satisfied)
            return;
        strong->last = satisfied;
        strong->handler(satisfied);
    };
    Queue::main().async(look);
    follower->timer = std::make_unique<RepeatingTimer>(m_interval, m_interval / 10, look);
    return Subscription([follower] { follower->timer->invalidate(); });
}

} // namespace tarnwick
