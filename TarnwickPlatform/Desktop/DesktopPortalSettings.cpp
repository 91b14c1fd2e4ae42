/*
 * Reads single settings from the desktop portal and decodes them, along with change signals, into
 * a Value. `read` and `readChange` both end in `readVariant`, so a called and a signalled setting
 * come out in the same form. Failures are not reported apart: a failed call, a missing setting and
 * an unhandled type all give monostate.
 */
#include <TarnwickPlatform/Desktop/DesktopPortalSettings.h>

#include <systemd/sd-bus.h>

namespace tarnwick {

namespace {

constexpr std::uint32_t preferDark = 1;
constexpr std::uint32_t higherContrast = 1;

// Reads a setting's variant; the older `Read` wraps it in a second variant.
DesktopPortalSettings::Value readVariant(sd_bus_message *message)
{
    // The contents' signature picks the branch. For a `Read` reply holding 1 the outer signature
    // is "v", so the function calls itself, finds "u" and returns the number 1.
    char type = 0;
    const char *contents = nullptr;
    if (sd_bus_message_peek_type(message, &type, &contents) <= 0 || type != SD_BUS_TYPE_VARIANT
        || !contents)
        return {};
    const std::string inner = contents;
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, contents) < 0)
        return {};
    DesktopPortalSettings::Value value;
    if (inner == "v") {
        value = readVariant(message);
    } else if (inner == "u") {
        std::uint32_t number = 0;
        if (sd_bus_message_read_basic(message, SD_BUS_TYPE_UINT32, &number) >= 0)
            value = number;
    } else if (inner == "i") {
        std::int32_t number = 0;
        if (sd_bus_message_read_basic(message, SD_BUS_TYPE_INT32, &number) >= 0)
            value = number;
    } else if (inner == "b") {
        // sd-bus stores a boolean through an int pointer; passing a bool's address would overwrite
        // its neighbours.
        int flag = 0;
        if (sd_bus_message_read_basic(message, SD_BUS_TYPE_BOOLEAN, &flag) >= 0)
            value = flag != 0;
    }
    sd_bus_message_exit_container(message);
    return value;
}

DesktopPortalSettings::Value callSettings(
    sd_bus *bus, const char *method, const char *space, const char *key)
{
    using namespace DesktopPortalSettings;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *call = nullptr;
    sd_bus_message *reply = nullptr;
    Value value;
    // A failure at any step leaves `value` empty and the pointers not yet set null, which the
    // unref calls accept.
    if (sd_bus_message_new_method_call(bus, &call, service, path, interface, method) >= 0
        && sd_bus_message_append(call, "ss", space, key) >= 0
        && sd_bus_call(bus, call, callTimeoutMicroseconds, &error, &reply) >= 0)
        value = readVariant(reply);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    return value;
}

} // namespace

DesktopPortalSettings::Value DesktopPortalSettings::read(
    sd_bus *bus, const char *space, const char *key)
{
    // An empty result does not say whether the method or the setting is missing, so both lead to
    // the second call. Each waits up to 2 seconds, so a stuck portal can hold the caller for about
    // 4.
    Value value = callSettings(bus, "ReadOne", space, key);
    if (std::holds_alternative<std::monostate>(value))
        value = callSettings(bus, "Read", space, key);
    return value;
}

std::string DesktopPortalSettings::changeRule()
{
    return std::string("type='signal',interface='") + interface
        + "',member='SettingChanged',path='" + path + "'";
}

std::optional<DesktopPortalSettings::Change> DesktopPortalSettings::readChange(
    sd_bus_message *signal)
{
    const char *space = nullptr;
    const char *key = nullptr;
    // The reads follow the signal's order, so the message stands at the variant when `readVariant`
    // takes over. `space` and `key` point into the message, and Change copies them.
    if (sd_bus_message_read(signal, "ss", &space, &key) < 0 || !space || !key)
        return std::nullopt;
    return Change { space, key, readVariant(signal) };
}

bool DesktopPortalSettings::prefersDark(std::uint32_t colorScheme)
{
    return colorScheme == preferDark;
}

bool DesktopPortalSettings::prefersHigherContrast(std::uint32_t contrast)
{
    return contrast == higherContrast;
}

} // namespace tarnwick
