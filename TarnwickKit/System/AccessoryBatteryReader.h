#pragma once

#include <TarnwickKit/System/AccessoryBattery.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

class BluetoothDevices;
class PowerSources;
struct BluetoothDevice;
struct PowerSourceDescription;

// Reads, once per call, the batteries of the connected accessories from three sources: the
// accessories' power sources, the Bluetooth devices that report a battery (the registry) and
// the names of the connected Bluetooth audio devices; a pure merge makes one device of each.
namespace AccessoryBatteryReader {

// One accessory power source.
struct ListReading
{
    enum class Part { single, left, right, chargingCase };

    std::string name; // never empty
    Part part = Part::single;
    std::int64_t percent = 0; // 0...100
    bool isCharging = false;
    std::optional<std::string> category;
    bool isBluetooth = false;
    std::optional<std::string> address {}; // the device's, upper case, ":" between the bytes

    friend bool operator==(const ListReading &, const ListReading &) = default;
};

// One Bluetooth device's battery.
struct RegistryReading
{
    std::string name; // the device's name, or "Bluetooth Device"
    std::optional<std::string> address; // upper case, ":" between the bytes
    std::int64_t percent = 0; // 0...100

    friend bool operator==(const RegistryReading &, const RegistryReading &) = default;
};

// This machine's accessories; never fails: a source that cannot be read gives nothing.
std::vector<AccessoryBattery> read();
std::vector<AccessoryBattery> read(PowerSources &sources, BluetoothDevices &bluetooth);

// The accessory power sources, in the order the system lists them, those unfit left out.
std::vector<ListReading> listReadings(PowerSources &sources);
std::optional<ListReading> listReading(const PowerSourceDescription &description);
// The connected Bluetooth devices that report a battery, in the daemon's order, without repeats.
std::vector<RegistryReading> registryReadings(const std::vector<BluetoothDevice> &devices);
// The names of the connected Bluetooth audio devices: the name each calls itself and the one
// the user sees.
std::set<std::string> bluetoothAudioNames(const std::vector<BluetoothDevice> &devices);
// The same of the connected Bluetooth input devices (mice, keyboards, game controllers), whose
// batteries the kernel reports among the accessory power sources.
std::set<std::string> bluetoothInputNames(const std::vector<BluetoothDevice> &devices);

// One device per accessory, sorted by name as file browsers sort. A Bluetooth power source counts
// only while a device of its name is in the registry or among the connected names. Power sources
// join the registry device of their address, else the one of their name: the user may have
// renamed the device the kernel still calls by its own name.
std::vector<AccessoryBattery> merge(const std::vector<ListReading> &list,
    const std::vector<RegistryReading> &registry, const std::set<std::string> &connectedNames);

} // namespace AccessoryBatteryReader

} // namespace tarnwick
