// Devices: the machine and its hardware: processors, disks, volumes, sensors, Bluetooth, identity.
#pragma once
#include <TarnwickPlatform/Support/LinuxProcFS.h>
#include <TarnwickPlatform/Devices/Volumes.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One logical processor's time counters, in the kernel's ticks. They are kept as unsigned 32-bit
// values, which wrap; readers difference them modulo 2^32.
struct ProcessorTicks
{
    std::uint32_t user = 0;
    std::uint32_t system = 0;
    std::uint32_t idle = 0;
    std::uint32_t nice = 0;

    friend bool operator==(const ProcessorTicks &, const ProcessorTicks &) = default;
};

// One network interface's traffic counters, as unsigned 32-bit values that wrap.
struct InterfaceCounters
{
    std::uint32_t received = 0; // bytes
    std::uint32_t sent = 0; // bytes
    std::uint32_t packets = 0; // received plus sent, modulo 2^32

    friend bool operator==(const InterfaceCounters &, const InterfaceCounters &) = default;
};

// The interface flags the readers look at, with the kernel's values (net/if.h).
namespace InterfaceFlags {
inline constexpr unsigned up = 0x1;
inline constexpr unsigned loopback = 0x8;
inline constexpr unsigned pointToPoint = 0x10;
inline constexpr unsigned running = 0x40;
} // namespace InterfaceFlags

struct NetworkInterface
{
    std::string name;
    unsigned flags = 0; // InterfaceFlags
    InterfaceCounters counters;

    friend bool operator==(const NetworkInterface &, const NetworkInterface &) = default;
};

struct MemoryCounters
{
    std::uint64_t total = 0; // bytes of physical memory
    std::uint64_t used = 0; // bytes in use
    std::optional<std::uint64_t> swapUsed; // bytes; none when the swap figures cannot be read

    friend bool operator==(const MemoryCounters &, const MemoryCounters &) = default;
};

// The kind of a logical processor on a machine with two kinds.
enum class ProcessorCluster { efficiency, performance };

// The machine's whole-system figures.
class HostStatistics
{
public:
    // The kernel's memory-pressure levels, numbered as the readers expect them.
    static constexpr int pressureNormal = 1;
    static constexpr int pressureWarning = 2;
    static constexpr int pressureCritical = 4;

    virtual ~HostStatistics() = default;

    // Four counters per logical processor, in the host's order; none when unreadable.
    virtual std::optional<std::vector<ProcessorTicks>> processorTicks() = 0;
    virtual std::optional<MemoryCounters> memory() = 0;
    // Bytes of physical memory, as the process information reports it.
    virtual std::uint64_t physicalMemory() = 0;
    // One of the pressure levels above; none when the kernel does not report pressure.
    virtual std::optional<int> memoryPressureLevel() = 0;
    // The machine's own Ethernet and Wi-Fi interfaces; none when the list cannot be read.
    virtual std::optional<std::vector<NetworkInterface>> ethernetAndWiFiInterfaces() = 0;
    // The graphics processors that may report their load; empty when none can be found.
    virtual std::vector<std::string> graphicsAccelerators() = 0;
    // The accelerator's busy percentage as it reports it; none when it reports nothing.
    virtual std::optional<double> graphicsBusyPercent(const std::string &accelerator) = 0;
    virtual std::optional<VolumeCapacity> startupVolume() = 0;
    // Processor number to kind, for the processors whose kind is known; empty on a machine with
    // one kind of processor.
    virtual std::map<int, ProcessorCluster> processorClusters() = 0;
};

// The Linux backend: /proc/stat, /proc/meminfo, /proc/pressure/memory, /sys/class/net,
// /sys/class/drm, the processor kinds under /sys/devices, and statvfs of the startup volume.
class LinuxHostStatistics final : public HostStatistics
{
public:
    // Some memory stall over the last 10 s (the share of time in which at least one task waited
    // for memory) from which pressure counts as a warning, and the full stall (every task waited)
    // from which it counts as critical, both in percent.
    static constexpr double warningSomeStall = 10;
    static constexpr double criticalFullStall = 10;

    explicit LinuxHostStatistics(std::filesystem::path procRoot = "/proc",
        std::filesystem::path sysRoot = "/sys", std::filesystem::path startupVolume = "/");

    std::optional<std::vector<ProcessorTicks>> processorTicks() override;
    std::optional<MemoryCounters> memory() override;
    std::uint64_t physicalMemory() override;
    std::optional<int> memoryPressureLevel() override;
    std::optional<std::vector<NetworkInterface>> ethernetAndWiFiInterfaces() override;
    std::vector<std::string> graphicsAccelerators() override;
    std::optional<double> graphicsBusyPercent(const std::string &accelerator) override;
    std::optional<VolumeCapacity> startupVolume() override;
    std::map<int, ProcessorCluster> processorClusters() override;

private:
    std::optional<NetworkInterface> ethernetOrWiFiInterface(
        const std::filesystem::path &folder) const;
    std::map<int, ProcessorCluster> hybridClusters() const;
    std::map<int, ProcessorCluster> capacityClusters() const;

    std::filesystem::path m_procRoot;
    std::filesystem::path m_sysRoot;
    std::filesystem::path m_startupVolume;
    // Read every second while the processor or memory figures show.
    std::unique_ptr<LinuxProcFS::KernelFile> m_stat;
    std::unique_ptr<LinuxProcFS::KernelFile> m_memoryPressure;
};

} // namespace tarnwick
