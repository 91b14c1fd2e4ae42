#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finds an icon's file by the XDG icon theme rules: the current theme, the themes it inherits
// from and hicolor, in the icon folders of the user and the system, then the pixmaps folder.
namespace tarnwick::IconTheme {

// The folders that hold icon themes, in look-up order.
std::vector<std::filesystem::path> iconFolders();

// The current theme's name from the desktop's GTK settings; none when the user never chose one.
std::optional<std::string> currentThemeName();

// The file of the named icon nearest the size (in pixels), PNG or SVG; an absolute name is
// taken as it is when the file exists.
std::optional<std::filesystem::path> lookup(std::string_view iconName, int size = 64);

// The `Icon=` value of a desktop entry's main group.
std::optional<std::string> desktopEntryIcon(const std::filesystem::path &desktopEntry);

} // namespace tarnwick::IconTheme
