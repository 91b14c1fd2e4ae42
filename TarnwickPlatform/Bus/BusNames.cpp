/*
 * Asks the bus daemon itself about a name: first whether some connection owns it now and, only if
 * none does, whether the daemon could start a service for it. Both questions are blocking calls on
 * the caller's connection, and a call that fails counts as a no.
 */
#include <TarnwickPlatform/Bus/BusNames.h>

#include <systemd/sd-bus.h>

#include <string>

namespace tarnwick::BusNames {

namespace {

bool hasOwner(sd_bus *bus, const std::string &name)
{
    sd_bus_message *reply = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s", name.c_str())
        < 0)
        return false;
    // sd-bus writes a "b" value as a whole int, so the target must be an int and not a bool.
    int answer = 0;
    const bool read = sd_bus_message_read(reply, "b", &answer) > 0;
    sd_bus_message_unref(reply);
    return read && answer;
}

bool isActivatable(sd_bus *bus, const std::string &name)
{
    sd_bus_message *reply = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "ListActivatableNames", nullptr, &reply, "")
        < 0)
        return false;
    bool found = false;
    if (sd_bus_message_enter_container(reply, 'a', "s") >= 0) {
        const char *entry = nullptr;
        // The read gives 0 at the end of the array, which ends the loop when no entry matches. The
        // entry points into the reply, so it is compared before the reply is released.
        while (!found && sd_bus_message_read(reply, "s", &entry) > 0)
            found = name == entry;
    }
    sd_bus_message_unref(reply);
    return found;
}

} // namespace

bool isReachable(sd_bus *bus, std::string_view name)
{
    // A string_view need not end in a null character, while sd-bus takes C strings; the copy gives
    // both lookups one.
    const std::string owned(name);
    return hasOwner(bus, owned) || isActivatable(bus, owned);
}

} // namespace tarnwick::BusNames
