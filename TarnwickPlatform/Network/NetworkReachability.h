// Network: reachability, Wi-Fi, ICMP echo, HTTP requests and the machine's location.
#pragma once
#include <TarnwickPlatform/Runtime/Signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class DBusConnection;

// Follows whether the machine has a usable network path. A started monitor reports the current
// state once, soon after it starts, then every update; reports arrive on the main queue.
class NetworkReachability
{
public:
    using Handler = std::function<void(bool satisfied)>;

    virtual ~NetworkReachability() = default;
    // Reports until the subscription is cancelled.
    [[nodiscard]] virtual Subscription start(Handler handler) = 0;

    // NetworkManager where it runs on the system bus, else the kernel's default routes.
    static std::shared_ptr<NetworkReachability> system();
};

// NetworkManager's StateChanged signal: a path exists from local connectivity upwards.
class NetworkManagerReachability final : public NetworkReachability
{
public:
    // Connected local, site or global; anything lower (asleep, disconnected, connecting) is not.
    static constexpr unsigned firstConnectedState = 50;

    // Nothing when the bus has no NetworkManager.
    static std::shared_ptr<NetworkManagerReachability> over(std::shared_ptr<DBusConnection> systemBus);

    Subscription start(Handler handler) override;

private:
    explicit NetworkManagerReachability(std::shared_ptr<DBusConnection> bus) : m_bus(std::move(bus)) { }

    std::shared_ptr<DBusConnection> m_bus;
};

// The default route in /proc/net/route or /proc/net/ipv6_route, read on the main queue every
// `interval` seconds; a report only when the answer changes (and the first one).
class DefaultRouteReachability final : public NetworkReachability
{
public:
    static constexpr double defaultInterval = 2;

    explicit DefaultRouteReachability(std::filesystem::path procNet = "/proc/net", double interval = defaultInterval)
        : m_procNet(std::move(procNet)), m_interval(interval)
    {
    }

    Subscription start(Handler handler) override;

    bool hasDefaultRoute() const;
    // A default route among the table's lines: destination 0.0.0.0/0, or ::/0.
    static bool hasIPv4DefaultRoute(std::string_view routeTable);
    static bool hasIPv6DefaultRoute(std::string_view ipv6RouteTable);
    // The interfaces that carry a usable default route, in table order.
    static std::vector<std::string> ipv4DefaultRouteInterfaces(std::string_view routeTable);
    static std::vector<std::string> ipv6DefaultRouteInterfaces(std::string_view ipv6RouteTable);
    // Both tables' such interfaces, IPv4 first, each once.
    std::vector<std::string> defaultRouteInterfaces() const;

private:
    std::filesystem::path m_procNet;
    double m_interval;
};

} // namespace tarnwick
