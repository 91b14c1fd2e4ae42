/*
 * Finds an installed desktop entry that opens the desktop's settings for a given purpose. Fixed
 * tables list the known entries with their desktops; `installedEntry` moves those of the running
 * desktop to the front and returns the first that AppPresence can locate. The running desktops
 * come from the environment, or from the caller in the two-argument form.
 */
#include <TarnwickPlatform/Desktop/DesktopSettingsPanels.h>

#include <TarnwickPlatform/Desktop/AppPresence.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace tarnwick::DesktopSettingsPanels {

namespace {

// GNOME's settings open one panel per entry; Plasma's modules and XFCE's and MATE's dialogs are
// programs of their own. Older names follow newer ones where a desktop renamed its panel.
constexpr std::array appearanceEntries {
    DesktopSettingsEntry { "GNOME", "gnome-background-panel" },
    DesktopSettingsEntry { "KDE", "kcm_colors" },
    DesktopSettingsEntry { "KDE", "kcm_lookandfeel" },
    DesktopSettingsEntry { "XFCE", "xfce4-appearance-settings" },
    DesktopSettingsEntry { "MATE", "mate-appearance-properties" },
};

// Order matters within one desktop: the location panel is tried before the privacy panel.
constexpr std::array locationEntries {
    DesktopSettingsEntry { "GNOME", "gnome-location-panel" },
    DesktopSettingsEntry { "GNOME", "gnome-privacy-panel" },
};

// The comparison is exact and case-sensitive, so "gnome" does not match "GNOME".
bool belongsTo(const DesktopSettingsEntry &entry, const std::vector<std::string> &desktops)
{
    return std::find(desktops.begin(), desktops.end(), entry.desktop) != desktops.end();
}

} // namespace

std::string_view nameOf(DesktopSettingsPanel panel)
{
    switch (panel) {
    case DesktopSettingsPanel::appearance:
        return "appearance";
    case DesktopSettingsPanel::location:
        return "location";
    }
    return {};
}

// Names are compared through `nameOf`, so the two directions agree. A new purpose must also be
// added to this list, or its name will not be found.
std::optional<DesktopSettingsPanel> panelNamed(std::string_view name)
{
    for (const auto panel : { DesktopSettingsPanel::appearance, DesktopSettingsPanel::location })
        if (nameOf(panel) == name)
            return panel;
    return std::nullopt;
}

// The spans view constant tables that last as long as the program, so callers may keep them.
std::span<const DesktopSettingsEntry> entries(DesktopSettingsPanel panel)
{
    switch (panel) {
    case DesktopSettingsPanel::appearance:
        return appearanceEntries;
    case DesktopSettingsPanel::location:
        return locationEntries;
    }
    return {};
}

std::optional<std::filesystem::path> installedEntry(
    DesktopSettingsPanel panel, const std::vector<std::string> &desktops)
{
    const auto known = entries(panel);
    std::vector<DesktopSettingsEntry> ordered(known.begin(), known.end());
    // A stable partition keeps the table's order within both halves. With {"KDE"} the appearance
    // order becomes kcm_colors, kcm_lookandfeel, then the GNOME, XFCE and MATE entries. With no
    // desktops the table order stands.
    std::stable_partition(ordered.begin(), ordered.end(),
        [&desktops](const DesktopSettingsEntry &entry) { return belongsTo(entry, desktops); });
    for (const auto &entry : ordered)
        if (auto location = AppPresence::installedLocation(entry.entryName))
            return location;
    return std::nullopt;
}

std::optional<std::filesystem::path> installedEntry(DesktopSettingsPanel panel)
{
    return installedEntry(panel, currentDesktops());
}

std::vector<std::string> currentDesktops()
{
    std::vector<std::string> desktops;
    const char *variable = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string_view list = variable ? variable : "";
    std::size_t start = 0;
    while (start < list.size()) {
        // `min` turns "no more colons" into the end of the list, so the last name is taken too and
        // the next start ends the loop. "ubuntu:GNOME" gives both names, and the empty piece in
        // "a::b" is dropped.
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start)
            desktops.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return desktops;
}

} // namespace tarnwick::DesktopSettingsPanels
