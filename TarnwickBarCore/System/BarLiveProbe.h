#pragma once

#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickBarCore/System/BarBoundedRead.h>
#include <TarnwickBarCore/System/BarFigures.h>
#include <TarnwickBarCore/System/BarPinger.h>
#include <TarnwickBarCore/System/BarProbing.h>
#include <TarnwickKit/System/DiskActivityProbe.h>
#include <TarnwickKit/System/MacSensorsReader.h>
#include <TarnwickKit/System/TopAppsProbe.h>
#include <TarnwickPlatform/Devices/HostStatistics.h>
#include <TarnwickPlatform/Devices/UDisks.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick {

namespace BarWeatherKit {
// The weather backend is built into this program.
inline bool hasEntitlement()
{
    return true;
}
} // namespace BarWeatherKit

// The probe of the running program: reads the asked parts from the machine on the sampler's
// queue, keeps what rates need between reads, and lets a part's state go when it is forgotten.
class BarLiveProbe final : public BarProbing
{
public:
    // How long a read waits for each bounded read, and how long the container exchange may take.
    static constexpr double boundedReadLimit = 1.0;
    static constexpr double containerTimeout = 2.0;
    // A bounded read still running after this long is stuck: the value it holds up is marked
    // stale rather than shown as current.
    static constexpr double stuckReadAge = 10.0;

    // Where the probe reads from; `live()` is this machine.
    struct Sources
    {
        std::shared_ptr<HostStatistics> host;
        std::filesystem::path root = "/"; // holds proc/ and sys/
        std::function<std::vector<VolumeValues>()> mountedVolumes;
        std::function<ContainerSocketScan()> containerScan;
        std::shared_ptr<BarPinger> pinger;
        double boundedReadLimit = BarLiveProbe::boundedReadLimit;
        // Seconds that only ever grow, for the age of a running bounded read.
        std::function<double()> steadyClock = BarBoundedRead<int>::steadySeconds;

        static Sources live();
    };

    BarLiveProbe();
    explicit BarLiveProbe(Sources sources);
    ~BarLiveProbe() override;

    BarProbeResult read(BarParts parts, const BarProbeContext &context) override;
    void forget(BarParts parts) override;

    // What this machine offers, found once at start-up on the main thread.
    static BarModuleAvailability availability();

private:
    // The figure table holds these readers and forgetters; each fills its own slot of the result.
    friend std::span<const BarFigure> BarFigures::all();

    void readCPU(const BarProbeContext &context, BarProbeResult &result);
    void readLoad(const BarProbeContext &context, BarProbeResult &result);
    void readMemory(const BarProbeContext &context, BarProbeResult &result);
    void readNetwork(const BarProbeContext &context, BarProbeResult &result);
    void readNetworkInfo(const BarProbeContext &context, BarProbeResult &result);
    std::optional<std::string> primaryInterface() const;
    void readDiskActivity(const BarProbeContext &context, BarProbeResult &result);
    void readVolumes(const BarProbeContext &context, BarProbeResult &result);
    void readGPU(const BarProbeContext &context, BarProbeResult &result);
    void readBattery(const BarProbeContext &context, BarProbeResult &result);
    void readSensors(const BarProbeContext &context, BarProbeResult &result);
    void readTopApps(const BarProbeContext &context, BarProbeResult &result);
    void readWiFi(const BarProbeContext &context, BarProbeResult &result);
    void readVPN(const BarProbeContext &context, BarProbeResult &result);
    void readServers(const BarProbeContext &context, BarProbeResult &result);
    void readContainers(const BarProbeContext &context, BarProbeResult &result);
    void readUptime(const BarProbeContext &context, BarProbeResult &result);
    void readPing(const BarProbeContext &context, BarProbeResult &result);
    void forgetCPU();
    void forgetNetwork();
    void forgetDiskActivity();
    void forgetGPU();
    void forgetSensors();
    void forgetTopApps();
    std::optional<double> gpuUtilisation();

    Sources m_sources;
    std::vector<ProcessorTicks> m_previousTicks;
    double m_previousTicksTime = 0;
    std::map<std::string, InterfaceCounters> m_previousCounters;
    double m_previousCountersTime = 0;
    DiskActivityProbe m_diskActivity;
    LinuxProcFS::KernelFile m_meminfo;
    std::optional<std::vector<std::string>> m_accelerators;
    std::shared_ptr<MacSensorsReader> m_sensors;
    TopAppsProbe m_topApps;
    std::optional<std::map<std::string, BarInterfaceKind>> m_interfaceKinds;
    BarBoundedRead<std::vector<BarVolume>> m_volumes;
    BarBoundedRead<ContainerSocketScan> m_containers;
};

} // namespace tarnwick
