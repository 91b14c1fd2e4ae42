// Files: XDG paths, atomic writes, user defaults, bookmarks, folder entries and folder watches.
#pragma once
#include <filesystem>

namespace tarnwick::XdgPaths {

std::filesystem::path home();
// $XDG_DATA_HOME, else ~/.local/share: where "Application Support" lives.
std::filesystem::path dataHome();
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configHome();
std::filesystem::path applicationSupport();
// One JSON file per user-defaults domain.
std::filesystem::path defaultsFolder();

} // namespace tarnwick::XdgPaths
