#pragma once

#include <TarnwickKit/System/SystemCounters.h>
#include <TarnwickPlatform/Devices/HostStatistics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// The groups of figures a client can ask for.
struct SystemStatsParts
{
    std::int64_t rawValue = 0;

    static const SystemStatsParts cpu; // cpu, cpuUser, cpuSystem, cores
    static const SystemStatsParts memory; // memoryUsed, memoryTotal, pressure, swapUsed
    static const SystemStatsParts network; // down, up
    static const SystemStatsParts gpu; // gpu
    static const SystemStatsParts disk; // diskFree, diskTotal
    static const SystemStatsParts all;

    constexpr bool contains(SystemStatsParts other) const
    {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool isSubset(SystemStatsParts of) const { return (rawValue & ~of.rawValue) == 0; }
    constexpr bool isDisjoint(SystemStatsParts with) const
    {
        return (rawValue & with.rawValue) == 0;
    }
    constexpr void insert(SystemStatsParts other) { rawValue |= other.rawValue; }
    constexpr void remove(SystemStatsParts other) { rawValue &= ~other.rawValue; }

    friend constexpr SystemStatsParts operator|(SystemStatsParts a, SystemStatsParts b)
    {
        return { a.rawValue | b.rawValue };
    }
    friend constexpr SystemStatsParts operator&(SystemStatsParts a, SystemStatsParts b)
    {
        return { a.rawValue & b.rawValue };
    }
    friend constexpr SystemStatsParts operator^(SystemStatsParts a, SystemStatsParts b)
    {
        return { a.rawValue ^ b.rawValue };
    }
    // What is in `a` but not in `b`.
    friend constexpr SystemStatsParts operator-(SystemStatsParts a, SystemStatsParts b)
    {
        return { a.rawValue & ~b.rawValue };
    }
    friend constexpr bool operator==(SystemStatsParts, SystemStatsParts) = default;
};

inline constexpr SystemStatsParts SystemStatsParts::cpu { 1 };
inline constexpr SystemStatsParts SystemStatsParts::memory { 2 };
inline constexpr SystemStatsParts SystemStatsParts::network { 4 };
inline constexpr SystemStatsParts SystemStatsParts::gpu { 8 };
inline constexpr SystemStatsParts SystemStatsParts::disk { 16 };
inline constexpr SystemStatsParts SystemStatsParts::all { 31 };

// The kernel's memory-pressure level.
enum class SystemStatsPressure { normal, warning, critical };

std::string_view toString(SystemStatsPressure pressure);
std::optional<SystemStatsPressure> systemStatsPressure(std::string_view text);
// From the kernel's numeric level: below 2 normal, 2 and 3 warning, 4 and above critical.
SystemStatsPressure systemStatsPressure(int level);

enum class SystemStatsCoreKind { efficiency, performance, unknown };

// One set of whole-machine figures. An absent figure was not obtained; it never stands for zero.
struct SystemStatsReading
{
    std::optional<double> cpu; // busy share of all processor time (user, nice, system), 0 to 1
    std::optional<double> cpuUser; // user and nice time, 0 to 1
    std::optional<double> cpuSystem; // 0 to 1
    std::vector<double> cores; // each logical processor's busy share, in the host's order
    std::optional<std::uint64_t> memoryUsed; // bytes
    std::uint64_t memoryTotal = 0; // bytes of physical memory
    SystemStatsPressure pressure = SystemStatsPressure::normal;
    std::uint64_t swapUsed = 0; // bytes
    std::optional<double> down; // bytes per second received
    std::optional<double> up; // bytes per second sent
    std::optional<double> gpu; // the busiest graphics processor, 0 to 1
    std::optional<std::int64_t> diskFree; // bytes available on the startup volume
    std::optional<std::int64_t> diskTotal; // bytes of the startup volume

    // Nothing measured yet, with the machine's physical memory as its total.
    static SystemStatsReading empty(std::uint64_t physicalMemory);

    std::optional<double> memoryFraction() const;
    std::optional<double> diskUsedFraction() const;

    friend bool operator==(const SystemStatsReading &, const SystemStatsReading &) = default;
};

// Reads the load of the whole machine. Processor load and network throughput are rates between
// two calls; the other figures are read as they stand. One caller at a time: the readings change
// the probe's state.
class SystemStatsProbe
{
public:
    using CPU = ProcessorLoad;
    using NetworkCount = InterfaceCounters;

    struct Memory
    {
        std::uint64_t used = 0; // bytes, never above total
        std::uint64_t total = 0; // bytes
        SystemStatsPressure pressure = SystemStatsPressure::normal;
        std::uint64_t swapUsed = 0; // bytes

        friend bool operator==(const Memory &, const Memory &) = default;
    };

    struct Throughput
    {
        double down = 0; // bytes per second
        double up = 0;

        friend bool operator==(const Throughput &, const Throughput &) = default;
    };

    struct DiskSpace
    {
        std::int64_t free = 0;
        std::int64_t total = 0;

        friend bool operator==(const DiskSpace &, const DiskSpace &) = default;
    };

    explicit SystemStatsProbe(
        std::shared_ptr<HostStatistics> host = std::make_shared<LinuxHostStatistics>());

    // The times are seconds on a clock whose differences are elapsed time; only differences count.
    // Nothing on the first call, after reset(), after 8 s or more, or when no processor ticked.
    std::optional<CPU> cpu(double now);
    std::optional<Memory> memory() const;
    // Bytes per second over the machine's Ethernet and Wi-Fi interfaces that are up and running;
    // nothing on the first call, after reset(), after 8 s or more, or after 0.05 s or less.
    std::optional<Throughput> network(double now);
    // The busiest graphics processor's load, 0 to 1; the first call finds the processors and keeps
    // them until reset().
    std::optional<double> gpu();
    std::optional<DiskSpace> disk() const;
    // Forgets the processor and network counters and the graphics processors found.
    void reset();

    std::uint64_t physicalMemory() const;

    // Whether some graphics processor reports its load; worked out once per process.
    static bool hasGPU();
    // The kind of each logical processor, by number; worked out once per process.
    static const std::vector<SystemStatsCoreKind> &coreKinds();
    // How many processors are of the efficiency kind, and how many of the performance kind.
    static std::pair<int, int> coreCounts();

    static bool hasGPU(std::shared_ptr<HostStatistics> host);
    static std::vector<SystemStatsCoreKind> coreKinds(HostStatistics &host);
    static std::pair<int, int> coreCounts(const std::vector<SystemStatsCoreKind> &kinds);
    // Whether an Ethernet or Wi-Fi interface's traffic counts: up and running, neither loopback
    // nor point-to-point.
    static bool countsTraffic(const NetworkInterface &interface);

private:
    std::shared_ptr<HostStatistics> m_host;
    std::vector<ProcessorTicks> m_previousTicks;
    double m_previousTicksTime = 0;
    std::map<std::string, NetworkCount> m_previousNetwork;
    double m_previousNetworkTime = 0;
    std::optional<std::vector<std::string>> m_accelerators;
};

} // namespace tarnwick
