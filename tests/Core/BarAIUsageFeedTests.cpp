/*
 * Checks how the usage feed follows its engine: when it registers a demand, publishes a snapshot,
 * ticks after a limit resets, and lets go again. A fake engine holds the snapshots and logs the
 * feed's calls, while the fixture counts what the feed publishes. Time and the main queue are
 * virtual, so an engine change reaches the feed only once the test runs the loop, and ticks come
 * only as the test advances the clock.
 */
#include <Support/VirtualTime.h>

#include <TarnwickBarCore/Feeds/BarAIUsageFeed.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Demand = AIUsageEngine::Demand;

// An engine that publishes what the test gives it and records what the feed asks.
class FakeEngine final : public BarAIUsageFeed::Engine
{
public:
    void setDemand(std::optional<Demand> demand, const std::string &client) override
    {
        demands.emplace_back(demand, client);
    }
    void reset() override { ++resets; }
    // A demonstration snapshot hides the live one until it is cleared; the live value is kept
    // underneath.
    AIUsageSnapshot visibleSnapshot() const override { return demo ? *demo : live; }
    Subscription subscribeToChanges(std::function<void()> changed) override
    {
        // Signals once on subscribing, so the feed picks up the current snapshot without a
        // publish. It has to run before the move below, which may leave `changed` empty.
        changed();
        return changes.subscribe(std::move(changed));
    }

    void publish(AIUsageSnapshot snapshot)
    {
        // Store first, then signal: the signal carries no value, so a subscriber has to read
        // visibleSnapshot().
        live = std::move(snapshot);
        changes.emit();
    }
    void showDemo(std::optional<AIUsageSnapshot> snapshot)
    {
        demo = std::move(snapshot);
        changes.emit();
    }

    AIUsageSnapshot live;
    std::optional<AIUsageSnapshot> demo;
    std::vector<std::pair<std::optional<Demand>, std::string>> demands;
    int resets = 0;
    Signal<> changes;
};

// Claude with one session window that resets at the given moment.
AIUsageSnapshot snapshotResettingAt(Date reset, double used = 40)
{
    AIUsageSnapshot snapshot;
    snapshot.looked = true;
    snapshot.installed = { AIUsageTool::claude };
    AIUsageLimit limit;
    limit.used = used;
    limit.windowMinutes = AIUsageLimit::sessionMinutes;
    limit.resetsAt = reset;
    // The report's own time is derived from the reset, not from the clock, so the result depends
    // on the arguments alone.
    snapshot.reports[AIUsageTool::claude]
        = AIUsageReport(AIUsageTool::claude, "Pro", { limit }, reset.adding(-600));
    return snapshot;
}

class AIUsageFeedTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        feed = BarAIUsageFeed::make(engine, clock());
        snapshotSubscription
            = feed->subscribeToSnapshot([this](const AIUsageSnapshot &) { ++snapshotsPublished; });
        tickSubscription = feed->subscribeToTicked([this](const Date &at) { ticks.push_back(at); });
    }

    Date at(double seconds) const { return ManualLoop::defaultStart.adding(seconds); }

    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<BarAIUsageFeed> feed;
    int snapshotsPublished = 0;
    std::vector<Date> ticks;
    // Declared after the feed and the counters, so the subscriptions are destroyed before them.
    Subscription snapshotSubscription;
    Subscription tickSubscription;
};

TEST_F(AIUsageFeedTest, WantedRegistersOneDemandAndPublishesTheEngineSnapshot)
{
    engine->live = snapshotResettingAt(at(3600));
    feed->setWanted(true);
    // The second call must change nothing: still one demand and one subscriber.
    feed->setWanted(true);
    EXPECT_EQ(engine->changes.subscriberCount(), 1u);
    ASSERT_EQ(engine->demands.size(), 1u);
    EXPECT_EQ(engine->demands[0].first, (Demand { Demand::Tokens::whenLimitsUnknown, false }));
    EXPECT_EQ(engine->demands[0].second, "bar");
    EXPECT_EQ(feed->snapshot(), AIUsageSnapshot {}); // the hop to the main queue comes first
    loop.runUntilIdle();
    EXPECT_EQ(feed->snapshot(), engine->live);
    EXPECT_EQ(snapshotsPublished, 1);
}

TEST_F(AIUsageFeedTest, SwitchingOffWithdrawsResetsAndEmptiesOnce)
{
    engine->live = snapshotResettingAt(at(3600));
    feed->setWanted(true);
    loop.runUntilIdle();
    feed->setWanted(false);
    EXPECT_EQ(
        engine->demands.back(), (std::pair<std::optional<Demand>, std::string> { {}, "bar" }));
    EXPECT_EQ(engine->resets, 1);
    EXPECT_EQ(engine->changes.subscriberCount(), 0u);
    EXPECT_FALSE(feed->hasChangeTimer());
    EXPECT_EQ(feed->snapshot(), AIUsageSnapshot {});
    // One publish for the engine's value and one for emptying the feed.
    EXPECT_EQ(snapshotsPublished, 2);

    // On and off again before the loop runs, so the engine's value is still queued when the feed
    // is switched off.
    feed->setWanted(true);
    feed->setWanted(false);
    loop.runUntilIdle();
    EXPECT_EQ(snapshotsPublished, 2); // already empty, and the late value is ignored
}

TEST_F(AIUsageFeedTest, TicksOneSecondAfterEachChangeAndRearms)
{
    AIUsageSnapshot snapshot = snapshotResettingAt(at(100));
    AIUsageLimit week;
    week.used = 10;
    week.windowMinutes = AIUsageLimit::weekMinutes;
    week.resetsAt = at(500);
    snapshot.reports[AIUsageTool::claude].limits.push_back(week);
    engine->live = snapshot;
    feed->setWanted(true);
    loop.runUntilIdle();

    // The limits reset at 100 and 500, so ticks are due at 101 and 501. The clock stops at 100.9,
    // just short of the first, then at 101.1 and 501.1, just past each.
    advance(100.9);
    EXPECT_TRUE(ticks.empty());
    advance(0.2);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0], at(101));
    advance(400);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[1], at(501));
    EXPECT_FALSE(feed->hasChangeTimer());
}

TEST_F(AIUsageFeedTest, AnEqualValueRearmsWithoutPublishing)
{
    engine->live = snapshotResettingAt(at(100));
    feed->setWanted(true);
    loop.runUntilIdle();
    // Past the tick at 101 with no later reset left, so the timer is gone.
    advance(101.5);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_FALSE(feed->hasChangeTimer());

    engine->publish(snapshotResettingAt(at(200)));
    loop.runUntilIdle();
    const int published = snapshotsPublished;
    engine->publish(engine->live);
    loop.runUntilIdle();
    EXPECT_EQ(snapshotsPublished, published);
    EXPECT_TRUE(feed->hasChangeTimer());
    // From 101.5 to 201.5, past the tick due at 201 for the new reset.
    advance(100);
    EXPECT_EQ(ticks.size(), 2u);
}

TEST_F(AIUsageFeedTest, ASnapshotWithoutChangesLeavesNoTimer)
{
    // Having looked is the only difference from an empty snapshot, and it is enough to be
    // published.
    AIUsageSnapshot snapshot;
    snapshot.looked = true;
    engine->live = snapshot;
    feed->setWanted(true);
    loop.runUntilIdle();
    EXPECT_EQ(feed->snapshot(), snapshot);
    EXPECT_FALSE(feed->hasChangeTimer());
}

TEST_F(AIUsageFeedTest, TheDemonstrationSnapshotWinsWhileSet)
{
    engine->live = snapshotResettingAt(at(100), 20);
    feed->setWanted(true);
    loop.runUntilIdle();
    // Same reset as the live snapshot, so only the used share, 95 against 20, tells them apart.
    const auto demo = snapshotResettingAt(at(100), 95);
    engine->showDemo(demo);
    loop.runUntilIdle();
    EXPECT_EQ(feed->snapshot(), demo);
    engine->showDemo(std::nullopt);
    loop.runUntilIdle();
    EXPECT_EQ(feed->snapshot(), engine->live);
}

TEST_F(AIUsageFeedTest, ATickAfterSwitchingOffChangesNothing)
{
    engine->live = snapshotResettingAt(at(100));
    feed->setWanted(true);
    loop.runUntilIdle();
    feed->setWanted(false);
    // Well past 101, when the tick would have come had the feed stayed on.
    advance(200);
    EXPECT_TRUE(ticks.empty());
}

} // namespace
