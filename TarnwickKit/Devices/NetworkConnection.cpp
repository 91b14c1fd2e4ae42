/*
 * Reduces a network path to a small connection value with a title and a symbol, formats transfer
 * speeds, finds a graph's top value, and publishes the current connection while it is wanted.
 * NetworkConnectionMonitor starts a path watch when a key asks and no demo is set; each path is
 * turned into a connection on the watch's queue and handed to apply on the main queue. start and
 * stop raise the generation, and apply drops a connection that carries an older one.
 */
#include <TarnwickKit/Devices/NetworkConnection.h>

#include <TarnwickKit/Devices/NetworkPaths.h>
#include <TarnwickKit/Foundation/NumberText.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwick {

namespace {

using Medium = NetworkConnection::Medium;
using InterfaceType = NetworkPath::InterfaceType;

struct MediumName
{
    Medium medium;
    std::string_view text;
};

// toString indexes this table by the enumerator's value, so the rows must keep the order of the
// enumerators.
constexpr std::array<MediumName, 5> mediumNames = { {
    { Medium::none, "none" },
    { Medium::wifi, "wifi" },
    { Medium::wired, "wired" },
    { Medium::cellular, "cellular" },
    { Medium::other, "other" },
} };

// An interface kind without a row names no medium. Each kind and each medium has one row, so the
// table can be searched either way.
struct MediumInterface
{
    InterfaceType type;
    Medium medium;
};

// The interface kinds that name a medium, in the order a medium is preferred.
constexpr std::array<MediumInterface, 3> mediumInterfaces = { {
    { InterfaceType::wifi, Medium::wifi },
    { InterfaceType::wiredEthernet, Medium::wired },
    { InterfaceType::cellular, Medium::cellular },
} };

constexpr double rateStep = 1000;
// The limits sit where rounding would change the look: 999.5 would round to 1000, 0.05 is about
// the least that one decimal can show, and 99.95 would round to 100.0.
constexpr double rateUnitUp = 999.5;
constexpr double rateZeroBelow = 0.05;
constexpr double rateFractionBelow = 99.95;

std::optional<Medium> mediumOfInterface(InterfaceType type)
{
    for (const auto &entry : mediumInterfaces)
        if (entry.type == type)
            return entry.medium;
    return std::nullopt;
}

} // namespace

bool NetworkPath::usesInterfaceType(InterfaceType type) const
{
    return std::find(usedInterfaces.begin(), usedInterfaces.end(), type) != usedInterfaces.end();
}

const NetworkConnection NetworkConnection::offline {};

NetworkConnection NetworkConnection::make(
    bool isOnline, Medium medium, bool isExpensive, bool isConstrained)
{
    // Offline forces the medium to none, while the expensive and constrained flags are kept as
    // given.
    return { isOnline, isOnline ? medium : Medium::none, isExpensive, isConstrained };
}

NetworkConnection NetworkConnection::of(const NetworkPath &path)
{
    if (!path.isSatisfied)
        return offline;
    std::vector<Medium> available;
    // Order and repeats do not matter here, since preferredMedium walks its own table and only
    // looks for membership.
    for (const auto type : path.availableInterfaces)
        if (const auto medium = mediumOfInterface(type))
            available.push_back(*medium);
    const auto uses = [&path](Medium medium) {
        for (const auto &entry : mediumInterfaces)
            if (entry.medium == medium)
                return path.usesInterfaceType(entry.type);
        return false;
    };
    return make(true, preferredMedium(uses, available), path.isExpensive, path.isConstrained);
}

Medium NetworkConnection::preferredMedium(
    const std::function<bool(Medium)> &uses, const std::vector<Medium> &available)
{
    // A used interface beats an available one: a path using wired with Wi-Fi merely available
    // gives wired. Using both gives Wi-Fi, the earlier row.
    for (const auto &entry : mediumInterfaces)
        if (uses(entry.medium))
            return entry.medium;
    for (const auto &entry : mediumInterfaces)
        if (std::find(available.begin(), available.end(), entry.medium) != available.end())
            return entry.medium;
    return Medium::other;
}

std::string_view NetworkConnection::title() const
{
    if (!isOnline)
        return "Offline";
    // Tested before the medium, so a hotspot is not titled by the interface that reaches it.
    if (isPersonalHotspot())
        return "Personal Hotspot";
    switch (medium) {
    case Medium::wired: return "Ethernet";
    case Medium::cellular: return "Cellular";
    case Medium::wifi: return "Wi-Fi";
    case Medium::none:
    case Medium::other: break;
    }
    return "Online";
}

std::string_view NetworkConnection::symbolName() const
{
    if (!isOnline)
        return "wifi.slash";
    if (isPersonalHotspot())
        return "personalhotspot";
    switch (medium) {
    case Medium::wired: return "cable.connector.horizontal";
    case Medium::cellular: return "antenna.radiowaves.left.and.right";
    case Medium::wifi: return "wifi";
    case Medium::none:
    case Medium::other: break;
    }
    return "network";
}

namespace NetworkMedia {

std::string_view toString(Medium medium)
{
    return mediumNames[static_cast<std::size_t>(medium)].text;
}

std::optional<Medium> fromString(std::string_view text)
{
    // The match is exact and case-sensitive: "wifi" is found, "Wi-Fi" gives nothing.
    for (const auto &entry : mediumNames)
        if (entry.text == text)
            return entry.medium;
    return std::nullopt;
}

} // namespace NetworkMedia

namespace NetworkSpeedText {

std::pair<std::string, std::string> parts(double bytesPerSecond, std::string_view locale)
{
    // Zero, negative, infinite and NaN rates all become 0. As an example, 1234567 gives 1234.567,
    // passes the first limit, becomes 1.234567 and is shown with one decimal as 1.2 MB/s.
    double value = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond / rateStep : 0;
    std::string unit = "KB/s";
    if (value >= rateUnitUp) {
        value /= rateStep;
        unit = "MB/s";
        // GB/s is the last unit, so beyond it the number just grows.
        if (value >= rateUnitUp) {
            value /= rateStep;
            unit = "GB/s";
        }
    }
    // True only in KB/s, because a value moved up a unit is at least 0.9995: 40 bytes per second
    // is 0.04 and shows 0.
    if (value < rateZeroBelow)
        return { "0", unit };
    const int digits = value < rateFractionBelow ? 1 : 0;
    return { NumberText::decimal(value, digits, digits, locale), unit };
}

std::string text(double bytesPerSecond, std::string_view locale)
{
    auto [number, unit] = parts(bytesPerSecond, locale);
    return number + " " + unit;
}

} // namespace NetworkSpeedText

namespace NetworkGraphScale {

double top(const std::vector<std::vector<std::optional<double>>> &series)
{
    // Gaps, non-finite samples and negative ones cannot raise this, and the final maximum gives
    // even an empty series a top of at least floor.
    double largest = 0;
    for (const auto &samples : series)
        for (const auto &sample : samples)
            if (sample && std::isfinite(*sample))
                largest = std::max(largest, *sample);
    return std::max(largest, floor);
}

} // namespace NetworkGraphScale

NetworkConnectionMonitor &NetworkConnectionMonitor::shared()
{
    // Never released: path updates in flight may still refer to it while the process ends.
    static const auto *const monitor = new std::shared_ptr<NetworkConnectionMonitor>(
        make(NetworkPaths::system(), std::make_shared<SerialQueue>(std::string(queueLabel))));
    return **monitor;
}

std::shared_ptr<NetworkConnectionMonitor> NetworkConnectionMonitor::make(
    std::shared_ptr<NetworkPaths> paths, std::shared_ptr<Queue> queue)
{
    return std::shared_ptr<NetworkConnectionMonitor>(
        new NetworkConnectionMonitor(std::move(paths), std::move(queue)));
}

NetworkConnectionMonitor::NetworkConnectionMonitor(
    std::shared_ptr<NetworkPaths> paths, std::shared_ptr<Queue> queue)
    : m_paths(std::move(paths)), m_queue(std::move(queue))
{
}

Subscription NetworkConnectionMonitor::subscribeToConnection(
    Published<std::optional<NetworkConnection>>::Handler handler)
{
    return m_connection.subscribe(std::move(handler));
}

void NetworkConnectionMonitor::setWanted(bool wanted, const std::string &key)
{
    m_wanted.set(key, wanted);
    reconcile();
}

void NetworkConnectionMonitor::setDemo(std::optional<NetworkConnection> demo)
{
    if (demo) {
        m_demo = demo;
        // Raises the generation even when no watch runs, so a path update already queued cannot
        // overwrite the demo.
        stop();
        m_connection.setIfChanged(demo);
        return;
    }
    if (!m_demo)
        return;
    m_demo.reset();
    // Back to nothing known, rather than offline, until a restarted watch delivers a path.
    m_connection.set(std::nullopt);
    reconcile();
}

void NetworkConnectionMonitor::reconcile()
{
    const bool shouldRun = !m_wanted.keys().empty() && !m_demo;
    if (shouldRun && !isRunning())
        start();
    else if (!shouldRun && isRunning())
        stop();
}

void NetworkConnectionMonitor::start()
{
    const std::int64_t generation = ++m_generation;
    std::weak_ptr<NetworkConnectionMonitor> weak = weak_from_this();
    m_watch = m_paths->start(m_queue, [weak, generation](NetworkPath path) {
        // On the monitor's queue: work the connection out here, touch the monitor on the main one.
        Queue::main().async([weak, generation, connection = NetworkConnection::of(path)] {
            if (const auto monitor = weak.lock())
                monitor->apply(connection, generation);
        });
    });
}

void NetworkConnectionMonitor::stop()
{
    // Letting go of the watch does not recall updates already waiting on the main queue: one
    // stamped 1 then meets 2 in apply and is dropped.
    ++m_generation;
    m_watch.reset();
}

void NetworkConnectionMonitor::apply(NetworkConnection connection, std::int64_t generation)
{
    if (generation != m_generation)
        return;
    m_connection.setIfChanged(connection);
}

} // namespace tarnwick
