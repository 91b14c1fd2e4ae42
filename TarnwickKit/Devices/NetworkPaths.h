#pragma once

#include <TarnwickKit/Devices/NetworkConnection.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class DBusConnection;

// The system's network path and its changes. A started watch hands the current path to the
// handler on the given queue soon after it starts, then every change, until it is cancelled.
class NetworkPaths
{
public:
    using Handler = std::function<void(NetworkPath)>;

    virtual ~NetworkPaths() = default;
    [[nodiscard]] virtual Subscription start(std::shared_ptr<Queue> queue, Handler handler) = 0;

    // NetworkManager where it runs on the system bus, else the kernel's routes and interfaces.
    static std::shared_ptr<NetworkPaths> system();
};

// NetworkManager over the system bus: its state, primary connection type and metered flag, and
// the kinds of its active connections, read again on each of its change signals.
class NetworkManagerPaths final : public NetworkPaths
{
public:
    // Nothing when the bus has no NetworkManager.
    static std::shared_ptr<NetworkManagerPaths> over(std::shared_ptr<DBusConnection> systemBus);

    Subscription start(std::shared_ptr<Queue> queue, Handler handler) override;

    // A connection type as NetworkManager names it ("802-11-wireless", "802-3-ethernet"...).
    static NetworkPath::InterfaceType interfaceType(std::string_view connectionType);
    // Its metered values 1 (yes) and 3 (guessed yes) make a path expensive.
    static bool isMetered(std::uint32_t metered);

private:
    explicit NetworkManagerPaths(std::shared_ptr<DBusConnection> bus) : m_bus(std::move(bus)) { }

    std::shared_ptr<DBusConnection> m_bus;
};

// Without NetworkManager: the default routes in `procRoot`/net and the kinds of the interfaces
// in `sysRoot`/class/net, looked at every `interval` seconds on the handler's queue; a report
// when the path changes (and the first one).
class KernelNetworkPaths final : public NetworkPaths
{
public:
    static constexpr double defaultInterval = 2;

    explicit KernelNetworkPaths(std::filesystem::path procRoot = "/proc",
        std::filesystem::path sysRoot = "/sys", double interval = defaultInterval);

    Subscription start(std::shared_ptr<Queue> queue, Handler handler) override;

    NetworkPath path() const;
    // What kind of link the interface's folder in /sys/class/net describes.
    static NetworkPath::InterfaceType interfaceType(const std::filesystem::path &folder);

private:
    std::filesystem::path m_procRoot;
    std::filesystem::path m_sysRoot;
    double m_interval;
};

} // namespace tarnwick
