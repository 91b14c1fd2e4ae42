#pragma once

#include <TarnwickKit/System/SystemStatsProbe.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class TarnwickActivity;

// Bounded series of figures for small graphs, oldest first; an absent point is a gap. The five
// series always have the same length, at most `capacity`.
class SystemStatsHistory
{
public:
    using Series = std::vector<std::optional<double>>;

    static constexpr int smallestCapacity = 2;

    explicit SystemStatsHistory(int capacity);

    int capacity() const { return m_capacity; }
    const Series &cpu() const { return m_cpu; }
    const Series &memory() const { return m_memory; } // memory in use as a share of the total
    const Series &gpu() const { return m_gpu; }
    const Series &down() const { return m_down; }
    const Series &up() const { return m_up; }

    // One point per series from the reading; a figure whose part was not asked for is a gap.
    void append(const SystemStatsReading &reading, SystemStatsParts parts);
    // `missed` gaps in every series; as many as the capacity or more empty the history.
    void appendGap(int missed);

    friend bool operator==(const SystemStatsHistory &, const SystemStatsHistory &) = default;

private:
    void trim();

    int m_capacity;
    Series m_cpu;
    Series m_memory;
    Series m_gpu;
    Series m_down;
    Series m_up;
};

// The live system figures that views show, sampled only while some client asks for them and the
// machine is in use. Clients state demands under keys; the sampler reads the union of the parts
// at the shortest interval on its own queue and publishes on the main thread. Every operation is
// made on the main thread.
class SystemStatsSampler : public std::enable_shared_from_this<SystemStatsSampler>
{
public:
    // What one client wants.
    struct Demand
    {
        SystemStatsParts parts;
        double interval = 1; // seconds between samples
        bool keepsHistory = false;

        // A demand with its interval held to 0.5 ... 60 s.
        static Demand clamped(SystemStatsParts parts, double interval, bool keepsHistory);

        friend bool operator==(const Demand &, const Demand &) = default;
    };

    struct Snapshot
    {
        SystemStatsReading reading;
        SystemStatsHistory history;

        friend bool operator==(const Snapshot &, const Snapshot &) = default;
    };

    // What one read found; each part that gave nothing is absent.
    struct Found
    {
        std::optional<SystemStatsProbe::CPU> cpu;
        std::optional<SystemStatsProbe::Memory> memory;
        std::optional<SystemStatsProbe::Throughput> network;
        std::optional<double> gpu;
        std::optional<SystemStatsProbe::DiskSpace> disk;
    };

    // What a sampler works with; the shared sampler uses the machine's.
    struct Collaborators
    {
        std::shared_ptr<SystemStatsProbe> probe;
        std::unique_ptr<Queue> queue; // serial: every call into the probe
        TarnwickActivity &activity; // the ticks hold back while it reports a pause
        std::function<double()> uptime; // seconds on a clock that keeps counting while asleep
        const Clock &clock; // the date of each accepted sample
    };

    static constexpr double diskInterval = 15; // least time between two startup-volume reads
    static constexpr double firstSampleDelay
        = 0.12; // from a change of demand to its first recorded sample
    static constexpr double shortestInterval = 0.5;
    static constexpr double longestInterval = 60;
    static constexpr int sharedHistoryCapacity = 60;
    static constexpr const char *sharedLabel = "app.hollowmarsh.stats";

    // The process's sampler, made on first use.
    static const std::shared_ptr<SystemStatsSampler> &shared();
    // A further sampler with its own history length and queue label, on the machine's figures.
    static std::shared_ptr<SystemStatsSampler> make(int historyCapacity, std::string label);
    static std::shared_ptr<SystemStatsSampler> make(
        int historyCapacity, Collaborators collaborators);
    ~SystemStatsSampler();

    Published<Snapshot> &snapshot() { return m_snapshot; }
    const std::map<std::string, Demand> &demands() const { return m_demands; }
    const std::optional<Demand> &current() const { return m_current; }
    bool isSampling() const { return m_current.has_value(); }
    int samplesTaken() const { return m_samplesTaken; }
    const std::optional<Date> &lastSampleDate() const { return m_lastSampleDate; }
    int historyCapacity() const { return m_historyCapacity; }

    const std::optional<Snapshot> &demo() const { return m_demo; }
    void setDemo(std::optional<Snapshot> demo);

    // Nothing happens when the key already holds an equal demand, or holds none to remove.
    void setDemand(const Demand &demand, const std::string &key);
    void removeDemand(const std::string &key);

    // The union of the parts, the shortest interval (held to 0.5 ... 60 s), and history when any
    // demand keeps it; none without demands.
    static std::optional<Demand> combine(const std::map<std::string, Demand> &demands);

private:
    SystemStatsSampler(int historyCapacity, Collaborators collaborators);

    Snapshot emptySnapshot() const;
    void apply();
    void clearStaleRates(SystemStatsParts added);
    void sample(bool recordsHistory);
    static Found read(SystemStatsProbe &probe, SystemStatsParts parts, double now, bool readsDisk);
    void merge(const Found &found, SystemStatsParts parts, bool recordsHistory, double now);
    void noteRead(SystemStatsParts part, double now);

    int m_historyCapacity;
    std::shared_ptr<SystemStatsProbe> m_probe;
    std::unique_ptr<Queue> m_queue;
    TarnwickActivity &m_activity;
    std::function<double()> m_uptime;
    const Clock &m_clock;
    std::uint64_t m_physicalMemory;

    Published<Snapshot> m_snapshot;
    std::map<std::string, Demand> m_demands;
    std::optional<Demand> m_current;
    std::optional<Snapshot> m_demo;
    int m_samplesTaken = 0;
    std::optional<Date> m_lastSampleDate;
    std::unique_ptr<RepeatingTimer> m_timer;
    WorkItemHandle m_firstSample;
    std::optional<double> m_lastHistoryTime;
    double m_lastHistoryInterval = 1.0;
    double m_lastDiskTime = -std::numeric_limits<double>::infinity();
    std::map<std::int64_t, double> m_lastRead;
    std::uint64_t m_generation = 0;
};

// Carries one client's demand, under a key of its own, and withdraws it when released.
class SystemStatsDemandToken
{
public:
    SystemStatsDemandToken();
    ~SystemStatsDemandToken();
    SystemStatsDemandToken(const SystemStatsDemandToken &) = delete;
    SystemStatsDemandToken &operator=(const SystemStatsDemandToken &) = delete;

    const std::string &key() const { return m_key; }
    // Sends the demand (or its withdrawal, with none) to the sampler, first withdrawing it from a
    // different sampler it was sent to before.
    void update(const std::optional<SystemStatsSampler::Demand> &demand,
        const std::shared_ptr<SystemStatsSampler> &sampler);

private:
    std::string m_key;
    std::weak_ptr<SystemStatsSampler> m_sampler;
};

// Keeps a view's demand in force exactly while the view is on screen and active. The view calls
// appear() and disappear() as it comes and goes.
class SystemStatsDemandModifier
{
public:
    SystemStatsDemandModifier(SystemStatsSampler::Demand demand, bool active,
        std::shared_ptr<SystemStatsSampler> sampler);

    void appear();
    void disappear();
    void setActive(bool active);
    void setDemand(const SystemStatsSampler::Demand &demand);

    const SystemStatsDemandToken *token() const { return m_token.get(); }

private:
    void sync();

    SystemStatsSampler::Demand m_demand;
    bool m_active;
    std::shared_ptr<SystemStatsSampler> m_sampler;
    std::unique_ptr<SystemStatsDemandToken> m_token;
    bool m_onScreen = false;
};

// A view's demand for system figures: the parts, the interval (taken as it is), whether history
// is wanted, whether the demand is active; no sampler means the shared one.
SystemStatsDemandModifier systemStatsDemand(SystemStatsParts parts, double interval,
    bool keepsHistory, bool active, std::shared_ptr<SystemStatsSampler> sampler = nullptr);

} // namespace tarnwick
