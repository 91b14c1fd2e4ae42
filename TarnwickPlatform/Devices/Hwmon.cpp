/*
 * Builds the list of temperature and fan channels from sysfs and turns a channel's file into a
 * reading. HwmonInventory::read walks the monitor folders first and the thermal zones second,
 * storing paths rather than values, so the folders need no second walk for each reading.
 * Hwmon::celsius and Hwmon::rpm later take one of those stored paths and open the file on every
 * call. Missing or unparsable files become absent values or empty text.
 */
#include <TarnwickPlatform/Devices/Hwmon.h>

#include <TarnwickPlatform/Files/FolderEntries.h>
#include <TarnwickPlatform/Support/LinuxProcFS.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <string_view>

namespace tarnwick {

namespace {

namespace fs = std::filesystem;

constexpr double milliPerUnit = 1000.0;

// The number in names such as "hwmon12" or "temp3_input"; none when the name is not of that form.
std::optional<int> numberIn(std::string_view name, std::string_view prefix, std::string_view suffix)
{
    // At least one character must remain between prefix and suffix, which also keeps the
    // subtraction below from wrapping. For "temp3_input", 11 - 4 - 6 leaves the one character "3".
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix)
        || !name.ends_with(suffix))
        return std::nullopt;
    const std::string_view digits
        = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    int number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Parsing must consume the whole middle part, so "temp1_crit_input" is refused: it stops at
    // the "_" after 1. A number too large for int is refused as well.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

// The entries of a folder named prefix + number, in number order, so "hwmon10" follows "hwmon9".
std::vector<fs::path> numbered(
    const fs::path &folder, std::string_view prefix, std::string_view suffix = {})
{
    // The map does the ordering by number; if two names give the same number, the first one met is
    // kept.
    std::map<int, fs::path> found;
    for (const auto &entry : FolderEntries(folder)) {
        if (const auto number = numberIn(entry.path().filename().string(), prefix, suffix))
            found.emplace(*number, entry.path());
    }
    std::vector<fs::path> paths;
    for (auto &[number, path] : found)
        paths.push_back(std::move(path));
    return paths;
}

std::optional<std::int64_t> integerIn(const fs::path &file)
{
    const auto line = LinuxProcFS::readFirstLine(file);
    return line ? LinuxProcFS::parseSigned(*line) : std::nullopt;
}

std::optional<fs::path> existing(const fs::path &path)
{
    // With an error code, a failed check counts as "not there" instead of throwing.
    std::error_code error;
    return fs::exists(path, error) ? std::optional<fs::path>(path) : std::nullopt;
}

std::string channelLabel(const fs::path &monitor, std::string_view channel)
{
    return LinuxProcFS::readFirstLine(monitor / (std::string(channel) + "_label")).value_or("");
}

void readMonitor(const fs::path &monitor, HwmonInventory &inventory)
{
    const std::string driver = LinuxProcFS::readFirstLine(monitor / "name").value_or("");
    for (const auto &input : numbered(monitor, "temp", "_input")) {
        const std::string file = input.filename().string();
        // Cutting the 6 characters of "_input" turns "temp3_input" into "temp3", the stem shared
        // by the channel's label and limit files. The suffix is certain to be there because
        // numbered() matched it.
        const std::string channel = file.substr(0, file.size() - std::string_view("_input").size());
        inventory.temperatures.push_back({ driver, channelLabel(monitor, channel), input });
    }
    for (const auto &input : numbered(monitor, "fan", "_input")) {
        const std::string file = input.filename().string();
        const std::string channel = file.substr(0, file.size() - std::string_view("_input").size());
        inventory.fans.push_back({ driver, channelLabel(monitor, channel), input,
            existing(monitor / (channel + "_min")), existing(monitor / (channel + "_max")) });
    }
}

// A zone's monitor is named after the zone with "_" for "-": "cpu-thermal" shows as "cpu_thermal".
std::string zoneName(std::string name)
{
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

} // namespace

HwmonInventory HwmonInventory::read(const fs::path &root)
{
    HwmonInventory inventory;
    std::set<std::string> drivers;
    for (const auto &monitor : numbered(root / "sys/class/hwmon", "hwmon")) {
        readMonitor(monitor, inventory);
        // Both sides of the later lookup go through zoneName, so they compare in the same
        // spelling. This set must be complete before the first zone is looked at.
        drivers.insert(zoneName(LinuxProcFS::readFirstLine(monitor / "name").value_or("")));
    }
    // A thermal zone that registers a monitor of its own is already listed under it.
    for (const auto &zone : numbered(root / "sys/class/thermal", "thermal_zone")) {
        const auto type = LinuxProcFS::readFirstLine(zone / "type");
        const auto input = existing(zone / "temp");
        // A zone needs both a type and a temp file to be listed. With a monitor named
        // "cpu_thermal", the zone "cpu-thermal" is skipped.
        if (type && input && !drivers.contains(zoneName(*type)))
            inventory.temperatures.push_back({ *type, "", *input });
    }
    return inventory;
}

namespace Hwmon {

std::optional<double> celsius(const fs::path &input)
{
    const auto milli = integerIn(input);
    // A file holding 45500 gives 45.5 degrees.
    return milli ? std::optional<double>(static_cast<double>(*milli) / milliPerUnit) : std::nullopt;
}

std::optional<double> rpm(const fs::path &input)
{
    const auto value = integerIn(input);
    return value ? std::optional<double>(static_cast<double>(*value)) : std::nullopt;
}

} // namespace Hwmon

} // namespace tarnwick
