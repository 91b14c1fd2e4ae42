/*
 * Serves a fake org.bluez on the system bus, so a client can list devices and watch them change
 * without a Bluetooth daemon. The constructor connects, registers one handler at the root path and
 * claims the name; GetManagedObjects calls are then answered from the device list in State.
 * addDevice and setBattery change that list first and then emit the matching signal, so a later
 * listing agrees with what was announced. Replies and InterfacesAdded share appendInterfaces,
 * which gives a device the same shape in both.
 */
#include "FakeBlueZ.h"

#include <algorithm>
#include <systemd/sd-bus.h>

namespace tarnwick::test {

// Held through a pointer because its raw address goes to sd-bus as handler userdata; it has to
// outlive the registration held in manager.
struct FakeBlueZ::State
{
    std::vector<Device> devices;
    sd_bus_slot *manager = nullptr;
};

namespace {

std::string pathOf(const FakeBlueZ::Device &device)
{
    // D-Bus object paths can't contain colons, so AA:BB:CC:DD:EE:FF gives
    // /org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF.
    std::string path = "/org/bluez/hci0/dev_" + device.address;
    std::replace(path.begin(), path.end(), ':', '_');
    return path;
}

int appendText(sd_bus_message *message, const char *key, const std::optional<std::string> &value)
{
    // An unset value leaves the key out of the dictionary instead of sending an empty string; 0
    // counts as success, so the caller's chain goes on.
    if (!value)
        return 0;
    return sd_bus_message_append(message, "{sv}", key, "s", value->c_str());
}

// The device's interfaces as a{sa{sv}}; the daemon sends others beside the two a client reads.
int appendInterfaces(sd_bus_message *message, const FakeBlueZ::Device &device)
{
    // The first negative result sticks: every later step is skipped and the error reaches the
    // caller.
    int result = sd_bus_message_open_container(message, 'a', "{sa{sv}}");
    if (result >= 0)
        result
            = sd_bus_message_append(message, "{sa{sv}}", "org.freedesktop.DBus.Introspectable", 0);
    // Opened by hand because the optional texts make the number of properties vary, while a
    // one-call append needs the count up front.
    if (result >= 0)
        result = sd_bus_message_open_container(message, 'e', "sa{sv}");
    if (result >= 0)
        result = sd_bus_message_append(message, "s", "org.bluez.Device1");
    if (result >= 0)
        result = sd_bus_message_open_container(message, 'a', "{sv}");
    if (result >= 0)
        result = sd_bus_message_append(message, "{sv}", "Address", "s", device.address.c_str());
    if (result >= 0)
        result = appendText(message, "Name", device.name);
    if (result >= 0)
        result = appendText(message, "Alias", device.alias);
    if (result >= 0)
        result = appendText(message, "Icon", device.icon);
    if (result >= 0)
        result = appendText(message, "Modalias", device.modalias);
    if (result >= 0)
        result = sd_bus_message_append(message, "{sv}", "Paired", "b", 1);
    if (result >= 0)
        result = sd_bus_message_append(
            message, "{sv}", "Connected", "b", static_cast<int>(device.connected));
    if (result >= 0)
        result = sd_bus_message_close_container(message);
    if (result >= 0)
        result = sd_bus_message_close_container(message);
    // Without a battery level the whole Battery1 interface is absent, not reported as 0.
    if (result >= 0 && device.battery)
        result = sd_bus_message_append(
            message, "{sa{sv}}", "org.bluez.Battery1", 1, "Percentage", "y", *device.battery);
    if (result >= 0)
        result = sd_bus_message_close_container(message);
    return result;
}

// sd-bus keeps the standard interfaces to itself, so the object manager is served by hand.
int getManagedObjects(sd_bus_message *call, void *userdata, sd_bus_error *)
{
    // Returning 0 passes any other message on to sd-bus for further handling.
    if (!sd_bus_message_is_method_call(
            call, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects"))
        return 0;
    const auto &state = *static_cast<FakeBlueZ::State *>(userdata);
    sd_bus_message *reply = nullptr;
    int result = sd_bus_message_new_method_return(call, &reply);
    if (result >= 0)
        result = sd_bus_message_open_container(reply, 'a', "{oa{sa{sv}}}");
    // An adapter object first, as the daemon lists one: it is not a device.
    if (result >= 0)
        result = sd_bus_message_append(reply, "{oa{sa{sv}}}", "/org/bluez/hci0", 1,
            "org.bluez.Adapter1", 1, "Powered", "b", 1);
    for (const auto &device : state.devices) {
        if (result >= 0)
            result = sd_bus_message_open_container(reply, 'e', "oa{sa{sv}}");
        if (result >= 0)
            result = sd_bus_message_append(reply, "o", pathOf(device).c_str());
        if (result >= 0)
            result = appendInterfaces(reply, device);
        if (result >= 0)
            result = sd_bus_message_close_container(reply);
    }
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    // With a null bus, sd-bus sends the reply over the connection the message belongs to.
    if (result >= 0)
        result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    // A positive value marks the call as handled, so sd-bus adds no answer of its own.
    return result < 0 ? result : 1;
}

} // namespace

FakeBlueZ::FakeBlueZ(std::vector<Device> devices)
    : m_bus(DBusConnection::open(BusKind::system))
    , m_state(std::make_unique<State>())
{
    m_state->devices = std::move(devices);
    if (!m_bus)
        return;
    m_running
        = m_bus
              ->performAndWait([state = m_state.get()](sd_bus *bus) {
                  // The handler goes in before the name, so a client that sees org.bluez appear
                  // can query it at once. Flags of 0 neither queue for nor replace an existing
                  // owner, so a taken name leaves m_running false.
                  return sd_bus_add_object(bus, &state->manager, "/", getManagedObjects, state) >= 0
                      && sd_bus_request_name(bus, "org.bluez", 0) >= 0;
              })
              .value_or(false);
}

FakeBlueZ::~FakeBlueZ()
{
    if (!m_bus)
        return;
    // Dropping the slot unregisters the handler, which must happen before State is freed; a slot
    // still null after a failed registration is accepted.
    m_bus->performAndWait([state = m_state.get()](sd_bus *) {
        sd_bus_slot_unref(state->manager);
        return 0;
    });
    m_bus.reset();
}

void FakeBlueZ::addDevice(Device device)
{
    m_bus->performAndWait([this, device](sd_bus *bus) {
        m_state->devices.push_back(device);
        sd_bus_message *signal = nullptr;
        int result = sd_bus_message_new_signal(
            bus, &signal, "/", "org.freedesktop.DBus.ObjectManager", "InterfacesAdded");
        if (result >= 0)
            result = sd_bus_message_append(signal, "o", pathOf(device).c_str());
        if (result >= 0)
            result = appendInterfaces(signal, device);
        if (result >= 0)
            result = sd_bus_send(bus, signal, nullptr);
        sd_bus_message_unref(signal);
        return result;
    });
}

void FakeBlueZ::setBattery(const std::string &address, std::uint8_t percentage)
{
    m_bus->performAndWait([this, address, percentage](sd_bus *bus) {
        const auto device = std::find_if(m_state->devices.begin(), m_state->devices.end(),
            [&](const Device &candidate) { return candidate.address == address; });
        // An unknown address changes nothing and emits no signal.
        if (device == m_state->devices.end())
            return -1;
        device->battery = percentage;
        sd_bus_message *signal = nullptr;
        int result = sd_bus_message_new_signal(bus, &signal, pathOf(*device).c_str(),
            "org.freedesktop.DBus.Properties", "PropertiesChanged");
        // The 1 counts the changed properties and the final 0 the invalidated names: a level of 80
        // goes out as Percentage = 80 with an empty name list.
        if (result >= 0)
            result = sd_bus_message_append(
                signal, "sa{sv}as", "org.bluez.Battery1", 1, "Percentage", "y", percentage, 0);
        if (result >= 0)
            result = sd_bus_send(bus, signal, nullptr);
        sd_bus_message_unref(signal);
        return result;
    });
}

} // namespace tarnwick::test
