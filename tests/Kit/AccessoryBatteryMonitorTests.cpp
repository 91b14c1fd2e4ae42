/*
 * Checks when AccessoryBatteryMonitor reads, what it publishes and which results it drops. The
 * main fixture gives it a counting read function, two signals as sources of change, a queue on the
 * virtual loop and an activity that can be paused. A demand or a signal queues a read and running
 * the loop carries it out, so a test can place a stop, a demo or a release in between. The last
 * fixture joins the monitor to the D-Bus Bluetooth code and a fake daemon on a private bus.
 */
#include "BatteryFakePowerSources.h"
#include "FakeBlueZ.h"

#include <Support/PrivateBus.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/System/AccessoryBatteryMonitor.h>
#include <TarnwickKit/System/AccessoryBatteryReader.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickPlatform/Devices/BluetoothDevices.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tarnwick;

namespace {

using Part = AccessoryBattery::Part;

// Identifier and name are fixed, so two of these differ only in their percentage, which is enough
// to make results unequal.
AccessoryBattery mouseAt(std::int64_t percent)
{
    return AccessoryBattery(
        "AA:01", "Mouse", AccessoryBatteryKind::mouse, { Part(Part::Role::main, percent, false) });
}

// The reads run on a queue of the virtual loop, so a read is "under way" from the moment it is
// asked for until the test lets the loop run.
class AccessoryMonitor : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        monitor = AccessoryBatteryMonitor::make({
            [this] {
                ++reads;
                return nextDevices;
            },
            [this](std::function<void()> handler) {
                std::vector<Subscription> tokens;
                // Returns one token for each source that could be registered. With the flag off,
                // Bluetooth adds no token, which plays a failed registration.
                for (auto *source : { &powerSourceEvents, &bluetoothEvents }) {
                    if (source != &bluetoothEvents || bluetoothCanRegister)
                        tokens.push_back(source->subscribe([handler] { handler(); }));
                }
                return tokens;
            },
            readQueue,
            &activity,
        });
        // Subscribing replays no current value, so the lists hold only what is published
        // afterwards.
        subscriptions.insert(monitor->subscribeToDevices(
            [this](const auto &devices) { publishedDevices.push_back(devices); }));
        subscriptions.insert(
            monitor->subscribeToHasRead([this](bool value) { publishedHasRead.push_back(value); }));
    }

    std::shared_ptr<LoopQueue> readQueue
        = std::make_shared<LoopQueue>(std::string(AccessoryBatteryMonitor::queueLabel), loop);
    TarnwickActivity activity { nullptr };
    Signal<> powerSourceEvents;
    Signal<> bluetoothEvents;
    bool bluetoothCanRegister = true;
    int reads = 0;
    std::vector<AccessoryBattery> nextDevices = { mouseAt(50) };
    // Declared after the queue, the activity and the signals, so it is destroyed before them. It
    // is given only the address of the activity, which therefore has to live longer.
    std::shared_ptr<AccessoryBatteryMonitor> monitor;
    SubscriptionSet subscriptions;
    std::vector<std::vector<AccessoryBattery>> publishedDevices;
    std::vector<bool> publishedHasRead;
};

TEST_F(AccessoryMonitor, IsStoppedUntilDemanded)
{
    advance(600);
    EXPECT_EQ(reads, 0);
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_FALSE(monitor->hasRead());
    EXPECT_TRUE(monitor->devices().empty());
}

TEST_F(AccessoryMonitor, ReadsAtOnceWhenDemanded)
{
    monitor->setDemand("bar.deviceBatteries", true);
    // The monitor counts as running within the call itself, while the result arrives only once the
    // loop has run.
    EXPECT_TRUE(monitor->isRunning());
    loop.runUntilIdle();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(monitor->devices(), nextDevices);
    EXPECT_TRUE(monitor->hasRead());
}

TEST_F(AccessoryMonitor, RunsWhileAnyKeyIsDemanded)
{
    monitor->setDemand("a", true);
    monitor->setDemand("b", true);
    monitor->setDemand("a", false);
    EXPECT_TRUE(monitor->isRunning());
    monitor->setDemand("b", false);
    EXPECT_FALSE(monitor->isRunning());
    // Withdrawing the last key also gives up both subscriptions.
    EXPECT_EQ(powerSourceEvents.subscriberCount(), 0u);
    EXPECT_EQ(bluetoothEvents.subscriberCount(), 0u);
}

TEST_F(AccessoryMonitor, AKeyCountsOnce)
{
    monitor->setDemand("a", true);
    monitor->setDemand("a", true);
    // Demands form a set of keys and not a counter, so one withdrawal undoes two equal demands.
    monitor->setDemand("a", false);
    EXPECT_FALSE(monitor->isRunning());
}

TEST_F(AccessoryMonitor, WithdrawingAnUnknownKeyKeepsItStopped)
{
    monitor->setDemand("never", false);
    loop.runUntilIdle();
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(reads, 0);
}

TEST_F(AccessoryMonitor, ASecondDemandStartsNoExtraRead)
{
    monitor->setDemand("a", true);
    loop.runUntilIdle();
    monitor->setDemand("b", true);
    loop.runUntilIdle();
    // Only the step from stopped to running reads at once; a further key joins without a read.
    EXPECT_EQ(reads, 1);
}

TEST_F(AccessoryMonitor, ChangesDuringAReadFoldIntoOneMore)
{
    monitor->setDemand("a", true);
    // The first read is still queued, so these five announcements together ask for just one more:
    // 1 + 1 = 2. The later signal finds no read under way and starts the third.
    for (int count = 0; count < 3; ++count)
        powerSourceEvents.emit();
    bluetoothEvents.emit();
    bluetoothEvents.emit();
    loop.runUntilIdle();
    EXPECT_EQ(reads, 2);
    powerSourceEvents.emit();
    loop.runUntilIdle();
    EXPECT_EQ(reads, 3);
}

TEST_F(AccessoryMonitor, StoppingDuringAReadDropsItsResult)
{
    monitor->setDemand("a", true);
    monitor->setDemand("a", false);
    loop.runUntilIdle();
    // A queued read still runs after the stop, but its result is dropped and the monitor does not
    // count as having read. The next demand reads afresh.
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(monitor->devices().empty());
    EXPECT_FALSE(monitor->hasRead());
    monitor->setDemand("a", true);
    loop.runUntilIdle();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(monitor->devices(), nextDevices);
}

TEST_F(AccessoryMonitor, StoppingKeepsWhatWasRead)
{
    monitor->setDemand("a", true);
    loop.runUntilIdle();
    monitor->setDemand("a", false);
    nextDevices = {};
    // Nothing listens any more, so neither this signal nor ten minutes of time causes a read, and
    // the old devices stay.
    powerSourceEvents.emit();
    advance(600);
    EXPECT_EQ(monitor->devices(), (std::vector<AccessoryBattery> { mouseAt(50) }));
    EXPECT_TRUE(monitor->hasRead());
    EXPECT_EQ(reads, 1);
}

TEST_F(AccessoryMonitor, EqualResultsPublishNothing)
{
    nextDevices = {};
    monitor->setDemand("a", true);
    loop.runUntilIdle();
    powerSourceEvents.emit();
    loop.runUntilIdle();
    EXPECT_EQ(reads, 2);
    // The first result equals the empty starting list, so only the read flag is published, and
    // only once.
    EXPECT_TRUE(publishedDevices.empty());
    EXPECT_EQ(publishedHasRead, std::vector<bool> { true });
    nextDevices = { mouseAt(40) };
    powerSourceEvents.emit();
    loop.runUntilIdle();
    EXPECT_EQ(publishedDevices.size(), 1u);
    EXPECT_EQ(publishedHasRead, std::vector<bool> { true });
}

TEST_F(AccessoryMonitor, ReadsEveryMinuteWhileInUse)
{
    monitor->setDemand("a", true);
    loop.runUntilIdle();
    advance(59);
    EXPECT_EQ(reads, 1);
    advance(1);
    EXPECT_EQ(reads, 2);
    // Two reads so far plus one for each of three intervals make 5.
    advance(AccessoryBatteryMonitor::interval * 3);
    EXPECT_EQ(reads, 5);
}

TEST_F(AccessoryMonitor, PausesHoldBackTheTimerButNotTheAnnouncements)
{
    monitor->setDemand("a", true);
    loop.runUntilIdle();
    // A pause skips the timed reads, but an announcement still gets through. Resuming does not
    // catch up: the count stays at 2 until another interval has passed.
    activity.pause(Pause::locked);
    advance(AccessoryBatteryMonitor::interval * 2);
    EXPECT_EQ(reads, 1);
    bluetoothEvents.emit();
    loop.runUntilIdle();
    EXPECT_EQ(reads, 2);
    activity.resume(Pause::locked);
    loop.runUntilIdle();
    EXPECT_EQ(reads, 2);
    advance(AccessoryBatteryMonitor::interval);
    EXPECT_EQ(reads, 3);
}

TEST_F(AccessoryMonitor, ASourceThatCannotRegisterIsLeftOut)
{
    bluetoothCanRegister = false;
    monitor->setDemand("a", true);
    loop.runUntilIdle();
    // The remaining source and the timer still work: one read on demand, one for this signal and
    // one after the interval.
    powerSourceEvents.emit();
    loop.runUntilIdle();
    EXPECT_EQ(reads, 2);
    advance(AccessoryBatteryMonitor::interval);
    EXPECT_EQ(reads, 3);
}

TEST_F(AccessoryMonitor, ADemoReplacesLiveReadings)
{
    monitor->setDemand("a", true);
    loop.runUntilIdle();
    const std::vector<AccessoryBattery> demo = { mouseAt(10), mouseAt(20) };
    // The demo shows within the call and counts as read. Signals and timer cause no reads while it
    // is set, though the subscriptions stay in place.
    monitor->setDemo(demo);
    EXPECT_EQ(monitor->devices(), demo);
    EXPECT_TRUE(monitor->hasRead());
    powerSourceEvents.emit();
    advance(AccessoryBatteryMonitor::interval * 2);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(monitor->devices(), demo);
    EXPECT_EQ(powerSourceEvents.subscriberCount(), 1u);

    // Clearing the demo empties the list and the read flag at once. The demand still stands, so a
    // live read follows.
    monitor->setDemo(std::nullopt);
    EXPECT_TRUE(monitor->devices().empty());
    EXPECT_FALSE(monitor->hasRead());
    loop.runUntilIdle();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(monitor->devices(), nextDevices);
}

TEST_F(AccessoryMonitor, ClearingADemoWhileStoppedReadsNothing)
{
    monitor->setDemo(std::vector<AccessoryBattery> { mouseAt(10) });
    monitor->setDemo(std::nullopt);
    loop.runUntilIdle();
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(monitor->devices().empty());
    // The demo sets the flag and clearing it takes the flag back; without a demand no read
    // follows.
    EXPECT_EQ(publishedHasRead, (std::vector<bool> { true, false }));
}

TEST_F(AccessoryMonitor, ADemoSetDuringAReadDropsItsResult)
{
    monitor->setDemand("a", true);
    const std::vector<AccessoryBattery> demo = { mouseAt(99) };
    // The read queued before the demo still runs, but its mouse at 50 must not replace the demo.
    monitor->setDemo(demo);
    loop.runUntilIdle();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(monitor->devices(), demo);
}

TEST_F(AccessoryMonitor, AResultForAReleasedMonitorIsDropped)
{
    monitor->setDemand("a", true);
    subscriptions.clear();
    // The queued read touches only the fixture, so it can still run, but its result must not reach
    // the released monitor.
    monitor.reset();
    loop.runUntilIdle();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(powerSourceEvents.subscriberCount(), 0u);
}

// The monitor as the process makes it, but over a fake Bluetooth daemon on a private bus.
class AccessoryMonitorOverBlueZ : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon on this machine: cannot run a fake Bluetooth daemon";
        // Must come before the test opens the system bus, so that the connection reaches the
        // private one.
        bus.exportAsSystemBus();
    }

    test::PrivateBus bus;
};

TEST_F(AccessoryMonitorOverBlueZ, ReadsAgainWhenTheDaemonAnnouncesADevice)
{
    test::FakeBlueZ bluez({});
    ASSERT_TRUE(bluez.isRunning());
    const auto bluetooth = BluetoothDevices::bluez(DBusConnection::open(BusKind::system));
    const auto sources = std::make_shared<test::FakePowerSources>();
    TarnwickActivity activity(nullptr);
    // The closures hold shared pointers, so the power sources and the Bluetooth object live as
    // long as the monitor needs them.
    const auto monitor = AccessoryBatteryMonitor::make({
        [sources, bluetooth] { return AccessoryBatteryReader::read(*sources, *bluetooth); },
        [bluetooth](std::function<void()> handler) {
            std::vector<Subscription> tokens;
            // If observing fails the token list stays empty, and the monitor gets no
            // announcements.
            if (auto token = bluetooth->observe(std::move(handler)))
                tokens.push_back(std::move(*token));
            return tokens;
        },
        std::make_shared<LoopQueue>(std::string(AccessoryBatteryMonitor::queueLabel), loop),
        &activity,
    });
    monitor->setDemand("bar.deviceBatteries", true);
    loop.runUntilIdle();
    EXPECT_TRUE(monitor->hasRead());
    EXPECT_TRUE(monitor->devices().empty());

    bluez.addDevice(
        { "AA:BB:CC:DD:EE:07", "Studio Speaker", "Studio Speaker", "audio-card", true, 64 });
    // The announcement crosses a real bus connection, which virtual time cannot drive, so the wait
    // uses the real clock with a ten second limit. No virtual minute passes meanwhile, so the
    // timer cannot be what causes the second read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (monitor->devices().empty() && std::chrono::steady_clock::now() < deadline) {
        loop.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(monitor->devices(),
        (std::vector<AccessoryBattery> { AccessoryBattery("AA:BB:CC:DD:EE:07", "Studio Speaker",
            AccessoryBatteryKind::speaker, { Part(Part::Role::main, 64, false) }) }));
}

} // namespace
