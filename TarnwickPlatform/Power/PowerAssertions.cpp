/*
 * Holds inhibitors against idle sleep and hands out a number for each set of them. Creating an
 * assertion asks logind first, then the desktop portal, then, for display sleep without a portal,
 * the screen saver; whatever was granted is stored in one Held entry under a new ID. Requests and
 * releases share one helper that turns a missing bus or a failed call into an empty result.
 * Releasing an ID, or destroying the object, gives back each part through releaseHeld.
 */
#include "PowerAssertions.h"

#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <unistd.h>

namespace tarnwick {

namespace {

constexpr const char *portalName = "org.freedesktop.portal.Desktop";
constexpr const char *portalPath = "/org/freedesktop/portal/desktop";
// The portal's Inhibit flags.
constexpr std::uint32_t portalSuspend = 4;
constexpr std::uint32_t portalIdle = 8;
// Given to logind and the screen saver as the reason; the portal is given the assertion's name
// instead.
constexpr const char *reason = "Keep awake";

// Runs one call and reads its reply; nothing when there is no bus or the call failed.
template<typename Read>
auto call(const std::shared_ptr<DBusConnection> &bus, const char *destination, const char *path,
    const char *interface, const char *member, Read read, const char *signature, auto... arguments)
    -> std::optional<decltype(read(static_cast<sd_bus_message *>(nullptr)))>
{
    if (!bus)
        return std::nullopt;
    // The lambda captures by reference, so performAndWait must not return while it can still run.
    auto result = bus->performAndWait([&](sd_bus *connection) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message *reply = nullptr;
        // When read itself returns an optional, the result is nested: the outer level tells
        // whether the call worked, the inner whether the reply could be read. Callers flatten it
        // with value_or.
        std::optional<decltype(read(reply))> value;
        if (sd_bus_call_method(connection, destination, path, interface, member, &error, &reply,
                signature, arguments...)
            >= 0)
            value = read(reply);
        // The reply's strings and descriptors go with it, so read must already have copied what it
        // wants to keep. Unref accepts the null left by a failed call.
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return value;
    });
    return result ? *result : std::nullopt;
}

} // namespace

LinuxPowerAssertions::LinuxPowerAssertions(
    std::shared_ptr<DBusConnection> systemBus, std::shared_ptr<DBusConnection> sessionBus)
    : m_systemBus(std::move(systemBus))
    , m_sessionBus(std::move(sessionBus))
{
}

std::shared_ptr<LinuxPowerAssertions> LinuxPowerAssertions::standard()
{
    // Either bus may be null; calls over it then give nothing and the other bus is still used.
    return std::make_shared<LinuxPowerAssertions>(
        DBusConnection::open(BusKind::system), DBusConnection::open(BusKind::session));
}

LinuxPowerAssertions::~LinuxPowerAssertions()
{
    // Held has no destructor of its own, so descriptors and requests still in the map must be
    // given back here, while the buses are alive.
    for (const auto &[id, held] : m_held)
        releaseHeld(held);
}

std::optional<PowerAssertions::ID> LinuxPowerAssertions::create(
    PowerAssertionType type, std::string_view name)
{
    Held held;
    held.logindDescriptor = takeLogindInhibitor(name);
    held.portalRequest = takePortalInhibitor(type, name);
    // The screen saver is no help against system sleep, so it is asked for display sleep alone.
    if (!held.portalRequest && type == PowerAssertionType::preventUserIdleDisplaySleep)
        held.screenSaverCookie = takeScreenSaverInhibitor(name);
    // logind's idle inhibitor keeps the machine from suspending but not the screen from blanking:
    // display sleep is held only by the portal or the screen saver.
    const bool keptAwake = type == PowerAssertionType::preventUserIdleDisplaySleep
        ? held.portalRequest || held.screenSaverCookie
        : held.logindDescriptor >= 0 || held.portalRequest;
    // A display assertion can get here with a logind descriptor in hand; it must be closed, as no
    // ID will ever refer to it.
    if (!keptAwake) {
        releaseHeld(held);
        return std::nullopt;
    }
    const ID id = m_nextID++;
    m_held.emplace(id, std::move(held));
    return id;
}

void LinuxPowerAssertions::release(ID id)
{
    const auto found = m_held.find(id);
    // An unknown or already released ID is ignored. Closing its descriptor a second time could
    // close another file that has since been given the same number.
    if (found == m_held.end())
        return;
    releaseHeld(found->second);
    m_held.erase(found);
}

int LinuxPowerAssertions::takeLogindInhibitor(std::string_view name) const
{
    // A string_view need not end in a null, which the C call requires.
    const std::string who(name);
    return call(
        m_systemBus, "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "Inhibit",
        [](sd_bus_message *reply) {
            int descriptor = -1;
            // The reply owns its descriptor: keep a copy of our own.
            if (sd_bus_message_read(reply, "h", &descriptor) < 0)
                return -1;
            // Starting at 3 keeps the copy clear of the standard streams, and close-on-exec keeps
            // a child program from holding the lock open. A failed copy gives -1, which counts as
            // not held.
            return fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
        },
        "ssss", "idle", who.c_str(), reason, "block")
        .value_or(-1);
}

std::optional<std::string> LinuxPowerAssertions::takePortalInhibitor(
    PowerAssertionType type, std::string_view name) const
{
    // Display sleep sets both bits, 8 | 4 = 12; system sleep sets 4 alone.
    const std::uint32_t flags = type == PowerAssertionType::preventUserIdleDisplaySleep
        ? portalIdle | portalSuspend
        : portalSuspend;
    const std::string why(name);
    // In the arguments, 1 is the number of entries in the options dictionary, followed by that
    // entry's key, value type and value.
    return call(
        m_sessionBus, portalName, portalPath, "org.freedesktop.portal.Inhibit", "Inhibit",
        [](sd_bus_message *reply) -> std::optional<std::string> {
            const char *handle = nullptr;
            if (sd_bus_message_read(reply, "o", &handle) < 0)
                return std::nullopt;
            // The handle is the object path of the request, copied because it points into the
            // reply; releaseHeld calls Close on it.
            return std::string(handle);
        },
        "sua{sv}", "", flags, 1, "reason", "s", why.c_str())
        .value_or(std::nullopt);
}

std::optional<std::uint32_t> LinuxPowerAssertions::takeScreenSaverInhibitor(
    std::string_view name) const
{
    const std::string application(name);
    return call(
        m_sessionBus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
        "org.freedesktop.ScreenSaver", "Inhibit",
        [](sd_bus_message *reply) -> std::optional<std::uint32_t> {
            std::uint32_t cookie = 0;
            if (sd_bus_message_read(reply, "u", &cookie) < 0)
                return std::nullopt;
            // Zero is a cookie like any other, so holding is judged by the optional and not by the
            // number.
            return cookie;
        },
        "ss", application.c_str(), reason)
        .value_or(std::nullopt);
}

void LinuxPowerAssertions::releaseHeld(const Held &held) const
{
    // logind keeps the lock until the last copy of its descriptor is closed, so this close ends
    // it.
    if (held.logindDescriptor >= 0)
        close(held.logindDescriptor);
    // The replies carry nothing of use, and a failed release is not reported.
    const auto nothing = [](sd_bus_message *) { return true; };
    if (held.portalRequest)
        call(m_sessionBus, portalName, held.portalRequest->c_str(),
            "org.freedesktop.portal.Request", "Close", nothing, "");
    if (held.screenSaverCookie)
        call(m_sessionBus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
            "org.freedesktop.ScreenSaver", "UnInhibit", nothing, "u", *held.screenSaverCookie);
}

} // namespace tarnwick
