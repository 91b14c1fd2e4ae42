/*
 * Answers two questions about an application from its bundle identifier: whether a desktop entry
 * for it is installed, which the file system tells, and whether it runs now, which the session bus
 * tells. The second works because a running application holds that identifier as a bus name
 * through BusNameOwner. A BusNameOwner keeps a connection just while it holds the name, so a null
 * connection means it owns nothing and has nothing to give back.
 */
#include <TarnwickPlatform/Desktop/AppPresence.h>
#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <systemd/sd-bus.h>
#include <utility>
#include <vector>

namespace tarnwick {

namespace {

constexpr const char *busService = "org.freedesktop.DBus";
constexpr const char *busPath = "/org/freedesktop/DBus";
constexpr const char *busInterface = "org.freedesktop.DBus";
constexpr const char *defaultDataDirectories = "/usr/local/share:/usr/share";

// Splits the colon-separated list by hand. For "/a:/b" the first pass takes 0 to 2, the next
// starts at 3, finds no colon and ends at the size, 5; start then becomes 6 and the loop stops. An
// empty piece, as after the colon in "/a:", makes an empty path, which is not absolute and so is
// dropped.
std::vector<std::filesystem::path> applicationFolders()
{
    std::vector<std::filesystem::path> folders { XdgPaths::dataHome() / "applications" };
    const char *variable = std::getenv("XDG_DATA_DIRS");
    // A variable that is set but empty counts as unset, so the default list applies.
    const std::string_view list = variable && *variable ? variable : defaultDataDirectories;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::filesystem::path folder(list.substr(start, end - start));
        // The base-directory rules ignore relative entries.
        if (folder.is_absolute())
            folders.push_back(folder / "applications");
        start = end + 1;
    }
    return folders;
}

// A failed call and a name without an owner both give false. sd-bus stores a "b" in an int, so
// owned must not become a bool. The cleanup runs on both paths and accepts the null reply of a
// failed call.
bool nameHasOwner(sd_bus *bus, const std::string &name)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    int owned = 0;
    const bool answered = sd_bus_call_method(bus, busService, busPath, busInterface, "NameHasOwner",
                              &error, &reply, "s", name.c_str())
            >= 0
        && sd_bus_message_read(reply, "b", &owned) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return answered && owned;
}

// Gives nothing when the bus cannot tell, for example because the owner left after nameHasOwner
// answered. The application is then still reported, without a process identifier.
std::optional<int> processOwning(sd_bus *bus, const std::string &name)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    std::uint32_t pid = 0;
    const bool answered = sd_bus_call_method(bus, busService, busPath, busInterface,
                              "GetConnectionUnixProcessID", &error, &reply, "s", name.c_str())
            >= 0
        && sd_bus_message_read(reply, "u", &pid) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return answered ? std::optional<int>(static_cast<int>(pid)) : std::nullopt;
}

} // namespace

namespace AppPresence {

std::optional<std::filesystem::path> installedLocation(std::string_view bundleIdentifier)
{
    // A bundle identifier is a plain reverse-DNS name; anything else could lead out of the folder.
    if (bundleIdentifier.empty() || bundleIdentifier.find('/') != std::string_view::npos)
        return std::nullopt;
    const std::string fileName = std::string(bundleIdentifier) + ".desktop";
    for (const auto &folder : applicationFolders()) {
        std::error_code error;
        const auto entry = folder / fileName;
        if (std::filesystem::is_regular_file(entry, error))
            return entry;
    }
    return std::nullopt;
}

std::optional<RunningApplication> running(std::string_view bundleIdentifier)
{
    const auto bus = DBusConnection::open(BusKind::session);
    if (!bus)
        return std::nullopt;
    // The lambda's optional comes back inside another one, so value_or folds "could not ask" and
    // "nobody owns it" into a single empty answer.
    return bus
        ->performAndWait([name = std::string(bundleIdentifier)](sd_bus *bus) {
            return nameHasOwner(bus, name) ? std::optional<RunningApplication>(
                       RunningApplication { name, processOwning(bus, name) })
                                           : std::nullopt;
        })
        .value_or(std::nullopt);
}

} // namespace AppPresence

BusNameOwner::BusNameOwner(std::string name, std::shared_ptr<DBusConnection> bus)
    : m_name(std::move(name))
    , m_bus(std::move(bus))
{
}

BusNameOwner BusNameOwner::claim(std::string name)
{
    auto bus = DBusConnection::open(BusKind::session);
    // Flags of 0 neither queue for a taken name nor replace its owner: the request fails with a
    // negative number, as does the -1 for a call that gave no result. The connection is passed on
    // only on success, which is what ownsName tests.
    const bool owned = bus
        && bus->performAndWait([&name](sd_bus *bus) {
                  return sd_bus_request_name(bus, name.c_str(), 0);
              }).value_or(-1)
            >= 0;
    return BusNameOwner(std::move(name), owned ? std::move(bus) : nullptr);
}

BusNameOwner &BusNameOwner::operator=(BusNameOwner &&other) noexcept
{
    // The name held so far is released first, because a plain member-wise move would drop the
    // connection without telling the bus. The moved-from object is left with a null connection, so
    // its destructor releases nothing.
    if (this != &other) {
        release();
        m_name = std::move(other.m_name);
        m_bus = std::move(other.m_bus);
    }
    return *this;
}

BusNameOwner::~BusNameOwner()
{
    release();
}

void BusNameOwner::release()
{
    if (!m_bus)
        return;
    // Waiting matters here: the lambda reads m_name through this, and the destructor destroys it
    // next. The reset afterwards turns a second release into a no-op.
    m_bus->performAndWait([this](sd_bus *bus) { return sd_bus_release_name(bus, m_name.c_str()); });
    m_bus.reset();
}

} // namespace tarnwick
