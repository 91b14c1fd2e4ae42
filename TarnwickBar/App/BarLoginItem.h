#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::BarLoginItem {

// The XDG autostart entry that starts this program at login, with the login-item switch.
std::filesystem::path entryPath();

// The entry for the executable; none when its path cannot be carried by an entry (a control
// character, or text that is not UTF-8).
std::optional<std::string> entryText(const std::filesystem::path &executable);

// Writes the entry for the running executable (on) or removes it (off); the error's description
// when that failed. Removing an entry that is not there succeeds.
std::optional<std::string> set(bool on);
std::optional<std::string> set(bool on, const std::filesystem::path &executable);

// One line in the system journal, at error priority.
void logError(std::string_view line);

} // namespace tarnwick::BarLoginItem
