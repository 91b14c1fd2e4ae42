/*
 * Plays three services that hand out inhibitors: logind on the system bus, and the desktop portal
 * and the screen saver on the session bus. Each Inhibit call records an entry in State, and the
 * *Held() methods report which entries still count. Portal and screen saver entries end by an
 * explicit call that erases them, while a logind entry ends when the client closes its file
 * descriptor, which is found out only when logindHeld() looks. Bus callbacks and the test's thread
 * share these records under State::mutex.
 */
#include "FakePowerServices.h"

#include <systemd/sd-bus.h>

#include <poll.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace tarnwick::test {

// Pairs what the client asked for with the write end of its pipe. The client holds the read end,
// so the pipe itself tells whether the lock is still held.
struct LogindInhibitor
{
    HeldInhibitor held;
    int writeEnd = -1;
};

struct FakePowerServices::State
{
    std::mutex mutex;
    std::vector<LogindInhibitor> logind;
    std::map<std::string, HeldInhibitor> portal;
    std::map<std::uint32_t, std::string> screenSaver;
    // One counter serves both portal request paths and screen saver cookies, so a portal request
    // numbered 1 is followed by cookie 2 if the screen saver is asked next.
    std::uint32_t next = 1;
    std::vector<sd_bus_slot *> slots;
};

namespace {

FakePowerServices::State &stateOf(void *userdata)
{
    return *static_cast<FakePowerServices::State *>(userdata);
}

// Reads all four strings, but the "why" text is not recorded.
int logindInhibit(sd_bus_message *call, void *userdata, sd_bus_error *)
{
    const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    if (const int r = sd_bus_message_read(call, "ssss", &what, &who, &why, &mode); r < 0)
        return r;
    int ends[2];
    if (pipe(ends) != 0)
        return -errno;
    auto &state = stateOf(userdata);
    {
        std::lock_guard lock(state.mutex);
        state.logind.push_back({ { what, who, mode, 0 }, ends[1] });
    }
    const int r = sd_bus_reply_method_return(call, "h", ends[0]);
    // sd-bus put its own duplicate of the descriptor in the reply. This copy has to be closed, or
    // the read end would stay open here and the inhibitor would look held after the client let go.
    close(ends[0]);
    return r;
}

// The object path the call was sent to is the key of the entry. The request object stays served
// afterwards, so a second Close erases nothing and still gets a reply.
int requestClose(sd_bus_message *call, void *userdata, sd_bus_error *)
{
    auto &state = stateOf(userdata);
    {
        std::lock_guard lock(state.mutex);
        state.portal.erase(sd_bus_message_get_path(call));
    }
    return sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable requestTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Close", "", "", requestClose, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// The trailing options dictionary is left unread; the request path comes from the counter alone.
int portalInhibit(sd_bus_message *call, void *userdata, sd_bus_error *)
{
    const char *window = nullptr;
    std::uint32_t flags = 0;
    if (const int r = sd_bus_message_read(call, "su", &window, &flags); r < 0)
        return r;
    auto &state = stateOf(userdata);
    std::string path;
    {
        std::lock_guard lock(state.mutex);
        path = "/org/freedesktop/portal/desktop/request/" + std::to_string(state.next++);
        state.portal[path] = { {}, {}, {}, flags };
    }
    // The request object is added before the reply, so the client can call Close as soon as it
    // learns the path.
    sd_bus_slot *slot = nullptr;
    sd_bus_add_object_vtable(sd_bus_message_get_bus(call), &slot, path.c_str(),
        "org.freedesktop.portal.Request", requestTable, userdata);
    state.slots.push_back(slot);
    return sd_bus_reply_method_return(call, "o", path.c_str());
}

int screenSaverInhibit(sd_bus_message *call, void *userdata, sd_bus_error *)
{
    const char *application = nullptr, *reason = nullptr;
    if (const int r = sd_bus_message_read(call, "ss", &application, &reason); r < 0)
        return r;
    auto &state = stateOf(userdata);
    std::uint32_t cookie = 0;
    {
        std::lock_guard lock(state.mutex);
        cookie = state.next++;
        state.screenSaver[cookie] = application;
    }
    return sd_bus_reply_method_return(call, "u", cookie);
}

int screenSaverUnInhibit(sd_bus_message *call, void *userdata, sd_bus_error *)
{
    std::uint32_t cookie = 0;
    if (const int r = sd_bus_message_read(call, "u", &cookie); r < 0)
        return r;
    auto &state = stateOf(userdata);
    {
        std::lock_guard lock(state.mutex);
        // Erasing an unknown cookie does nothing, and the caller gets the same empty reply.
        state.screenSaver.erase(cookie);
    }
    return sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable logindTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", logindInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable portalTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "sua{sv}", "o", portalInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable screenSaverTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ss", "u", screenSaverInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("UnInhibit", "u", "", screenSaverUnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

struct Service
{
    const char *name;
    const char *path;
    const char *interface;
    const sd_bus_vtable *table;
};

// Puts one service on a bus: the object first, then the name, so a client that waits for the name
// finds the object there. Returns false without a bus, or when either step fails.
bool serve(const std::shared_ptr<DBusConnection> &bus, FakePowerServices::State &state,
    const Service &service)
{
    if (!bus)
        return false;
    return bus
        ->performAndWait([&](sd_bus *connection) {
            sd_bus_slot *slot = nullptr;
            const bool served = sd_bus_add_object_vtable(connection, &slot, service.path,
                                    service.interface, service.table, &state)
                    >= 0
                && sd_bus_request_name(connection, service.name, 0) >= 0;
            // Kept even when adding the object failed and the slot is null; the destructor allows
            // for that.
            state.slots.push_back(slot);
            return served;
        })
        .value_or(false);
}

// A pipe's write end reports an error once every read end is closed.
bool readEndOpen(int writeEnd)
{
    // The zero timeout makes this a glance that does not block. POLLERR is reported without being
    // asked for, and a result of 0, with nothing to report, counts as open.
    pollfd descriptor { writeEnd, POLLOUT, 0 };
    return poll(&descriptor, 1, 0) >= 0 && !(descriptor.revents & POLLERR);
}

} // namespace

FakePowerServices::FakePowerServices(std::shared_ptr<DBusConnection> systemBus,
    std::shared_ptr<DBusConnection> sessionBus, Options options)
    : m_systemBus(std::move(systemBus))
    , m_sessionBus(std::move(sessionBus))
    , m_state(std::make_unique<State>())
{
    // A service that was not asked for counts as success. The first one that fails makes m_running
    // false and leaves those after it unserved.
    m_running = (!options.logind
                    || serve(m_systemBus, *m_state,
                        { "org.freedesktop.login1", "/org/freedesktop/login1",
                            "org.freedesktop.login1.Manager", logindTable }))
        && (!options.portal
            || serve(m_sessionBus, *m_state,
                { "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                    "org.freedesktop.portal.Inhibit", portalTable }))
        && (!options.screenSaver
            || serve(m_sessionBus, *m_state,
                { "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                    "org.freedesktop.ScreenSaver", screenSaverTable }));
}

FakePowerServices::~FakePowerServices()
{
    // Each slot is dropped on the thread of the bus it was added to.
    for (const auto &bus : { m_systemBus, m_sessionBus }) {
        if (!bus)
            continue;
        bus->performAndWait([this](sd_bus *connection) {
            // Takes out the slots of this connection along with null ones, and leaves the other
            // bus's slots for its own turn.
            std::erase_if(m_state->slots, [&](sd_bus_slot *slot) {
                const bool ours = !slot || sd_bus_slot_get_bus(slot) == connection;
                sd_bus_slot_unref(ours ? slot : nullptr);
                return ours;
            });
            return 0;
        });
    }
    // Entries are not removed when a client lets go, so each write end is still open here and is
    // closed once, after the slots are gone.
    for (const auto &inhibitor : m_state->logind)
        close(inhibitor.writeEnd);
}

std::vector<HeldInhibitor> FakePowerServices::logindHeld() const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<HeldInhibitor> held;
    // With two inhibitors taken and the first descriptor closed by the client, only the second is
    // returned; the first stays in the list but is skipped.
    for (const auto &inhibitor : m_state->logind) {
        if (readEndOpen(inhibitor.writeEnd))
            held.push_back(inhibitor.held);
    }
    return held;
}

std::vector<HeldInhibitor> FakePowerServices::portalHeld() const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<HeldInhibitor> held;
    // The order is that of the path strings, not of arrival: request 10 comes before request 2.
    for (const auto &[path, inhibitor] : m_state->portal)
        held.push_back(inhibitor);
    return held;
}

std::vector<std::string> FakePowerServices::screenSaverHeld() const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<std::string> held;
    // Ordered by cookie, and an application that inhibited twice is listed twice.
    for (const auto &[cookie, application] : m_state->screenSaver)
        held.push_back(application);
    return held;
}

} // namespace tarnwick::test
