#pragma once

#include <TarnwickPlatform/Runtime/Signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class DBusConnection;

// The power profile daemon on the system bus: its active profile stands for the low power mode.
class PowerProfiles
{
public:
    static constexpr std::string_view powerSaver = "power-saver";

    explicit PowerProfiles(std::shared_ptr<DBusConnection> systemBus);

    // "power-saver", "balanced" or "performance"; none when no daemon answers.
    std::optional<std::string> activeProfile() const;
    bool isPowerSaving() const { return activeProfile() == powerSaver; }

    // Calls the handler on the main queue when the daemon announces a change of its properties,
    // until the subscription is cancelled on the main thread; none without a bus.
    std::optional<Subscription> observe(std::function<void()> handler) const;

private:
    std::shared_ptr<DBusConnection> m_bus;
};

} // namespace tarnwick
