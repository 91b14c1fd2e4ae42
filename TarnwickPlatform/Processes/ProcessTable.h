#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace tarnwick {

// What one process has used so far.
struct ProcessUsage
{
    std::uint64_t cpuTime = 0; // user plus system time, nanoseconds
    std::uint64_t memory = 0; // bytes the process alone holds: its own pages, in memory or swapped
    std::uint64_t started
        = 0; // start time in the kernel's ticks since boot; tells a reused id apart

    friend bool operator==(const ProcessUsage &, const ProcessUsage &) = default;
};

// The machine's processes as the readers of per-process use need them.
class ProcessTable
{
public:
    virtual ~ProcessTable() = default;

    // The ids of this user's processes; none when the process list cannot be read.
    virtual std::optional<std::vector<pid_t>> ownProcesses() = 0;
    // None when the process has ended or cannot be read.
    virtual std::optional<ProcessUsage> usage(pid_t pid) = 0;
    // The executable's path as the kernel has it (bytes, not necessarily UTF-8); none when it
    // cannot be read.
    virtual std::optional<std::string> executablePath(pid_t pid) = 0;
    // The parent's id as recorded; none when it cannot be read.
    virtual std::optional<pid_t> parent(pid_t pid) = 0;
    virtual int activeProcessorCount() = 0;
    // Nanoseconds on a clock that keeps counting while the machine sleeps.
    virtual std::uint64_t continuousTime() = 0;
};

// /proc/[pid]/stat, /proc/[pid]/status and /proc/[pid]/exe; the online processors from the
// "cpuN" lines of /proc/stat; CLOCK_BOOTTIME.
class LinuxProcessTable final : public ProcessTable
{
public:
    using Clock = std::function<std::uint64_t()>;

    static std::uint64_t bootTime();

    explicit LinuxProcessTable(
        std::filesystem::path procRoot = "/proc", uid_t user = ::getuid(), Clock clock = bootTime);

    std::optional<std::vector<pid_t>> ownProcesses() override;
    std::optional<ProcessUsage> usage(pid_t pid) override;
    std::optional<std::string> executablePath(pid_t pid) override;
    std::optional<pid_t> parent(pid_t pid) override;
    int activeProcessorCount() override;
    std::uint64_t continuousTime() override;

private:
    std::filesystem::path folder(pid_t pid) const;

    std::filesystem::path m_procRoot;
    uid_t m_user;
    Clock m_clock;
    std::uint64_t m_ticksPerSecond;
};

} // namespace tarnwick
