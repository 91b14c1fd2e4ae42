/*
 * Answers questions about processes from a proc tree whose root is given at construction, so
 * another folder can stand in for the real one. Each query reads its files afresh and keeps
 * nothing between calls, as a process may end at any moment. Missing or malformed data gives no
 * value, except that absent memory lines count as zero and the processor count never falls below
 * one. The clock is passed in as well.
 */
#include <TarnwickPlatform/Support/LinuxProcFS.h>
#include <TarnwickPlatform/Files/FolderEntries.h>
#include <TarnwickPlatform/Processes/ProcessTable.h>

#include <algorithm>
#include <ctime>
#include <sys/stat.h>

namespace tarnwick {

namespace {

constexpr std::uint64_t nanosecondsPerSecond = 1'000'000'000;
constexpr std::uint64_t kibibyte = 1024;
// What the kernel appends to the link of an executable that was removed or replaced.
constexpr std::string_view deletedSuffix = " (deleted)";

// Positions in /proc/[pid]/stat counted from the state, the first field after the command name,
// which is in parentheses and may itself hold blanks and parentheses.
constexpr std::size_t parentField = 1;
constexpr std::size_t userTimeField = 11;
constexpr std::size_t systemTimeField = 12;
constexpr std::size_t startTimeField = 19;

// Cuts at the last closing parenthesis, since the name may contain others: "42 (a) b) S 7" leaves
// "S 7", which puts the state at 0 and the parent, 7, at 1.
std::optional<std::vector<std::string_view>> statFields(std::string_view text)
{
    const auto nameEnd = text.rfind(')');
    if (nameEnd == std::string_view::npos)
        return std::nullopt;
    return LinuxProcFS::fields(text.substr(nameEnd + 1));
}

// Entries of the proc root that are not process folders give none. The upper bound keeps the cast
// to pid_t from changing the value.
std::optional<pid_t> processId(std::string_view name)
{
    const auto number = LinuxProcFS::parseUnsigned(name);
    if (!number || *number < 1 || *number > INT32_MAX)
        return std::nullopt;
    return static_cast<pid_t>(*number);
}

std::uint64_t statusKibibytes(std::string_view status, std::string_view key)
{
    for (const auto line : LinuxProcFS::lines(status)) {
        const auto fields = LinuxProcFS::fields(line);
        // The length and colon checks demand the whole key, so a longer key with the same
        // beginning does not match. "VmSwap: 2048 kB" gives 2048 * 1024 = 2097152 bytes.
        if (fields.size() >= 2 && fields[0].size() == key.size() + 1 && fields[0].starts_with(key)
            && fields[0].back() == ':')
            return LinuxProcFS::parseUnsigned(fields[1]).value_or(0) * kibibyte;
    }
    // Kernel threads have no memory lines in their status, so a missing key counts as nothing
    // held.
    return 0;
}

} // namespace

// Nanoseconds since boot; CLOCK_BOOTTIME also advances while the machine is suspended, unlike
// CLOCK_MONOTONIC.
std::uint64_t LinuxProcessTable::bootTime()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * nanosecondsPerSecond
        + static_cast<std::uint64_t>(now.tv_nsec);
}

// sysconf returns -1 on failure; the floor of 1 keeps the tick rate usable as a divisor.
LinuxProcessTable::LinuxProcessTable(std::filesystem::path procRoot, uid_t user, Clock clock)
    : m_procRoot(std::move(procRoot))
    , m_user(user)
    , m_clock(std::move(clock))
    , m_ticksPerSecond(static_cast<std::uint64_t>(std::max(1L, ::sysconf(_SC_CLK_TCK))))
{
}

std::filesystem::path LinuxProcessTable::folder(pid_t pid) const
{
    return m_procRoot / std::to_string(pid);
}

// A process's folder belongs to the user the process runs as.
std::optional<std::vector<pid_t>> LinuxProcessTable::ownProcesses()
{
    FolderEntries entries(m_procRoot);
    if (entries.failed())
        return std::nullopt;
    std::vector<pid_t> pids;
    for (const auto &entry : entries) {
        const auto pid = processId(entry.path().filename().string());
        struct stat status
        {
        };
        // A process that ended after the folder was listed fails the stat call and is left out.
        if (pid && ::stat(entry.path().c_str(), &status) == 0 && status.st_uid == m_user)
            pids.push_back(*pid);
    }
    // Folder order is unspecified, so sorting gives callers a stable, ascending list.
    std::sort(pids.begin(), pids.end());
    return pids;
}

// The memory is the process's anonymous resident pages plus what of them is swapped out: the
// memory it alone holds, without the shared libraries and file pages that RSS would add.
std::optional<ProcessUsage> LinuxProcessTable::usage(pid_t pid)
{
    const auto stat = LinuxProcFS::readFile(folder(pid) / "stat");
    const auto status = LinuxProcFS::readFile(folder(pid) / "status");
    if (!stat || !status)
        return std::nullopt;
    const auto fields = statFields(*stat);
    // The start time is the furthest field read, so this one check covers the other two indexes.
    if (!fields || fields->size() <= startTimeField)
        return std::nullopt;
    const auto user = LinuxProcFS::parseUnsigned((*fields)[userTimeField]);
    const auto system = LinuxProcFS::parseUnsigned((*fields)[systemTimeField]);
    const auto started = LinuxProcFS::parseUnsigned((*fields)[startTimeField]);
    if (!user || !system || !started)
        return std::nullopt;
    const auto ticks = *user + *system;
    // Whole seconds and the remainder are converted apart, because multiplying all ticks by a
    // billion first could overflow. At 100 ticks per second, 250 ticks give 2 s plus 50 *
    // 1000000000 / 100 ns, or 2500000000 ns.
    const auto cpuTime = ticks / m_ticksPerSecond * nanosecondsPerSecond
        + ticks % m_ticksPerSecond * nanosecondsPerSecond / m_ticksPerSecond;
    // The start time stays in clock ticks since boot, unlike the CPU time, which is in
    // nanoseconds.
    return ProcessUsage { cpuTime,
        statusKibibytes(*status, "RssAnon") + statusKibibytes(*status, "VmSwap"), *started };
}

std::optional<std::string> LinuxProcessTable::executablePath(pid_t pid)
{
    std::error_code error;
    auto path = std::filesystem::read_symlink(folder(pid) / "exe", error).string();
    if (error || path.empty())
        return std::nullopt;
    // "/usr/bin/tool (deleted)" becomes "/usr/bin/tool", a path that may now name no file or a
    // newer one.
    if (path.ends_with(deletedSuffix))
        path.resize(path.size() - deletedSuffix.size());
    return path;
}

std::optional<pid_t> LinuxProcessTable::parent(pid_t pid)
{
    const auto stat = LinuxProcFS::readFile(folder(pid) / "stat");
    const auto fields = stat ? statFields(*stat) : std::nullopt;
    if (!fields || fields->size() <= parentField)
        return std::nullopt;
    // A parent of 0, as the first process has, is returned as a value and not as none.
    const auto parent = LinuxProcFS::parseSigned((*fields)[parentField]);
    if (!parent || *parent < INT32_MIN || *parent > INT32_MAX)
        return std::nullopt;
    return static_cast<pid_t>(*parent);
}

int LinuxProcessTable::activeProcessorCount()
{
    const auto stat = LinuxProcFS::readFile(m_procRoot / "stat").value_or("");
    int count = 0;
    for (const auto line : LinuxProcFS::lines(stat)) {
        // The digit check skips the "cpu" line that sums all processors, so "cpu", "cpu0" and
        // "cpu1" count as two.
        if (line.starts_with("cpu") && line.size() > 3 && line[3] >= '0' && line[3] <= '9')
            ++count;
    }
    return std::max(count, 1);
}

std::uint64_t LinuxProcessTable::continuousTime()
{
    return m_clock();
}

} // namespace tarnwick
