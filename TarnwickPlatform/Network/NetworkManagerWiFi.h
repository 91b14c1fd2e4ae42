#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

class DBusConnection;

// What NetworkManager knows of a Wi-Fi interface's current connection.
struct WiFiConnectionDetails
{
    std::optional<std::uint32_t> frequency; // MHz of the access point joined
    std::optional<std::uint32_t> bitrate; // the interface's current rate, kbit/s

    friend bool operator==(const WiFiConnectionDetails &, const WiFiConnectionDetails &) = default;
};

// NetworkManager over the system bus, for the details of a Wi-Fi link that the kernel's files do
// not give.
class NetworkManagerWiFi
{
public:
    // Over the system bus; nothing when there is none.
    static std::shared_ptr<NetworkManagerWiFi> system();
    explicit NetworkManagerWiFi(std::shared_ptr<DBusConnection> systemBus);

    // The details of the interface's connection; none when NetworkManager does not run, does not
    // manage the interface, or it has joined no access point.
    std::optional<WiFiConnectionDetails> details(const std::string &interface);

private:
    std::shared_ptr<DBusConnection> m_bus;
};

} // namespace tarnwick
