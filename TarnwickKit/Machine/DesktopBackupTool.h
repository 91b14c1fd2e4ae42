#pragma once

#include <TarnwickKit/Machine/TimeMachine.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The desktop's own backup tool, Déjà Dup, as a backup reading. It keeps no status of a running
// backup anyone can ask for, but records its runs in GSettings (`org.gnome.DejaDup`): the last
// successful backup (`last-backup`), the last attempt (`last-run`) and where backups go
// (`backend`, with the place under the backend's own child schema). Read through the gsettings
// tool, which follows the session's settings backend (dconf, or a keyfile).
namespace DesktopBackupTool {

inline constexpr std::string_view schema = "org.gnome.DejaDup";
// The backend Déjà Dup starts with before anyone picked a destination.
inline constexpr std::string_view unchosenBackend = "auto";
// One run of the gsettings tool; a hung settings service must not hold a read for ever.
inline constexpr double toolTimeLimit = 5;

// Each key as "schema key" (a child schema keeps its own name), with its value unquoted.
using Settings = std::map<std::string, std::string>;

// What `gsettings list-recursively` printed: one "schema key value" a line, values in GVariant
// text. Only strings are kept; a line that is no string setting is skipped.
Settings parseListing(std::string_view printed);
// An ISO 8601 time as Déjà Dup writes it ("2024-05-14T09:30:12.345678Z", or with an offset);
// nothing for an empty or malformed text.
std::optional<Date> isoDate(std::string_view text);

// The reading of these settings: no settings at all is a machine without the tool, which has no
// destination (not set up); with them, the settings were read, `last-backup` is the last backup
// and a chosen backend is the one destination, named by its place where it has one.
TimeMachineReading reading(const std::optional<Settings> &settings);

// Runs `gsettings` once; nothing when the tool or the schema is missing.
std::optional<Settings> readSettings(const std::string &gsettings);
// The reading of this session's backup tool; a machine without the gsettings tool has none.
TimeMachineReading read(const std::optional<std::string> &gsettings);

} // namespace DesktopBackupTool

} // namespace tarnwick
