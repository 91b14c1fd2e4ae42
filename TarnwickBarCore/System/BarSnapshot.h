#pragma once

#include <TarnwickBarCore/System/BarParts.h>
#include <TarnwickKit/Developer/ContainerSocketScan.h>
#include <TarnwickKit/Developer/LocalServer.h>
#include <TarnwickKit/System/MacSensorsReader.h>
#include <TarnwickKit/System/TopAppsProbe.h>
#include <TarnwickKit/System/WiFiSignalProbe.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// A fixed-capacity ring of optional samples; a missing sample marks a gap. Copies share their
// slot storage until one side writes.
class BarRing
{
public:
    explicit BarRing(int capacity);

    void append(std::optional<double> sample);
    void appendGap(int n);
    void reset();

    std::vector<std::optional<double>> samples() const;
    std::vector<double> values() const;
    std::optional<double> latest() const;
    std::optional<double> maximum() const;
    std::optional<double> minimum() const;
    std::optional<double> average() const;
    bool isEmpty() const { return m_count == 0; }

    int capacity() const { return m_capacity; }
    int count() const { return m_count; }
    long long appended() const { return m_appended; }

    friend bool operator==(const BarRing &, const BarRing &);

private:
    std::vector<std::optional<double>> &writableSlots();
    void advance();

    int m_capacity;
    std::shared_ptr<std::vector<std::optional<double>>> m_slots;
    int m_head = 0;
    int m_count = 0;
    long long m_appended = 0;
};

struct BarHistory
{
    static constexpr int capacity = 90;

    BarRing cpu { capacity };
    BarRing cpuSystem { capacity };
    BarRing memory { capacity };
    BarRing pressure { capacity };
    BarRing down { capacity };
    BarRing up { capacity };
    BarRing diskRead { capacity };
    BarRing diskWrite { capacity };
    BarRing gpu { capacity };
    BarRing temperature { capacity };
    BarRing fan { capacity };
    BarRing ping { capacity };

    friend bool operator==(const BarHistory &, const BarHistory &) = default;
};

// The latest reading of every part and the recent history, as one value.
struct BarSnapshot
{
    std::optional<BarCPUReading> cpu;
    std::optional<BarLoadAverage> load;
    std::optional<BarMemoryReading> memory;
    std::optional<BarNetworkRates> network;
    std::optional<BarNetworkInfo> networkInfo;
    std::optional<BarDiskRates> disk;
    std::vector<BarVolume> volumes;
    std::optional<double> gpu;
    std::optional<BarBatteryReading> battery;
    std::optional<MacSensorsReading> sensors;
    std::vector<TopAppsUsage> apps;
    bool appsHaveCPU = false;
    std::optional<WiFiSignalReading> wifi;
    std::optional<BarVPNReading> vpn;
    std::optional<BarPingReading> ping;
    std::optional<std::vector<LocalServer>> servers;
    std::optional<ContainerSocketScan> docker;
    std::optional<double> uptime;
    // Parts whose shown reading is held up by a stuck read, so not current.
    BarParts stale;
    BarHistory history;

    static const BarSnapshot &empty();

    // The startup volume, else the first; absent when there are none.
    std::optional<BarVolume> mainVolume() const;
    std::optional<BarVolume> volume(const std::optional<std::string> &path) const;

    friend bool operator==(const BarSnapshot &, const BarSnapshot &) = default;
};

} // namespace tarnwick
