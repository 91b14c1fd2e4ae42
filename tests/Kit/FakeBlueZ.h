#pragma once

#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::test {

// A small Bluetooth daemon for tests: owns org.bluez on whatever bus is exported as the system
// bus, with the object manager at "/" (GetManagedObjects, InterfacesAdded) and, per device, the
// device interface and, when it reports one, the battery interface.
class FakeBlueZ
{
public:
    struct Device
    {
        std::string address;
        std::optional<std::string> name;
        std::optional<std::string> alias;
        std::optional<std::string> icon;
        bool connected = true;
        std::optional<std::uint8_t> battery;
        std::optional<std::string> modalias {};
    };

    explicit FakeBlueZ(std::vector<Device> devices);
    ~FakeBlueZ();
    FakeBlueZ(const FakeBlueZ &) = delete;
    FakeBlueZ &operator=(const FakeBlueZ &) = delete;

    bool isRunning() const { return m_running; }

    // Adds a device and announces it with InterfacesAdded.
    void addDevice(Device device);
    // Changes a device's battery level and announces it with PropertiesChanged.
    void setBattery(const std::string &address, std::uint8_t percentage);

    struct State;

private:
    std::shared_ptr<DBusConnection> m_bus;
    std::unique_ptr<State> m_state;
    bool m_running = false;
};

} // namespace tarnwick::test
