/*
 * Answers questions about power by reading the kernel's power_supply folder anew at each call, so
 * no reading is cached between calls. The parsing and arithmetic are left to PowerSupplies and the
 * low power mode to PowerProfiles. Change notices carry no data: a handler is told that something
 * may have changed and has to query again.
 */
#include <TarnwickPlatform/Power/PowerSources.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Support/MainQueueRelay.h>
#include <TarnwickPlatform/Power/PowerProfiles.h>
#include <TarnwickPlatform/Power/PowerSupplies.h>
#include <TarnwickPlatform/Devices/UdevWatcher.h>

#include <systemd/sd-bus.h>
#include <vector>

namespace tarnwick {

namespace {

// Every signal of the power manager: its devices' property changes, devices coming and going.
constexpr const char *upowerRule = "type='signal',sender='org.freedesktop.UPower'";

// The kernel's power_supply class for values, the device manager's events and the power
// manager's signals for changes, the power profile daemon for the low power mode.
class SysfsPowerSources final : public PowerSources
{
public:
    // m_profiles is built from m_bus, not from the parameter, which has been moved from by then.
    // This relies on m_bus being declared before m_profiles.
    SysfsPowerSources(std::filesystem::path root, std::shared_ptr<DBusConnection> systemBus)
        : m_root(std::move(root))
        , m_bus(std::move(systemBus))
        , m_profiles(m_bus)
    {
    }

    std::optional<PowerSourcesInfo> info() override
    {
        // An unreadable folder gives nothing, while a readable one without batteries gives an info
        // with no sources.
        const auto supplies = PowerSupplies::read(m_root);
        if (!supplies)
            return std::nullopt;
        return PowerSupplies::machineInfo(*supplies);
    }

    std::optional<std::int64_t> externalAdapterWatts() override
    {
        const auto supplies = PowerSupplies::read(m_root);
        return supplies ? PowerSupplies::adapterWatts(*supplies) : std::nullopt;
    }

    std::vector<PowerSourceDescription> accessorySources() override
    {
        const auto supplies = PowerSupplies::read(m_root);
        // Here an unreadable folder and a machine without accessories look the same: an empty
        // list.
        return supplies ? PowerSupplies::accessoryDescriptions(*supplies)
                        : std::vector<PowerSourceDescription> {};
    }

    bool isLowPowerModeEnabled() override { return m_profiles.isPowerSaving(); }

    // Joins two independent channels, device events and the power manager's signals. One change
    // may arrive on both, so the handler must put up with repeated calls.
    std::optional<Subscription> observeSources(Handler handler) override
    {
        std::vector<Subscription> parts;
        // The handler is copied here because the relay below takes the original.
        if (auto events = UdevWatcher::watch("power_supply", handler))
            parts.push_back(std::move(*events));
        if (m_bus) {
            auto relay = std::make_shared<MainQueueRelay>(std::move(handler));
            parts.push_back(
                m_bus->addMatch(upowerRule, [relay](sd_bus_message *) { relay->post(); }));
            // Stops the relay together with its match, for signals posted but not yet delivered.
            parts.push_back(Subscription([relay] { relay->cancel(); }));
        }
        // Either channel is enough; the result is empty only when there is no watcher and no bus.
        if (parts.empty())
            return std::nullopt;
        return joinedSubscription(std::move(parts));
    }

    std::optional<Subscription> observeLowPowerMode(Handler handler) override
    {
        return m_profiles.observe(std::move(handler));
    }

private:
    std::filesystem::path m_root;
    std::shared_ptr<DBusConnection> m_bus;
    PowerProfiles m_profiles;
};

} // namespace

// The static is initialised once, even with several threads calling; each caller gets its own
// shared pointer to the one object.
std::shared_ptr<PowerSources> PowerSources::system()
{
    // Never released: monitors made on first use may still hold it while the process ends.
    static const auto *const sources
        = new std::shared_ptr<PowerSources>(sysfs("/", DBusConnection::open(BusKind::system)));
    return *sources;
}

std::shared_ptr<PowerSources> PowerSources::sysfs(
    std::filesystem::path root, std::shared_ptr<DBusConnection> systemBus)
{
    return std::make_shared<SysfsPowerSources>(std::move(root), std::move(systemBus));
}

} // namespace tarnwick
