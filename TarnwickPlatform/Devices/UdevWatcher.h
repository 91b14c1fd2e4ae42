#pragma once

#include <TarnwickPlatform/Runtime/Signal.h>

#include <functional>
#include <optional>
#include <string>

namespace tarnwick::UdevWatcher {

// Calls the handler on the main queue after the device manager announces events for devices of
// the subsystem ("power_supply"), one call for the events that arrive together, until the
// subscription is cancelled on the main thread. None when no device monitor can be opened.
std::optional<Subscription> watch(const std::string &subsystem, std::function<void()> handler);

} // namespace tarnwick::UdevWatcher
