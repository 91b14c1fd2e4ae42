#include <TarnwickPlatform/TimeZoneChangeWatch.h>

#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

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

    std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "etc";
};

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
