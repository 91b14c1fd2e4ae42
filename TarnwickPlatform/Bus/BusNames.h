#pragma once

#include <string_view>

struct sd_bus;

namespace tarnwick::BusNames {

// Whether a service answers on the bus under the name: running now, or started by the bus on
// its first call.
bool isReachable(sd_bus *bus, std::string_view name);

} // namespace tarnwick::BusNames
