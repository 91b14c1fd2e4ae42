/*
 * Reads processor, memory, network, graphics and disk figures from a host object and puts them
 * into ranges that callers can show. Processor and network figures need two calls: each successful
 * read replaces the stored counters, and the difference from the previous ones gives the result.
 * The remaining figures need no earlier reading, though the list of graphics processors is kept
 * between calls. Calling reset() drops the counters and that list, so the next rate call only sets
 * a baseline. The static queries about hardware run once per process and share their answers.
 */
#include <TarnwickKit/System/SystemStatsProbe.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace tarnwick {

namespace {

struct PressureName
{
    SystemStatsPressure pressure;
    std::string_view text;
};

// The entries must stay in the order of the enumerators, because toString uses the enumerator's
// value as an index.
constexpr std::array<PressureName, 3> pressureNames = { {
    { SystemStatsPressure::normal, "normal" },
    { SystemStatsPressure::warning, "warning" },
    { SystemStatsPressure::critical, "critical" },
} };

constexpr int warningLevel = 2;
constexpr int criticalLevel = 4;
constexpr double percent = 100;

// The mask holds the flags that must be clear as well as those that must be set. Comparing the
// masked value with upAndRunning therefore rejects an interface that also has the loopback flag,
// while flags outside the mask have no effect.
constexpr unsigned countedFlagMask = InterfaceFlags::up | InterfaceFlags::loopback
    | InterfaceFlags::pointToPoint | InterfaceFlags::running;
constexpr unsigned upAndRunning = InterfaceFlags::up | InterfaceFlags::running;

} // namespace

std::string_view toString(SystemStatsPressure pressure)
{
    return pressureNames[static_cast<std::size_t>(pressure)].text;
}

std::optional<SystemStatsPressure> systemStatsPressure(std::string_view text)
{
    for (const auto &entry : pressureNames) {
        if (entry.text == text)
            return entry.pressure;
    }
    return std::nullopt;
}

SystemStatsPressure systemStatsPressure(int level)
{
    if (level >= criticalLevel)
        return SystemStatsPressure::critical;
    if (level >= warningLevel)
        return SystemStatsPressure::warning;
    return SystemStatsPressure::normal;
}

SystemStatsReading SystemStatsReading::empty(std::uint64_t physicalMemory)
{
    SystemStatsReading reading;
    reading.memoryTotal = physicalMemory;
    return reading;
}

std::optional<double> SystemStatsReading::memoryFraction() const
{
    if (!memoryUsed)
        return std::nullopt;
    // Taking at least 1 as the divisor keeps a total of zero from dividing by zero.
    return static_cast<double>(*memoryUsed)
        / static_cast<double>(std::max<std::uint64_t>(memoryTotal, 1));
}

std::optional<double> SystemStatsReading::diskUsedFraction() const
{
    if (!diskFree || !diskTotal || *diskTotal < 1)
        return std::nullopt;
    // With 250 of 1000 bytes free this gives 0.75. Nothing is clamped here; disk() already keeps
    // free between 0 and total.
    return 1 - static_cast<double>(*diskFree) / static_cast<double>(*diskTotal);
}

SystemStatsProbe::SystemStatsProbe(std::shared_ptr<HostStatistics> host)
    : m_host(std::move(host))
{
}

// A failed read keeps the previous counters and time; any read that succeeds replaces them,
// whether it gives a rate or not.
std::optional<SystemStatsProbe::CPU> SystemStatsProbe::cpu(double now)
{
    auto ticks = m_host->processorTicks();
    if (!ticks)
        return std::nullopt;
    const double elapsed = now - m_previousTicksTime;
    const auto earlier = std::exchange(m_previousTicks, std::move(*ticks));
    m_previousTicksTime = now;
    // Written as a negation so that an elapsed time that is not a number gives no rate either.
    if (!(elapsed < SystemCounters::staleAfter))
        return std::nullopt;
    // On the first call or after reset(), earlier is empty and processorLoad returns nothing.
    return SystemCounters::processorLoad(earlier, m_previousTicks);
}

std::optional<SystemStatsProbe::Memory> SystemStatsProbe::memory() const
{
    const auto counters = m_host->memory();
    if (!counters)
        return std::nullopt;
    const auto level = m_host->memoryPressureLevel();
    // Only missing counters fail the whole result. An unreadable pressure level becomes normal,
    // and absent swap use becomes 0.
    return Memory { std::min(counters->used, counters->total), counters->total,
        level ? systemStatsPressure(*level) : SystemStatsPressure::normal,
        counters->swapUsed.value_or(0) };
}

std::optional<SystemStatsProbe::Throughput> SystemStatsProbe::network(double now)
{
    const auto interfaces = m_host->ethernetAndWiFiInterfaces();
    if (!interfaces)
        return std::nullopt;
    std::map<std::string, NetworkCount> counters;
    for (const auto &interface : *interfaces) {
        // Interfaces are filtered before they are stored, so one that has just come up is missing
        // from the earlier map and adds traffic only from its second reading on.
        if (countsTraffic(interface))
            counters[interface.name] = interface.counters;
    }
    const double elapsed = now - m_previousNetworkTime;
    // The baseline moves on even when the interval is then refused, so the next call measures from
    // this reading.
    const auto earlier = std::exchange(m_previousNetwork, std::move(counters));
    m_previousNetworkTime = now;
    if (earlier.empty()
        || !SystemCounters::isRateInterval(
            elapsed, SystemCounters::shortestInterval, SystemCounters::staleAfter))
        return std::nullopt;
    const auto growth = SystemCounters::trafficGrowth(earlier, m_previousNetwork);
    // Growth of 3,000,000 bytes over 2 s gives 1,500,000 bytes per second.
    return Throughput { static_cast<double>(growth.received) / elapsed,
        static_cast<double>(growth.sent) / elapsed };
}

std::optional<double> SystemStatsProbe::gpu()
{
    // The list is kept even when it is empty, so a graphics processor that appears later is found
    // only after reset().
    if (!m_accelerators)
        m_accelerators = m_host->graphicsAccelerators();
    std::optional<double> busiest;
    for (const auto &accelerator : *m_accelerators) {
        const auto busy = m_host->graphicsBusyPercent(accelerator);
        if (!busy)
            continue;
        const double share = *busy / percent;
        const double clamped = share <= 0 ? 0.0 : std::min(share, 1.0);
        // The first reading is compared with itself, and later ones replace it only when higher.
        // If no accelerator reports a figure, busiest stays absent, which differs from an idle 0.
        busiest = std::max(busiest.value_or(clamped), clamped);
    }
    return busiest;
}

std::optional<SystemStatsProbe::DiskSpace> SystemStatsProbe::disk() const
{
    const auto volume = m_host->startupVolume();
    if (!volume || !volume->total || *volume->total < 1)
        return std::nullopt;
    // The choice depends on whether the figure is present, not on its size: 0 bytes for important
    // use is still taken.
    const auto free = volume->availableForImportantUsage ? volume->availableForImportantUsage
                                                         : volume->available;
    if (!free)
        return std::nullopt;
    return DiskSpace { std::min(*volume->total, std::max<std::int64_t>(*free, 0)), *volume->total };
}

void SystemStatsProbe::reset()
{
    // The stored times need no reset, because empty counters alone keep the next call from giving
    // a rate.
    m_previousTicks.clear();
    m_previousNetwork.clear();
    m_accelerators.reset();
}

std::uint64_t SystemStatsProbe::physicalMemory() const
{
    return m_host->physicalMemory();
}

bool SystemStatsProbe::countsTraffic(const NetworkInterface &interface)
{
    return (interface.flags & countedFlagMask) == upAndRunning;
}

bool SystemStatsProbe::hasGPU()
{
    static std::once_flag once;
    static bool present = false;
    // Threads arriving during the first call wait for it to finish, so present is set before it is
    // returned.
    std::call_once(once, [] { present = hasGPU(std::make_shared<LinuxHostStatistics>()); });
    return present;
}

const std::vector<SystemStatsCoreKind> &SystemStatsProbe::coreKinds()
{
    static std::once_flag once;
    static std::vector<SystemStatsCoreKind> kinds;
    std::call_once(once, [] {
        LinuxHostStatistics host;
        kinds = coreKinds(host);
    });
    return kinds;
}

std::pair<int, int> SystemStatsProbe::coreCounts()
{
    return coreCounts(coreKinds());
}

bool SystemStatsProbe::hasGPU(std::shared_ptr<HostStatistics> host)
{
    // A separate probe is used so that asking does not alter the state of one that is sampling.
    SystemStatsProbe probe(std::move(host));
    return probe.gpu().has_value();
}

std::vector<SystemStatsCoreKind> SystemStatsProbe::coreKinds(HostStatistics &host)
{
    const auto clusters = host.processorClusters();
    // The last key is the highest processor number and sets the size of the result; if it is
    // negative, no valid number exists.
    if (clusters.empty() || clusters.rbegin()->first < 0)
        return {};
    // Numbers the host did not list stay unknown. Processors 0, 1 and 4 give five entries, with 2
    // and 3 unknown.
    std::vector<SystemStatsCoreKind> kinds(
        static_cast<std::size_t>(clusters.rbegin()->first) + 1, SystemStatsCoreKind::unknown);
    for (const auto &[number, cluster] : clusters) {
        if (number >= 0) {
            // Any cluster other than efficiency counts as performance.
            kinds[static_cast<std::size_t>(number)] = cluster == ProcessorCluster::efficiency
                ? SystemStatsCoreKind::efficiency
                : SystemStatsCoreKind::performance;
        }
    }
    return kinds;
}

// Processors of unknown kind are in neither count, so the pair can add up to less than the size of
// the list.
std::pair<int, int> SystemStatsProbe::coreCounts(const std::vector<SystemStatsCoreKind> &kinds)
{
    const auto count = [&](SystemStatsCoreKind kind) {
        return static_cast<int>(std::count(kinds.begin(), kinds.end(), kind));
    };
    return { count(SystemStatsCoreKind::efficiency), count(SystemStatsCoreKind::performance) };
}

} // namespace tarnwick
