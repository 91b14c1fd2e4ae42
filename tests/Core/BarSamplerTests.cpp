/*
 * Drives the sampler with a recording probe and virtual time. A demand starts ticks on the main
 * loop, each tick hands a read to the sampler's queue, and the result returns to the main loop,
 * where it is merged into the snapshot and its history. The first group of tests goes through this
 * whole path and moves time with advance(). The second group skips it and passes hand-made results
 * straight to applyResult() to check how readings are kept, cleared or turned into history
 * samples.
 */
#include <TarnwickBarCore/System/BarSampler.h>

#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using P = BarParts;

// Records every call and answers with readings the test sets up; optionally parks each read until
// the test releases it, to show a read still in flight.
class FakeProbe : public BarProbing
{
public:
    // The result always names the requested parts, but only cpu and battery ever carry a reading.
    // Any other part therefore looks to the sampler like a read that gave nothing.
    BarProbeResult read(BarParts parts, const BarProbeContext &context) override
    {
        // Both lists grow together, so the same index in reads and contexts belongs to the same
        // call.
        reads.push_back(parts);
        contexts.push_back(context);
        BarProbeResult result(parts);
        // With cpuAvailable off, the part is still reported as read but without a value, which is
        // how a failed read looks.
        if (parts.contains(P::cpu) && cpuAvailable)
            result.cpu = BarCPUReading { 0.5, 0.3, 0.2, { 0.5 } };
        if (parts.contains(P::battery))
            result.battery = BarBatteryReading {};
        return result;
    }
    // Only logs the call; the sampler decides when and for which parts it happens.
    void forget(BarParts parts) override { forgotten.push_back(parts); }

    std::vector<BarParts> reads;
    std::vector<BarProbeContext> contexts;
    std::vector<BarParts> forgotten;
    bool cpuAvailable = true;
};

BarModuleConfig item(BarModuleID id, BarItemStyle style = BarItemStyle::value)
{
    BarModuleConfig config(id, true, style);
    // Sets the style once more after construction, so that the config holds exactly the requested
    // one.
    config.style = style;
    return config;
}

BarDemand demandOf(std::vector<BarModuleConfig> shown)
{
    return BarDemand { std::move(shown), std::nullopt, BarOptions {}, BarSamplingRate::normal };
}

class BarSamplerTest : public test::VirtualTimeTest
{
protected:
    // Each sampler made here shares the fixture's probe and clock, so reads of several samplers
    // land in the same list. The callbacks capture the fixture and must not be called after it is
    // gone. A null queue makes the read run inside the tick.
    std::shared_ptr<BarSampler> makeSampler(Queue *on)
    {
        // Time comes from the virtual clock, so cadences and history gaps follow advance() and not
        // real time.
        return BarSampler::make(probe, on, [this] { return clock().now().secondsSince1970; },
            [this] { return awake; },
            [this] {
                // Counted because listing the running apps should happen only when a part needs
                // it.
                ++runningAppsCalls;
                return BarSampler::RunningApps { { "/apps/a" }, {} };
            });
    }

    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    LoopQueue samplerQueue { "app.hollowmarsh.bar.sampler", loop };
    // Members are initialised in the order of declaration, so the probe and the queue must stay
    // above this line, which uses both.
    std::shared_ptr<BarSampler> sampler = makeSampler(&samplerQueue);
    // Read through the captured fixture at each call, so a test can pause the ticks after the
    // sampler has been built.
    bool awake = true;
    int runningAppsCalls = 0;
};

} // namespace

TEST_F(BarSamplerTest, AddedPartsAreReadAtOnceAndRatesCaughtUp)
{
    // Parts, interval and running state are settled before setDemand() returns; the read itself is
    // only queued.
    sampler->setDemand(demandOf({ item(BarModuleID::cpu) }));
    EXPECT_EQ(sampler->parts(), P::cpu);
    EXPECT_EQ(sampler->interval(), 2);
    EXPECT_TRUE(sampler->isRunning());
    // Advancing by 0 runs the work that is already due: the read on the sampler's queue and the
    // delivery of its result.
    advance(0);
    ASSERT_EQ(probe->reads.size(), 1u);
    EXPECT_EQ(probe->reads[0], P::cpu);
    EXPECT_EQ(sampler->samplesTaken(), 1);
    EXPECT_TRUE(sampler->snapshot().cpu);

    // A rate needs two readings to compare, so the second read follows within 0.3 seconds instead
    // of waiting for the first 2 second tick.
    advance(0.3);
    EXPECT_EQ(probe->reads.size(), 2u);
    // 0.3 + 1.7 = 2.0, the first regular tick. The catch-up did not shift it.
    advance(1.7);
    EXPECT_EQ(probe->reads.size(), 3u);
    EXPECT_EQ(sampler->snapshot().history.cpu.count(), 3);
}

TEST_F(BarSamplerTest, SameDemandTwiceChangesNothing)
{
    sampler->setDemand(demandOf({ item(BarModuleID::cpu) }));
    advance(0);
    // An equal demand must neither restart the ticks nor cause another immediate read, so the
    // count stays at 1.
    sampler->setDemand(demandOf({ item(BarModuleID::cpu) }));
    advance(0);
    EXPECT_EQ(probe->reads.size(), 1u);
}

TEST_F(BarSamplerTest, BatteryAloneHasNoCatchUpAndItsOwnInterval)
{
    sampler->setDemand(demandOf({ item(BarModuleID::battery, BarItemStyle::glyph) }));
    EXPECT_EQ(sampler->interval(), 10);
    // By now a catch-up read would have shown; the second read comes only after the full 10
    // seconds.
    advance(5);
    EXPECT_EQ(probe->reads.size(), 1u);
    advance(5);
    EXPECT_EQ(probe->reads.size(), 2u);
}

TEST_F(BarSamplerTest, SlowPartsAreReadAtTheirCadence)
{
    sampler->setDemand(demandOf({ item(BarModuleID::cpu), item(BarModuleID::battery, BarItemStyle::glyph) }));
    // Gets past the first read and the catch-up, so that only regular ticks remain after the list
    // is cleared.
    advance(0.5);
    probe->reads.clear();
    advance(10);
    // The window from 0.5 to 10.5 seconds holds the ticks at 2, 4, 6, 8 and 10. Battery joins only
    // the last of them, when its cadence of 10 has passed.
    ASSERT_EQ(probe->reads.size(), 5u);
    for (std::size_t tick = 0; tick < 4; ++tick)
        EXPECT_EQ(probe->reads[tick], P::cpu) << tick;
    EXPECT_EQ(probe->reads[4], (P { P::cpu, P::battery }));
}

TEST_F(BarSamplerTest, CatchUpWhileReadInFlightIsSkipped)
{
    // A queue whose work the test never runs keeps the first read in flight.
    ManualLoop stalled;
    // This loop is never advanced, so the read handed to it stays unfinished, while the ticks
    // still run on the main loop.
    LoopQueue stalledQueue { "stalled", stalled };
    auto stuck = makeSampler(&stalledQueue);
    stuck->setDemand(demandOf({ item(BarModuleID::cpu) }));
    advance(0.3);
    // The catch-up finds the first read unfinished and is counted as skipped instead of queueing a
    // second one; the tick at 2.0 does the same.
    EXPECT_EQ(stuck->ticksSkipped(), 1);
    advance(1.7);
    EXPECT_EQ(stuck->ticksSkipped(), 2);
    EXPECT_EQ(stuck->samplesTaken(), 0);
}

TEST_F(BarSamplerTest, WithdrawingForgetsEveryPartAndKeepsTheSnapshot)
{
    sampler->setDemand(demandOf({ item(BarModuleID::cpu), item(BarModuleID::network) }));
    advance(0.5);
    // A copy, so that the comparison at the end would notice any later change to the sampler's own
    // snapshot.
    const auto shown = sampler->snapshot();
    sampler->setDemand(std::nullopt);
    EXPECT_FALSE(sampler->isRunning());
    EXPECT_EQ(sampler->interval(), 0);
    EXPECT_TRUE(probe->forgotten.empty()); // queued, not yet run
    advance(0);
    ASSERT_EQ(probe->forgotten.size(), 1u);
    // One call covers the union of all demanded parts, not one call for each part.
    EXPECT_EQ(probe->forgotten[0], (P { P::cpu, P::network }));
    const auto readsBefore = probe->reads.size();
    // Five intervals of 2 seconds would fit in here, so an unchanged count shows that the ticks
    // have stopped.
    advance(10);
    EXPECT_EQ(probe->reads.size(), readsBefore);
    EXPECT_EQ(sampler->snapshot(), shown);
}

TEST_F(BarSamplerTest, StaleRatesAreClearedOnlyAfterEightSeconds)
{
    struct Case
    {
        double away;
        bool kept;
    };
    // The two cases lie just either side of the 8 second limit.
    for (const Case c : { Case { 7.9, true }, Case { 8.1, false } }) {
        auto fresh = makeSampler(&samplerQueue);
        fresh->setDemand(demandOf({ item(BarModuleID::cpu) }));
        advance(0.3);
        // Cpu leaves the demand here, so its last reading ages while the sampler goes on with
        // battery alone.
        fresh->setDemand(demandOf({ item(BarModuleID::battery, BarItemStyle::glyph) }));
        advance(c.away); // the last cpu read was the catch-up, just now
        // Keeps a new read from supplying a cpu value, so what the snapshot shows can only be the
        // old one.
        probe->cpuAvailable = false;
        fresh->setDemand(demandOf({ item(BarModuleID::cpu) }));
        // Checked without advancing: a reading that is too old must be gone as soon as setDemand()
        // returns, before any new read could replace it.
        EXPECT_EQ(fresh->snapshot().cpu.has_value(), c.kept) << c.away;
        probe->cpuAvailable = true;
        // Stops this sampler, since its reads would otherwise go on in the shared probe during the
        // next case.
        fresh->setDemand(std::nullopt);
        advance(0);
    }
}

TEST_F(BarSamplerTest, LateResultOfOlderGenerationIsDropped)
{
    ManualLoop held;
    LoopQueue heldQueue { "held", held };
    auto late = makeSampler(&heldQueue);
    late->setDemand(demandOf({ item(BarModuleID::cpu) }));
    // The changed demand starts a read of its own although the first is still waiting, so two
    // results of different generations will arrive.
    late->setDemand(demandOf({ item(BarModuleID::cpu), item(BarModuleID::memory) }));
    held.advance(0); // both reads run now; their results go to the main queue
    advance(0);
    EXPECT_EQ(late->samplesTaken(), 1); // only the newer generation's
}

TEST_F(BarSamplerTest, PausedTicksReadNothingAndSkipNothing)
{
    // Set before the demand, so that even the immediate first read is held back.
    awake = false;
    sampler->setDemand(demandOf({ item(BarModuleID::cpu) }));
    advance(10);
    EXPECT_TRUE(probe->reads.empty());
    // The skip counter is for ticks that met an unfinished read; a paused tick is not one of them.
    EXPECT_EQ(sampler->ticksSkipped(), 0);
}

TEST_F(BarSamplerTest, RunningAppsAskedOnlyForTopApps)
{
    BarDemand panel = demandOf({ item(BarModuleID::network) });
    // The open memory panel is what brings in the top apps part; the network item alone does not.
    panel.openPanel = BarModuleID::memory;
    sampler->setDemand(demandOf({ item(BarModuleID::network) }));
    // Long enough for the first read and the catch-up, so the zero below covers both kinds of
    // tick.
    advance(0.5);
    EXPECT_EQ(runningAppsCalls, 0);
    EXPECT_TRUE(probe->contexts.back().regularApps.empty());
    sampler->setDemand(panel);
    advance(0);
    EXPECT_EQ(runningAppsCalls, 1);
    EXPECT_EQ(probe->contexts.back().regularApps, std::set<std::string> { "/apps/a" });
}

TEST_F(BarSamplerTest, WithoutQueueReadsWithinTheTick)
{
    auto direct = makeSampler(nullptr);
    direct->setDemand(demandOf({ item(BarModuleID::cpu) }));
    // No advance is needed: without a queue the read and the merging of its result both finish
    // inside setDemand().
    EXPECT_EQ(direct->samplesTaken(), 1);
    EXPECT_TRUE(direct->snapshot().cpu);
}

class BarSamplerApplyTest : public BarSamplerTest
{
protected:
    // Never given a demand here, so no ticks run and the results passed in by hand are its only
    // input.
    std::shared_ptr<BarSampler> direct = makeSampler(nullptr);
    // The expected seconds between reads, keyed by the raw value of the part; history gaps are
    // measured against it.
    const std::map<std::int64_t, double> every2 { { P::cpu.rawValue, 2 }, { P::network.rawValue, 2 },
        { P::sensors.rawValue, 2 }, { P::memory.rawValue, 2 } };
};

TEST_F(BarSamplerApplyTest, EmptyResultOnlyCounts)
{
    int published = 0;
    auto subscription = direct->snapshotPublisher().subscribe([&](const BarSnapshot &) { ++published; });
    // A result without parts adds to samplesTaken() but changes nothing on show, so subscribers
    // must not be called.
    direct->applyResult(BarProbeResult(P {}), 0, {});
    EXPECT_EQ(direct->samplesTaken(), 1);
    EXPECT_EQ(published, 0);
}

TEST_F(BarSamplerApplyTest, AbsentReadingsKeepOrClear)
{
    BarProbeResult full(P::all);
    full.cpu = BarCPUReading { 0.1, 0.1, 0, {} };
    full.gpu = 0.4;
    full.battery = BarBatteryReading {};
    full.wifi = WiFiSignalReading {};
    full.vpn = BarVPNReading { { "tun0" } };
    full.uptime = 60;
    full.networkInfo = BarNetworkInfo { "en0", BarInterfaceKind::ethernet, "10.0.0.2", std::nullopt };
    direct->applyResult(full, 0, every2);
    // Claims that every part was read but brings no readings. Cpu and uptime keep their last
    // value, gpu, battery, wifi and vpn are cleared, and the network info turns to its offline
    // form.
    direct->applyResult(BarProbeResult(P::all), 2, every2);
    const auto &snapshot = direct->snapshot();
    EXPECT_TRUE(snapshot.cpu);
    EXPECT_TRUE(snapshot.uptime);
    EXPECT_FALSE(snapshot.gpu);
    EXPECT_FALSE(snapshot.battery);
    EXPECT_FALSE(snapshot.wifi);
    EXPECT_FALSE(snapshot.vpn);
    EXPECT_EQ(snapshot.networkInfo, BarNetworkInfo::offline());
    // A missing reading adds no sample of its own, so only the first result is in the history.
    EXPECT_EQ(snapshot.history.cpu.count(), 1);
    EXPECT_EQ(snapshot.history.gpu.count(), 1);
}

TEST_F(BarSamplerApplyTest, ReadingsOfPartsNotReadAreIgnored)
{
    BarProbeResult result(P::memory);
    // The set of parts decides, not the filled fields: only memory is named as read, so this cpu
    // value must be dropped.
    result.cpu = BarCPUReading { 0.1, 0.1, 0, {} };
    direct->applyResult(result, 0, every2);
    EXPECT_FALSE(direct->snapshot().cpu);
}

TEST_F(BarSamplerApplyTest, NetworkTotalsWrap)
{
    BarProbeResult result(P::network);
    // The last two figures are amounts that get added to the running totals, down first and then
    // up.
    result.network = BarNetworkMath::Rates { 1, 1, 1000, 500 };
    direct->applyResult(result, 0, every2);
    EXPECT_EQ(direct->snapshot().network->downTotal, 1000u);
    EXPECT_EQ(direct->snapshot().network->upTotal, 500u);
    result.network = BarNetworkMath::Rates { 1, 1, std::numeric_limits<std::uint64_t>::max(), 0 };
    direct->applyResult(result, 2, every2);
    // The unsigned total wraps modulo 2 to the power of 64: 1000 + (2^64 - 1) leaves 999.
    EXPECT_EQ(direct->snapshot().network->downTotal, 999u);
}

TEST_F(BarSamplerApplyTest, DockerNoAnswerKeepsAnEarlierScan)
{
    using Kind = ContainerSocketScan::Kind;
    BarProbeResult result(P::docker);
    result.docker = ContainerSocketScan::of(Kind::noAnswer);
    direct->applyResult(result, 0, {});
    // With no earlier scan to keep, the missing answer itself is shown.
    EXPECT_EQ(direct->snapshot().docker->kind, Kind::noAnswer);
    result.docker = ContainerSocketScan::of(Kind::stopped);
    direct->applyResult(result, 1, {});
    result.docker = ContainerSocketScan::of(Kind::noAnswer);
    direct->applyResult(result, 2, {});
    // One missing answer is bridged by the last real scan; the second in a row, at 3, replaces it.
    EXPECT_EQ(direct->snapshot().docker->kind, Kind::stopped);
    direct->applyResult(result, 3, {});
    EXPECT_EQ(direct->snapshot().docker->kind, Kind::noAnswer);
}

TEST_F(BarSamplerApplyTest, StaleMarkFollowsTheLatestReadOfEachPart)
{
    BarProbeResult held(P { P::volumes, P::docker });
    held.volumes = std::vector<BarVolume> { BarVolume("Data", "/data", 100, 40, false, false) };
    // Both parts were read, but only the volumes are marked as a held value.
    held.stale = P::volumes;
    direct->applyResult(held, 0, {});
    EXPECT_EQ(direct->snapshot().stale, P::volumes);
    EXPECT_EQ(direct->snapshot().volumes.size(), 1u); // kept on show, but marked

    direct->applyResult(BarProbeResult(P::cpu), 1, {});
    EXPECT_EQ(direct->snapshot().stale, P::volumes); // a read of other parts leaves the mark

    // The mark goes with the next read of the same part that is not flagged stale, even when that
    // read brings no volumes.
    direct->applyResult(BarProbeResult(P::volumes), 2, {});
    EXPECT_EQ(direct->snapshot().stale, P {});
}

TEST_F(BarSamplerApplyTest, PingSurvivesOneMissButNotTwo)
{
    BarProbeResult answered(P::ping);
    answered.ping = BarPingReading("example.org", BarPingOutcome::answered, 12);
    direct->applyResult(answered, 0, {});
    direct->applyResult(BarProbeResult(P::ping), 30, {});
    EXPECT_EQ(direct->snapshot().ping, answered.ping);
    direct->applyResult(BarProbeResult(P::ping), 60, {});
    // Two misses in a row clear the value.
    EXPECT_FALSE(direct->snapshot().ping);
    direct->applyResult(answered, 90, {});
    // The answer at 90 has reset the count, so this miss is a first one again and the value
    // survives.
    direct->applyResult(BarProbeResult(P::ping), 120, {});
    EXPECT_EQ(direct->snapshot().ping, answered.ping);
}

TEST_F(BarSamplerApplyTest, HistoryGapsFromElapsedTime)
{
    struct Case
    {
        double at;
        std::size_t expectedCount;
        bool lastBeforeIsGap;
    };
    // With 2 seconds expected between reads, a distance of 1 adds no gap. A distance of 5 puts two
    // gaps between the readings, 1 + 2 + 1 = 4 entries. After 200 seconds the old samples are
    // dropped and the series starts again with one.
    const Case cases[] { { 101, 2, false }, { 105, 4, true }, { 300, 1, false } };
    for (const auto &c : cases) {
        auto sampler = makeSampler(nullptr);
        BarProbeResult result(P::cpu);
        result.cpu = BarCPUReading { 0.2, 0.1, 0.1, {} };
        sampler->applyResult(result, 100, every2);
        sampler->applyResult(result, c.at, every2);
        const auto samples = sampler->snapshot().history.cpu.samples();
        ASSERT_EQ(samples.size(), c.expectedCount) << c.at;
        // The two cpu series must get the same gaps, or their samples would no longer line up.
        EXPECT_EQ(sampler->snapshot().history.cpuSystem.samples().size(), c.expectedCount);
        // With a single sample, size() - 2 would wrap around to a huge index.
        if (c.expectedCount > 1) {
            EXPECT_EQ(!samples[samples.size() - 2].has_value(), c.lastBeforeIsGap) << c.at;
        }
        EXPECT_EQ(samples.back(), 0.2);
    }
}

TEST_F(BarSamplerApplyTest, HistorySamples)
{
    BarProbeResult result(P { P::memory, P::sensors });
    result.memory = BarMemoryReading {};
    result.memory->total = 100;
    result.memory->used = 150;
    result.sensors = MacSensorsReading {};
    result.sensors->soc = 51;
    direct->applyResult(result, 0, every2);
    const auto &history = direct->snapshot().history;
    // More used than total, 150 of 100, is capped at 1 and not stored as 1.5.
    EXPECT_EQ(history.memory.latest(), 1);
    // A reading that lacks this figure still adds an entry, an empty one, which keeps the series
    // in step with the others. The fan series behaves the same way.
    EXPECT_EQ(history.pressure.count(), 1);
    EXPECT_EQ(history.pressure.latest(), std::nullopt);
    EXPECT_EQ(history.temperature.latest(), 51);
    EXPECT_EQ(history.fan.count(), 1);
    EXPECT_EQ(history.fan.latest(), std::nullopt);
}

TEST_F(BarSamplerApplyTest, VolumesPassTheRules)
{
    BarProbeResult result(P::volumes);
    result.volumes = std::vector<BarVolume> { { "Backup 10", "/b10", 10, 1, false, false },
        { "empty", "/e", 0, 0, false, false }, { "Backup 9", "/b9", 10, 1, false, false },
        { "zz", "/", 10, 1, true, false } };
    direct->applyResult(result, 0, {});
    const auto &volumes = direct->snapshot().volumes;
    // The sampler filters and sorts the volumes before storing them: the one of size 0 is dropped,
    // the root comes first and 9 precedes 10.
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0].path, "/");
    EXPECT_EQ(volumes[1].path, "/b9");
    EXPECT_EQ(volumes[2].path, "/b10");
}
