#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class DBusConnection;

// An application that runs now, found by the bundle identifier it owns as a name on the
// session bus.
struct RunningApplication
{
    std::string bundleIdentifier;
    std::optional<int> processIdentifier;

    friend bool operator==(const RunningApplication &, const RunningApplication &) = default;
};

namespace AppPresence {

// The desktop entry "<bundle identifier>.desktop" of an installed application: the first found
// in $XDG_DATA_HOME/applications, then in each of $XDG_DATA_DIRS/applications (by default
// /usr/local/share and /usr/share), which is the order the desktop's own menus use.
std::optional<std::filesystem::path> installedLocation(std::string_view bundleIdentifier);

// The application that owns the bundle identifier on the session bus; none when nothing owns it
// or there is no session bus.
std::optional<RunningApplication> running(std::string_view bundleIdentifier);

} // namespace AppPresence

// Owns a well-known name on the session bus for as long as it lives, which is how a running
// application makes itself known to its siblings.
class BusNameOwner
{
public:
    // Asks for the name; owns nothing when there is no session bus or another process has it.
    static BusNameOwner claim(std::string name);

    BusNameOwner(BusNameOwner &&) noexcept = default;
    BusNameOwner &operator=(BusNameOwner &&other) noexcept;
    ~BusNameOwner();

    bool ownsName() const { return m_bus != nullptr; }
    const std::string &name() const { return m_name; }

private:
    BusNameOwner(std::string name, std::shared_ptr<DBusConnection> bus);
    void release();

    std::string m_name;
    std::shared_ptr<DBusConnection> m_bus;
};

} // namespace tarnwick
