/*
 * Turns a demand into timed reads of the probe and publishes the results as a snapshot. A changed
 * demand sets parts and interval, restarts the timers and reads added parts at once; each tick
 * then picks the parts that are due. With a queue the probe runs there and its result returns to
 * the main queue, where a generation number tells whether it still counts. Results update the
 * snapshot and, for figures that keep one, the history. The sampler's own state is used without
 * locks, so calls belong on the main thread.
 */
#include <TarnwickBarCore/System/BarSampler.h>

#include <TarnwickBarCore/System/BarFigures.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

constexpr double samplerMinusInfinity = -std::numeric_limits<double>::infinity();

} // namespace

std::shared_ptr<BarSampler> BarSampler::make(std::shared_ptr<BarProbing> probe, Queue *queue,
    std::function<double()> clock, std::function<bool()> isAwake, std::function<RunningApps()> runningApps)
{
    // The sampler must be owned by a shared pointer, because its timers and reads take weak
    // references to it.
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
    // Stored even if parts and interval turn out the same, since later ticks take the ping host
    // and the system panel from it.
    m_demand = demand;
    apply();
}

void BarSampler::apply()
{
    const BarParts newParts = m_demand ? BarSamplingPolicy::parts(*m_demand) : BarParts {};
    const double newInterval = m_demand ? BarSamplingPolicy::interval(*m_demand) : 0;
    if (newParts == m_parts && newInterval == m_interval)
        return;
    const BarParts old = m_parts;
    m_parts = newParts;
    m_interval = newInterval;
    // Makes results of reads already under way obsolete. Only then may `m_inFlight` be cleared, so
    // that the tick below is not skipped because of an old read.
    ++m_generation;
    m_inFlight = false;
    stopTimers();
    // Comes before the new read is queued, so on a serial queue the probe drops its old state
    // first.
    forgetOnProbe(old - newParts);
    if (newParts.isEmpty())
        return;
    const BarParts added = newParts - old;
    // Must run before the entries are erased, as it judges a rate's age by its last read time.
    clearStaleRates(added);
    for (BarParts part : added.members())
        m_lastRead.erase(part.rawValue);
    if (!added.isEmpty()) {
        tick(added, added);
        // Rates come from two samples, and the first read after a start may only set the baseline.
        // One early extra read spares waiting a whole interval.
        scheduleCatchUp(added & BarFigures::rateParts());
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
    m_queue->async([probe = m_probe, dropped] { probe->forget(dropped); });
}

void BarSampler::clearStaleRates(BarParts added)
{
    const double now = m_clock();
    BarSnapshot copy = snapshot();
    for (BarParts part : (added & BarFigures::rateParts()).members()) {
        const auto last = m_lastRead.find(part.rawValue);
        // A part never read counts as infinitely old, so its rate is cleared. A part dropped and
        // soon added again keeps its value on display.
        const double lastTime = last == m_lastRead.end() ? samplerMinusInfinity : last->second;
        if (now - lastTime < staleRateAge)
            continue;
        BarFigures::of(part)->clear(copy);
    }
    m_snapshot.setIfChanged(std::move(copy));
}

void BarSampler::scheduleCatchUp(BarParts rates)
{
    if (rates.isEmpty())
        return;
    // Weak, so a waiting task doesn't keep the sampler alive.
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

void BarSampler::tick(BarParts forcing, std::optional<BarParts> only)
{
    // Nothing is marked as read while the machine sleeps, so the parts are not put off by a tick
    // that did no work.
    if (m_parts.isEmpty() || !m_isAwake())
        return;
    // A tick during a read is counted and dropped, not queued, so a slow probe can't build up a
    // backlog. `m_lastRead` stays untouched.
    if (m_inFlight) {
        ++m_ticksSkipped;
        return;
    }
    const double now = m_clock();
    const bool systemPanel = hasSystemPanel();
    const BarParts due = BarSamplingPolicy::dueParts(m_parts, m_lastRead, systemPanel, now, m_interval);
    // -1 has every bit set, so without `only` nothing is masked out.
    const BarParts mask = only.value_or(BarParts { -1 });
    // Forced parts are read even if not due, but only if they are in demand; the mask then applies
    // to both groups. A refresh of `ping` passes it as both arguments and so reads `ping` alone,
    // whatever else is due.
    const BarParts wanted = ((m_parts & forcing) | due) & mask;
    if (wanted.isEmpty())
        return;

    std::map<std::int64_t, double> spacing;
    for (BarParts part : wanted.members()) {
        // Marked when the read starts, so its duration doesn't stretch the cadence.
        m_lastRead[part.rawValue] = now;
        // The expected distance between samples: an interval of 2 with a cadence of 10 gives 10.
        // It travels with the read, as the demand may change before the result arrives.
        spacing[part.rawValue] = std::max(m_interval, BarSamplingPolicy::cadence(part, systemPanel));
    }
    BarProbeContext context;
    context.now = now;
    context.pingHost = m_demand ? m_demand->options.ping.host : std::string {};
    // The list of apps is gathered here, before the work moves to the probe's queue, and only when
    // it is needed.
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
    // Holds the probe strongly but the sampler weakly: a read can finish after the sampler is
    // gone, and its result is then dropped.
    m_queue->async([probe = m_probe, weak, wanted, context, spacing = std::move(spacing), generation] {
        auto result = std::make_shared<BarProbeResult>(probe->read(wanted, context));
        Queue::main().async([weak, result, now = context.now, spacing, generation] {
            auto sampler = weak.lock();
            // An outdated result must leave `m_inFlight` alone too, because the flag may by now
            // belong to a newer read.
            if (!sampler || sampler->m_generation != generation)
                return;
            sampler->m_inFlight = false;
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

void BarSampler::present(const BarSnapshot &snapshot)
{
    // Ends sampling first, so that no timer or late result overwrites the given snapshot.
    setDemand(std::nullopt);
    m_snapshot.set(snapshot);
}

void BarSampler::applyResult(const BarProbeResult &result, double now, const std::map<std::int64_t, double> &spacing)
{
    ++m_samplesTaken;
    BarSnapshot copy = snapshot();
    // Parts that were not read keep their values and their stale marks from the previous snapshot.
    for (BarParts part : result.read.members()) {
        applyPart(part, result, copy, now, spacing);
        copy.stale = result.stale.contains(part) ? copy.stale | part : copy.stale - part;
    }
    m_snapshot.setIfChanged(std::move(copy));
}

void BarSampler::applyPart(BarParts part, const BarProbeResult &result, BarSnapshot &copy, double now,
    const std::map<std::int64_t, double> &spacing)
{
    const BarFigure *figure = BarFigures::of(part);
    // History advances only if `store` reports success. The first trace decides whether the figure
    // has a history at all, so `history` must not be empty.
    if (figure && figure->store(result, copy, m_carry) && figure->history.front().ring)
        historyStep(*figure, result, copy.history, now, spacing);
}

void BarSampler::historyStep(const BarFigure &figure, const BarProbeResult &result, BarHistory &history,
    double now, const std::map<std::int64_t, double> &spacing)
{
    const auto given = spacing.find(figure.part.rawValue);
    const double step = given != spacing.end() ? given->second : std::max(1.0, m_interval);
    const auto last = m_lastHistory.find(figure.part.rawValue);
    if (last != m_lastHistory.end()) {
        // Dividing by the larger spacing avoids false gaps when the interval changes: going from
        // 10 seconds to 2, a distance of 10 is still one step. With a spacing of 2, a distance of
        // 8 makes 4 steps, so 3 samples are missing. An early refresh rounds to 0 or 1 and adds no
        // gap.
        const double steps = std::round((now - last->second.time) / std::max(last->second.spacing, step));
        if (steps - 1 >= 1) {
            // A gap at least the ring's length empties it; the bound only keeps the count an int.
            const double gap = std::min(steps - 1, static_cast<double>(std::numeric_limits<int>::max()));
            for (const auto &trace : figure.history) {
                if (trace.ring)
                    (history.*trace.ring).appendGap(static_cast<int>(gap));
            }
        }
    }
    // All rings of a figure get their gap and their sample together, which keeps its traces
    // aligned in time.
    for (const auto &trace : figure.history) {
        if (trace.ring)
            (history.*trace.ring).append(trace.sample(result));
    }
    m_lastHistory[figure.part.rawValue] = { now, step };
}

} // namespace tarnwick
