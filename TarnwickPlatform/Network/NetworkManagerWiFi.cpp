/*
 * Asks NetworkManager over the system bus for the frequency and bitrate of an interface's Wi-Fi
 * connection. `details` hands the work to the bus connection and waits; there `readDetails` goes
 * from interface name to device, from device to its active access point, and reads one number from
 * each of the two. A failed lookup on the way gives no details at all, while a failed number is
 * only left empty.
 */
#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Network/NetworkManagerWiFi.h>

#include <string_view>
#include <systemd/sd-bus.h>

namespace tarnwick {

namespace {

constexpr const char *service = "org.freedesktop.NetworkManager";
constexpr const char *managerPath = "/org/freedesktop/NetworkManager";
constexpr const char *managerInterface = "org.freedesktop.NetworkManager";
constexpr const char *wirelessInterface = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char *accessPointInterface = "org.freedesktop.NetworkManager.AccessPoint";

std::optional<std::string> deviceOf(sd_bus *bus, const std::string &interface)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    std::optional<std::string> device;
    const char *path = nullptr;
    // `path` points into the reply, so it is copied into `device` before the reply is released
    // below.
    if (sd_bus_call_method(bus, service, managerPath, managerInterface, "GetDeviceByIpIface",
            &error, &reply, "s", interface.c_str())
            >= 0
        && sd_bus_message_read(reply, "o", &path) >= 0 && path)
        device = path;
    // Reached on success and failure alike: releasing a null reply does nothing, so a failed call
    // needs no path of its own.
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return device;
}

std::optional<std::uint32_t> readUnsignedProperty(
    sd_bus *bus, const std::string &path, const char *interface, const char *name)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::uint32_t value = 0;
    // The value is read as an unsigned 32-bit number, 'u' on the bus, straight into `value`; a
    // property of another type gives an error and so none.
    const int result = sd_bus_get_property_trivial(
        bus, service, path.c_str(), interface, name, &error, 'u', &value);
    sd_bus_error_free(&error);
    if (result < 0)
        return std::nullopt;
    return value;
}

std::optional<std::string> readPathProperty(
    sd_bus *bus, const std::string &path, const char *interface, const char *name)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    std::optional<std::string> value;
    const char *text = nullptr;
    // As in `deviceOf`, the text belongs to the reply and must be copied before the release.
    if (sd_bus_get_property(bus, service, path.c_str(), interface, name, &error, &reply, "o") >= 0
        && sd_bus_message_read(reply, "o", &text) >= 0 && text)
        value = text;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return value;
}

std::optional<WiFiConnectionDetails> readDetails(sd_bus *bus, const std::string &interface)
{
    const auto device = deviceOf(bus, interface);
    if (!device)
        return std::nullopt;
    // NetworkManager answers "/" when the interface has joined no access point.
    const auto accessPoint = readPathProperty(bus, *device, wirelessInterface, "ActiveAccessPoint");
    if (!accessPoint || *accessPoint == "/")
        return std::nullopt;
    WiFiConnectionDetails details;
    // The frequency belongs to the access point and the bitrate to the device, hence the two paths
    // and interfaces. Either may be missing without losing the other.
    details.frequency = readUnsignedProperty(bus, *accessPoint, accessPointInterface, "Frequency");
    details.bitrate = readUnsignedProperty(bus, *device, wirelessInterface, "Bitrate");
    return details;
}

} // namespace

// Null when the system bus cannot be opened, so callers must check before use.
std::shared_ptr<NetworkManagerWiFi> NetworkManagerWiFi::system()
{
    auto bus = DBusConnection::open(BusKind::system);
    if (!bus)
        return nullptr;
    return std::make_shared<NetworkManagerWiFi>(std::move(bus));
}

NetworkManagerWiFi::NetworkManagerWiFi(std::shared_ptr<DBusConnection> systemBus)
    : m_bus(std::move(systemBus))
{
}

std::optional<WiFiConnectionDetails> NetworkManagerWiFi::details(const std::string &interface)
{
    if (!m_bus)
        return std::nullopt;
    // The name is captured by copy, so the work does not depend on the caller's string. The answer
    // comes wrapped once more; work that gave no result and a connection without details both
    // become none.
    return m_bus->performAndWait([interface](sd_bus *bus) { return readDetails(bus, interface); })
        .value_or(std::nullopt);
}

} // namespace tarnwick
