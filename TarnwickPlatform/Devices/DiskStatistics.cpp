#include <TarnwickPlatform/Devices/DiskStatistics.h>
#include <TarnwickPlatform/Support/LinuxProcFS.h>

#include <algorithm>
#include <string>

namespace tarnwick {

namespace {

// The kernel counts disk traffic in sectors of 512 bytes, whatever the disk's own sector size.
constexpr std::uint64_t sectorBytes = 512;

// Positions in a /proc/diskstats line: major, minor, name, then the counters.
constexpr std::size_t majorField = 0;
constexpr std::size_t minorField = 1;
constexpr std::size_t nameField = 2;
constexpr std::size_t sectorsReadField = 5;
constexpr std::size_t sectorsWrittenField = 9;

bool folderIsEmpty(const std::filesystem::path &folder)
{
    std::error_code error;
    const std::filesystem::directory_iterator entries(folder, error);
    return error || entries == std::filesystem::directory_iterator();
}

// A sector count that would overflow 64 bits once in bytes is as unreadable as a missing one.
std::optional<std::uint64_t> bytesOfSectors(std::string_view text)
{
    const auto sectors = LinuxProcFS::parseUnsigned(text);
    if (!sectors || *sectors > UINT64_MAX / sectorBytes)
        return std::nullopt;
    return *sectors * sectorBytes;
}

} // namespace

LinuxDiskStats::LinuxDiskStats(std::filesystem::path procRoot, std::filesystem::path sysRoot)
    : m_procRoot(std::move(procRoot))
    , m_sysRoot(std::move(sysRoot))
{
}

std::optional<std::vector<DiskCounters>> LinuxDiskStats::wholeDisks()
{
    const auto text = LinuxProcFS::readFile(m_procRoot / "diskstats");
    if (!text)
        return std::nullopt;
    std::vector<DiskCounters> disks;
    for (const auto line : LinuxProcFS::lines(*text)) {
        const auto fields = LinuxProcFS::fields(line);
        if (fields.size() <= sectorsWrittenField)
            continue;
        // Names with a "/" (cciss/c0d0) appear in /sys/block with a "!" in its place.
        std::string name(fields[nameField]);
        std::replace(name.begin(), name.end(), '/', '!');
        if (!countsAsWholeDisk(m_sysRoot / "block" / name))
            continue;
        const auto major = LinuxProcFS::parseUnsigned(fields[majorField]);
        const auto minor = LinuxProcFS::parseUnsigned(fields[minorField]);
        const auto read = bytesOfSectors(fields[sectorsReadField]);
        const auto written = bytesOfSectors(fields[sectorsWrittenField]);
        // A disk whose counters cannot be read is left out rather than read as 0, which would
        // make its whole lifetime count look like one interval's traffic on the next reading.
        if (!major || !minor || !read || !written)
            continue;
        disks.push_back({ *major << 32 | (*minor & UINT32_MAX), *read, *written });
    }
    return disks;
}

bool LinuxDiskStats::countsAsWholeDisk(const std::filesystem::path &disk) const
{
    std::error_code error;
    if (!std::filesystem::is_directory(disk, error))
        return false;
    if (LinuxProcFS::readUnsigned(disk / "hidden").value_or(0) != 0)
        return false;
    return folderIsEmpty(disk / "slaves");
}

} // namespace tarnwick
