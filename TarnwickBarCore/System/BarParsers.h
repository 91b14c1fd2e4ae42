#pragma once

#include <TarnwickBarCore/System/BarParts.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick {

// A property as a device registry hands it over: a number, a Boolean, a text or a nested map.
struct BarPropertyValue
{
    using Map = std::map<std::string, BarPropertyValue>;
    std::variant<std::int64_t, double, bool, std::string, Map> value;
};
using BarPropertyMap = BarPropertyValue::Map;

namespace BarBatteryParser {
// The number under `key` in `inner` when one is given, else in `outer`; fractions truncated.
std::optional<std::int64_t> number(const std::string &key, const BarPropertyMap *inner, const BarPropertyMap &outer);
BarBatteryHealth health(const BarPropertyMap &properties);
} // namespace BarBatteryParser

namespace BarGPUParser {
std::optional<double> utilisation(const BarPropertyMap &statistics);
} // namespace BarGPUParser

namespace BarVolumeRules {
// Volumes with a capacity, the startup volume first, then by name as a file browser sorts
// (case-insensitive, digit runs by value); a stable sort.
std::vector<BarVolume> shown(const std::vector<BarVolume> &volumes);
} // namespace BarVolumeRules

} // namespace tarnwick
