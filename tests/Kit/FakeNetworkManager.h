#pragma once

#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::test {

// A small NetworkManager for tests: owns org.freedesktop.NetworkManager on whatever bus is
// exported as the system bus, with the manager's State, PrimaryConnectionType, Metered and
// ActiveConnections, and one active-connection object (its Type) per active connection.
class FakeNetworkManager
{
public:
    struct Network
    {
        std::uint32_t state = 70; // connected globally
        std::string primaryConnectionType;
        std::uint32_t metered = 4; // guessed not metered
        std::vector<std::string> activeTypes;
    };

    explicit FakeNetworkManager(Network network);
    ~FakeNetworkManager();
    FakeNetworkManager(const FakeNetworkManager &) = delete;
    FakeNetworkManager &operator=(const FakeNetworkManager &) = delete;

    bool isRunning() const { return m_running; }
    // Changes the network and announces it with PropertiesChanged.
    void set(Network network);

    struct State;

private:
    std::shared_ptr<DBusConnection> m_bus;
    std::unique_ptr<State> m_state;
    bool m_running = false;
};

} // namespace tarnwick::test
