#include <Support/PrivateBus.h>
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Network/NetworkReachability.h>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace tarnwick;

namespace {

const std::string routeHeader
    = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
const std::string ipv4Default = routeHeader + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
const std::string ipv4LinkOnly = routeHeader + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
const std::string ipv4DownDefault = routeHeader + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n";
const std::string zeros(32, '0');
const std::string ipv6Default = zeros + " 00 " + zeros + " 00 fe800000000000000000000000000001 00000400 00000001 00000000 00000003 wlan0\n";
const std::string ipv6Unreachable = zeros + " 00 " + zeros + " 00 " + zeros + " ffffffff 00000001 00000000 00200200 lo\n";
const std::string ipv6Link = "fe800000000000000000000000000000 40 " + zeros + " 00 " + zeros + " 00000100 00000001 00000000 00000001 wlan0\n";

TEST(DefaultRouteReachabilityTest, FindsTheDefaultRoute)
{
    const std::vector<std::tuple<std::string, std::string, bool>> cases {
        { ipv4Default, "", true },
        { ipv4LinkOnly, "", false },
        { ipv4DownDefault, "", false },
        { routeHeader, ipv6Default, true },
        { routeHeader, ipv6Unreachable + ipv6Link, false },
        { "", "", false },
        { "garbage\nmore garbage here\n", "not a table", false },
    };
    for (const auto &[ipv4, ipv6, expected] : cases)
        EXPECT_EQ(DefaultRouteReachability::hasIPv4DefaultRoute(ipv4) || DefaultRouteReachability::hasIPv6DefaultRoute(ipv6), expected)
            << ipv4 << ipv6;
}

// Numbers too large for any flag field are no routes, and reading them throws nothing.
TEST(DefaultRouteReachabilityTest, OverlongNumbersInTheTablesAreNoRoutes)
{
    const std::string overlong(40, 'F');
    const std::string ipv4 = routeHeader + "eth0\t00000000\t0101A8C0\t" + overlong
        + "\t0\t0\t100\t00000000\t0\t0\t0\n" + "eth1\t" + overlong
        + "\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    const std::string ipv6 = zeros + " 00 " + zeros + " 00 " + zeros + " 00000400 00000001 00000000 "
        + overlong + " wlan0\n";
    bool found = true;
    EXPECT_NO_THROW(found = DefaultRouteReachability::hasIPv4DefaultRoute(ipv4));
    EXPECT_FALSE(found);
    EXPECT_NO_THROW(found = DefaultRouteReachability::hasIPv6DefaultRoute(ipv6));
    EXPECT_FALSE(found);
}

class DefaultRouteFollowingTest : public test::VirtualTimeTest
{
protected:
    void writeRoutes(const std::string &ipv4)
    {
        std::ofstream(folder / "route") << ipv4;
        std::ofstream(folder / "ipv6_route") << ipv6Link;
    }

    std::filesystem::path folder = test::testHome();
    DefaultRouteReachability reachability { folder, 2 };
    std::vector<bool> reports;
};

TEST_F(DefaultRouteFollowingTest, ReportsAtOnceThenOnlyChanges)
{
    writeRoutes(ipv4LinkOnly);
    auto subscription = reachability.start([this](bool satisfied) { reports.push_back(satisfied); });
    advance(0);
    EXPECT_EQ(reports, std::vector<bool> { false });
    advance(10);
    EXPECT_EQ(reports, std::vector<bool> { false });
    writeRoutes(ipv4Default);
    advance(2);
    EXPECT_EQ(reports, (std::vector<bool> { false, true }));
    subscription.cancel();
    writeRoutes(ipv4LinkOnly);
    advance(10);
    EXPECT_EQ(reports, (std::vector<bool> { false, true }));
}

int getState(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *userdata, sd_bus_error *)
{
    return sd_bus_message_append(reply, "u", *static_cast<std::uint32_t *>(userdata));
}

const sd_bus_vtable managerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("State", "u", getState, 0, 0),
    SD_BUS_SIGNAL("StateChanged", "u", 0),
    SD_BUS_VTABLE_END,
};

// A NetworkManager of our own on a private system bus: its State property and StateChanged.
class NetworkManagerReachabilityTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon cannot run here";
        bus.exportAsSystemBus();
        service = DBusConnection::open(BusKind::system);
        ASSERT_TRUE(service);
        service->performAndWait([this](sd_bus *connection) {
            sd_bus_add_object_vtable(connection, nullptr, "/org/freedesktop/NetworkManager",
                                     "org.freedesktop.NetworkManager", managerTable, &state);
            return sd_bus_request_name(connection, "org.freedesktop.NetworkManager", 0);
        });
    }

    void setState(std::uint32_t value)
    {
        service->performAndWait([this, value](sd_bus *connection) {
            state = value;
            return sd_bus_emit_signal(connection, "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                                      "StateChanged", "u", value);
        });
    }

    // The bus runs in real time: let its reports reach the main queue.
    void waitForReports(std::size_t count)
    {
        for (int attempt = 0; attempt < 500 && reports.size() < count; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            advance(0);
        }
    }

    test::PrivateBus bus;
    std::uint32_t state = 20; // disconnected; read by the bus thread while `service` lives
    std::shared_ptr<DBusConnection> service;
    std::vector<bool> reports;
};

TEST_F(NetworkManagerReachabilityTest, FollowsTheManagersState)
{
    auto reachability = NetworkManagerReachability::over(DBusConnection::open(BusKind::system));
    ASSERT_TRUE(reachability);
    auto subscription = reachability->start([this](bool satisfied) { reports.push_back(satisfied); });
    waitForReports(1);
    setState(70); // connected, global
    waitForReports(2);
    setState(40); // connecting
    waitForReports(3);
    EXPECT_EQ(reports, (std::vector<bool> { false, true, false }));
}

TEST(NetworkManagerAbsentTest, WithoutTheManagerTheRoutesAreFollowed)
{
    test::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon cannot run here";
    bus.exportAsSystemBus();
    EXPECT_FALSE(NetworkManagerReachability::over(DBusConnection::open(BusKind::system)));
    EXPECT_TRUE(std::dynamic_pointer_cast<DefaultRouteReachability>(NetworkReachability::system()));
}

} // namespace
