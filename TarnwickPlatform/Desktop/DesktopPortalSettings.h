#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct sd_bus;
struct sd_bus_message;

namespace tarnwick {

// The desktop portal's settings (`org.freedesktop.portal.Settings`): reading one setting and
// the `SettingChanged` signal that announces a new value. Calls run on the caller's bus thread.
namespace DesktopPortalSettings {

inline constexpr const char *service = "org.freedesktop.portal.Desktop";
inline constexpr const char *path = "/org/freedesktop/portal/desktop";
inline constexpr const char *interface = "org.freedesktop.portal.Settings";
inline constexpr const char *appearanceNamespace = "org.freedesktop.appearance";
inline constexpr const char *colorSchemeKey = "color-scheme";
// 1 asks for higher contrast, 0 has no preference.
inline constexpr const char *contrastKey = "contrast";
// A portal that is not running answers at once; one that is stuck must not hold anyone up.
inline constexpr std::uint64_t callTimeoutMicroseconds = 2'000'000;

// Nothing (monostate) when the setting is missing or of a type nobody reads.
using Value = std::variant<std::monostate, std::uint32_t, bool, std::int32_t>;

struct Change
{
    std::string space;
    std::string key;
    Value value;
};

// `ReadOne` where the portal has it, else the older `Read` (which wraps the value once more).
Value read(sd_bus *bus, const char *space, const char *key);
// The match rule of the portal's `SettingChanged` signal.
std::string changeRule();
// The setting a `SettingChanged` signal names, with its new value.
std::optional<Change> readChange(sd_bus_message *signal);
// `color-scheme`: 1 prefers dark; 2 prefers light and 0 has no preference, both light.
bool prefersDark(std::uint32_t colorScheme);
// `contrast`: 1 asks for higher contrast; 0 and values this build does not know do not.
bool prefersHigherContrast(std::uint32_t contrast);

} // namespace DesktopPortalSettings

} // namespace tarnwick
