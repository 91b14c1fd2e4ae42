/*
 * Declares the object that stands between a demand for parts and one published snapshot value. A
 * demand goes in, probe results come back with a time and a per-key spacing, and observers follow
 * the merged value through the publisher. The clock, the awake test and the list of running apps
 * are passed in as functions, so the class itself is not tied to where they come from. Between
 * calls it keeps per-key read times and history stamps as its own state.
 */
#pragma once

#include <TarnwickBarCore/System/BarDemand.h>
#include <TarnwickBarCore/System/BarFigures.h>
#include <TarnwickBarCore/System/BarProbing.h>
#include <TarnwickBarCore/System/BarSnapshot.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

// Keeps the figures current: reads what the demand needs through the probe, on its queue, and
// merges each result into the published snapshot on the main queue. Lives on the main thread.
class BarSampler : public std::enable_shared_from_this<BarSampler>
{
public:
    using RunningApps = std::pair<std::set<std::string>, std::vector<TopAppsRunningApp>>;

    static constexpr double catchUpDelay = 0.3;
    static constexpr double staleRateAge = 8.0;

    // Without a queue, reads run within the tick on the main thread.
    static std::shared_ptr<BarSampler> make(std::shared_ptr<BarProbing> probe, Queue *queue,
        std::function<double()> clock, std::function<bool()> isAwake,
        std::function<RunningApps()> runningApps);
    ~BarSampler();

    void setDemand(const std::optional<BarDemand> &demand);
    // An absent only is distinct from one that holds an empty set of parts, which is why it is
    // optional while forcing is not.
    void tick(BarParts forcing = {}, std::optional<BarParts> only = std::nullopt);
    void refresh(BarParts parts);
    void present(const BarSnapshot &snapshot);
    void applyResult(const BarProbeResult &result, double now, const std::map<std::int64_t, double> &spacing);

    // Returns a reference, so code that needs one fixed picture across later updates has to copy
    // it. The history rings make such a copy cheap, since they share their slots until a write.
    const BarSnapshot &snapshot() const { return m_snapshot.value(); }
    Published<BarSnapshot> &snapshotPublisher() { return m_snapshot; }
    const std::optional<BarDemand> &demand() const { return m_demand; }
    BarParts parts() const { return m_parts; }
    double interval() const { return m_interval; }
    long long samplesTaken() const { return m_samplesTaken; }
    long long ticksSkipped() const { return m_ticksSkipped; }
    // The timer pointer doubles as the running flag, so stopping has to clear the pointer and not
    // just halt the timer.
    bool isRunning() const { return m_timer != nullptr; }

private:
    struct HistoryStamp
    {
        double time;
        double spacing;
    };

    // Private, so that outside code has to go through make, which hands back a shared_ptr. Calling
    // shared_from_this on an object that no shared_ptr owns throws.
    BarSampler(std::shared_ptr<BarProbing> probe, Queue *queue, std::function<double()> clock,
        std::function<bool()> isAwake, std::function<RunningApps()> runningApps);

    void apply();
    void stopTimers();
    void forgetOnProbe(BarParts dropped);
    void clearStaleRates(BarParts added);
    void scheduleCatchUp(BarParts rates);
    void armTimer();
    void read(BarParts wanted, const BarProbeContext &context, std::map<std::int64_t, double> spacing);
    bool hasSystemPanel() const;
    void applyPart(BarParts part, const BarProbeResult &result, BarSnapshot &copy, double now,
        const std::map<std::int64_t, double> &spacing);
    void historyStep(const BarFigure &figure, const BarProbeResult &result, BarHistory &history,
        double now, const std::map<std::int64_t, double> &spacing);

    Published<BarSnapshot> m_snapshot;
    std::optional<BarDemand> m_demand;
    BarParts m_parts;
    double m_interval = 0;
    long long m_samplesTaken = 0;
    long long m_ticksSkipped = 0;
    std::shared_ptr<BarProbing> m_probe;
    // A raw pointer does not keep the queue alive, so its owner has to hold it for as long as the
    // sampler may use it.
    Queue *m_queue;
    std::function<double()> m_clock;
    std::function<bool()> m_isAwake;
    std::function<RunningApps()> m_runningApps;
    std::unique_ptr<RepeatingTimer> m_timer;
    WorkItemHandle m_catchUp;
    // A missing key means there is no earlier time to measure from. Looking one up with operator[]
    // would insert a time of 0, which then passes for a real read.
    std::map<std::int64_t, double> m_lastRead;
    std::map<std::int64_t, HistoryStamp> m_lastHistory;
    long long m_generation = 0;
    bool m_inFlight = false;
    BarFigureCarry m_carry;
};

} // namespace tarnwick
