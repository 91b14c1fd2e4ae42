#include <TarnwickPlatform/Time/TimeZoneChangeWatch.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Time/HostTimeZone.h>
#include <Support/PrivateBus.h>
#include <Support/VirtualTime.h>

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace tarnwick;

namespace {

class TimeZoneChangeTest : public test::VirtualTimeTest
{
protected:
    // The watcher's thread hands changes over; wait for them, bounded, without a fixed sleep.
    void runUntil(const std::function<bool()> &done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            loop.runUntilIdle();
            std::this_thread::yield();
        }
    }

    // Zone changes reach ICU's default zone, which the whole process shares.
    void TearDown() override { HostTimeZone::adopt(savedZone); }

    void linkZone(const std::string &zone)
    {
        std::filesystem::create_directories(folder);
        std::filesystem::create_symlink("/usr/share/zoneinfo/" + zone, folder / "localtime.new");
        std::filesystem::rename(folder / "localtime.new", folder / "localtime");
    }

    std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "etc";
    std::string savedZone = HostTimeZone::current();
};

// timedated as systemd's sends it: PropertiesChanged on its path, from its own name.
class FakeTimedated
{
public:
    explicit FakeTimedated(std::shared_ptr<DBusConnection> bus) : m_bus(std::move(bus)) { }

    bool start()
    {
        const auto owned = m_bus->performAndWait([](sd_bus *connection) {
            return sd_bus_request_name(connection, "org.freedesktop.timedate1", 0);
        });
        return owned && *owned >= 0;
    }

    void announce(const std::string &zone)
    {
        m_bus->performAndWait([&](sd_bus *connection) {
            return sd_bus_emit_signal(connection, "/org/freedesktop/timedate1",
                "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as",
                "org.freedesktop.timedate1", 1, "Timezone", "s", zone.c_str(), 0);
        });
    }

private:
    std::shared_ptr<DBusConnection> m_bus;
};

TEST_F(TimeZoneChangeTest, TheNewZoneIsICUsDefaultBeforeAnyHandlerRuns)
{
    if (std::getenv("TZ"))
        GTEST_SKIP() << "TZ fixes this process's zone";
    test::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon cannot run here";
    bus.exportAsSystemBus();
    linkZone("Europe/London");
    FakeTimedated timedated(DBusConnection::open(BusKind::system));
    ASSERT_TRUE(timedated.start());
    TimeZoneChangeWatch watch(folder, DBusConnection::open(BusKind::system));
    std::vector<std::string> seen;
    auto subscription = watch.subscribe([&] { seen.push_back(HostTimeZone::current()); });

    // timedated's signal carries the zone; nothing on disk changed.
    timedated.announce("Asia/Tokyo");
    ASSERT_TRUE(VirtualTimeTest::runUntil([&] { return !seen.empty(); }, std::chrono::seconds(1)));
    EXPECT_EQ(seen.back(), "Asia/Tokyo");

    // A tool that goes around timedated replaces the link.
    seen.clear();
    linkZone("America/New_York");
    ASSERT_TRUE(VirtualTimeTest::runUntil([&] { return !seen.empty(); }, std::chrono::seconds(1)));
    EXPECT_EQ(seen.back(), "America/New_York");

    // A zone nobody knows gives way to the host's own, never to an unknown zone.
    seen.clear();
    timedated.announce("Nowhere/Atlantis");
    ASSERT_TRUE(VirtualTimeTest::runUntil([&] { return !seen.empty(); }, std::chrono::seconds(1)));
    EXPECT_NE(seen.back(), "Nowhere/Atlantis");
    EXPECT_NE(seen.back(), "Etc/Unknown");
}

TEST(HostTimeZone, NamedByTheLinkElseByTheZoneFile)
{
    const auto folder = std::filesystem::path(std::getenv("HOME")) / "zone";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(HostTimeZone::namedIn(folder), std::nullopt);
    std::ofstream(folder / "timezone") << "  Europe/Lisbon \n";
    EXPECT_EQ(HostTimeZone::namedIn(folder), "Europe/Lisbon");
    std::filesystem::create_symlink("../usr/share/zoneinfo/posix/Asia/Kolkata", folder / "localtime");
    EXPECT_EQ(HostTimeZone::namedIn(folder), "Asia/Kolkata");
}

TEST_F(TimeZoneChangeTest, ReplacingTheZoneLinkIsHeardAndOtherFilesAreNot)
{
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink("/usr/share/zoneinfo/Europe/London", folder / "localtime");
    TimeZoneChangeWatch watch(folder);
    ASSERT_TRUE(watch.isWatching());
    int changes = 0;
    auto subscription = watch.subscribe([&] { ++changes; });

    // Events arrive in order: once the link's change is heard, the other file's has been read too.
    std::ofstream(folder / "hostname") << "elsewhere\n";
    // As a zone tool does it: the new link made aside, then renamed over the old one.
    std::filesystem::create_symlink("/usr/share/zoneinfo/Europe/Berlin", folder / "localtime.new");
    std::filesystem::rename(folder / "localtime.new", folder / "localtime");
    runUntil([&] { return changes > 0; });
    loop.runUntilIdle();
    EXPECT_EQ(changes, 1);

    const int afterLink = changes;
    std::ofstream(folder / "timezone") << "Europe/Berlin\n";
    runUntil([&] { return changes > afterLink; });
    EXPECT_GT(changes, afterLink);
}

TEST_F(TimeZoneChangeTest, AMissingFolderIsNotWatched)
{
    TimeZoneChangeWatch watch(folder / "absent");
    EXPECT_FALSE(watch.isWatching());
}

} // namespace
