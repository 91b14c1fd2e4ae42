/*
 * Keeps one snapshot up to date with the parts in demand. setDemand derives the parts and the
 * interval, and apply restarts the timers when either changes. Each tick picks the parts to read,
 * the probe reads them on the queue, or inline when there is none, and applyResult merges the
 * answer into the snapshot and its history. Queued answers come back through the main queue, so
 * the probe's queue does not touch the snapshot. At most one read of the current generation is in
 * flight, and answers from an earlier generation are dropped.
 */
#include <TarnwickBarCore/BarSampler.h>

#include <TarnwickBarCore/BarParsers.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

// Stands for the time of a read that never happened: now minus this is infinite, so it passes any
// finite age limit.
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

std::optional<double> memoryShare(const BarMemoryReading &memory)
{
    return memory.usedFraction();
}

std::optional<double> fastestFan(const MacSensorsReading &sensors)
{
    // No fans gives an empty sample instead of 0, which would look like a fan standing still.
    if (sensors.fans.empty())
        return std::nullopt;
    double fastest = sensors.fans.front().rpm;
    for (const auto &fan : sensors.fans)
        fastest = std::max(fastest, fan.rpm);
    return fastest;
}

} // namespace

std::shared_ptr<BarSampler> BarSampler::make(std::shared_ptr<BarProbing> probe, Queue *queue,
    std::function<double()> clock, std::function<bool()> isAwake, std::function<RunningApps()> runningApps)
{
    // The sampler has to be owned by a shared_ptr. Without one weak_from_this is empty, and timer
    // ticks and queued answers would find no sampler to act on.
    return std::shared_ptr<BarSampler>(new BarSampler(std::move(probe), queue, std::move(clock),
        std::move(isAwake), std::move(runningApps)));
}

BarSampler::BarSampler(std::shared_ptr<BarProbing> probe, Queue *queue, std::function<double()> clock,
    std::function<bool()> isAwake, std::function<RunningApps()> runningApps)
    : m_probe(std::move(probe))
    , m_queue(queue)
    , m_clock(std::move(clock))
    , m_isAwake(std::move(isAwake))
    , m_runningApps(std::move(runningApps))
{
}

BarSampler::~BarSampler()
{
    stopTimers();
}

void BarSampler::setDemand(const std::optional<BarDemand> &demand)
{
    if (demand == m_demand)
        return;
    m_demand = demand;
    apply();
}

void BarSampler::apply()
{
    const BarParts newParts = m_demand ? BarSamplingPolicy::parts(*m_demand) : BarParts {};
    const double newInterval = m_demand ? BarSamplingPolicy::interval(*m_demand) : 0;
    // A demand that yields the same parts and interval is stored but leaves the timers running.
    // The next tick then takes details such as the ping host from it.
    if (newParts == m_parts && newInterval == m_interval)
        return;
    const BarParts old = m_parts;
    m_parts = newParts;
    m_interval = newInterval;
    // An answer still under way carries the old number and will be dropped without clearing the
    // in-flight flag. The flag is therefore cleared here, or each later tick would be skipped.
    ++m_generation;
    m_inFlight = false;
    stopTimers();
    // Going from cpu and network to network and wifi forgets cpu, leaves network alone and treats
    // wifi as added.
    forgetOnProbe(old - newParts);
    if (newParts.isEmpty())
        return;
    const BarParts added = newParts - old;
    clearStaleRates(added);
    // This has to follow clearStaleRates, which still needs the old read times to tell how old a
    // rate is.
    for (BarParts part : added.members())
        m_lastRead.erase(part.rawValue);
    if (!added.isEmpty()) {
        // Added parts are read at once and alone, so the parts that were already running keep
        // their own rhythm.
        tick(added, added);
        // A rate needs two reads, so the rate parts get a second one after a short delay instead
        // of a whole interval later.
        scheduleCatchUp(added & rateParts);
    }
    armTimer();
}

void BarSampler::stopTimers()
{
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
    if (m_catchUp) {
        m_catchUp->cancel();
        m_catchUp.reset();
    }
}

void BarSampler::forgetOnProbe(BarParts dropped)
{
    if (dropped.isEmpty())
        return;
    if (!m_queue) {
        m_probe->forget(dropped);
        return;
    }
    // Forgetting takes the same queue as the reads. The job holds the probe itself, so it still
    // runs if the sampler is gone by then.
    m_queue->async([probe = m_probe, dropped] { probe->forget(dropped); });
}

// A rate part that returns soon keeps its last figure on show until a new one arrives. One last
// read staleRateAge ago or longer, or never read, is blanked.
void BarSampler::clearStaleRates(BarParts added)
{
    const double now = m_clock();
    BarSnapshot copy = snapshot();
    for (BarParts part : (added & rateParts).members()) {
        const auto last = m_lastRead.find(part.rawValue);
        const double lastTime = last == m_lastRead.end() ? minusInfinity : last->second;
        if (now - lastTime < staleRateAge)
            continue;
        if (part == BarParts::cpu)
            copy.cpu.reset();
        else if (part == BarParts::network)
            copy.network.reset();
        else if (part == BarParts::diskActivity)
            copy.disk.reset();
        else {
            // Any rate part without a branch above ends up here, so a new member of rateParts
            // needs its own branch or it would empty the app list.
            copy.apps.clear();
            copy.appsHaveCPU = false;
        }
    }
    m_snapshot.setIfChanged(std::move(copy));
}

void BarSampler::scheduleCatchUp(BarParts rates)
{
    if (rates.isEmpty())
        return;
    std::weak_ptr<BarSampler> weak = weak_from_this();
    m_catchUp = Queue::main().asyncAfter(catchUpDelay, [weak, rates] {
        if (auto sampler = weak.lock())
            sampler->tick(rates, rates);
    });
}

void BarSampler::armTimer()
{
    std::weak_ptr<BarSampler> weak = weak_from_this();
    m_timer = std::make_unique<RepeatingTimer>(m_interval, BarSamplingPolicy::slack(m_interval), [weak] {
        if (auto sampler = weak.lock())
            sampler->tick();
    });
}

bool BarSampler::hasSystemPanel() const
{
    return m_demand && BarSamplingPolicy::hasSystemPanel(*m_demand);
}

// Parts in forcing are read whether due or not, and only limits the read to a set. The repeating
// timer passes neither and reads what is due.
void BarSampler::tick(BarParts forcing, std::optional<BarParts> only)
{
    if (m_parts.isEmpty() || !m_isAwake())
        return;
    // A slow read makes ticks drop out instead of piling up. Nothing is marked as read, so what is
    // due now is still due at the next tick.
    if (m_inFlight) {
        ++m_ticksSkipped;
        return;
    }
    const double now = m_clock();
    const bool systemPanel = hasSystemPanel();
    const BarParts due = BarSamplingPolicy::dueParts(m_parts, m_lastRead, systemPanel, now, m_interval);
    // With -1 all bits are set, so a tick without a limit masks nothing out.
    const BarParts mask = only.value_or(BarParts { -1 });
    // With cpu forced and wifi due, the plain mask gives both, while a limit of cpu gives cpu
    // alone. A forced part that is not in demand is left out.
    const BarParts wanted = ((m_parts & forcing) | due) & mask;
    if (wanted.isEmpty())
        return;

    std::map<std::int64_t, double> spacing;
    for (BarParts part : wanted.members()) {
        // The time is noted when the read starts, so a part whose read fails also waits for its
        // next turn. The spacing is the slower of the two: interval 2 with cadence 30 gives 30,
        // interval 60 gives 60.
        m_lastRead[part.rawValue] = now;
        spacing[part.rawValue] = std::max(m_interval, BarSamplingPolicy::cadence(part, systemPanel));
    }
    BarProbeContext context;
    context.now = now;
    context.pingHost = m_demand ? m_demand->options.ping.host : std::string {};
    // The list of running apps is fetched only when needed, and here instead of inside the queued
    // job.
    if (wanted.contains(BarParts::topApps))
        std::tie(context.regularApps, context.running) = m_runningApps();
    read(wanted, context, std::move(spacing));
}

void BarSampler::read(BarParts wanted, const BarProbeContext &context, std::map<std::int64_t, double> spacing)
{
    if (!m_queue) {
        applyResult(m_probe->read(wanted, context), context.now, spacing);
        return;
    }
    m_inFlight = true;
    const long long generation = m_generation;
    std::weak_ptr<BarSampler> weak = weak_from_this();
    m_queue->async([probe = m_probe, weak, wanted, context, spacing = std::move(spacing), generation] {
        auto result = std::make_shared<BarProbeResult>(probe->read(wanted, context));
        Queue::main().async([weak, result, now = context.now, spacing, generation] {
            auto sampler = weak.lock();
            // The in-flight flag is left alone for an outdated answer, because it may by now
            // belong to a newer read.
            if (!sampler || sampler->m_generation != generation)
                return;
            sampler->m_inFlight = false;
            // The samples are dated by the tick that asked for them, so a slow probe does not
            // shift the history.
            sampler->applyResult(*result, now, spacing);
        });
    });
}

void BarSampler::refresh(BarParts parts)
{
    const BarParts wanted = parts & m_parts;
    if (!wanted.isEmpty())
        tick(wanted, wanted);
}

// Dropping the demand first stops the timers and outdates a read under way, which could otherwise
// overwrite the given snapshot.
void BarSampler::present(const BarSnapshot &snapshot)
{
    setDemand(std::nullopt);
    m_snapshot.set(snapshot);
}

void BarSampler::applyResult(const BarProbeResult &result, double now, const std::map<std::int64_t, double> &spacing)
{
    ++m_samplesTaken;
    BarSnapshot copy = snapshot();
    for (BarParts part : result.read.members()) {
        applyPart(part, result, copy, now, spacing);
        // Only parts in this result change their stale mark; the others keep theirs.
        copy.stale = result.stale.contains(part) ? copy.stale | part : copy.stale - part;
    }
    m_snapshot.setIfChanged(std::move(copy));
}

// The conditions decide what an empty reading does. Branches that also test the field keep the old
// value, while gpu, battery, wifi and vpn are overwritten and so go blank, and networkInfo turns
// to offline.
void BarSampler::applyPart(BarParts part, const BarProbeResult &result, BarSnapshot &copy, double now,
    const std::map<std::int64_t, double> &spacing)
{
    auto &history = copy.history;
    if (part == BarParts::cpu && result.cpu) {
        copy.cpu = result.cpu;
        historyStep(part, { { &history.cpu, result.cpu->total }, { &history.cpuSystem, result.cpu->system } }, now, spacing);
    } else if (part == BarParts::load && result.load) {
        copy.load = result.load;
    } else if (part == BarParts::memory && result.memory) {
        copy.memory = result.memory;
        historyStep(part, { { &history.memory, memoryShare(*result.memory) }, { &history.pressure, result.memory->pressureFraction } }, now, spacing);
    } else if (part == BarParts::network && result.network) {
        // The totals add up the bytes of each answer over the sampler's life. A change of demand,
        // even one that blanks the rates, does not start them again.
        m_downTotal += result.network->downBytes;
        m_upTotal += result.network->upBytes;
        copy.network = BarNetworkRates { result.network->down, result.network->up, m_downTotal, m_upTotal };
        historyStep(part, { { &history.down, result.network->down }, { &history.up, result.network->up } }, now, spacing);
    } else if (part == BarParts::networkInfo) {
        copy.networkInfo = result.networkInfo.value_or(BarNetworkInfo::offline());
    } else if (part == BarParts::diskActivity && result.disk) {
        copy.disk = result.disk;
        historyStep(part, { { &history.diskRead, result.disk->read }, { &history.diskWrite, result.disk->write } }, now, spacing);
    } else if (part == BarParts::volumes && result.volumes) {
        copy.volumes = BarVolumeRules::shown(*result.volumes);
    } else if (part == BarParts::gpu) {
        copy.gpu = result.gpu;
        // Nothing is appended for an empty reading; historyStep fills in the missing steps when
        // the next reading arrives.
        if (result.gpu)
            historyStep(part, { { &history.gpu, result.gpu } }, now, spacing);
    } else if (part == BarParts::battery) {
        copy.battery = result.battery;
    } else if (part == BarParts::sensors && result.sensors) {
        copy.sensors = result.sensors;
        const auto temperature = result.sensors->cpu ? result.sensors->cpu : result.sensors->soc;
        historyStep(part, { { &history.temperature, temperature }, { &history.fan, fastestFan(*result.sensors) } }, now, spacing);
    } else if (part == BarParts::topApps && result.apps) {
        copy.apps = *result.apps;
        copy.appsHaveCPU = result.appsHaveCPU;
    } else if (part == BarParts::wifi) {
        copy.wifi = result.wifi;
    } else if (part == BarParts::vpn) {
        copy.vpn = result.vpn;
    } else if (part == BarParts::ping) {
        // One missing echo keeps the last one on show; a second in a row means the old latency
        // is no longer current, so it goes rather than standing through an outage.
        m_pingMisses = result.ping ? 0 : m_pingMisses + 1;
        // For example 20 ms, miss, miss, 25 ms shows 20, 20, nothing, 25.
        if (m_pingMisses >= 2)
            copy.ping.reset();
        if (result.ping) {
            copy.ping = result.ping;
            historyStep(part, { { &history.ping, result.ping->milliseconds } }, now, spacing);
        }
    } else if (part == BarParts::servers && result.servers) {
        copy.servers = result.servers;
    } else if (part == BarParts::docker && result.docker) {
        // A single unanswered scan keeps the last answer; an engine that stays silent shows as
        // not answering instead of keeping its old count for ever.
        const bool unanswered = result.docker->kind == ContainerSocketScan::Kind::noAnswer;
        m_dockerMisses = unanswered ? m_dockerMisses + 1 : 0;
        // The very first scan is shown even when unanswered, since there is no earlier answer to
        // keep.
        if (!unanswered || !copy.docker || m_dockerMisses >= 2)
            copy.docker = result.docker;
    } else if (part == BarParts::uptime && result.uptime) {
        copy.uptime = result.uptime;
    }
}

void BarSampler::historyStep(BarParts part, std::vector<std::pair<BarRing *, std::optional<double>>> samples,
    double now, const std::map<std::int64_t, double> &spacing)
{
    // Without a given spacing the interval is used, but at least one second, which also keeps the
    // division below away from zero.
    const auto given = spacing.find(part.rawValue);
    const double step = given != spacing.end() ? given->second : std::max(1.0, m_interval);
    const auto last = m_lastHistory.find(part.rawValue);
    if (last != m_lastHistory.end()) {
        // With a spacing of 2, a sample at 108 after one at 100 is four steps on, so three empty
        // places go in before it. Rounding lets a slightly late tick pass as one step. The larger
        // spacing counts, so a change from 30 to 2 does not turn an ordinary 30-second wait into a
        // gap of 14.
        const double steps = std::round((now - last->second.time) / std::max(last->second.spacing, step));
        if (steps - 1 >= 1) {
            // A gap at least the ring's length empties it; the bound only keeps the count an int.
            const double gap = std::min(steps - 1, static_cast<double>(std::numeric_limits<int>::max()));
            for (auto &[ring, sample] : samples)
                ring->appendGap(static_cast<int>(gap));
        }
    }
    // An empty sample is appended too, so that rings fed together, such as memory and pressure,
    // stay aligned.
    for (auto &[ring, sample] : samples)
        ring->append(sample);
    m_lastHistory[part.rawValue] = { now, step };
}

} // namespace tarnwick
