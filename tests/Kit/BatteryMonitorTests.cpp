/*
 * Drives a MacBatteryMonitor from power sources whose values and signals the tests control: a
 * value is changed, a signal emitted, and then the status, the published percentages or the
 * subscriber counts are checked. The monitor observes its sources only while some key demands it,
 * and keeps its last status when stopped. A demo status takes the place of the readings until it
 * is cleared.
 */
#include "BatteryFakePowerSources.h"

#include <TarnwickKit/System/MacBattery.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// Only the percentage varies, so two readings of the same percentage are equal, which the tests
// for unchanged values rely on.
PowerSourcesInfo batteryAt(std::int64_t percent)
{
    PowerSourceDescription battery;
    battery.type = std::string(PowerSourceValues::internalBattery);
    battery.currentCapacity = percent;
    battery.timeToEmpty = 90;
    return { std::string(PowerSourceValues::batteryPower), { battery } };
}

class BatteryMonitor : public testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the monitor is made, because make already takes one reading. The subscription
        // comes after it and does not receive that first 50, so `published` starts out empty.
        sources->infoValue = batteryAt(50);
        monitor = MacBatteryMonitor::make(sources);
        statusSubscription = monitor->subscribeToStatus(
            [this](const MacBatteryStatus &status) { published.push_back(status.percent); });
    }

    std::shared_ptr<test::FakePowerSources> sources = std::make_shared<test::FakePowerSources>();
    std::shared_ptr<MacBatteryMonitor> monitor;
    Subscription statusSubscription;
    std::vector<int> published;
};

TEST_F(BatteryMonitor, StartsFromALiveReadingAndIdle)
{
    EXPECT_EQ(monitor->status().percent, 50);
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(sources->sourcesChanged.subscriberCount(), 0u);
    sources->infoValue = batteryAt(40);
    sources->sourcesChanged.emit();
    EXPECT_TRUE(published.empty());
}

TEST_F(BatteryMonitor, RunsWhileAnyKeyIsDemanded)
{
    monitor->setDemand("bar.battery", true);
    // A key counts once however often it is demanded, so the single withdrawal below is enough to
    // remove it.
    monitor->setDemand("bar.battery", true);
    monitor->setDemand("welcome", true);
    EXPECT_TRUE(monitor->isRunning());
    EXPECT_EQ(sources->sourcesChanged.subscriberCount(), 1u);
    monitor->setDemand("bar.battery", false);
    EXPECT_TRUE(monitor->isRunning());
    monitor->setDemand("welcome", false);
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(sources->sourcesChanged.subscriberCount(), 0u);
    EXPECT_EQ(sources->lowPowerModeChanged.subscriberCount(), 0u);
}

TEST_F(BatteryMonitor, WithdrawingAnUnknownKeyKeepsItStopped)
{
    monitor->setDemand("never", false);
    EXPECT_FALSE(monitor->isRunning());
    // The one reading is that of make; withdrawing a key that was never demanded adds none.
    EXPECT_EQ(sources->infoReads, 1);
}

TEST_F(BatteryMonitor, StartRefreshesOnceAndPublishesOnlyChanges)
{
    sources->infoValue = batteryAt(45);
    // Starting reads at once, and 45 differs from the earlier 50, so it is published. A second key
    // on a running monitor takes no new reading, and an announcement without a changed value
    // publishes nothing.
    monitor->setDemand("a", true);
    EXPECT_EQ(published, std::vector<int> { 45 });
    const int reads = sources->infoReads;
    monitor->setDemand("b", true);
    EXPECT_EQ(sources->infoReads, reads);
    sources->sourcesChanged.emit();
    EXPECT_EQ(published, std::vector<int> { 45 });
    sources->infoValue = batteryAt(44);
    sources->sourcesChanged.emit();
    EXPECT_EQ(published, (std::vector<int> { 45, 44 }));
}

TEST_F(BatteryMonitor, LowPowerModeChangesRefresh)
{
    monitor->setDemand("a", true);
    sources->lowPowerMode = true;
    sources->lowPowerModeChanged.emit();
    EXPECT_TRUE(monitor->status().isLowPowerMode);
    EXPECT_EQ(monitor->status().tone(), MacBatteryStatus::Tone::lowPower);
}

TEST_F(BatteryMonitor, StoppingKeepsTheLastStatus)
{
    monitor->setDemand("a", true);
    sources->infoValue = batteryAt(30);
    sources->sourcesChanged.emit();
    monitor->setDemand("a", false);
    // Once stopped, the monitor has given up its subscriptions, so neither signal brings in the
    // 10.
    sources->infoValue = batteryAt(10);
    sources->sourcesChanged.emit();
    sources->lowPowerModeChanged.emit();
    EXPECT_EQ(monitor->status().percent, 30);
}

TEST_F(BatteryMonitor, RunsWithoutSourceEventsWhenTheyCannotBeInstalled)
{
    sources->canObserveSources = false;
    monitor->setDemand("a", true);
    EXPECT_TRUE(monitor->isRunning());
    sources->infoValue = batteryAt(20);
    sources->lowPowerMode = true;
    // The low power signal leads to a complete reading, so the new percentage arrives as well,
    // although changes of the sources cannot be observed.
    sources->lowPowerModeChanged.emit();
    EXPECT_EQ(monitor->status().percent, 20);
}

TEST_F(BatteryMonitor, DemoReplacesLiveReadingsUntilCleared)
{
    monitor->setDemand("a", true);
    const MacBatteryStatus demo(true, 88, true, true, false, 20, {}, false, false, 140);
    monitor->setDemo(demo);
    EXPECT_EQ(monitor->status(), demo);
    // While the demo is in place the live 10 is neither shown nor published. Clearing the demo
    // brings it in without another announcement, hence 88 and then 10.
    sources->infoValue = batteryAt(10);
    sources->sourcesChanged.emit();
    EXPECT_EQ(monitor->status(), demo);
    monitor->setDemo(std::nullopt);
    EXPECT_EQ(monitor->status().percent, 10);
    EXPECT_EQ(published, (std::vector<int> { 88, 10 }));
}

TEST_F(BatteryMonitor, DemoIsShownEvenWhileStopped)
{
    monitor->setDemo(MacBatteryStatus(true, 5, false, false, false, {}, 9, false, false, {}));
    EXPECT_EQ(monitor->status().percent, 5);
}

TEST_F(BatteryMonitor, PublishesRunningState)
{
    std::vector<bool> states;
    const auto subscription
        = monitor->subscribeToIsRunning([&](bool running) { states.push_back(running); });
    monitor->setDemand("a", true);
    monitor->setDemand("b", true);
    monitor->setDemand("a", false);
    monitor->setDemand("b", false);
    // Only the first demand and the last withdrawal change the state, so four calls publish two
    // values.
    EXPECT_EQ(states, (std::vector<bool> { true, false }));
}

TEST_F(BatteryMonitor, ReleasingARunningMonitorCancelsItsObservations)
{
    monitor->setDemand("a", true);
    statusSubscription.cancel();
    // Released while still running, without withdrawing the key: destroying the monitor must
    // itself end both observations.
    monitor.reset();
    EXPECT_EQ(sources->sourcesChanged.subscriberCount(), 0u);
    EXPECT_EQ(sources->lowPowerModeChanged.subscriberCount(), 0u);
}

} // namespace
