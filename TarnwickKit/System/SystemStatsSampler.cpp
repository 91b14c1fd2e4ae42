/*
 * Merges the demands of many keyed clients into one sampling schedule and publishes a single
 * snapshot of current figures and history. A changed demand goes through apply, which restarts the
 * timer; each sample reads the probe on the sampler's queue and returns to the main queue to be
 * merged. A generation number ties each read to the demand it was started for, so late results are
 * dropped. The history keeps its series in step and marks missed ticks with gaps. Tokens and
 * modifiers sit on top, turning a view's visibility into a demand that is withdrawn when no longer
 * needed.
 */
#include <TarnwickKit/System/SystemStatsSampler.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickKit/Foundation/UUID.h>
#include <TarnwickPlatform/Processes/ProcessTable.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace tarnwick {

namespace {

constexpr double nanosecondsPerSecond = 1e9;
constexpr std::string_view tokenKeyPrefix = "view.";
// The order must match the array of results in merge, which pairs the two by index.
constexpr std::array<SystemStatsParts, 5> partOrder
    = { SystemStatsParts::cpu, SystemStatsParts::memory, SystemStatsParts::network,
          SystemStatsParts::gpu, SystemStatsParts::disk };

double clampedInterval(double interval)
{
    return std::clamp(
        interval, SystemStatsSampler::shortestInterval, SystemStatsSampler::longestInterval);
}

std::optional<double> pointIf(bool asked, std::optional<double> value)
{
    return asked ? value : std::nullopt;
}

} // namespace

SystemStatsHistory::SystemStatsHistory(int capacity)
    : m_capacity(std::max(capacity, smallestCapacity))
{
}

// Every series gets one point per call, empty where the part was not asked for or has no figure.
// The same index therefore means the same tick in all five.
void SystemStatsHistory::append(const SystemStatsReading &reading, SystemStatsParts parts)
{
    const bool network = parts.contains(SystemStatsParts::network);
    m_cpu.push_back(pointIf(parts.contains(SystemStatsParts::cpu), reading.cpu));
    m_memory.push_back(pointIf(parts.contains(SystemStatsParts::memory), reading.memoryFraction()));
    m_gpu.push_back(pointIf(parts.contains(SystemStatsParts::gpu), reading.gpu));
    m_down.push_back(pointIf(network, reading.down));
    m_up.push_back(pointIf(network, reading.up));
    trim();
}

void SystemStatsHistory::appendGap(int missed)
{
    if (missed < 1)
        return;
    // A gap as long as the history would push out every older point, so the series are cleared and
    // no run of empty points is stored.
    const bool empties = missed >= m_capacity;
    for (auto *series : { &m_cpu, &m_memory, &m_gpu, &m_down, &m_up }) {
        if (empties)
            series->clear();
        else
            series->insert(series->end(), static_cast<std::size_t>(missed), std::nullopt);
    }
    trim();
}

void SystemStatsHistory::trim()
{
    const auto capacity = static_cast<std::size_t>(m_capacity);
    for (auto *series : { &m_cpu, &m_memory, &m_gpu, &m_down, &m_up }) {
        // The oldest points are at the front: with capacity 60 and 62 points, the first two go.
        if (series->size() > capacity)
            series->erase(series->begin(), series->end() - static_cast<std::ptrdiff_t>(capacity));
    }
}

SystemStatsSampler::Demand SystemStatsSampler::Demand::clamped(
    SystemStatsParts parts, double interval, bool keepsHistory)
{
    return { parts, clampedInterval(interval), keepsHistory };
}

const std::shared_ptr<SystemStatsSampler> &SystemStatsSampler::shared()
{
    // Kept for the life of the process: timers and reads in flight may still refer to it.
    static const auto sampler
        = new std::shared_ptr<SystemStatsSampler>(make(sharedHistoryCapacity, sharedLabel));
    return *sampler;
}

std::shared_ptr<SystemStatsSampler> SystemStatsSampler::make(int historyCapacity, std::string label)
{
    return make(historyCapacity,
        Collaborators { std::make_shared<SystemStatsProbe>(),
            std::make_unique<SerialQueue>(std::move(label)), TarnwickActivity::shared(),
            [] {
                // The probe and the intervals work in seconds, so the nanosecond figure is
                // converted here.
                return static_cast<double>(LinuxProcessTable::bootTime()) / nanosecondsPerSecond;
            },
            Clock::system() });
}

std::shared_ptr<SystemStatsSampler> SystemStatsSampler::make(
    int historyCapacity, Collaborators collaborators)
{
    // The sampler must be held by a shared_ptr, because the timer, the first sample and the reads
    // reach it through weak_from_this().
    return std::shared_ptr<SystemStatsSampler>(
        new SystemStatsSampler(historyCapacity, std::move(collaborators)));
}

// Members are initialised in their order of declaration, so the probe must be declared before the
// physical memory taken from it, and the snapshot after both the memory and the history capacity
// it is built from.
SystemStatsSampler::SystemStatsSampler(int historyCapacity, Collaborators collaborators)
    : m_historyCapacity(std::max(historyCapacity, SystemStatsHistory::smallestCapacity))
    , m_probe(std::move(collaborators.probe))
    , m_queue(std::move(collaborators.queue))
    , m_activity(collaborators.activity)
    , m_uptime(std::move(collaborators.uptime))
    , m_clock(collaborators.clock)
    , m_physicalMemory(m_probe->physicalMemory())
    , m_snapshot(emptySnapshot())
{
}

// The timer goes with the sampler, and the pending first sample is cancelled; reads in flight hold
// the sampler weakly and are dropped.
SystemStatsSampler::~SystemStatsSampler()
{
    if (m_firstSample)
        m_firstSample->cancel();
}

SystemStatsSampler::Snapshot SystemStatsSampler::emptySnapshot() const
{
    return { SystemStatsReading::empty(m_physicalMemory), SystemStatsHistory(m_historyCapacity) };
}

void SystemStatsSampler::setDemo(std::optional<Snapshot> demo)
{
    const bool hadDemo = m_demo.has_value();
    m_demo = std::move(demo);
    if (m_demo) {
        // Sampling goes on during a demo, but merge does not publish, so the demo snapshot stays
        // as given.
        m_snapshot.setIfChanged(*m_demo);
        return;
    }
    if (!hadDemo)
        return;
    m_snapshot.setIfChanged(emptySnapshot());
    // The history starts empty again, so the time before the demo must not be counted as missed
    // ticks. The infinite disk time below makes the next sample that asks for the disk read it.
    m_lastHistoryTime.reset();
    m_lastDiskTime = -std::numeric_limits<double>::infinity();
}

void SystemStatsSampler::setDemand(const Demand &demand, const std::string &key)
{
    const auto existing = m_demands.find(key);
    if (existing != m_demands.end() && existing->second == demand)
        return;
    m_demands[key] = demand;
    apply();
}

void SystemStatsSampler::removeDemand(const std::string &key)
{
    if (m_demands.erase(key) > 0)
        apply();
}

// The result is the union of the parts, the shortest interval, and history if any client wants it.
// Processor load every 10 s without history and memory every 5 s with history combine to both
// parts every 5 s with history, as long as 5 s is within the limits.
std::optional<SystemStatsSampler::Demand> SystemStatsSampler::combine(
    const std::map<std::string, Demand> &demands)
{
    if (demands.empty())
        return std::nullopt;
    Demand combined { {}, std::numeric_limits<double>::infinity(), false };
    for (const auto &[key, demand] : demands) {
        combined.parts.insert(demand.parts);
        combined.interval = std::min(combined.interval, demand.interval);
        combined.keepsHistory = combined.keepsHistory || demand.keepsHistory;
    }
    // Demands can be built without Demand::clamped, so the limits are applied again here.
    combined.interval = clampedInterval(combined.interval);
    return combined;
}

void SystemStatsSampler::apply()
{
    const auto combined = combine(m_demands);
    // A client whose wishes are already covered by the others changes nothing, so the timer keeps
    // its rhythm.
    if (combined == m_current)
        return;
    const SystemStatsParts added = combined
        ? combined->parts - (m_current ? m_current->parts : SystemStatsParts {})
        : SystemStatsParts {};
    const bool wasIdle = !m_current;
    m_current = combined;
    m_timer.reset();
    if (m_firstSample)
        m_firstSample->cancel();
    m_firstSample.reset();
    // Reads already under way carry the old number and are ignored when they return, including
    // when sampling stops altogether.
    ++m_generation;
    if (!combined) {
        // The reset runs on the queue used for reading, since the probe allows one caller at a
        // time. The copied pointer keeps the probe alive until then.
        m_queue->async([probe = m_probe] { probe->reset(); });
        return;
    }
    // Makes the disk due at once for a new client, which would otherwise wait for the rest of
    // diskInterval.
    if (wasIdle || added.contains(SystemStatsParts::disk))
        m_lastDiskTime = -std::numeric_limits<double>::infinity();
    clearStaleRates(added);
    // The first sample gives the rates their baseline; the next, shortly after, is recorded.
    sample(false);
    m_firstSample = Queue::main().asyncAfter(firstSampleDelay, [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->sample(true);
    });
    m_timer = TarnwickActivity::scheduledTimer(
        combined->interval, std::nullopt,
        [weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->sample(true);
        },
        m_activity);
}

// Rates that last came in 8 s or more ago would show an old figure as the present one.
void SystemStatsSampler::clearStaleRates(SystemStatsParts added)
{
    if (m_demo)
        return;
    const double now = m_uptime();
    // Only newly added parts are tested, and a part that was never read counts as stale. A part
    // last read at 10 s is stale from 18 s on.
    const auto isStale = [&](SystemStatsParts part) {
        if (!added.contains(part))
            return false;
        const auto last = m_lastRead.find(part.rawValue);
        return last == m_lastRead.end() || now - last->second >= SystemCounters::staleAfter;
    };
    // The changes are made on a copy and published together, so observers do not see a
    // half-cleared reading.
    auto snapshot = m_snapshot.value();
    auto &reading = snapshot.reading;
    if (isStale(SystemStatsParts::cpu)) {
        reading.cpu.reset();
        reading.cpuUser.reset();
        reading.cpuSystem.reset();
        reading.cores.clear();
    }
    if (isStale(SystemStatsParts::network)) {
        reading.down.reset();
        reading.up.reset();
    }
    m_snapshot.setIfChanged(std::move(snapshot));
}

void SystemStatsSampler::sample(bool recordsHistory)
{
    if (!m_activity.isActive() || !m_current)
        return;
    // The time is taken once, before queueing, and serves the probe, the staleness check and the
    // history alike.
    const double now = m_uptime();
    const auto parts = m_current->parts;
    // The disk has its own slower pace: a tick reads it only when at least diskInterval has passed
    // since it was last asked for.
    const bool readsDisk
        = parts.contains(SystemStatsParts::disk) && now - m_lastDiskTime >= diskInterval;
    // Marked when the read is requested, so a disk read that fails is not tried again on the next
    // tick.
    if (readsDisk)
        m_lastDiskTime = now;
    const bool records = recordsHistory && m_current->keepsHistory;
    // The work holds the probe strongly and the sampler weakly, so a slow read does not keep the
    // sampler alive.
    m_queue->async([probe = m_probe, parts, now, readsDisk, weak = weak_from_this(),
                       generation = m_generation, records] {
        auto found = read(*probe, parts, now, readsDisk);
        Queue::main().async([weak, generation, found = std::move(found), parts, records, now] {
            const auto self = weak.lock();
            if (self && self->m_generation == generation)
                self->merge(found, parts, records, now);
        });
    });
}

// Works only on its arguments, because it runs off the main thread and must not touch the
// sampler's members.
SystemStatsSampler::Found SystemStatsSampler::read(
    SystemStatsProbe &probe, SystemStatsParts parts, double now, bool readsDisk)
{
    Found found;
    if (parts.contains(SystemStatsParts::cpu))
        found.cpu = probe.cpu(now);
    if (parts.contains(SystemStatsParts::memory))
        found.memory = probe.memory();
    if (parts.contains(SystemStatsParts::network))
        found.network = probe.network(now);
    if (parts.contains(SystemStatsParts::gpu))
        found.gpu = probe.gpu();
    if (readsDisk)
        found.disk = probe.disk();
    return found;
}

void SystemStatsSampler::merge(
    const Found &found, SystemStatsParts parts, bool recordsHistory, double now)
{
    // The count and date move on even during a demo, although the figures are then thrown away.
    ++m_samplesTaken;
    m_lastSampleDate = m_clock.now();
    if (m_demo)
        return;
    // A part that gave nothing keeps its earlier time, from which clearStaleRates later judges its
    // age.
    const std::array<bool, partOrder.size()> gave
        = { found.cpu.has_value(), found.memory.has_value(), found.network.has_value(),
              found.gpu.has_value(), found.disk.has_value() };
    for (std::size_t i = 0; i < partOrder.size(); ++i) {
        if (gave[i])
            m_lastRead[partOrder[i].rawValue] = now;
    }
    auto snapshot = m_snapshot.value();
    auto &reading = snapshot.reading;
    // Each part overwrites its fields only when it produced a result; otherwise the last figures
    // stay in the reading.
    if (found.cpu) {
        reading.cpu = found.cpu->total;
        reading.cpuUser = found.cpu->user;
        reading.cpuSystem = found.cpu->system;
        reading.cores = found.cpu->cores;
    }
    if (found.memory) {
        reading.memoryUsed = found.memory->used;
        reading.memoryTotal = found.memory->total;
        reading.pressure = found.memory->pressure;
        reading.swapUsed = found.memory->swapUsed;
    }
    if (found.network) {
        reading.down = found.network->down;
        reading.up = found.network->up;
    }
    if (found.gpu)
        reading.gpu = found.gpu;
    if (found.disk) {
        reading.diskFree = found.disk->free;
        reading.diskTotal = found.disk->total;
    }
    // A tick whose processor reading failed records nothing; the next point fills the time with
    // gaps.
    const bool processorFailed = parts.contains(SystemStatsParts::cpu) && !found.cpu;
    if (recordsHistory && m_current && !processorFailed) {
        if (m_lastHistoryTime) {
            // The longer of the two intervals is used so that a faster demand does not invent
            // gaps. With the last point at 100 s under a 10 s interval and the next at 110 s under
            // a 2 s one, nothing was missed; dividing by 2 would claim four ticks.
            const double spacing = std::max(m_current->interval, m_lastHistoryInterval);
            // At a steady 2 s interval, points at 100 s and 108 s are four steps apart, so three
            // ticks were missed. A point that comes early gives -1, which is raised to 0 below,
            // and the upper bound makes appendGap clear the history after a long pause.
            const auto missed = std::lround((now - *m_lastHistoryTime) / spacing) - 1;
            snapshot.history.appendGap(
                static_cast<int>(std::clamp<long>(missed, 0, m_historyCapacity)));
        }
        snapshot.history.append(reading, parts);
        m_lastHistoryTime = now;
        m_lastHistoryInterval = m_current->interval;
    }
    m_snapshot.setIfChanged(std::move(snapshot));
}

// A random key per token keeps two views from overwriting each other's demand.
SystemStatsDemandToken::SystemStatsDemandToken()
    : m_key(std::string(tokenKeyPrefix) + UUID::random().uuidString())
{
}

// The sampler is kept alive until the withdrawal has run on the main queue.
SystemStatsDemandToken::~SystemStatsDemandToken()
{
    if (auto sampler = m_sampler.lock()) {
        Queue::main().async(
            [sampler = std::move(sampler), key = m_key] { sampler->removeDemand(key); });
    }
}

// The sampler must not be null, since both branches call it. The token holds it only weakly.
void SystemStatsDemandToken::update(const std::optional<SystemStatsSampler::Demand> &demand,
    const std::shared_ptr<SystemStatsSampler> &sampler)
{
    // When the token moves to another sampler, the old one must lose the demand, or it would go on
    // sampling for a client that has left.
    if (const auto previous = m_sampler.lock(); previous && previous != sampler)
        previous->removeDemand(m_key);
    m_sampler = sampler;
    if (demand)
        sampler->setDemand(*demand, m_key);
    else
        sampler->removeDemand(m_key);
}

SystemStatsDemandModifier::SystemStatsDemandModifier(
    SystemStatsSampler::Demand demand, bool active, std::shared_ptr<SystemStatsSampler> sampler)
    : m_demand(demand)
    , m_active(active)
    , m_sampler(std::move(sampler))
{
}

void SystemStatsDemandModifier::appear()
{
    m_onScreen = true;
    sync();
}

void SystemStatsDemandModifier::disappear()
{
    m_onScreen = false;
    sync();
}

void SystemStatsDemandModifier::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    sync();
}

void SystemStatsDemandModifier::setDemand(const SystemStatsSampler::Demand &demand)
{
    if (demand == m_demand)
        return;
    m_demand = demand;
    sync();
}

void SystemStatsDemandModifier::sync()
{
    // The token is made on the first sync and then reused, so later changes replace the demand
    // under the same key. Destroying it withdraws the demand.
    if (!m_token)
        m_token = std::make_unique<SystemStatsDemandToken>();
    // The demand counts only while the view is both on screen and active; losing either one
    // withdraws it.
    const bool inForce = m_onScreen && m_active;
    m_token->update(inForce ? std::optional(m_demand) : std::nullopt, m_sampler);
}

// The interval is passed on as given and is brought within the limits when demands are combined. A
// null sampler selects the shared one.
SystemStatsDemandModifier systemStatsDemand(SystemStatsParts parts, double interval,
    bool keepsHistory, bool active, std::shared_ptr<SystemStatsSampler> sampler)
{
    return SystemStatsDemandModifier({ parts, interval, keepsHistory }, active,
        sampler ? std::move(sampler) : SystemStatsSampler::shared());
}

} // namespace tarnwick
