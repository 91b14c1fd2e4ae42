#pragma once

#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>
#include <TarnwickPlatform/Devices/Volumes.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tarnwick {

class TarnwickActivity;

enum class StorageLevel { roomy, nearlyFull, full };

// The level of a used fraction: full above 0.95, nearly full above 0.85, roomy otherwise.
StorageLevel storageLevel(double used);

// The startup volume's space. Always 0 <= empty <= free <= total.
struct StartupDiskSpace
{
    // The name shown when the volume has none of its own.
    static constexpr std::string_view fallbackName = PlatformWords::systemDisk;

    std::string name;
    std::int64_t free = 0; // bytes available for important use, purgeable space included
    std::int64_t total = 0; // bytes of capacity
    std::int64_t empty = 0; // bytes free right now, without purging

    // Clamps the figures into order; an absent empty stands for the free argument as given.
    StartupDiskSpace(std::string name, std::int64_t free, std::int64_t total,
        std::optional<std::int64_t> empty = std::nullopt);

    // The startup volume now; none when it cannot be read.
    static std::optional<StartupDiskSpace> current();
    // The reading made of a volume's capacities and name; none without a total of at least 1
    // byte or without any available capacity.
    static std::optional<StartupDiskSpace> reading(
        const std::optional<VolumeCapacity> &capacity, const std::optional<std::string> &name);
    // Whether less than a tenth is free.
    static bool isLow(std::int64_t free, std::int64_t total);

    double usedFraction() const;
    std::int64_t purgeable() const;
    StorageLevel level() const;

    friend bool operator==(const StartupDiskSpace &, const StartupDiskSpace &) = default;
};

namespace StorageSizeText {

// A byte count as file sizes are written (units of 1000 bytes, three significant digits); a
// count below zero is written as zero.
std::string text(std::int64_t bytes);

} // namespace StorageSizeText

// The startup volume's space, read every 300 s while some client wants it, through the
// pause-aware timer. One shared instance; every operation and publication on the main thread.
class StartupDiskMonitor : public std::enable_shared_from_this<StartupDiskMonitor>
{
public:
    using Reader = std::function<std::optional<StartupDiskSpace>()>;

    static constexpr double interval = 300;
    static constexpr double tolerance = 60;

    static StartupDiskMonitor &shared();
    // A monitor reading with `reader` on the background queue, its timer paused by `activity`.
    static std::shared_ptr<StartupDiskMonitor> make(
        Reader reader, Queue &background, TarnwickActivity &activity);

    Published<std::optional<StartupDiskSpace>> &space() { return m_space; }
    const std::optional<StartupDiskSpace> &demo() const { return m_demo; }
    void setDemo(std::optional<StartupDiskSpace> demo);
    // Adds (true) or removes the client's key, then starts or stops.
    void setWanted(bool wanted, const std::string &key);
    bool isWatching() const { return m_timer != nullptr; }

private:
    StartupDiskMonitor(Reader reader, Queue &background, TarnwickActivity &activity);

    void applyRunningRule();
    void read();
    void apply(std::optional<StartupDiskSpace> result);

    Reader m_reader;
    Queue &m_background;
    TarnwickActivity &m_activity;
    Published<std::optional<StartupDiskSpace>> m_space;
    std::optional<StartupDiskSpace> m_demo;
    std::set<std::string> m_wanted;
    std::unique_ptr<RepeatingTimer> m_timer;
    bool m_reading = false;
};

} // namespace tarnwick
