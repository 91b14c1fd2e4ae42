/*
 * Plays logind over sd-bus, with answers taken from one State that the tests steer. The
 * constructor adds the manager, session and user objects and then takes the bus name; the property
 * getters read State::options whenever a client asks. The setters change those options and emit
 * signals inside performAndWait, so after construction State is touched only by work run on the
 * bus and needs no lock of its own. They use m_bus unchecked, so call them only when isRunning()
 * is true.
 */
#include "FakeLogind.h"

#include <string_view>
#include <systemd/sd-bus.h>

namespace tarnwick::test {

namespace {

constexpr const char *managerPath = "/org/freedesktop/login1";
constexpr const char *managerInterface = "org.freedesktop.login1.Manager";
constexpr const char *sessionInterface = "org.freedesktop.login1.Session";
constexpr const char *userPath = "/org/freedesktop/login1/user/self";
constexpr const char *userInterface = "org.freedesktop.login1.User";

} // namespace

// Handed to the callbacks as a raw pointer, so it must outlive the three slots; the destructor
// drops them first.
struct FakeLogind::State
{
    Options options;
    sd_bus_slot *manager = nullptr;
    sd_bus_slot *session = nullptr;
    sd_bus_slot *user = nullptr;
};

namespace {

FakeLogind::State &stateOf(void *userdata)
{
    return *static_cast<FakeLogind::State *>(userdata);
}

// The PID argument is not read: options.processInSession alone decides, so each caller gets the
// same answer.
int getSessionByPid(sd_bus_message *call, void *userdata, sd_bus_error *error)
{
    if (!stateOf(userdata).options.processInSession)
        return sd_bus_error_set(error, "org.freedesktop.login1.NoSessionForPID",
            "PID does not belong to any known session");
    return sd_bus_reply_method_return(call, "o", FakeLogind::sessionPath);
}

// Serves both boolean properties: "Active" gives options.active, and the other name in the table,
// "LockedHint", gives options.locked. The cast is there because sd-bus takes a "b" argument as an
// int.
int getFlag(sd_bus *, const char *, const char *, const char *property, sd_bus_message *reply,
    void *userdata, sd_bus_error *)
{
    const auto &options = stateOf(userdata).options;
    const bool value = std::string_view(property) == "Active" ? options.active : options.locked;
    return sd_bus_message_append(reply, "b", static_cast<int>(value));
}

int getTimestamp(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
    void *userdata, sd_bus_error *)
{
    return sd_bus_message_append(reply, "t", stateOf(userdata).options.timestampMicroseconds);
}

int getDisplay(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
    void *userdata, sd_bus_error *)
{
    if (stateOf(userdata).options.userHasDisplay)
        return sd_bus_message_append(reply, "(so)", "32", FakeLogind::sessionPath);
    // An object path may not be empty, so "no display" is an empty id paired with the root path.
    return sd_bus_message_append(reply, "(so)", "", "/");
}

const sd_bus_vtable managerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetSessionByPID", "u", "o", getSessionByPid, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
    SD_BUS_VTABLE_END,
};

// sd-bus keeps pointing at these tables while the slots live, hence their static storage.
const sd_bus_vtable sessionTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Active", "b", getFlag, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("LockedHint", "b", getFlag, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Timestamp", "t", getTimestamp, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL("Lock", "", 0),
    SD_BUS_SIGNAL("Unlock", "", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable userTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Display", "(so)", getDisplay, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

} // namespace

FakeLogind::FakeLogind(Options options)
    : m_bus(DBusConnection::open(BusKind::system))
    , m_state(std::make_unique<State>())
{
    m_state->options = options;
    if (!m_bus)
        return;
    // The name is requested last, so a client that sees it appear finds all three objects in
    // place. The chain stops at the first failure, and a missing result also counts as not
    // running.
    m_running = m_bus
                    ->performAndWait([state = m_state.get()](sd_bus *bus) {
                        return sd_bus_add_object_vtable(bus, &state->manager, managerPath,
                                   managerInterface, managerTable, state)
                            >= 0
                            && sd_bus_add_object_vtable(bus, &state->session, sessionPath,
                                   sessionInterface, sessionTable, state)
                            >= 0
                            && sd_bus_add_object_vtable(
                                   bus, &state->user, userPath, userInterface, userTable, state)
                            >= 0
                            && sd_bus_request_name(bus, "org.freedesktop.login1", 0) >= 0;
                    })
                    .value_or(false);
}

FakeLogind::~FakeLogind()
{
    if (!m_bus)
        return;
    // Slots of objects that were never added are still null, which sd_bus_slot_unref accepts.
    m_bus->performAndWait([state = m_state.get()](sd_bus *) {
        sd_bus_slot_unref(state->manager);
        sd_bus_slot_unref(state->session);
        sd_bus_slot_unref(state->user);
        return 0;
    });
    // Members are destroyed in reverse order, so without this m_state would go before this
    // object's hold on the connection.
    m_bus.reset();
}

void FakeLogind::prepareForSleep(bool asleep)
{
    m_bus->performAndWait([asleep](sd_bus *bus) {
        return sd_bus_emit_signal(
            bus, managerPath, managerInterface, "PrepareForSleep", "b", static_cast<int>(asleep));
    });
}

void FakeLogind::setActive(bool active)
{
    m_bus->performAndWait([this, active](sd_bus *bus) {
        // The new value must be stored before the signal: sd-bus calls getFlag to fill in the
        // value it announces.
        m_state->options.active = active;
        return sd_bus_emit_properties_changed(
            bus, sessionPath, sessionInterface, "Active", nullptr);
    });
}

void FakeLogind::setLocked(bool locked)
{
    m_bus->performAndWait([this, locked](sd_bus *bus) {
        m_state->options.locked = locked;
        return sd_bus_emit_properties_changed(
            bus, sessionPath, sessionInterface, "LockedHint", nullptr);
    });
}

void FakeLogind::setLockedQuietly(bool locked)
{
    m_bus->performAndWait([this, locked](sd_bus *) {
        m_state->options.locked = locked;
        return 0;
    });
}

void FakeLogind::announceLockedInvalidated()
{
    m_bus->performAndWait([](sd_bus *bus) {
        sd_bus_message *message = nullptr;
        int result = sd_bus_message_new_signal(
            bus, &message, sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        // The signal body is the interface name, a dictionary of 0 changed values and an array of
        // 1 invalidated name. A client learns that LockedHint is stale but not its value, and has
        // to read it again.
        if (result >= 0)
            result
                = sd_bus_message_append(message, "sa{sv}as", sessionInterface, 0, 1, "LockedHint");
        if (result >= 0)
            result = sd_bus_send(bus, message, nullptr);
        sd_bus_message_unref(message);
        return result;
    });
}

// Only the signal goes out. options.locked stays as it was, so LockedHint changes only when the
// test also calls one of the setters.
void FakeLogind::requestLock()
{
    emit(sessionPath, sessionInterface, "Lock");
}

void FakeLogind::requestUnlock()
{
    emit(sessionPath, sessionInterface, "Unlock");
}

void FakeLogind::emit(const char *path, const char *interface, const char *member)
{
    m_bus->performAndWait([path, interface, member](sd_bus *bus) {
        return sd_bus_emit_signal(bus, path, interface, member, "");
    });
}

} // namespace tarnwick::test
