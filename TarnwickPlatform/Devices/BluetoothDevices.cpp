/*
 * Asks BlueZ for its objects in one GetManagedObjects call and picks the Bluetooth devices out of
 * the nested dictionaries. sd-bus reads a message through one moving cursor, so each nested reader
 * must consume exactly its own part, even of entries it has no use for; false means the cursor is
 * lost and the whole reply is dropped. Change signals carry no details to the handler, so callers
 * fetch the list again.
 */
#include <TarnwickPlatform/Devices/BluetoothDevices.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Support/MainQueueRelay.h>

#include <string_view>
#include <systemd/sd-bus.h>

namespace tarnwick {

namespace {

constexpr const char *bluezService = "org.bluez";
constexpr std::string_view deviceInterface = "org.bluez.Device1";
constexpr std::string_view batteryInterface = "org.bluez.Battery1";

// Reads a variant holding exactly the expected type, or skips it.
template<typename Value>
bool readVariant(sd_bus_message *message, char type, std::optional<Value> &into)
{
    const char contents[] = { type, '\0' };
    // Entering fails without moving the cursor when the variant holds another type. It is then
    // skipped whole and true is returned with `into` unset: an unexpected type is not a parse
    // error.
    if (sd_bus_message_enter_container(message, 'v', contents) <= 0)
        return sd_bus_message_skip(message, "v") >= 0;
    Value value {};
    // sd-bus writes through an untyped pointer, so `Value` must have the C type for the code: int
    // for 'b', uint8_t for 'y', const char * for 's'.
    if (sd_bus_message_read_basic(message, type, &value) < 0)
        return false;
    into = value;
    return sd_bus_message_exit_container(message) >= 0;
}

bool readText(sd_bus_message *message, std::optional<std::string> &into)
{
    std::optional<const char *> text;
    if (!readVariant(message, 's', text))
        return false;
    if (text && *text)
        into = std::string(*text);
    return true;
}

// Consumes one variant whatever the key; returning without reading or skipping it would make the
// next entry fail.
bool readDeviceProperty(sd_bus_message *message, std::string_view key, BluetoothDevice &device)
{
    if (key == "Address") {
        std::optional<std::string> address;
        const bool read = readText(message, address);
        device.address = address.value_or("");
        return read;
    }
    if (key == "Name")
        return readText(message, device.name);
    if (key == "Alias")
        return readText(message, device.alias);
    if (key == "Icon")
        return readText(message, device.icon);
    if (key == "Modalias")
        return readText(message, device.modalias);
    if (key == "Connected") {
        std::optional<int> connected;
        const bool read = readVariant(message, 'b', connected);
        device.connected = connected.value_or(0) != 0;
        return read;
    }
    return sd_bus_message_skip(message, "v") >= 0;
}

bool readBatteryProperty(sd_bus_message *message, std::string_view key, BluetoothDevice &device)
{
    if (key != "Percentage")
        return sd_bus_message_skip(message, "v") >= 0;
    std::optional<std::uint8_t> percentage;
    const bool read = readVariant(message, 'y', percentage);
    if (percentage)
        device.batteryPercentage = *percentage;
    return read;
}

// An a{sv} of one interface, each entry handed to `readProperty`.
template<typename Read> bool readProperties(sd_bus_message *message, Read readProperty)
{
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return false;
    int entered;
    while ((entered = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char *key = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0 || !readProperty(key)
            || sd_bus_message_exit_container(message) < 0)
            return false;
    }
    // 0 is the array's normal end and a negative value an error. Leaving the array puts the cursor
    // where the caller's own exit expects it.
    return entered == 0 && sd_bus_message_exit_container(message) >= 0;
}

// One object's a{sa{sv}}; true in `isDevice` when it has the device interface.
bool readObject(sd_bus_message *message, BluetoothDevice &device, bool &isDevice)
{
    if (sd_bus_message_enter_container(message, 'a', "{sa{sv}}") < 0)
        return false;
    int entered;
    while ((entered = sd_bus_message_enter_container(message, 'e', "sa{sv}")) > 0) {
        const char *interface = nullptr;
        if (sd_bus_message_read(message, "s", &interface) < 0)
            return false;
        bool read;
        // The string_view side makes this compare text, not pointers. The battery is a separate
        // interface on the same object, so both branches fill one `device`, in whichever order
        // they come.
        if (interface == deviceInterface) {
            isDevice = true;
            read = readProperties(message,
                [&](std::string_view key) { return readDeviceProperty(message, key, device); });
        } else if (interface == batteryInterface) {
            read = readProperties(message,
                [&](std::string_view key) { return readBatteryProperty(message, key, device); });
        } else {
            read = sd_bus_message_skip(message, "a{sv}") >= 0;
        }
        if (!read || sd_bus_message_exit_container(message) < 0)
            return false;
    }
    return entered == 0 && sd_bus_message_exit_container(message) >= 0;
}

// The reply of GetManagedObjects, a{oa{sa{sv}}}; empty when it does not parse.
std::vector<BluetoothDevice> parseManagedObjects(sd_bus_message *reply)
{
    std::vector<BluetoothDevice> devices;
    if (sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}") < 0)
        return {};
    int entered;
    while ((entered = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}")) > 0) {
        const char *path = nullptr;
        BluetoothDevice device;
        bool isDevice = false;
        if (sd_bus_message_read(reply, "o", &path) < 0 || !readObject(reply, device, isDevice)
            || sd_bus_message_exit_container(reply) < 0)
            return {};
        // Other objects, such as adapters, are parsed in full but not kept.
        if (isDevice)
            devices.push_back(std::move(device));
    }
    // An error discards the devices already read: if the third of three entries is broken, the
    // result is empty, not two devices.
    if (entered < 0)
        return {};
    return devices;
}

std::vector<BluetoothDevice> managedDevices(sd_bus *bus)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    std::vector<BluetoothDevice> devices;
    if (sd_bus_call_method(bus, bluezService, "/", "org.freedesktop.DBus.ObjectManager",
            "GetManagedObjects", &error, &reply, "")
        >= 0)
        devices = parseManagedObjects(reply);
    // After a failed call the reply is null, which unref accepts; the devices hold their own
    // copies, so the reply can be released here.
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return devices;
}

class BlueZDevices final : public BluetoothDevices
{
public:
    explicit BlueZDevices(std::shared_ptr<DBusConnection> bus)
        : m_bus(std::move(bus))
    {
    }

    std::vector<BluetoothDevice> devices() override
    {
        if (!m_bus)
            return {};
        return m_bus->performAndWait(managedDevices).value_or(std::vector<BluetoothDevice> {});
    }

    std::optional<Subscription> observe(std::function<void()> handler) override
    {
        if (!m_bus)
            return std::nullopt;
        auto relay = std::make_shared<MainQueueRelay>(std::move(handler));
        std::vector<Subscription> parts;
        // InterfacesAdded also covers a battery appearing on a known device. The property rule
        // names no path or changed interface, so changes to other BlueZ objects post to the relay
        // too.
        for (const char *rule :
            { "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',"
              "member='InterfacesAdded'",
                "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',"
                "member='InterfacesRemoved'",
                "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',"
                "member='PropertiesChanged'" })
            parts.push_back(m_bus->addMatch(rule, [relay](sd_bus_message *) { relay->post(); }));
        // Removing the matches alone would not tell the relay to stop, so its cancel is part of
        // the subscription.
        parts.push_back(Subscription([relay] { relay->cancel(); }));
        return joinedSubscription(std::move(parts));
    }

private:
    std::shared_ptr<DBusConnection> m_bus;
};

} // namespace

// The bus is opened on the first call and the outcome kept, so without a system bus then the
// process sees no devices later either.
std::shared_ptr<BluetoothDevices> BluetoothDevices::system()
{
    // Never released: monitors made on first use may still hold it while the process ends.
    static const auto *const devices
        = new std::shared_ptr<BluetoothDevices>(bluez(DBusConnection::open(BusKind::system)));
    return *devices;
}

// Accepts a null bus: the object then lists no devices and gives no subscription.
std::shared_ptr<BluetoothDevices> BluetoothDevices::bluez(std::shared_ptr<DBusConnection> systemBus)
{
    return std::make_shared<BlueZDevices>(std::move(systemBus));
}

} // namespace tarnwick
