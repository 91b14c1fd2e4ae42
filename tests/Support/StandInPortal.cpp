/*
 * Answers the portal's settings calls on a bus from the table the object holds. serve registers
 * one of two method tables with the object as userdata, and sd-bus then calls the handlers, which
 * look up the settings and send their own replies. change updates the same table and emits the
 * signal. A negative sd-bus result skips the remaining steps of building a message, which is still
 * released at the end.
 */
#include <Support/StandInPortal.h>

#include <TarnwickPlatform/Desktop/DesktopPortalSettings.h>

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace tarnwick::test {

namespace {

// The value goes out as a variant, and wrapped puts that variant inside a second one: the unsigned
// number 1 becomes v(u 1), or v(v(u 1)) when wrapped.
int appendValue(sd_bus_message *message, const StandInPortal::Value &value, bool wrapped)
{
    if (wrapped && sd_bus_message_open_container(message, SD_BUS_TYPE_VARIANT, "v") < 0)
        return -EINVAL;
    int result = 0;
    // Each type needs its own signature letter. bool is the last case and is not tested for, so a
    // new alternative in Value needs a branch before it, or std::get throws. sd-bus takes a
    // boolean as an int.
    if (const auto *number = std::get_if<std::uint32_t>(&value))
        result = sd_bus_message_append(message, "v", "u", *number);
    else if (const auto *signedNumber = std::get_if<std::int32_t>(&value))
        result = sd_bus_message_append(message, "v", "i", *signedNumber);
    else
        result = sd_bus_message_append(message, "v", "b", std::get<bool>(value) ? 1 : 0);
    if (result >= 0 && wrapped)
        result = sd_bus_message_close_container(message);
    return result;
}

int answerRead(sd_bus_message *call, void *userdata, sd_bus_error *error, bool wrapped)
{
    const char *space = nullptr;
    const char *key = nullptr;
    if (sd_bus_message_read(call, "ss", &space, &key) < 0)
        return -EINVAL;
    const auto &settings = static_cast<StandInPortal *>(userdata)->settings();
    const auto found = settings.find({ space, key });
    // sd_bus_error_set returns a negative errno, which makes sd-bus answer the call with this
    // error.
    if (found == settings.end())
        return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
    sd_bus_message *reply = nullptr;
    int result = sd_bus_message_new_method_return(call, &reply);
    if (result >= 0)
        result = appendValue(reply, found->second, wrapped);
    if (result >= 0)
        result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

int readOne(sd_bus_message *call, void *userdata, sd_bus_error *error)
{
    return answerRead(call, userdata, error, false);
}

int read(sd_bus_message *call, void *userdata, sd_bus_error *error)
{
    return answerRead(call, userdata, error, true);
}

// The namespaces asked for; none asks for all.
std::set<std::string> askedNamespaces(sd_bus_message *call)
{
    // readAll takes an empty set as no filter, so a failure to open the array also selects all
    // namespaces.
    std::set<std::string> asked;
    if (sd_bus_message_enter_container(call, SD_BUS_TYPE_ARRAY, "s") < 0)
        return asked;
    const char *space = nullptr;
    while (sd_bus_message_read(call, "s", &space) > 0)
        asked.insert(space);
    sd_bus_message_exit_container(call);
    return asked;
}

int readAll(sd_bus_message *call, void *userdata, sd_bus_error *)
{
    const std::set<std::string> asked = askedNamespaces(call);
    const auto &settings = static_cast<StandInPortal *>(userdata)->settings();
    // Grouping first gives each namespace a single dictionary entry with its keys inside, the
    // shape of the a{sa{sv}} reply. If nothing matches, the reply is an empty array.
    std::map<std::string, std::map<std::string, StandInPortal::Value>> grouped;
    for (const auto &[name, value] : settings) {
        if (asked.empty() || asked.contains(name.first))
            grouped[name.first][name.second] = value;
    }
    sd_bus_message *reply = nullptr;
    int result = sd_bus_message_new_method_return(call, &reply);
    if (result >= 0)
        result = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "{sa{sv}}");
    for (const auto &[space, values] : grouped) {
        if (result >= 0)
            result = sd_bus_message_open_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}");
        if (result >= 0)
            result = sd_bus_message_append(reply, "s", space.c_str());
        if (result >= 0)
            result = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "{sv}");
        for (const auto &[key, value] : values) {
            if (result >= 0)
                result = sd_bus_message_open_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sv");
            if (result >= 0)
                result = sd_bus_message_append(reply, "s", key.c_str());
            if (result >= 0)
                result = appendValue(reply, value, false);
            if (result >= 0)
                result = sd_bus_message_close_container(reply);
        }
        // Closes the two levels opened for this namespace, its {sv} array and the dictionary entry
        // around it. The outer array stays open until the loop is done.
        for (int level = 0; level < 2 && result >= 0; ++level)
            result = sd_bus_message_close_container(reply);
    }
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    if (result >= 0)
        result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

const sd_bus_vtable currentPortal[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ReadOne", "ss", "v", readOne, 0),
    SD_BUS_METHOD("Read", "ss", "v", read, 0),
    SD_BUS_METHOD("ReadAll", "as", "a{sa{sv}}", readAll, 0),
    SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
    SD_BUS_VTABLE_END,
};

// With no ReadOne entry, sd-bus itself answers that call with an unknown-method error.
const sd_bus_vtable olderPortal[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Read", "ss", "v", read, 0),
    SD_BUS_METHOD("ReadAll", "as", "a{sa{sv}}", readAll, 0),
    SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
    SD_BUS_VTABLE_END,
};

} // namespace

StandInPortal::StandInPortal(Settings settings, Reads reads)
    : m_settings(std::move(settings)), m_reads(reads)
{
}

int StandInPortal::serve(sd_bus *bus)
{
    // The object is registered before the name is taken, so a client that waits for the name finds
    // it answering. No slot is kept, so the registration lasts as long as the bus connection and
    // holds this pointer throughout.
    const int added = sd_bus_add_object_vtable(bus, nullptr, DesktopPortalSettings::path,
        DesktopPortalSettings::interface, m_reads == Reads::current ? currentPortal : olderPortal, this);
    if (added < 0)
        return added;
    return sd_bus_request_name(bus, DesktopPortalSettings::service, 0);
}

int StandInPortal::change(sd_bus *bus, const std::string &space, const std::string &key, Value value)
{
    // Stored before the signal goes out, so a client that reads again on the signal gets the new
    // value. The new value stays even if sending fails.
    m_settings[{ space, key }] = value;
    sd_bus_message *signal = nullptr;
    int result = sd_bus_message_new_signal(bus, &signal, DesktopPortalSettings::path,
        DesktopPortalSettings::interface, "SettingChanged");
    if (result >= 0)
        result = sd_bus_message_append(signal, "ss", space.c_str(), key.c_str());
    if (result >= 0)
        result = appendValue(signal, value, false);
    if (result >= 0)
        result = sd_bus_send(bus, signal, nullptr);
    sd_bus_message_unref(signal);
    return result;
}

std::optional<StandInPortal::Value> StandInPortal::parse(const std::string &text)
{
    // The length limits allow one to ten digits: "u:1" gives 1, while "u:" and "u:-1" give
    // nothing. There is no form for a signed number.
    if (text.starts_with("u:") && text.size() > 2 && text.size() <= 12
        && text.find_first_not_of("0123456789", 2) == std::string::npos)
        return static_cast<std::uint32_t>(std::stoul(text.substr(2)));
    if (text == "b:true" || text == "b:false")
        return text == "b:true";
    return std::nullopt;
}

} // namespace tarnwick::test
