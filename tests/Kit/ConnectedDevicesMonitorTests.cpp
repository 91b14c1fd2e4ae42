/*
 * Drives the connected devices monitor from outside and checks when it reads, what it publishes
 * and what it ignores. The first group scripts the sources: a notice or demand becomes due in
 * virtual time, the read then runs on a separate loop, and its result is published back on the
 * main loop. The later groups put real parts in their place, with a private bus, a sysfs tree on
 * disk and a sound server, and poll until the effect shows. Those services answer outside virtual
 * time, so these tests mix waiting with advancing the clock. The bus has to be exported before
 * anything opens the system bus.
 */
#include "FakeBlueZ.h"
#include "SoundServer.h"
#include "SystemReadersFixture.h"

#include <Support/PrivateBus.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/Devices/ConnectedDeviceSources.h>
#include <TarnwickKit/Devices/ConnectedDevicesMonitor.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

using namespace tarnwick;

namespace {

using Kind = ConnectedDeviceKind;
using Part = ConnectedDevice::Part;
using Level = ConnectedDevice::Level;

// The name follows from the id and there is a single main level, so equal arguments give equal
// devices and tests can compare whole lists.
ConnectedDevice monitorDevice(std::string id, int percent)
{
    return { id, "Device " + id, Kind::headphones, { { Part::main, Level::make(percent, false) } } };
}

// The monitor over scripted sources: reads answer what the test says, on a queue that runs only
// when the test lets it, and the test sends the change notices itself.
class ConnectedDevicesMonitorTest : public test::VirtualTimeTest
{
protected:
    std::shared_ptr<ConnectedDevicesMonitor> makeMonitor()
    {
        // The sources capture the fixture by reference, so the counters, the answer and the loop
        // must outlive the monitor.
        return ConnectedDevicesMonitor::make({
            [this] {
                ++reads;
                return answer;
            },
            [this](std::function<void()> handler) {
                // Keeping the handler lets a test send a notice at a moment of its choosing, even
                // after the monitor has stopped.
                notify = std::move(handler);
                std::vector<Subscription> notices;
                ++activeNotices;
                // The count goes down when the monitor lets the subscription go, so zero means
                // that nothing is still subscribed.
                notices.emplace_back([this] { --activeNotices; });
                return notices;
            },
            [this](std::function<void()>) {
                // Only the request is counted. The null watch means that no audio notice can add
                // reads to the scripted tests.
                ++audioWatchesAsked;
                return std::unique_ptr<AudioPropertyWatch>();
            },
            std::make_shared<LoopQueue>(std::string(ConnectedDevicesMonitor::queueLabel), readerLoop),
            &activity,
        });
    }

    // Runs what is due in virtual time, the reads included.
    void settle(double seconds)
    {
        // The order matters: advancing fires the due timers, which queue the read; the reader loop
        // then runs it; the last advance delivers the result on the main loop. Without that last
        // step devices() would still show the old list.
        advance(seconds);
        readerLoop.runUntilIdle();
        advance(0);
    }

    ManualLoop readerLoop;
    TarnwickActivity activity { nullptr };
    std::vector<ConnectedDevice> answer;
    std::function<void()> notify;
    int reads = 0;
    int activeNotices = 0;
    int audioWatchesAsked = 0;
    // Declared last, since making it uses the fields above; it is also destroyed first, while they
    // still exist.
    std::shared_ptr<ConnectedDevicesMonitor> monitor = makeMonitor();
};

TEST_F(ConnectedDevicesMonitorTest, aBurstOfNoticesMakesOneRead)
{
    monitor->setWanted(true, "a");
    settle(0);
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(monitor->hasRead());
    // An empty list is a valid answer, so hasRead() is what tells "read and found nothing" from
    // "not read yet".
    EXPECT_TRUE(monitor->devices().empty());
    // Notices come at 0, 0.05, 0.10, 0.15 and 0.20 s, and the check falls at 0.25 s. Each notice
    // starts the quiet spell of 0.25 s anew, so the read is due at about 0.45 s, which the next
    // step to 0.50 s passes.
    for (int notice = 0; notice < 5; ++notice) {
        notify();
        settle(0.05);
    }
    EXPECT_EQ(reads, 1) << "still within the quiet spell";
    settle(0.25);
    EXPECT_EQ(reads, 2);
    settle(10);
    EXPECT_EQ(reads, 2);
}

TEST_F(ConnectedDevicesMonitorTest, demandKeysStartAndStopEverything)
{
    monitor->setWanted(true, "a");
    monitor->setWanted(true, "b");
    settle(0);
    monitor->setWanted(false, "a");
    EXPECT_TRUE(monitor->isWatching());
    // Leaves a read pending in its quiet spell when the last key goes, so that the stop has
    // something to cancel.
    notify();
    monitor->setWanted(false, "b");
    EXPECT_FALSE(monitor->isWatching());
    EXPECT_EQ(activeNotices, 0);
    // A copy of the handler stands for a notice that was already on its way when the subscriptions
    // ended.
    const auto stale = notify;
    stale();
    // 600 s is longer than both the quiet spell and the safety timer's five minutes, so whatever
    // survived the stop would show as a second read.
    settle(600);
    EXPECT_EQ(reads, 1) << "the pending read, the safety timer and stale notices are gone";
}

TEST_F(ConnectedDevicesMonitorTest, aReadQueuedBeforeAStopPublishesNothing)
{
    answer = { monitorDevice("A", 50) };
    monitor->setWanted(true, "a");
    advance(0); // the read is queued, not yet run
    monitor->setWanted(false, "a");
    // Stopping does not take the read off the queue: it still runs and counts, but its result is
    // dropped when it comes back, because nobody wants it any more.
    readerLoop.runUntilIdle();
    advance(0);
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(monitor->devices().empty());
    EXPECT_FALSE(monitor->hasRead());
}

TEST_F(ConnectedDevicesMonitorTest, newDevicesAreReadAgainAfterTwoSeconds)
{
    answer = { monitorDevice("A", 50) };
    monitor->setWanted(true, "a");
    settle(0);
    EXPECT_EQ(monitor->devices(), answer);
    // The second read is due 2 s after the new device was seen plus the quiet spell of 0.25 s, so
    // at 2.0 s it must still be missing.
    settle(2.0);
    EXPECT_EQ(reads, 1);
    settle(0.25);
    EXPECT_EQ(reads, 2) << "about 2.25 s after the first read";
    settle(5);
    EXPECT_EQ(reads, 2) << "the same ids read no more";

    // The empty answer makes read 3 and forgets the id. The same id coming back is read 4, and the
    // follow-up for a new device 2.25 s later is read 5.
    answer = {};
    notify();
    settle(0.25);
    EXPECT_TRUE(monitor->devices().empty());
    answer = { monitorDevice("A", 40) };
    notify();
    settle(0.25);
    settle(2.25);
    EXPECT_EQ(reads, 5) << "a device that reconnects counts as new";
}

TEST_F(ConnectedDevicesMonitorTest, nothingIsReadWhilePaused)
{
    monitor->setWanted(true, "a");
    settle(0);
    activity.pause(Pause::locked);
    notify();
    // One second covers the quiet spell of the notice and 600 s the safety timer, so neither may
    // read while locked.
    settle(1);
    settle(600);
    EXPECT_EQ(reads, 1);
    activity.resume(Pause::locked);
    settle(0.2);
    EXPECT_EQ(reads, 1);
    settle(0.05);
    EXPECT_EQ(reads, 2) << "the wake reads again after 0.25 s";
}

TEST_F(ConnectedDevicesMonitorTest, demoListReplacesReading)
{
    const std::vector<ConnectedDevice> demo = { monitorDevice("D", 77) };
    monitor->setWanted(true, "a");
    settle(0);
    monitor->setDemo(demo);
    EXPECT_FALSE(monitor->isWatching());
    EXPECT_EQ(monitor->devices(), demo);
    EXPECT_TRUE(monitor->hasRead());
    // A new demand during the demo must not start the sources; the keys only take effect again
    // once the demo ends.
    monitor->setWanted(true, "b");
    EXPECT_FALSE(monitor->isWatching());

    // Differs from the demo list, so the last comparison can only hold if the devices came from a
    // read.
    answer = { monitorDevice("A", 10) };
    // Ending the demo clears its devices at once and starts watching for the keys still held.
    // hasRead() stays false until the first read comes back, so demo data never passes for a
    // reading.
    monitor->setDemo(std::nullopt);
    EXPECT_TRUE(monitor->devices().empty());
    EXPECT_FALSE(monitor->hasRead());
    EXPECT_TRUE(monitor->isWatching());
    settle(0);
    EXPECT_EQ(monitor->devices(), answer);
}

TEST_F(ConnectedDevicesMonitorTest, theAudioWatchIsRegisteredOnTheReadQueue)
{
    monitor->setWanted(true, "a");
    // Runs the main loop only. The request for the watch waits on the reader loop until the test
    // runs that as well.
    advance(0);
    EXPECT_EQ(audioWatchesAsked, 0) << "registering connects to the sound server: never on the main thread";
    readerLoop.runUntilIdle();
    EXPECT_EQ(audioWatchesAsked, 1);
}

TEST_F(ConnectedDevicesMonitorTest, safetyTimerReadsEveryFiveMinutes)
{
    monitor->setWanted(true, "a");
    settle(0);
    // Exactly one more read may fall in this span, which is longer than one period of 300 s and
    // shorter than two. The answer is empty, so no follow-up for new devices adds to the count.
    settle(360.3);
    EXPECT_EQ(reads, 2);
}

// The power manager's name with nothing behind it but its signals, for the monitor's notices.
class UPowerSignals
{
public:
    UPowerSignals()
        : m_bus(DBusConnection::open(BusKind::system))
    {
        // A missing connection, a failed call or a refused name all end as false, since
        // sd_bus_request_name returns a negative value on failure.
        m_running = m_bus
            && m_bus->performAndWait([](sd_bus *bus) { return sd_bus_request_name(bus, "org.freedesktop.UPower", 0) >= 0; })
                   .value_or(false);
    }

    bool isRunning() const { return m_running; }

    // Needs isRunning() to have been true, as the connection is used without a check.
    void announceDeviceChange()
    {
        m_bus->performAndWait([](sd_bus *bus) {
            // The two zeros are the lengths of the dictionary and the array, so the signal carries
            // no values. The new level can only come from reading sysfs again.
            return sd_bus_emit_signal(bus, "/org/freedesktop/UPower/devices/mouse_hidpp_battery_0",
                "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as", "org.freedesktop.UPower.Device", 0, 0);
        });
    }

private:
    std::shared_ptr<DBusConnection> m_bus;
    bool m_running = false;
};

class ConnectedDevicesOverServices : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running.
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon on this machine: cannot run fake Bluetooth and power daemons";
        bus.exportAsSystemBus();
    }

    // Writes the mouse's battery as sysfs would show it; the scope "Device" marks a peripheral's
    // battery, not the machine's own. Calling it again changes the capacity but tells nobody, so a
    // notice has to follow.
    void battery(int capacity)
    {
        const std::string folder = "sys/class/power_supply/hidpp_battery_0/";
        root.write(folder + "type", "Battery\n");
        root.write(folder + "scope", "Device\n");
        root.write(folder + "present", "1\n");
        root.write(folder + "status", "Discharging\n");
        root.write(folder + "model_name", "MX Master 3\n");
        root.write(folder + "capacity", std::to_string(capacity) + "\n");
    }

    test::PrivateBus bus;
    test::FixtureTree root { "machine" };
};

TEST_F(ConnectedDevicesOverServices, followsBlueZUPowerAndTheSoundServer)
{
    // The mouse has no battery level here, so its 55 % must come from the sysfs battery with the
    // same model name. The headset brings its own 64 %, and its device code makes it airpodsPro
    // although its icon only says headset.
    test::FakeBlueZ bluez({
        { "AA:BB:CC:DD:EE:01", "Studio Headset", std::nullopt, "audio-headset", true, 64, "bluetooth:v004Cp2014d0001" },
        { "AA:BB:CC:DD:EE:02", "MX Master 3", std::nullopt, "input-mouse", true, std::nullopt },
    });
    UPowerSignals upower;
    ASSERT_TRUE(bluez.isRunning());
    ASSERT_TRUE(upower.isRunning());
    battery(55);
    test::SoundServer sound(test::testHome() / "pulse");

    const auto systemBus = DBusConnection::open(BusKind::system);
    const auto bluetooth = BluetoothDevices::bluez(systemBus);
    const auto sources = PowerSources::sysfs(root.root(), systemBus);
    TarnwickActivity activity(nullptr);
    std::atomic<int> reads { 0 };
    // Without a sound server the watch maker returns null and hasAudioWatch() has to stay false;
    // the Bluetooth and power parts are still tested.
    const std::optional<std::string> soundAddress = sound.isRunning() ? std::optional(sound.address()) : std::nullopt;
    const auto monitor = ConnectedDevicesMonitor::make({
        [&reads, bluetooth, sources] {
            // Runs on the monitor's read queue while the test looks at the count, hence the
            // atomic.
            ++reads;
            const auto devices = bluetooth->devices();
            return ConnectedDeviceSources::merge(ConnectedDeviceSources::audioRoutes({}, devices),
                ConnectedDeviceSources::peripherals(devices), ConnectedDeviceSources::accessoryReadings(*sources, devices));
        },
        [bluetooth, sources](std::function<void()> handler) {
            std::vector<Subscription> notices;
            // The tokens must be handed to the monitor, which holds them while it watches. A
            // source that gives none is left out and the other still counts.
            if (auto token = sources->observeSources(handler))
                notices.push_back(std::move(*token));
            if (auto token = bluetooth->observe(handler))
                notices.push_back(std::move(*token));
            return notices;
        },
        [soundAddress](std::function<void()> handler) -> std::unique_ptr<AudioPropertyWatch> {
            if (!soundAddress)
                return nullptr;
            return AudioPropertyWatch::make(AudioProperties::deviceList, Queue::main(), std::move(handler), soundAddress);
        },
        std::make_shared<SerialQueue>(std::string(ConnectedDevicesMonitor::queueLabel)),
        &activity,
    });
    monitor->setWanted(true, "test");
    EXPECT_TRUE(runUntil([&] { return monitor->hasAudioWatch() == sound.isRunning(); }));
    ASSERT_TRUE(runUntil([&] { return monitor->devices().size() == 2; }));
    // The mouse comes first although BlueZ was given the headset first; the front() below relies
    // on that.
    EXPECT_EQ(monitor->devices(),
        (std::vector<ConnectedDevice> {
            { "AA:BB:CC:DD:EE:02", "MX Master 3", Kind::mouse, { { Part::main, Level::make(55, false) } } },
            { "AA:BB:CC:DD:EE:01", "Studio Headset", Kind::airpodsPro, { { Part::main, Level::make(64, false) } } },
        }));

    battery(40);
    upower.announceDeviceChange();
    advance(0.25);
    // The signal arrives at an unknown moment and only then starts the quiet spell, so every poll
    // moves virtual time on by another 0.25 s.
    ASSERT_TRUE(runUntil([&] {
        advance(0.25);
        return monitor->devices().front().levels.at(Part::main).percent == 40;
    }));

    bluez.addDevice({ "AA:BB:CC:DD:EE:03", "Kitchen Speaker", std::nullopt, "audio-card", true, 90 });
    ASSERT_TRUE(runUntil([&] {
        advance(0.25);
        return monitor->devices().size() == 3;
    }));

    if (sound.isRunning()) {
        activity.pause(Pause::locked);
        // The predicate never holds, so this simply waits 200 ms, letting reads already under way
        // finish before the count is taken.
        runUntil([] { return false; }, std::chrono::milliseconds(200));
        const int before = reads;
        sound.control({ "load-module", "module-null-sink", "sink_name=tarnwick_headset" });
        runUntil([] { return false; }, std::chrono::milliseconds(300));
        advance(1);
        loop.runUntilIdle();
        EXPECT_EQ(reads, before) << "the audio notice read nothing while locked";
        activity.resume(Pause::locked);
        ASSERT_TRUE(runUntil([&] {
            advance(0.25);
            return reads > before;
        }));
    }
    monitor->setWanted(false, "test");
    EXPECT_FALSE(monitor->hasAudioWatch());
}

// Only a device coming or going reads the devices again: the sound server reports every volume
// step as well.
class ConnectedDevicesOverSoundServer : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        if (!sound.isRunning())
            GTEST_SKIP() << "pulseaudio cannot run on this machine: no sound server to watch";
    }

    test::SoundServer sound { test::testHome() / "pulse" };
};

TEST_F(ConnectedDevicesOverSoundServer, aVolumeStepReadsNothingAndANewOutputReadsOnce)
{
    std::atomic<int> reads { 0 };
    // With no other notices and no activity to pause it, only the audio watch can cause a read
    // after the first one.
    const auto monitor = ConnectedDevicesMonitor::make({
        [&reads] {
            ++reads;
            return std::vector<ConnectedDevice> {};
        },
        nullptr,
        [address = sound.address()](std::function<void()> handler) {
            return AudioPropertyWatch::make(AudioProperties::deviceList, Queue::main(), std::move(handler), address);
        },
        std::make_shared<SerialQueue>(std::string(ConnectedDevicesMonitor::queueLabel)),
        nullptr,
    });
    monitor->setWanted(true, "test");
    // Both must hold before the sound server is touched: a change made before the watch exists
    // would be missed, and a late first read would spoil the count.
    ASSERT_TRUE(runUntil([&] {
        advance(0);
        return monitor->hasAudioWatch() && reads == 1;
    }));

    ASSERT_FALSE(sound.control({ "set-sink-volume", "@DEFAULT_SINK@", "40%" }).empty());
    ASSERT_FALSE(sound.control({ "set-sink-mute", "@DEFAULT_SINK@", "1" }).empty());
    // First real time for the server's events to arrive, then a second of virtual time to pass any
    // quiet spell they started.
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    advance(1);
    loop.runUntilIdle();
    EXPECT_EQ(reads, 1) << "a volume step and a mute are no device";

    ASSERT_FALSE(sound.control({ "load-module", "module-null-sink", "sink_name=tarnwick_headset" }).empty());
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_TRUE(runUntil([&] {
        advance(0.25);
        return reads > 1;
    }));
    // Waits again after the read was seen, so that a second read for the null sink's monitor
    // source would still be caught.
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    advance(1);
    loop.runUntilIdle();
    EXPECT_EQ(reads, 2) << "the output and its monitor make one read";
    monitor->setWanted(false, "test");
}

} // namespace
