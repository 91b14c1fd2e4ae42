#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the program may send the user to the desktop's own settings for.
enum class DesktopSettingsPanel {
    // Light and dark, when the program cannot switch them itself.
    appearance,
    // Whether programs may ask where the computer is.
    location,
};

// One settings program's panel for a purpose: the desktop it belongs to (as $XDG_CURRENT_DESKTOP
// names it) and its desktop entry's name without ".desktop".
struct DesktopSettingsEntry
{
    std::string_view desktop;
    std::string_view entryName;
};

namespace DesktopSettingsPanels {

// A purpose's name ("appearance", "location"), and the purpose a name stands for.
std::string_view nameOf(DesktopSettingsPanel panel);
std::optional<DesktopSettingsPanel> panelNamed(std::string_view name);

// Every panel known for a purpose, across the desktops that have one.
std::span<const DesktopSettingsEntry> entries(DesktopSettingsPanel panel);

// The installed desktop entry that opens a purpose's panel: the running desktop's own first,
// then any other installed one; none when no settings program here has such a panel.
std::optional<std::filesystem::path> installedEntry(DesktopSettingsPanel panel);
std::optional<std::filesystem::path> installedEntry(
    DesktopSettingsPanel panel, const std::vector<std::string> &currentDesktops);

// The desktops $XDG_CURRENT_DESKTOP names, in its order.
std::vector<std::string> currentDesktops();

} // namespace DesktopSettingsPanels

} // namespace tarnwick
