#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tarnwick {

// The running byte counters of one whole disk.
struct DiskCounters
{
    std::uint64_t device = 0; // the disk's device number: major << 32 | minor
    std::uint64_t readBytes = 0;
    std::uint64_t writtenBytes = 0;

    friend bool operator==(const DiskCounters &, const DiskCounters &) = default;
};

// The machine's block-storage counters.
class DiskStatistics
{
public:
    virtual ~DiskStatistics() = default;

    // Every disk whose counters could be read; none when the statistics cannot be read at all.
    virtual std::optional<std::vector<DiskCounters>> wholeDisks() = 0;
};

// /proc/diskstats, keeping the whole disks that /sys/block lists. Partitions are left out, since
// their traffic is already counted on their disk, and so are disks stacked on other disks (device
// mapper, software RAID: their "slaves" folder is not empty) and disks the kernel hides, for the
// same reason: every byte is counted once, on the disk that carries it.
class LinuxDiskStats final : public DiskStatistics
{
public:
    explicit LinuxDiskStats(
        std::filesystem::path procRoot = "/proc", std::filesystem::path sysRoot = "/sys");

    std::optional<std::vector<DiskCounters>> wholeDisks() override;

private:
    bool countsAsWholeDisk(const std::filesystem::path &disk) const;

    std::filesystem::path m_procRoot;
    std::filesystem::path m_sysRoot;
};

} // namespace tarnwick
