#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A volume's space in bytes. Linux has no space that the system could free on demand, so it
// never reports a capacity for important use apart from the plain available one.
struct VolumeCapacity
{
    std::optional<std::int64_t> availableForImportantUsage;
    std::optional<std::int64_t> available; // free for an ordinary user, root's reserve left out
    std::optional<std::int64_t> total;

    friend bool operator==(const VolumeCapacity &, const VolumeCapacity &) = default;
};

// One line of a mountinfo file.
struct MountedVolume
{
    std::uint64_t device = 0; // major << 32 | minor of the mounted file system
    std::string mountPoint;
    std::string fileSystemType;
    std::string source; // the device or other source, for example "/dev/sdb1"

    friend bool operator==(const MountedVolume &, const MountedVolume &) = default;
};

namespace Volumes {

// statvfs of the path: total and available space; none when it cannot be asked.
std::optional<VolumeCapacity> capacity(const std::filesystem::path &path);

// Every mount in the mountinfo file, in its order; none when the file cannot be read.
std::optional<std::vector<MountedVolume>> mounted(
    const std::filesystem::path &mountInfo = "/proc/self/mountinfo");
// The mount that the path itself is the mount point of (the last such, which is the one seen).
std::optional<MountedVolume> mountAt(const std::filesystem::path &mountPoint,
    const std::filesystem::path &mountInfo = "/proc/self/mountinfo");

// The file-system label of a device, as udev publishes labels in /dev/disk/by-label; none when the
// device has none.
std::optional<std::string> label(const std::filesystem::path &device,
    const std::filesystem::path &labels = "/dev/disk/by-label");

// Undoes the octal escapes (\040 for a space) with which the kernel writes paths in mountinfo.
std::string unescapedMountField(std::string_view field);

} // namespace Volumes

} // namespace tarnwick
