#pragma once

#include <TarnwickKit/Devices/AudioPropertyWatch.h>
#include <TarnwickKit/Devices/ConnectedDevice.h>
#include <TarnwickPlatform/Devices/BluetoothDevices.h>
#include <TarnwickPlatform/Power/PowerSources.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// The readers that find the connected devices and their batteries, and the merge that makes one
// sorted list of them. Accessory batteries come from the power supplies (and UPower's changes)
// and from the Bluetooth daemon's batteries; audio devices from the sound server's Bluetooth
// devices and the daemon's connected audio devices; input devices from the daemon's connected
// input devices. Stateless; the readers block.
namespace ConnectedDeviceSources {

// Apple's maker numbers: its Bluetooth company identifier and its USB vendor number.
inline constexpr std::int64_t appleBluetoothVendor = 76;
inline constexpr std::int64_t appleUSBVendor = 1452;

// One accessory power source.
struct BatteryReading
{
    std::string name; // trimmed, never empty
    ConnectedDevice::Part part = ConnectedDevice::Part::main;
    ConnectedDevice::Level level;
    std::optional<std::string> category;
    std::optional<std::int64_t> appleProductID; // only for an Apple accessory
    bool isBluetooth = false;

    friend bool operator==(const BatteryReading &, const BatteryReading &) = default;
};

// One connected Bluetooth audio device.
struct AudioRoute
{
    std::string name; // never empty
    std::optional<std::string> address; // normalised

    friend bool operator==(const AudioRoute &, const AudioRoute &) = default;
};

// One Bluetooth input device.
struct Peripheral
{
    std::string id;
    std::string name; // trimmed, never empty
    std::optional<std::int64_t> percent; // 0...100
    // The device's own class ("input-mouse"), standing in where no battery reading names a category.
    std::optional<std::string> category {};

    friend bool operator==(const Peripheral &, const Peripheral &) = default;
};

// What an input device's entry says of itself.
struct PeripheralProperties
{
    std::optional<bool> builtIn {};
    std::optional<std::string> product {};
    std::optional<std::string> deviceAddress {};
    std::optional<std::string> serialNumber {};
    std::optional<std::int64_t> batteryPercent {};
    std::optional<std::string> category {};
};

std::optional<BatteryReading> reading(const PowerSourceDescription &description);
// The readings of the descriptions that give one, in order.
std::vector<BatteryReading> accessoryReadings(const std::vector<PowerSourceDescription> &descriptions);
// The power sources' accessories, then the Bluetooth daemon's connected devices that report a battery.
std::vector<BatteryReading> accessoryReadings(PowerSources &sources, const std::vector<BluetoothDevice> &bluetooth);
// A Bluetooth device's battery as an accessory power source.
PowerSourceDescription batteryDescription(const BluetoothDevice &device);
// The maker's and the product's numbers of a modalias ("bluetooth:v004Cp200Ed0A01", "usb:v05ACp…").
std::optional<std::pair<std::int64_t, std::int64_t>> modaliasNumbers(std::string_view modalias);

// The sound server's Bluetooth devices, then the daemon's connected audio devices, each once.
std::vector<AudioRoute> audioRoutes(
    const std::vector<AudioDevice> &audio, const std::vector<BluetoothDevice> &bluetooth);

std::optional<Peripheral> peripheral(const PeripheralProperties &properties);
PeripheralProperties peripheralProperties(const BluetoothDevice &device);
// The daemon's connected input devices, each id once.
std::vector<Peripheral> peripherals(const std::vector<BluetoothDevice> &bluetooth);

// Six pairs of hexadecimal digits from the first 17 characters, upper case, ":" between them.
std::optional<std::string> normalizedAddress(std::string_view text);
std::vector<BatteryReading> readings(std::string_view name, const std::vector<BatteryReading> &all);
// The first reading of each part wins.
std::map<ConnectedDevice::Part, ConnectedDevice::Level> levels(const std::vector<BatteryReading> &readings);

// Routes first, then input devices, then the accessories on other transports; sorted by name
// as file browsers sort.
std::vector<ConnectedDevice> merge(const std::vector<AudioRoute> &routes,
    const std::vector<Peripheral> &peripherals, const std::vector<BatteryReading> &readings);

} // namespace ConnectedDeviceSources

} // namespace tarnwick
