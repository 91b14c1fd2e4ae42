// Time: the system's time zone, and watches for a set clock and a changed zone.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

// The system's time zone as this process uses it. ICU reads the host's zone once (it keeps the
// name of /etc/localtime's link for the life of the process), so a zone that changes while the
// program runs is set here, by name, as ICU's default zone.
namespace tarnwick::HostTimeZone {

// The zone the link `folder/localtime` names (its target below a "zoneinfo" folder), else the
// first line of `folder/timezone`; nothing when neither names one.
std::optional<std::string> namedIn(const std::filesystem::path &folder);

// Makes the zone ICU's default, which every calendar and formatter made afterwards uses, and has
// the C library read its zone again. A zone ICU does not know gives way to the one ICU detects.
// TZ in the environment fixes this process's zone: then ICU's default stays as it is.
void adopt(const std::optional<std::string> &identifier);

// This process's zone now: TZ's when it is set, else ICU's default.
std::string current();

} // namespace tarnwick::HostTimeZone
