#pragma once

#include <TarnwickBarCore/System/BarParts.h>
#include <TarnwickBarCore/System/BarProbeArithmetic.h>
#include <TarnwickKit/Developer/ContainerSocketScan.h>
#include <TarnwickKit/Developer/LocalServer.h>
#include <TarnwickKit/System/MacSensorsReader.h>
#include <TarnwickKit/System/TopAppsProbe.h>
#include <TarnwickKit/System/WiFiSignalProbe.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

// What a read needs from the main thread; crosses to the sampler queue by copy.
struct BarProbeContext
{
    double now = 0; // the sampler's clock when the tick began
    std::set<std::string> regularApps; // empty unless topApps is read
    std::vector<TopAppsRunningApp> running; // empty unless topApps is read
    std::string pingHost;

    friend bool operator==(const BarProbeContext &, const BarProbeContext &) = default;
};

// Every reading of one read; an absent reading means nothing was read this time.
struct BarProbeResult
{
    explicit BarProbeResult(BarParts read) : read(read) { }

    BarParts read;
    std::optional<BarCPUReading> cpu;
    std::optional<BarLoadAverage> load;
    std::optional<BarMemoryReading> memory;
    std::optional<BarNetworkMath::Rates> network;
    std::optional<BarNetworkInfo> networkInfo;
    std::optional<BarDiskRates> disk;
    std::optional<std::vector<BarVolume>> volumes;
    std::optional<double> gpu;
    std::optional<BarBatteryReading> battery;
    std::optional<MacSensorsReading> sensors;
    std::optional<std::vector<TopAppsUsage>> apps;
    bool appsHaveCPU = false;
    std::optional<WiFiSignalReading> wifi;
    std::optional<BarVPNReading> vpn;
    std::optional<BarPingReading> ping;
    std::optional<std::vector<LocalServer>> servers;
    std::optional<ContainerSocketScan> docker;
    std::optional<double> uptime;
    // Parts whose reading comes from a read that is stuck: the value is the last one that
    // finished, and no longer current.
    BarParts stale;

    friend bool operator==(const BarProbeResult &, const BarProbeResult &) = default;
};

// Reads parts of the system for the sampler. Both calls arrive on the sampler's serial queue, one
// at a time, so an implementation may keep per-part state without locks.
class BarProbing
{
public:
    virtual ~BarProbing() = default;

    // A part that cannot be read is left absent; the call must return.
    virtual BarProbeResult read(BarParts parts, const BarProbeContext &context) = 0;
    // Drops what is kept between reads for these parts, so that they start afresh.
    virtual void forget(BarParts parts) = 0;
};

} // namespace tarnwick
