// Power: keeping awake, power profiles, power sources and supplies, the login session and records.
#pragma once
#include <TarnwickPlatform/Runtime/Signal.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class DBusConnection;

// The texts a power source uses for its kind, its state and its transport.
namespace PowerSourceValues {

inline constexpr std::string_view internalBattery = "InternalBattery";
inline constexpr std::string_view accessorySource = "Accessory Source";
inline constexpr std::string_view acPower = "AC Power";
inline constexpr std::string_view batteryPower = "Battery Power";
inline constexpr std::string_view bluetooth = "Bluetooth";
inline constexpr std::string_view usb = "USB";

} // namespace PowerSourceValues

// What one power source says of itself, one field per key of its description; a key the source
// does not give, or gives with another type, is absent. Times are in minutes, -1 while unknown.
struct PowerSourceDescription
{
    std::optional<std::string> type {};
    std::optional<bool> isPresent {};
    std::optional<std::string> name {};
    std::optional<std::int64_t> currentCapacity {};
    std::optional<std::int64_t> maxCapacity {};
    std::optional<std::string> powerSourceState {};
    std::optional<bool> isCharging {};
    std::optional<bool> isCharged {};
    std::optional<std::int64_t> timeToFullCharge {};
    std::optional<std::int64_t> timeToEmpty {};
    std::optional<std::string> partIdentifier {};
    std::optional<std::string> accessoryCategory {};
    std::optional<std::string> transportType {};
    std::optional<std::int64_t> vendorID {}; // the maker's number, where the source gives one
    std::optional<std::int64_t> productID {};
    std::optional<std::string> deviceAddress {}; // a Bluetooth accessory's address, where known

    friend bool operator==(const PowerSourceDescription &, const PowerSourceDescription &)
        = default;
};

// One look at the machine's own power sources: which kind provides the power now (absent when
// nothing says) and each source's description, in order.
struct PowerSourcesInfo
{
    std::optional<std::string> providingType;
    std::vector<PowerSourceDescription> sources;

    friend bool operator==(const PowerSourcesInfo &, const PowerSourcesInfo &) = default;
};

// The machine's power sources, its accessories' batteries and the low power mode.
class PowerSources
{
public:
    using Handler = std::function<void()>;

    virtual ~PowerSources() = default;

    // This machine's, made on first use and kept.
    static std::shared_ptr<PowerSources> system();
    // The power supplies under `root` (normally "/"), with change events and the power profile
    // from the given system bus (none: neither).
    static std::shared_ptr<PowerSources> sysfs(
        std::filesystem::path root, std::shared_ptr<DBusConnection> systemBus);

    // None when the power sources cannot be looked at.
    virtual std::optional<PowerSourcesInfo> info() = 0;
    // The power adapter's rating; none when not on external power or not known.
    virtual std::optional<std::int64_t> externalAdapterWatts() = 0;
    // The accessories' power sources, in the order the system lists them.
    virtual std::vector<PowerSourceDescription> accessorySources() = 0;
    virtual bool isLowPowerModeEnabled() = 0;

    // Each calls the handler on the main queue when something may have changed, until the
    // subscription is cancelled (on the main thread); none when it cannot be installed.
    virtual std::optional<Subscription> observeSources(Handler handler) = 0;
    virtual std::optional<Subscription> observeLowPowerMode(Handler handler) = 0;
};

} // namespace tarnwick
