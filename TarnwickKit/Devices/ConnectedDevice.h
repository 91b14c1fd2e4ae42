#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// What sort of device a connected device is.
enum class ConnectedDeviceKind {
    airpods,
    airpods3,
    airpods4,
    airpodsPro,
    airpodsMax,
    powerbeatsPro,
    studioBuds,
    fitPro,
    powerbeats,
    beatsHeadphones,
    earbuds,
    headphones,
    speaker,
    keyboard,
    magicMouse,
    mouse,
    trackpad,
    gameController,
    accessory,
};

namespace ConnectedDeviceKinds {

// Every kind, in case order.
const std::vector<ConnectedDeviceKind> &all();
std::string_view rawValue(ConnectedDeviceKind kind);
// The kind whose case name is exactly the text.
std::optional<ConnectedDeviceKind> fromRawValue(std::string_view text);
std::string_view title(ConnectedDeviceKind kind);
std::string symbolName(ConnectedDeviceKind kind);
bool isEarbuds(ConnectedDeviceKind kind);
bool isPeripheral(ConnectedDeviceKind kind);

// The kind of an audio device or an accessory power source; never `accessory`.
ConnectedDeviceKind detect(std::string_view name, const std::optional<std::string> &category,
    std::optional<std::int64_t> productID, bool hasBuds);
// The kind of an input device.
ConnectedDeviceKind peripheralKind(std::string_view name, const std::optional<std::string> &category);

// Whether the symbol set in use can draw a symbol of the name; an app that draws symbols sets
// it. Until then no symbol beyond the kit's own is taken to exist.
void setSymbolResolver(std::function<bool(std::string_view)> hasSymbol);

} // namespace ConnectedDeviceKinds

// One connected device with one battery level per part.
struct ConnectedDevice
{
    // Ordered by raw value: left < right < chargingCase < main.
    enum class Part { left = 0, right = 1, chargingCase = 2, main = 3 };
    enum class Tone { good, warning, low };

    struct Level
    {
        std::int64_t percent = 0; // 0...100 when made through `make`
        bool isCharging = false;

        // Clamps the percent into 0...100.
        static Level make(std::int64_t percent, bool isCharging);
        Tone tone() const;

        friend bool operator==(const Level &, const Level &) = default;
    };

    std::string id; // "AA:BB:CC:DD:EE:FF", "serial:…" or "name:…" (lower-cased)
    std::string name;
    ConnectedDeviceKind kind = ConnectedDeviceKind::accessory;
    std::map<Part, Level> levels;

    bool hasLevels() const { return !levels.empty(); }
    // The level that stands for the whole device: the lower bud, else the main battery, else the case.
    std::optional<Level> headlineLevel() const;
    std::vector<std::pair<Part, Level>> orderedLevels() const;
    std::optional<std::string> symbolName(Part part) const;

    friend bool operator==(const ConnectedDevice &, const ConnectedDevice &) = default;
};

namespace ConnectedDeviceParts {
std::optional<ConnectedDevice::Part> fromRawValue(int rawValue);
// "L", "R", "Case"; none for the main battery.
std::optional<std::string_view> label(ConnectedDevice::Part part);
} // namespace ConnectedDeviceParts

namespace ConnectedDeviceTones {
// 20 or less low, 21 to 39 warning, 40 and above good.
ConnectedDevice::Tone of(std::int64_t percent);
} // namespace ConnectedDeviceTones

} // namespace tarnwick
