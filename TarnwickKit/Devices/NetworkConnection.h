#pragma once

#include <TarnwickKit/Foundation/DemandKeys.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class NetworkPaths;

// What the system says of the machine's network path at one moment.
struct NetworkPath
{
    enum class InterfaceType { wifi, wiredEthernet, cellular, loopback, other };

    bool isSatisfied = false; // the network can be reached
    std::vector<InterfaceType> availableInterfaces; // in the system's order
    std::vector<InterfaceType> usedInterfaces; // the kinds the path's traffic goes through
    bool isExpensive = false;
    bool isConstrained = false;

    bool usesInterfaceType(InterfaceType type) const;

    friend bool operator==(const NetworkPath &, const NetworkPath &) = default;
};

// The machine's network connection as one small value.
struct NetworkConnection
{
    enum class Medium { none, wifi, wired, cellular, other };

    bool isOnline = false;
    Medium medium = Medium::none; // `none` whenever offline
    bool isExpensive = false;
    bool isConstrained = false;

    static const NetworkConnection offline;

    // The flags as given; the medium becomes `none` when offline.
    static NetworkConnection make(bool isOnline, Medium medium, bool isExpensive, bool isConstrained);
    static NetworkConnection of(const NetworkPath &path);
    static Medium preferredMedium(
        const std::function<bool(Medium)> &uses, const std::vector<Medium> &available);

    bool isPersonalHotspot() const { return medium == Medium::wifi && isExpensive; }
    std::string_view title() const;
    std::string_view symbolName() const;

    friend bool operator==(const NetworkConnection &, const NetworkConnection &) = default;
};

namespace NetworkMedia {
std::string_view toString(NetworkConnection::Medium medium);
std::optional<NetworkConnection::Medium> fromString(std::string_view text);
} // namespace NetworkMedia

// A transfer rate as a number and a unit, decimal units.
namespace NetworkSpeedText {
inline constexpr std::string_view numberSample = "000";
std::pair<std::string, std::string> parts(double bytesPerSecond, std::string_view locale);
std::string text(double bytesPerSecond, std::string_view locale);
} // namespace NetworkSpeedText

namespace NetworkGraphScale {
inline constexpr double floor = 20000.0;
// The largest finite sample of all series, never below `floor`.
double top(const std::vector<std::vector<std::optional<double>>> &series);
} // namespace NetworkGraphScale

// Keeps the connection current while clients want it: the system's path updates arrive on a
// queue of the monitor's own and are published on the main thread; a generation number drops
// updates from a path watch that has since been stopped or replaced. Main thread only.
class NetworkConnectionMonitor : public std::enable_shared_from_this<NetworkConnectionMonitor>
{
public:
    static constexpr std::string_view queueLabel = "app.hollowmarsh.network.path";

    static NetworkConnectionMonitor &shared();
    // Path updates from `paths`, delivered on `queue`.
    static std::shared_ptr<NetworkConnectionMonitor> make(
        std::shared_ptr<NetworkPaths> paths, std::shared_ptr<Queue> queue);

    const std::optional<NetworkConnection> &connection() const { return m_connection.value(); }
    [[nodiscard]] Subscription subscribeToConnection(
        Published<std::optional<NetworkConnection>>::Handler handler);

    void setWanted(bool wanted, const std::string &key);
    const std::set<std::string> &wanted() const { return m_wanted.keys(); }
    const std::optional<NetworkConnection> &demo() const { return m_demo; }
    void setDemo(std::optional<NetworkConnection> demo);
    bool isRunning() const { return m_watch.has_value(); }
    std::int64_t generation() const { return m_generation; }

private:
    NetworkConnectionMonitor(std::shared_ptr<NetworkPaths> paths, std::shared_ptr<Queue> queue);

    void reconcile();
    void start();
    void stop();
    void apply(NetworkConnection connection, std::int64_t generation);

    std::shared_ptr<NetworkPaths> m_paths;
    std::shared_ptr<Queue> m_queue;
    Published<std::optional<NetworkConnection>> m_connection;
    std::optional<NetworkConnection> m_demo;
    DemandKeys m_wanted;
    std::optional<Subscription> m_watch;
    std::int64_t m_generation = 0;
};

} // namespace tarnwick
