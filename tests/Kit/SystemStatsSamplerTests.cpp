/*
 * Checks when SystemStatsSampler reads the machine and what it keeps of each reading. Clients set
 * and remove demands under a key; the sampler combines them, reads through a SystemStatsProbe on
 * its queue and offers a snapshot with the current figures and a history. Queue and timer run in
 * virtual time, so queued work waits until a test calls advance(), and advance(0) runs what is
 * already due. ScriptedHost counts the calls it gets, which lets the tests tell a read of the
 * machine from a published figure. The last tests cover the token and the view modifier that hold
 * a demand, and the history by itself.
 */
#include <Support/VirtualTime.h>

#include <TarnwickKit/System/SystemStatsSampler.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <gtest/gtest.h>

using namespace tarnwick;
using Parts = SystemStatsParts;
using Demand = SystemStatsSampler::Demand;

namespace {

// 16 GiB, which an empty snapshot already shows as its memory total before the first reading.
constexpr std::uint64_t machineMemory = 16ULL << 30;

// A machine whose counters move on by the same amount at every reading (half the processor time
// busy, 1000 bytes received) and which counts what it is asked.
class ScriptedHost final : public HostStatistics
{
public:
    int processorReads = 0;
    int volumeReads = 0;
    int acceleratorSearches = 0;
    // While set, processor reads fail and their tick counter stands still; the other figures stay
    // readable.
    bool processorsFail = false;

    std::optional<std::vector<ProcessorTicks>> processorTicks() override
    {
        // Counted before the failure check, so a failed attempt shows up as a read too.
        ++processorReads;
        if (processorsFail)
            return std::nullopt;
        // User and idle time both grow by 10, so two successive readings give 10 busy ticks of 20,
        // a load of 0.5.
        m_ticks += 10;
        return std::vector<ProcessorTicks> { { m_ticks, 0, m_ticks, 0 } };
    }
    std::optional<MemoryCounters> memory() override
    {
        return MemoryCounters { machineMemory, machineMemory / 4, 0 };
    }
    std::uint64_t physicalMemory() override { return machineMemory; }
    std::optional<int> memoryPressureLevel() override { return std::nullopt; }
    std::optional<std::vector<NetworkInterface>> ethernetAndWiFiInterfaces() override
    {
        // The packet count is derived from the bytes so that it rises with them; a falling count
        // would make the probe treat the interface as reset.
        m_received += 1000;
        return std::vector<NetworkInterface> { { "eth0",
            InterfaceFlags::up | InterfaceFlags::running, { m_received, 0, m_received / 100 } } };
    }
    std::vector<std::string> graphicsAccelerators() override
    {
        // Tells a new search from the use of a list the probe already holds.
        ++acceleratorSearches;
        return { "card0" };
    }
    std::optional<double> graphicsBusyPercent(const std::string &) override { return 40; }
    std::optional<VolumeCapacity> startupVolume() override
    {
        ++volumeReads;
        return VolumeCapacity { std::nullopt, 250, 1000 };
    }
    std::map<int, ProcessorCluster> processorClusters() override { return {}; }

private:
    std::uint32_t m_ticks = 0;
    std::uint32_t m_received = 0;
};

// A sampler whose queue, timer, uptime and dates all run in virtual time.
class SamplerTest : public test::VirtualTimeTest
{
protected:
    // Each sampler gets its own probe and queue but shares the fixture's host, activity and loop,
    // so two samplers see the same machine and the same time.
    std::shared_ptr<SystemStatsSampler> makeSampler(int capacity = 60)
    {
        return SystemStatsSampler::make(capacity,
            { std::make_shared<SystemStatsProbe>(host),
                std::make_unique<LoopQueue>("test.stats", loop), activity,
                [this] { return uptimeAtStart + loop.elapsed(); }, loop.clock() });
    }

    // Both helpers ask the sampler for its snapshot at each call, so they show the state after the
    // latest advance().
    const SystemStatsReading &reading() const { return sampler->snapshot().value().reading; }
    const SystemStatsHistory &history() const { return sampler->snapshot().value().history; }

    static constexpr double uptimeAtStart = 500;
    // Members are initialised in the order they are declared. makeSampler() uses the host and the
    // activity, so the sampler has to come after both.
    std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
    TarnwickActivity activity { nullptr };
    std::shared_ptr<SystemStatsSampler> sampler = makeSampler();
};

struct CombineCase
{
    const char *name;
    std::vector<Demand> demands;
    Demand combined;
};

class SamplerCombine : public testing::TestWithParam<CombineCase>
{
};

TEST_P(SamplerCombine, combine)
{
    std::map<std::string, Demand> demands;
    // Numbered keys keep the demands apart; a repeated key would overwrite the earlier demand in
    // the map.
    for (std::size_t i = 0; i < GetParam().demands.size(); ++i)
        demands["client" + std::to_string(i)] = GetParam().demands[i];
    EXPECT_EQ(SystemStatsSampler::combine(demands), GetParam().combined);
}

// Parts are joined, the shortest interval wins and one wish for history is enough. The interval is
// then held between 0.5 and 60 s: the shortest of 2 and 0.2 becomes 0.5, and that of 90 and 120
// becomes 60.
INSTANTIATE_TEST_SUITE_P(Demands, SamplerCombine,
    testing::Values(CombineCase { "fastestWinsButNotBelowHalfASecond",
                        { { Parts::cpu, 2, false }, { Parts::network, 0.2, true } },
                        { Parts::cpu | Parts::network, 0.5, true } },
        CombineCase { "slowestIsAMinute", { { Parts::gpu, 90, false }, { Parts::gpu, 120, false } },
            { Parts::gpu, 60, false } },
        CombineCase { "one", { { Parts::disk, 5, true } }, { Parts::disk, 5, true } }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SamplerDemand, theInitialiserHoldsTheInterval)
{
    EXPECT_EQ(Demand::clamped(Parts::cpu, 0.1, false).interval, 0.5);
    EXPECT_EQ(Demand::clamped(Parts::cpu, 600, false).interval, 60);
    EXPECT_EQ((Demand { Parts::cpu, 0.1, false }).interval, 0.1) << "memberwise keeps it";
    // Without demands there is no combined demand at all, as opposed to one with no parts.
    EXPECT_EQ(SystemStatsSampler::combine({}), std::nullopt);
}

TEST_F(SamplerTest, idleUntilSomeoneAsks)
{
    // Time alone must not start any reading. The memory total in the snapshot is known without
    // sampling.
    advance(10);
    EXPECT_FALSE(sampler->isSampling());
    EXPECT_EQ(host->processorReads, 0);
    EXPECT_EQ(sampler->snapshot().value(),
        (SystemStatsSampler::Snapshot {
            SystemStatsReading::empty(machineMemory), SystemStatsHistory(60) }));
}

TEST_F(SamplerTest, aBaselineAtOnceThenARecordedSampleThenOnePerTick)
{
    sampler->setDemand({ Parts::cpu, 1, true }, "view");
    advance(0);
    EXPECT_EQ(host->processorReads, 1);
    EXPECT_EQ(reading().cpu, std::nullopt) << "the baseline gives no rate";
    EXPECT_TRUE(history().cpu().empty());
    // The first rate comes after this short delay, so a new client does not wait a whole interval
    // for a figure.
    advance(SystemStatsSampler::firstSampleDelay);
    EXPECT_EQ(host->processorReads, 2);
    EXPECT_EQ(reading().cpu, 0.5);
    EXPECT_EQ(history().cpu(), (SystemStatsHistory::Series { 0.5 }));
    // Ticks fall 1, 2 and 3 s after the demand was set, not after the first sample, so 2 reads
    // become 5. The history has one point fewer, because the baseline is not recorded.
    advance(3);
    EXPECT_EQ(host->processorReads, 5);
    EXPECT_EQ(history().cpu().size(), 4u);
    EXPECT_EQ(sampler->samplesTaken(), 5);
    EXPECT_EQ(sampler->lastSampleDate(), ManualLoop::defaultStart.adding(3)) << "the last tick";
}

TEST_F(SamplerTest, demandsCombineForReadsAndHistory)
{
    sampler->setDemand({ Parts::cpu, 1, true }, "graph");
    sampler->setDemand({ Parts::network, 2, false }, "figure");
    // Combined with the first demand, this reads both parts every second and records both,
    // although this client asked for no history and a slower pace.
    advance(1.5);
    EXPECT_TRUE(reading().cpu);
    EXPECT_TRUE(reading().down);
    ASSERT_FALSE(history().down().empty());
    EXPECT_TRUE(history().down().back()) << "history covers the network too";
    EXPECT_EQ(history().gpu().back(), std::nullopt) << "a part nobody asked for is a gap";
}

TEST_F(SamplerTest, anEqualDemandChangesNothing)
{
    sampler->setDemand({ Parts::cpu, 1, false }, "view");
    advance(0.5);
    const auto reads = host->processorReads;
    sampler->setDemand({ Parts::cpu, 1, false }, "view");
    advance(0);
    EXPECT_EQ(host->processorReads, reads) << "no new baseline";
    // The next tick falls 1 s after the original demand. A restarted timer would also have taken a
    // new baseline, and the count would differ.
    advance(0.5);
    EXPECT_EQ(host->processorReads, reads + 1) << "the timer kept its phase";
}

TEST_F(SamplerTest, theLastDemandGoingStopsAndResetsButKeepsTheFigures)
{
    sampler->setDemand({ Parts::cpu | Parts::gpu, 1, false }, "view");
    advance(2);
    // Removing a key that nobody holds must leave the other demand running.
    sampler->removeDemand("unknown");
    EXPECT_TRUE(sampler->isSampling());
    sampler->removeDemand("view");
    advance(0);
    EXPECT_FALSE(sampler->isSampling());
    const auto reads = host->processorReads;
    advance(10);
    EXPECT_EQ(host->processorReads, reads);
    EXPECT_EQ(reading().cpu, 0.5);
    EXPECT_EQ(reading().gpu, 0.4);
    // The first search served the whole earlier run. A second one shows that the probe was reset
    // when the last demand went.
    sampler->setDemand({ Parts::gpu, 1, false }, "view");
    advance(0);
    EXPECT_EQ(host->acceleratorSearches, 2) << "the reset probe gave its graphics processors back";
}

struct StaleCase
{
    const char *name;
    // Seconds for which the network is left out of the demand while the processor is still read.
    double away;
    bool cleared;
};

class SamplerStaleRates : public SamplerTest, public testing::WithParamInterface<StaleCase>
{
};

TEST_P(SamplerStaleRates, networkFiguresClearWhenTakenUpAgainLate)
{
    sampler->setDemand({ Parts::cpu | Parts::network, 1, false }, "view");
    advance(2);
    ASSERT_TRUE(reading().down);
    sampler->setDemand({ Parts::cpu, 1, false }, "view");
    advance(GetParam().away);
    // No advance() follows before the checks, so it is the call itself that clears old rates.
    // Otherwise a figure from long ago would stay on show until the next reading.
    sampler->setDemand({ Parts::cpu | Parts::network, 1, false }, "view");
    EXPECT_EQ(!reading().down.has_value(), GetParam().cleared);
    EXPECT_EQ(!reading().up.has_value(), GetParam().cleared);
    EXPECT_TRUE(reading().cpu) << "the processor was read all along";
}

// The last network reading falls at 2 s, so it is 10 or 5 s old when the network is asked for
// again. The limit lies between the two.
INSTANTIATE_TEST_SUITE_P(Away, SamplerStaleRates,
    testing::Values(StaleCase { "tenSeconds", 10, true }, StaleCase { "fiveSeconds", 5, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SamplerTest, theStartupVolumeIsReadAtMostEveryFifteenSeconds)
{
    sampler->setDemand({ Parts::disk | Parts::cpu, 1, false }, "view");
    advance(0);
    EXPECT_EQ(host->volumeReads, 1);
    EXPECT_EQ(reading().diskFree, 250);
    // Ticks keep coming every second for the processor, but the volume read at 0 s is due again
    // only at 15 s.
    advance(14);
    EXPECT_EQ(host->volumeReads, 1);
    advance(1);
    EXPECT_EQ(host->volumeReads, 2);
    sampler->setDemand({ Parts::cpu, 1, false }, "view");
    // Only 1 s has passed since the volume was last read, so the read that follows comes from the
    // new demand and not from the 15 s limit.
    advance(1);
    sampler->setDemand({ Parts::disk | Parts::cpu, 1, false }, "view");
    advance(0);
    EXPECT_EQ(host->volumeReads, 3) << "taking the volume up again reads it at once";
}

TEST_F(SamplerTest, aResultOfAnEarlierDemandIsDropped)
{
    sampler->setDemand({ Parts::cpu, 1, false }, "view");
    // Replaces the demand before the queue has run. Both baselines are still read from the host,
    // but only the one for the current demand counts as a sample.
    sampler->setDemand({ Parts::cpu | Parts::memory, 1, false }, "view");
    advance(0);
    EXPECT_EQ(host->processorReads, 2);
    EXPECT_EQ(sampler->samplesTaken(), 1);
}

TEST_F(SamplerTest, missedTicksShowAsGaps)
{
    sampler->setDemand({ Parts::cpu, 2, true }, "view");
    advance(1);
    activity.pause(Pause::locked);
    // The pause lasts from 1 s to 7.5 s and holds back the ticks at 2, 4 and 6 s. The next one, at
    // 8 s, is the first to sample again.
    advance(6.5);
    activity.resume(Pause::locked);
    advance(0.5);
    using Series = SystemStatsHistory::Series;
    // The missed ticks become empty points, so the graph keeps its time scale and does not join
    // the figures on both sides of the pause.
    EXPECT_EQ(history().cpu(), (Series { 0.5, std::nullopt, std::nullopt, std::nullopt, 0.5 }))
        << "7.88 s at 2 s spacing: 3 ticks missed";
}

TEST_F(SamplerTest, aLongPauseEmptiesTheHistory)
{
    sampler->setDemand({ Parts::cpu, 2, true }, "view");
    advance(4);
    // The points come from the first sample and from the ticks at 2 and 4 s.
    ASSERT_EQ(history().cpu().size(), 3u);
    activity.pause(Pause::asleep);
    advance(200);
    activity.resume(Pause::asleep);
    // The processor baseline is now about 200 s old, so this tick gives no load and only sets a
    // new baseline. The tick after it has a fresh one and records a point.
    advance(2);
    EXPECT_EQ(history().cpu().size(), 3u) << "the stale processor reading records nothing";
    advance(2);
    EXPECT_EQ(history().cpu(), (SystemStatsHistory::Series { 0.5 }))
        << "100 missed points empty a history of 60";
}

TEST_F(SamplerTest, aFailedProcessorReadingRecordsNoPoint)
{
    sampler->setDemand({ Parts::cpu | Parts::gpu, 1, true }, "view");
    advance(1.5);
    // The graphics processor can still be read during the failure, so its series shows whether the
    // whole point is dropped or only the processor's share.
    const auto points = history().gpu().size();
    host->processorsFail = true;
    advance(1);
    EXPECT_EQ(history().gpu().size(), points);
    EXPECT_EQ(reading().cpu, 0.5) << "the last figure stays";
}

TEST_F(SamplerTest, ticksHoldBackWhileTheMachineIsNotInUse)
{
    sampler->setDemand({ Parts::cpu, 1, true }, "view");
    advance(1);
    const auto taken = sampler->samplesTaken();
    activity.pause(Pause::away);
    // Five ticks would fall due in this time, and none of them may sample.
    advance(5);
    EXPECT_EQ(sampler->samplesTaken(), taken);
}

TEST_F(SamplerTest, aDemoSnapshotIsShownInsteadOfFigures)
{
    SystemStatsSampler::Snapshot demo { SystemStatsReading::empty(1), SystemStatsHistory(60) };
    demo.reading.cpu = 0.42;
    sampler->setDemo(demo);
    // Sampling goes on behind the demo: the count of samples rises, but the snapshot does not
    // change.
    sampler->setDemand({ Parts::cpu | Parts::disk, 1, true }, "view");
    advance(3);
    EXPECT_GT(sampler->samplesTaken(), 0);
    EXPECT_EQ(sampler->snapshot().value(), demo);
    const auto volumeReads = host->volumeReads;
    // Ending the demo shows an empty snapshot, not the figures gathered meanwhile, so nothing old
    // appears as current.
    sampler->setDemo(std::nullopt);
    EXPECT_EQ(sampler->snapshot().value(),
        (SystemStatsSampler::Snapshot {
            SystemStatsReading::empty(machineMemory), SystemStatsHistory(60) }));
    // The volume was read less than 15 s ago. It has to be read again all the same, because the
    // disk figures were just emptied and would otherwise stay blank.
    advance(1);
    EXPECT_EQ(host->volumeReads, volumeReads + 1) << "the next sample reads the startup volume";
    EXPECT_EQ(reading().diskTotal, 1000);
}

TEST_F(SamplerTest, aReleasedSamplerDoesNothingMore)
{
    sampler->setDemand({ Parts::cpu, 1, true }, "view");
    // Drops the fixture's reference before the queue has run. Work already queued may still reach
    // the host once, but no timer may keep the sampler going.
    sampler.reset();
    advance(5);
    EXPECT_LE(host->processorReads, 1) << "at most the read already queued";
}

TEST_F(SamplerTest, aTokenMovesItsDemandBetweenSamplers)
{
    auto other = makeSampler();
    {
        SystemStatsDemandToken token;
        EXPECT_TRUE(token.key().starts_with("view."));
        // The prefix "view." has 5 characters, followed by 36, the length of a UUID in text form.
        EXPECT_EQ(token.key().size(), 5u + 36u);
        token.update(Demand { Parts::cpu, 1, false }, sampler);
        EXPECT_TRUE(sampler->demands().contains(token.key()));
        // Changing the sampler has to withdraw the demand from the old one, or that one would go
        // on sampling for nobody.
        token.update(Demand { Parts::gpu, 1, false }, other);
        EXPECT_FALSE(sampler->demands().contains(token.key()));
        EXPECT_TRUE(other->demands().contains(token.key()));
    }
    EXPECT_EQ(other->demands().size(), 1u) << "the release withdraws on the main queue";
    // The token is gone, but its withdrawal is only queued until the loop runs. Code that checks
    // the demands right after a release still sees the old one.
    advance(0);
    EXPECT_TRUE(other->demands().empty());
    EXPECT_FALSE(other->isSampling());
}

TEST_F(SamplerTest, aViewsDemandHoldsWhileItIsOnScreenAndActive)
{
    auto modifier = systemStatsDemand(Parts::memory, 2, true, true, sampler);
    EXPECT_EQ(modifier.token(), nullptr) << "made when first needed";
    // Appearing creates the token and sets the demand in one step, since the modifier was made
    // active.
    modifier.appear();
    ASSERT_NE(modifier.token(), nullptr);
    const auto key = modifier.token()->key();
    EXPECT_EQ(sampler->demands().at(key), (Demand { Parts::memory, 2, true }));
    // Becoming inactive withdraws the demand but keeps the token, so the same key returns on the
    // next activation.
    modifier.setActive(false);
    EXPECT_TRUE(sampler->demands().empty());
    modifier.setActive(true);
    EXPECT_TRUE(sampler->demands().contains(key));
    // A change while on screen replaces the demand under the same key at once, without a second
    // entry.
    modifier.setDemand({ Parts::gpu, 5, false });
    EXPECT_EQ(sampler->demands().at(key), (Demand { Parts::gpu, 5, false }));
    modifier.disappear();
    EXPECT_TRUE(sampler->demands().empty());
    modifier.setActive(false);
    modifier.setActive(true);
    EXPECT_TRUE(sampler->demands().empty()) << "off screen, being active asks for nothing";
}

TEST(SystemStatsHistory, pointsGapsAndCapacity)
{
    // A capacity of 1 is raised to 2, the smallest the history takes here.
    SystemStatsHistory history(1);
    EXPECT_EQ(history.capacity(), 2);
    SystemStatsReading reading = SystemStatsReading::empty(1000);
    reading.cpu = 0.3;
    reading.memoryUsed = 250;
    reading.gpu = 0.9;
    reading.down = 10;
    reading.up = 20;
    // Only the named parts get a value, although the reading also has figures for the others.
    // Those get an empty point, which keeps the series equally long. Memory is stored as a
    // fraction, 250 / 1000.
    history.append(reading, Parts::cpu | Parts::memory);
    using Series = SystemStatsHistory::Series;
    EXPECT_EQ(history.cpu(), (Series { 0.3 }));
    EXPECT_EQ(history.memory(), (Series { 0.25 }));
    EXPECT_EQ(history.gpu(), (Series { std::nullopt }));
    EXPECT_EQ(history.down(), (Series { std::nullopt }));
    history.append(reading, Parts::all);
    // The third point pushes out the first. For up, the empty first point goes and 20, 20 remain;
    // for cpu, the value from the second point and an empty one remain.
    history.append(reading, Parts::network);
    EXPECT_EQ(history.up(), (Series { 20, 20 }));
    EXPECT_EQ(history.cpu(), (Series { 0.3, std::nullopt }));
    history.appendGap(1);
    EXPECT_EQ(history.down(), (Series { 10, std::nullopt }));
    // A gap as long as the capacity would leave nothing but empty points, so the series are
    // cleared instead.
    history.appendGap(2);
    EXPECT_TRUE(history.cpu().empty());
    EXPECT_TRUE(history.up().empty());
}

} // namespace
