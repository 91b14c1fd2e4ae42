#pragma once

#include <TarnwickPlatform/Desktop/AppPresence.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The family's applications, found by their short id; each one's bundle identifier is the
// brand's prefix followed by its id.
namespace FamilyApp {

// In the order the kit lists them; "bar" is this application.
inline constexpr std::array<std::string_view, 7> ids
    = { "jetty", "orrery", "marram", "gorse", "bracken", "thrift", "bar" };

std::string bundleIdentifier(std::string_view id);
// Whether the bundle identifier is one of the family's; false for none.
bool isFamily(const std::optional<std::string> &bundleIdentifier);

// The installed application's desktop entry, or none.
std::optional<std::filesystem::path> applicationURL(std::string_view id);
// The application while it runs, or none.
std::optional<RunningApplication> runningApplication(std::string_view id);

// Makes the application with this id known as running, for as long as the owner lives; the
// owner says whether that worked (there may be no session bus, or another copy runs).
BusNameOwner announceRunning(std::string_view id);

} // namespace FamilyApp

} // namespace tarnwick
