/*
 * Checks how network paths become a connection value with a title and symbol, and how a monitor
 * keeps that value up to date. Paths come from three sources here: files laid out like proc and
 * sys, a fake NetworkManager on a private D-Bus, and a scripted source that the test drives by
 * hand. A monitor holds one watch on its source while somebody wants it, takes updates on a queue,
 * and must ignore those from a watch it has already stopped. The scripted tests run on a loop with
 * virtual time, so a delivered update has no effect until the test advances the loop.
 */
#include "FakeNetworkManager.h"
#include "SystemReadersFixture.h"

#include <Support/PrivateBus.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/Devices/NetworkConnection.h>
#include <TarnwickKit/Devices/NetworkPaths.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnwick;

namespace {

using Medium = NetworkConnection::Medium;
using Type = NetworkPath::InterfaceType;

TEST(NetworkConnectionValue, mediumFromPaths)
{
    struct Row
    {
        NetworkPath path;
        NetworkConnection connection;
    };
    // The second list, the interfaces in use, decides before the first, the available ones: wired
    // wins in the first row although Wi-Fi comes first there. When nothing is listed as in use,
    // the available list decides, and Wi-Fi is preferred to cellular whatever their order. A path
    // that is not satisfied becomes the offline value even though it lists Wi-Fi.
    for (const auto &row : std::vector<Row> {
             { { true, { Type::wifi, Type::wiredEthernet }, { Type::wiredEthernet }, false, false },
                 { true, Medium::wired, false, false } },
             { { true, { Type::cellular, Type::wifi }, {}, false, true }, { true, Medium::wifi, false, true } },
             { { true, { Type::loopback }, {}, false, false }, { true, Medium::other, false, false } },
             { { true, { Type::wifi }, { Type::wifi }, true, false }, { true, Medium::wifi, true, false } },
             { { false, { Type::wifi }, { Type::wifi }, true, true }, NetworkConnection::offline },
         }) {
        EXPECT_EQ(NetworkConnection::of(row.path), row.connection);
    }
    // Going offline clears the medium but keeps the two flags as they were passed.
    const auto offline = NetworkConnection::make(false, Medium::wifi, true, true);
    EXPECT_EQ(offline, (NetworkConnection { false, Medium::none, true, true }));
    EXPECT_EQ(offline.title(), "Offline");
    // The stored name is "wired", while "Ethernet" is just the title shown to people; an unknown
    // name gives no value instead of a default.
    EXPECT_EQ(NetworkMedia::fromString("ethernet"), std::nullopt);
    EXPECT_EQ(NetworkMedia::fromString("wired"), Medium::wired);
    EXPECT_EQ(NetworkMedia::toString(Medium::cellular), "cellular");
}

TEST(NetworkConnectionValue, titlesAndSymbols)
{
    struct Row
    {
        NetworkConnection connection;
        std::string_view title;
        std::string_view symbol;
    };
    // The third field turns Wi-Fi into a personal hotspot but leaves cellular as it is. An online
    // connection whose medium is other or none gets the same neutral title and symbol.
    for (const auto &row : std::vector<Row> {
             { NetworkConnection::offline, "Offline", "wifi.slash" },
             { { true, Medium::wifi, true, false }, "Personal Hotspot", "personalhotspot" },
             { { true, Medium::cellular, true, false }, "Cellular", "antenna.radiowaves.left.and.right" },
             { { true, Medium::wired, false, false }, "Ethernet", "cable.connector.horizontal" },
             { { true, Medium::wifi, false, false }, "Wi-Fi", "wifi" },
             { { true, Medium::other, false, false }, "Online", "network" },
             { { true, Medium::none, false, false }, "Online", "network" },
         }) {
        EXPECT_EQ(row.connection.title(), row.title);
        EXPECT_EQ(row.connection.symbolName(), row.symbol);
    }
}

TEST(NetworkConnectionValue, speedTextsAndGraphTop)
{
    struct Row
    {
        double rate;
        std::string english;
        std::string german;
    };
    // Units step by 1000, and the unit and decimals follow the rounded number. 99,960 is 99.96 KB,
    // which rounds to 100 and so loses its decimal; 999,500 would round to 1000 KB and so moves up
    // to 1.0 MB. Below that, 40 rounds to a plain 0 and 60 to 0.1. GB is the largest unit, so 5e12
    // shows as a grouped 5,000. Negative and non-finite rates read as 0.
    for (const auto &row : std::vector<Row> {
             { 0, "0 KB/s", "0 KB/s" },
             { 40, "0 KB/s", "0 KB/s" },
             { 60, "0.1 KB/s", "0,1 KB/s" },
             { 99'900, "99.9 KB/s", "99,9 KB/s" },
             { 99'960, "100 KB/s", "100 KB/s" },
             { 999'400, "999 KB/s", "999 KB/s" },
             { 999'500, "1.0 MB/s", "1,0 MB/s" },
             { 999'500'000, "1.0 GB/s", "1,0 GB/s" },
             { 5e12, "5,000 GB/s", "5.000 GB/s" },
             { -3, "0 KB/s", "0 KB/s" },
             { std::nan(""), "0 KB/s", "0 KB/s" },
             { std::numeric_limits<double>::infinity(), "0 KB/s", "0 KB/s" },
         }) {
        EXPECT_EQ(NetworkSpeedText::text(row.rate, "en_US"), row.english) << row.rate;
        EXPECT_EQ(NetworkSpeedText::text(row.rate, "de_DE"), row.german) << row.rate;
    }
    const double infinity = std::numeric_limits<double>::infinity();
    // The top never falls below 20,000, so an idle graph does not blow small rates up to full
    // height. Missing and infinite samples are passed over, and the largest remaining one across
    // the series decides: 150,000 in the last case.
    EXPECT_EQ(NetworkGraphScale::top({}), 20000.0);
    EXPECT_EQ(NetworkGraphScale::top({ { std::nullopt } }), 20000.0);
    EXPECT_EQ(NetworkGraphScale::top({ { 5'000.0, std::nullopt } }), 20000.0);
    EXPECT_EQ(NetworkGraphScale::top({ { 1'000.0, 150'000.0 }, { infinity, 30'000.0 } }), 150'000.0);
}

TEST(NetworkConnectionKernel, defaultRouteAndInterfaceKinds)
{
    test::FixtureTree proc { "proc" };
    test::FixtureTree sys { "sys" };
    // The first row is the default route, with destination and mask both zero; the second covers
    // just the local network. The default route is what marks wlp2s0 as the interface in use.
    proc.write("net/route", "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                            "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\n"
                            "wlp2s0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\n");
    proc.write("net/ipv6_route", "");
    // Writes one interface the way sysfs shows it. The device folder is there for interfaces
    // backed by hardware, and a bridge such as docker0 has none.
    const auto link = [&sys](const std::string &name, const std::string &type, bool device,
                          const std::string &uevent, const std::string &state) {
        sys.write("class/net/" + name + "/type", type + "\n");
        sys.write("class/net/" + name + "/uevent", uevent);
        sys.write("class/net/" + name + "/operstate", state + "\n");
        if (device)
            sys.folder("class/net/" + name + "/device");
    };
    // docker0, enp0s31f6 and wlp2s0 share the type number 1, so the number alone cannot tell them
    // apart; the uevent text and the device folder have to.
    link("docker0", "1", false, "DEVTYPE=bridge\n", "up");
    link("enp0s31f6", "1", true, "INTERFACE=enp0s31f6\n", "up");
    link("lo", "772", false, "", "unknown");
    link("wlp2s0", "1", true, "DEVTYPE=wlan\n", "up");
    link("wwan0", "65534", true, "DEVTYPE=wwan\n", "down");

    const KernelNetworkPaths paths(proc.root(), sys.root());
    // The available list holds docker0 as other, then the wired and the Wi-Fi interface. The
    // loopback interface is left out, and so is wwan0, which is down.
    EXPECT_EQ(paths.path(), (NetworkPath { true, { Type::other, Type::wiredEthernet, Type::wifi },
                                { Type::wifi }, false, false }));
    // The kind is read from the interface's own files, so it is found for wwan0 and lo too,
    // although the path above leaves them out.
    EXPECT_EQ(KernelNetworkPaths::interfaceType(sys.root() / "class/net/wwan0"), Type::cellular);
    EXPECT_EQ(KernelNetworkPaths::interfaceType(sys.root() / "class/net/lo"), Type::loopback);
    // Leaves the heading without a route. The same paths object must notice, so path() has to read
    // the files again on each call, and links that are up do not count as online without a default
    // route.
    proc.write("net/route", "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n");
    EXPECT_FALSE(paths.path().isSatisfied);

    EXPECT_EQ(NetworkManagerPaths::interfaceType("802-3-ethernet"), Type::wiredEthernet);
    EXPECT_EQ(NetworkManagerPaths::interfaceType("gsm"), Type::cellular);
    EXPECT_EQ(NetworkManagerPaths::interfaceType("vpn"), Type::other);
    EXPECT_TRUE(NetworkManagerPaths::isMetered(3));
    EXPECT_FALSE(NetworkManagerPaths::isMetered(4));
}

// Path updates that the test hands over by hand, through whichever watch it names.
class ScriptedPaths final : public NetworkPaths
{
public:
    // Watches are added and not removed, so an index stays usable after its watch has been
    // stopped; the tests need that to send late updates. The returned Subscription lowers the
    // running count through this, so the source must outlive it.
    Subscription start(std::shared_ptr<Queue> queue, Handler handler) override
    {
        watches.push_back({ std::move(queue), std::move(handler) });
        ++running;
        return Subscription([this] { --running; });
    }

    // Queues the handler call with its own copies of handler and path. A test can therefore stop
    // the watch between handing over an update and running it.
    void deliver(std::size_t watch, NetworkPath path)
    {
        watches.at(watch).first->async([handler = watches.at(watch).second, path] { handler(path); });
    }

    std::vector<std::pair<std::shared_ptr<Queue>, Handler>> watches;
    int running = 0;
};

class NetworkConnectionMonitorTest : public test::VirtualTimeTest
{
protected:
    // Declared before the monitor, whose initializer uses it; members are initialized in the order
    // of their declaration.
    std::shared_ptr<ScriptedPaths> paths = std::make_shared<ScriptedPaths>();
    std::shared_ptr<NetworkConnectionMonitor> monitor = NetworkConnectionMonitor::make(
        paths, std::make_shared<LoopQueue>(std::string(NetworkConnectionMonitor::queueLabel), loop));
    const NetworkPath wifi { true, { Type::wifi }, { Type::wifi }, false, false };
    const NetworkPath wired { true, { Type::wiredEthernet }, { Type::wiredEthernet }, false, false };
};

TEST_F(NetworkConnectionMonitorTest, runsWhileWantedAndKeepsTheLastValue)
{
    int published = 0;
    const auto subscription = monitor->subscribeToConnection([&](const auto &) { ++published; });
    // Wishes are counted by name: two names share one watch, and it ends when the last of them is
    // withdrawn.
    monitor->setWanted(true, "a");
    monitor->setWanted(true, "b");
    EXPECT_EQ(paths->running, 1);
    paths->deliver(0, wifi);
    paths->deliver(0, wifi);
    advance(0);
    EXPECT_EQ(monitor->connection(), (NetworkConnection { true, Medium::wifi, false, false }));
    EXPECT_EQ(published, 1) << "an equal value publishes nothing";

    monitor->setWanted(false, "a");
    EXPECT_TRUE(monitor->isRunning());
    monitor->setWanted(false, "b");
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(paths->running, 0);
    // Stopping ends the watch but leaves the last value in place.
    EXPECT_TRUE(monitor->connection());
}

TEST_F(NetworkConnectionMonitorTest, dropsUpdatesOfAStoppedWatch)
{
    monitor->setWanted(true, "a");
    paths->deliver(0, wifi);
    // The update is already queued when the stop comes, so the check has to happen when the
    // handler runs, not when the update is sent.
    monitor->setWanted(false, "a");
    advance(0);
    EXPECT_EQ(monitor->connection(), std::nullopt) << "delivered after the stop";

    // Starts a second watch, number 1. An update from number 0 must still be dropped although the
    // monitor is running again, so asking whether it runs is not enough; the update has to belong
    // to the current watch.
    monitor->setWanted(true, "a");
    paths->deliver(0, wired);
    advance(0);
    EXPECT_EQ(monitor->connection(), std::nullopt) << "from the watch that was replaced";
    paths->deliver(1, wired);
    advance(0);
    EXPECT_EQ(monitor->connection()->medium, Medium::wired);
}

TEST_F(NetworkConnectionMonitorTest, demoReplacesLiveReading)
{
    const NetworkConnection demo { true, Medium::cellular, true, false };
    monitor->setWanted(true, "a");
    const auto generation = monitor->generation();
    monitor->setDemo(demo);
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(monitor->connection(), demo);
    monitor->setDemo(demo);
    // Each of the two setDemo calls raises the generation by one, the second as well, although the
    // demo is equal and no watch is running.
    EXPECT_EQ(monitor->generation(), generation + 2) << "setting a demo always stops";
    // The wish is recorded but starts nothing while a demo is set.
    monitor->setWanted(true, "b");
    EXPECT_FALSE(monitor->isRunning());

    // Clearing the demo also clears its value, so it cannot pass for a live reading, and the
    // wishes still standing start a new watch, number 1.
    monitor->setDemo(std::nullopt);
    EXPECT_EQ(monitor->connection(), std::nullopt);
    EXPECT_TRUE(monitor->isRunning());
    paths->deliver(1, wifi);
    advance(0);
    EXPECT_EQ(monitor->connection()->medium, Medium::wifi);
}

class NetworkConnectionOverNetworkManager : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon on this machine: cannot run a fake NetworkManager";
        // Must come before a test opens the system bus, so that the connection reaches the private
        // one.
        bus.exportAsSystemBus();
    }

    test::PrivateBus bus;
};

TEST_F(NetworkConnectionOverNetworkManager, followsTheManagersSignals)
{
    // The fake manager has to be on the bus before over() is called, which returns null when it
    // finds none.
    test::FakeNetworkManager manager({ 70, "802-11-wireless", 4, { "802-11-wireless" } });
    ASSERT_TRUE(manager.isRunning());
    const auto paths = NetworkManagerPaths::over(DBusConnection::open(BusKind::system));
    ASSERT_TRUE(paths);
    // A real serial queue stands here in place of the loop's queue, so updates arrive in their own
    // time and the test waits for them with runUntil.
    const auto monitor = NetworkConnectionMonitor::make(
        paths, std::make_shared<SerialQueue>(std::string(NetworkConnectionMonitor::queueLabel)));
    monitor->setWanted(true, "test");
    ASSERT_TRUE(runUntil([&] { return monitor->connection().has_value(); }));
    EXPECT_EQ(monitor->connection(), (NetworkConnection { true, Medium::wifi, false, false }));

    manager.set({ 70, "802-3-ethernet", 1, { "802-3-ethernet", "802-11-wireless" } });
    // Reading through the optional is allowed because a value has arrived above and later updates
    // replace it without emptying it.
    ASSERT_TRUE(runUntil([&] { return monitor->connection()->medium == Medium::wired; }));
    EXPECT_TRUE(monitor->connection()->isExpensive);

    manager.set({ 20, "", 0, {} });
    ASSERT_TRUE(runUntil([&] { return !monitor->connection()->isOnline; }));

    monitor->setWanted(false, "test");
    manager.set({ 70, "802-11-wireless", 4, { "802-11-wireless" } });
    // The condition is never true, so this simply waits 300 ms, giving a wrongly kept watch time
    // to report Wi-Fi. The value must still be the offline one from before.
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(monitor->connection(), NetworkConnection::offline) << "nothing is read while unwanted";
}

TEST(NetworkConnectionPaths, noManagerOnABusWithoutOne)
{
    test::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon on this machine";
    bus.exportAsSystemBus();
    // A bus without the manager gives null, not a source that reports offline, so a caller can
    // tell the two apart and choose another source.
    EXPECT_EQ(NetworkManagerPaths::over(DBusConnection::open(BusKind::system)), nullptr);
}

} // namespace
