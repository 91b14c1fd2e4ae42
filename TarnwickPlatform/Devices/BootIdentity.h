#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <filesystem>
#include <optional>
#include <string>

// Which boot of the machine this is: the kernel's boot time and its boot id, read from a /proc
// root that tests point at a folder of their own.
namespace tarnwick::BootIdentity {

inline const std::filesystem::path procRoot = "/proc";

// The "btime" line of stat; nothing when unreadable or below 1 second.
std::optional<Date> bootTime(const std::filesystem::path &root = procRoot);
// sys/kernel/random/boot_id, without its line end; nothing when unreadable or empty.
std::optional<std::string> bootID(const std::filesystem::path &root = procRoot);

} // namespace tarnwick::BootIdentity
