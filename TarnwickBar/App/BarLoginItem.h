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

// Writes the entry for the running program (the installed one when that is what runs) or removes
// it (off); the error's description when that failed. Removing an entry that is not there
// succeeds, and turning it on replaces whatever entry was there.
std::optional<std::string> set(bool on);
std::optional<std::string> set(bool on, const std::filesystem::path &executable);

// The program an entry's text starts (its Exec key's first argument, unquoted and unescaped); none
// when the text has no Exec key or it cannot be read.
std::optional<std::filesystem::path> programOfEntry(std::string_view entryText);

enum class EntryState {
    absent,
    current, // names a program that is there
    stale, // names a program that is gone, as when the build tree it was made from was removed
};
EntryState entryState(const std::filesystem::path &entry = entryPath());

// One line in the system journal, at error priority.
void logError(std::string_view line);

} // namespace tarnwick::BarLoginItem
