/*
 * Plays NetworkManager over sd-bus from a single Network value. The manager object's getters read
 * that value on demand, while publishActives() puts up one extra object per active connection,
 * each with its own copy of the type string. The constructor and set() both store the network
 * first and then publish, so the paths listed in ActiveConnections match the objects on the bus.
 * This all runs inside performAndWait, and set() needs the bus to have opened, so check
 * isRunning() before calling it.
 */
#include "FakeNetworkManager.h"

#include <systemd/sd-bus.h>

namespace tarnwick::test {

namespace {

constexpr const char *networkManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char *networkManagerInterface = "org.freedesktop.NetworkManager";
constexpr const char *networkActiveInterface = "org.freedesktop.NetworkManager.Connection.Active";

// Paths count from 1: index 0 becomes ".../ActiveConnection/1".
std::string networkActivePath(std::size_t index)
{
    return "/org/freedesktop/NetworkManager/ActiveConnection/" + std::to_string(index + 1);
}

} // namespace

struct FakeNetworkManager::State
{
    Network network;
    sd_bus_slot *manager = nullptr;
    std::vector<sd_bus_slot *> actives;
    // Each string is the userdata of one active-connection object, so its address must hold still.
    // The unique_ptr keeps it fixed while the vector grows.
    std::vector<std::unique_ptr<std::string>> activeTypes;

    static int state(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
        void *userdata, sd_bus_error *)
    {
        return sd_bus_message_append(reply, "u", static_cast<State *>(userdata)->network.state);
    }
    static int metered(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
        void *userdata, sd_bus_error *)
    {
        return sd_bus_message_append(reply, "u", static_cast<State *>(userdata)->network.metered);
    }
    static int primary(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
        void *userdata, sd_bus_error *)
    {
        return sd_bus_message_append(
            reply, "s", static_cast<State *>(userdata)->network.primaryConnectionType.c_str());
    }
    // Builds the "ao" array from the number of active types, using the same path function as
    // publishActives(). With none, the array is opened and closed empty. The first error ends the
    // loop and is returned to sd-bus.
    static int activeConnections(sd_bus *, const char *, const char *, const char *,
        sd_bus_message *reply, void *userdata, sd_bus_error *)
    {
        const auto &state = *static_cast<State *>(userdata);
        int result = sd_bus_message_open_container(reply, 'a', "o");
        for (std::size_t index = 0; result >= 0 && index < state.network.activeTypes.size(); ++index)
            result = sd_bus_message_append(reply, "o", networkActivePath(index).c_str());
        if (result >= 0)
            result = sd_bus_message_close_container(reply);
        return result;
    }
    static int activeType(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
        void *userdata, sd_bus_error *)
    {
        // Unlike the getters above, the userdata here is the connection's own string and not the
        // State.
        return sd_bus_message_append(reply, "s", static_cast<std::string *>(userdata)->c_str());
    }

    void publishActives(sd_bus *bus);
};

namespace {

const sd_bus_vtable managerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("State", "u", FakeNetworkManager::State::state, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("PrimaryConnectionType", "s", FakeNetworkManager::State::primary, 0,
        SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Metered", "u", FakeNetworkManager::State::metered, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("ActiveConnections", "ao", FakeNetworkManager::State::activeConnections, 0,
        SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable activeTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Type", "s", FakeNetworkManager::State::activeType, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

} // namespace

// Replaces the whole set of objects instead of comparing old and new. Going from three types to
// two, paths 1 to 3 are withdrawn, then 1 and 2 are added again with the new types.
void FakeNetworkManager::State::publishActives(sd_bus *bus)
{
    for (auto *slot : actives)
        sd_bus_slot_unref(slot);
    // The strings go only after the slots, since activeType() reads them through raw pointers for
    // as long as an object is served.
    actives.clear();
    activeTypes.clear();
    for (std::size_t index = 0; index < network.activeTypes.size(); ++index) {
        activeTypes.push_back(std::make_unique<std::string>(network.activeTypes[index]));
        sd_bus_slot *slot = nullptr;
        if (sd_bus_add_object_vtable(bus, &slot, networkActivePath(index).c_str(), networkActiveInterface, activeTable,
                activeTypes.back().get())
            >= 0)
            actives.push_back(slot);
    }
}

FakeNetworkManager::FakeNetworkManager(Network network)
    : m_bus(DBusConnection::open(BusKind::system))
    , m_state(std::make_unique<State>())
{
    m_state->network = std::move(network);
    if (!m_bus)
        return;
    m_running = m_bus
                    ->performAndWait([state = m_state.get()](sd_bus *bus) {
                        // The active connections are published before the manager object and the
                        // name, so whatever ActiveConnections lists can already be read.
                        state->publishActives(bus);
                        return sd_bus_add_object_vtable(
                                   bus, &state->manager, networkManagerPath, networkManagerInterface, managerTable, state)
                            >= 0
                            && sd_bus_request_name(bus, "org.freedesktop.NetworkManager", 0) >= 0;
                    })
                    .value_or(false);
}

FakeNetworkManager::~FakeNetworkManager()
{
    if (!m_bus)
        return;
    // The slots point into State, so they are dropped on the bus while m_state is still alive.
    m_bus->performAndWait([state = m_state.get()](sd_bus *) {
        sd_bus_slot_unref(state->manager);
        for (auto *slot : state->actives)
            sd_bus_slot_unref(slot);
        return 0;
    });
    m_bus.reset();
}

void FakeNetworkManager::set(Network network)
{
    m_bus->performAndWait([state = m_state.get(), network = std::move(network)](sd_bus *bus) {
        // Both steps come before the signal: sd-bus calls the getters for the announced values,
        // and a client may follow the new paths as soon as it hears of them. All four properties
        // are announced, whether or not they differ from before.
        state->network = network;
        state->publishActives(bus);
        return sd_bus_emit_properties_changed(bus, networkManagerPath, networkManagerInterface, "State",
            "PrimaryConnectionType", "Metered", "ActiveConnections", nullptr);
    });
}

} // namespace tarnwick::test
