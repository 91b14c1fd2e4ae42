#pragma once

#include <TarnwickPlatform/Power/PowerSources.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// How an accessory is attached, from the bus of the input device that reports its battery.
enum class PowerSupplyBus { unknown, usb, bluetooth };

// One entry of the kernel's power_supply class as its attributes give it. Energies are in µWh,
// charges in µAh, power in µW, currents in µA, voltages in µV; an attribute the driver does not
// offer, or that does not parse, is absent.
struct PowerSupply
{
    std::string name; // the entry's folder name: "BAT0", "AC", "hid-…-battery"
    std::string type; // "Battery", "Mains", "USB", "UPS"…
    std::optional<std::string> scope; // "System" or "Device" (an accessory); absent means System
    std::optional<std::string> status; // "Charging", "Discharging", "Full", "Not charging"…
    std::optional<bool> present;
    std::optional<bool> online;
    std::optional<std::int64_t> capacity; // percent
    std::optional<std::int64_t> energyNow;
    std::optional<std::int64_t> energyFull;
    std::optional<std::int64_t> energyFullDesign;
    std::optional<std::int64_t> chargeNow;
    std::optional<std::int64_t> chargeFull;
    std::optional<std::int64_t> chargeFullDesign;
    std::optional<std::int64_t> powerNow;
    std::optional<std::int64_t> currentNow;
    std::optional<std::int64_t> currentMax;
    std::optional<std::int64_t> voltageNow;
    std::optional<std::int64_t> voltageMax;
    std::optional<std::int64_t> voltageMinDesign;
    std::optional<std::int64_t> cycleCount;
    std::optional<std::string> modelName;
    PowerSupplyBus bus = PowerSupplyBus::unknown;
    // The unique identifier of the input device that reports the battery, as the kernel gives it:
    // a Bluetooth device's address ("e4:7f:b2:01:02:03"); absent when it gives none.
    std::optional<std::string> deviceAddress;

    bool isAccessory() const { return scope == "Device"; }

    friend bool operator==(const PowerSupply &, const PowerSupply &) = default;
};

namespace PowerSupplies {

// The entries of `root`/sys/class/power_supply in name order; none when the folder cannot be
// read.
std::optional<std::vector<PowerSupply>> read(const std::filesystem::path &root);

// The machine's own batteries as one source (as the desktop's power manager shows several
// batteries as one), and which kind of power is in use.
PowerSourcesInfo machineInfo(const std::vector<PowerSupply> &supplies);
// The rating of the external supply in use, when it gives its maximum voltage and current.
std::optional<std::int64_t> adapterWatts(const std::vector<PowerSupply> &supplies);
// One description per accessory battery, in the order given.
std::vector<PowerSourceDescription> accessoryDescriptions(const std::vector<PowerSupply> &supplies);

} // namespace PowerSupplies

} // namespace tarnwick
