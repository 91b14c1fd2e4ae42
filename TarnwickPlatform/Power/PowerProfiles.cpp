/*
 * Reads the active power profile over D-Bus and reports changes to it. Two service names are
 * known, and both reading and observing go through the same table: a read takes the first that
 * answers, while observing subscribes to both. The change signal's contents are not passed on, so
 * a handler has to call activeProfile again to learn the new value.
 */
#include <TarnwickPlatform/Power/PowerProfiles.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Support/MainQueueRelay.h>

#include <array>
#include <cstdlib>
#include <systemd/sd-bus.h>
#include <vector>

namespace tarnwick {

namespace {

struct Service
{
    const char *name;
    const char *path;
    const char *interface;
};

// The daemon's present name first, then the one older versions (Debian 12's) still use.
constexpr std::array services = {
    Service { "org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
        "org.freedesktop.UPower.PowerProfiles" },
    Service { "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles" },
};

// Nothing when this service does not answer, which lets the caller try the next.
std::optional<std::string> readActiveProfile(sd_bus *bus, const Service &service)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char *value = nullptr;
    const int result = sd_bus_get_property_string(
        bus, service.name, service.path, service.interface, "ActiveProfile", &error, &value);
    sd_bus_error_free(&error);
    if (result < 0 || !value)
        return std::nullopt;
    std::string profile(value);
    // sd-bus allocates the string with malloc and leaves it to the caller, hence the copy and the
    // free.
    std::free(value);
    return profile;
}

std::string changesRule(const Service &service)
{
    // Both services announce changes through the standard Properties interface, so the sender and
    // path tell them apart.
    return std::string("type='signal',sender='") + service.name + "',path='" + service.path
        + "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'";
}

} // namespace

PowerProfiles::PowerProfiles(std::shared_ptr<DBusConnection> systemBus)
    : m_bus(std::move(systemBus))
{
}

std::optional<std::string> PowerProfiles::activeProfile() const
{
    if (!m_bus)
        return std::nullopt;
    return m_bus
        ->performAndWait([](sd_bus *bus) -> std::optional<std::string> {
            // The order of the table decides: the second name is asked when the first gives no
            // profile.
            for (const auto &service : services) {
                if (auto profile = readActiveProfile(bus, service))
                    return profile;
            }
            return std::nullopt;
        })
        .value_or(std::nullopt);
}

std::optional<Subscription> PowerProfiles::observe(std::function<void()> handler) const
{
    if (!m_bus)
        return std::nullopt;
    auto relay = std::make_shared<MainQueueRelay>(std::move(handler));
    std::vector<Subscription> parts;
    // Both names are matched without asking which is running, so a daemon that starts later is
    // heard too. The matches share one relay, which takes the handler to the main queue.
    for (const auto &service : services)
        parts.push_back(
            m_bus->addMatch(changesRule(service), [relay](sd_bus_message *) { relay->post(); }));
    // The relay is cancelled along with the matches, since a signal may have been posted and not
    // yet delivered.
    parts.push_back(Subscription([relay] { relay->cancel(); }));
    return joinedSubscription(std::move(parts));
}

} // namespace tarnwick
