#pragma once

#include <TarnwickPlatform/Runtime/Signal.h>
#include <TarnwickPlatform/Devices/Volumes.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class DBusConnection;

// What the drive list reads of one mounted volume. A value that could not be learned is absent.
struct VolumeValues
{
    std::filesystem::path url; // the mount point
    std::optional<std::string> name;
    std::optional<bool> isInternal;
    std::optional<bool> isEjectable;
    std::optional<bool> isRemovable;
    VolumeCapacity capacity;
    bool isRootFileSystem = false;

    friend bool operator==(const VolumeValues &, const VolumeValues &) = default;
};

// Mounted volumes with what is known of their drives, and the unmounting and ejecting of drives.
class DriveService
{
public:
    virtual ~DriveService() = default;

    // The mounted volumes that are not hidden, in the system's order; empty when none can be
    // listed.
    virtual std::vector<VolumeValues> mountedVolumes() = 0;
    // Unmounts every mounted volume of the drive that holds the mount point, then ejects the
    // drive when it can be ejected; true when all of it succeeded. Blocks until done.
    virtual bool unmountAndEject(const std::filesystem::path &mountPoint) = 0;
    // The same with the unmount forced, whoever holds files open; the outcome shows in the volume
    // list only. False when there is no drive to work on (nothing was attempted). Blocks until
    // done.
    virtual bool forceUnmountAndEject(const std::filesystem::path &mountPoint) = 0;
    // Calls the handler, on any thread, after volumes were mounted, unmounted or renamed.
    [[nodiscard]] virtual Subscription observeChanges(std::function<void()> changed) = 0;
};

// One drive as UDisks2 describes it.
struct UDisksDrive
{
    bool removable = false; // its media can be removed
    bool ejectable = false; // its media can be ejected
    std::string connectionBus; // "usb", "sdio", "ieee1394" or empty for internal buses

    friend bool operator==(const UDisksDrive &, const UDisksDrive &) = default;
};

// One block device with a file system, as UDisks2 describes it.
struct UDisksFilesystem
{
    std::string object; // its object path
    std::vector<std::string> devices; // Device, PreferredDevice and Symlinks
    std::uint64_t deviceNumber = 0; // major << 32 | minor
    std::string label;
    bool hintIgnore = false; // UDisks' own advice to keep it out of sight
    std::vector<std::string> mountPoints;
    std::string drive; // the drive's object path; "/" for none

    friend bool operator==(const UDisksFilesystem &, const UDisksFilesystem &) = default;
};

struct UDisksObjects
{
    std::vector<UDisksFilesystem> filesystems;
    std::map<std::string, UDisksDrive> drives; // by object path

    friend bool operator==(const UDisksObjects &, const UDisksObjects &) = default;
};

// UDisks2 over the system bus: its objects, their unmount and eject, and its object signals.
class UDisks
{
public:
    static constexpr const char *service = "org.freedesktop.UDisks2";
    static constexpr const char *root = "/org/freedesktop/UDisks2";

    explicit UDisks(std::shared_ptr<DBusConnection> systemBus);

    // Every file system and drive; none when UDisks2 cannot be asked.
    std::optional<UDisksObjects> objects();
    bool unmount(const std::string &filesystem, bool force);
    bool eject(const std::string &drive);
    [[nodiscard]] Subscription observeChanges(std::function<void()> changed);

private:
    std::shared_ptr<DBusConnection> m_bus;
};

// The volumes of /proc/self/mountinfo backed by block devices, with statvfs for their space and
// UDisks2 for their drives (which are internal, removable or ejectable) and labels; UDisks2's
// hidden file systems are left out. Without UDisks2 the drive facts are unknown.
class UDisksDriveService final : public DriveService
{
public:
    // UDisks2 over the system bus; without a system bus the drive facts are unknown and nothing
    // can be ejected.
    static std::shared_ptr<UDisksDriveService> system();
    UDisksDriveService(std::shared_ptr<UDisks> udisks, std::filesystem::path mountInfo);

    std::vector<VolumeValues> mountedVolumes() override;
    bool unmountAndEject(const std::filesystem::path &mountPoint) override;
    bool forceUnmountAndEject(const std::filesystem::path &mountPoint) override;
    Subscription observeChanges(std::function<void()> changed) override;

private:
    bool unmountDriveAndEject(const std::filesystem::path &mountPoint, bool force);

    std::shared_ptr<UDisks> m_udisks;
    std::filesystem::path m_mountInfo;
};

} // namespace tarnwick
