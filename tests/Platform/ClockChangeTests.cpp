#include <Support/VirtualTime.h>

#include <TarnwickPlatform/Time/ClockChangeWatch.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

using namespace tarnwick;

namespace {

class ClockChangeTest : public test::VirtualTimeTest
{
};

TEST_F(ClockChangeTest, AChangeReachesEachSubscriberOnTheMainQueue)
{
    ClockChangeWatch watch;
    std::vector<std::string> heard;
    auto first = watch.subscribe([&] { heard.push_back("first"); });
    auto second = watch.subscribe([&] { heard.push_back("second"); });

    std::thread([&] { watch.clockWasSet(); }).join();
    EXPECT_TRUE(heard.empty());
    loop.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<std::string> { "first", "second" }));

    first.cancel();
    watch.clockWasSet();
    loop.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<std::string> { "first", "second", "second" }));
}

TEST_F(ClockChangeTest, NothingArrivesFromAWatchThatIsGone)
{
    bool heard = false;
    Subscription subscription;
    {
        ClockChangeWatch watch;
        subscription = watch.subscribe([&] { heard = true; });
        watch.clockWasSet();
    }
    loop.runUntilIdle();
    EXPECT_FALSE(heard);
}

// Sets the wall clock to the time it already shows: the kernel counts any set as a change, and
// the other suites running beside this one see no jump. The errno when the machine does not allow it.
int resetWallClock()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return ::clock_settime(CLOCK_REALTIME, &now) == 0 ? 0 : errno;
}

TEST_F(ClockChangeTest, SettingTheSystemClockIsHeard)
{
    const auto watch = ClockChangeWatch::watchingSystemClock();
    if (!watch->isWatchingSystemClock())
        GTEST_SKIP() << "the kernel offers no cancel-on-set real-time timer here";
    int changes = 0;
    auto subscription = watch->subscribe([&] { ++changes; });

    if (const int error = resetWallClock(); error != 0)
        GTEST_SKIP() << "setting the clock is not permitted here (needs CAP_SYS_TIME): "
                     << std::strerror(error);

    // The watcher's thread hands the change over; wait for it, bounded, without a fixed sleep.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (changes == 0 && std::chrono::steady_clock::now() < deadline) {
        loop.runUntilIdle();
        std::this_thread::yield();
    }
    EXPECT_GE(changes, 1);
}

} // namespace
