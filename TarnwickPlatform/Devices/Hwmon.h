#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One temperature channel of a hardware monitor (or a thermal zone, whose type stands for the
// driver); the value is read from `input` in thousandths of a degree Celsius.
struct HwmonTemperature
{
    std::string driver; // the monitor's name: "coretemp", "k10temp", "applesmc", "BAT0"…
    std::string label; // the channel's label, empty when it has none
    std::filesystem::path input;

    friend bool operator==(const HwmonTemperature &, const HwmonTemperature &) = default;
};

// One fan channel; speeds are in revolutions per minute. A limit the driver does not offer is
// absent.
struct HwmonFan
{
    std::string driver;
    std::string label;
    std::filesystem::path input;
    std::optional<std::filesystem::path> minimum;
    std::optional<std::filesystem::path> maximum;

    friend bool operator==(const HwmonFan &, const HwmonFan &) = default;
};

// Every channel of the machine's hardware monitors, in monitor and channel order: the
// monitors of `root`/sys/class/hwmon, then the thermal zones of `root`/sys/class/thermal that
// no monitor already shows.
struct HwmonInventory
{
    std::vector<HwmonTemperature> temperatures;
    std::vector<HwmonFan> fans;

    bool empty() const { return temperatures.empty() && fans.empty(); }

    static HwmonInventory read(const std::filesystem::path &root);
};

namespace Hwmon {

// A channel's value now: degrees Celsius for a temperature, revolutions per minute for a fan.
std::optional<double> celsius(const std::filesystem::path &input);
std::optional<double> rpm(const std::filesystem::path &input);

} // namespace Hwmon

} // namespace tarnwick
