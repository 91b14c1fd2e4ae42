/*
 * Checks that claim() lets one copy of the program run and settles what a later copy does. A claim
 * comes out as first, with an instance that holds the guard while it lives; as handedOver, when
 * the running copy was asked over the bus; or as refused, with a message that says why. Where no
 * session bus works, the lock file decides alone; the SingleInstanceOnABus fixture supplies a
 * private bus for the rest. Reopens counts calls made on the bus thread and lets the test's thread
 * wait for them.
 */
#include <TarnwickPlatform/Program/SingleInstance.h>

#include <Support/BrokenBus.h>
#include <Support/PrivateBus.h>
#include <Support/TestEnvironment.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace tarnwick {
namespace {

using Outcome = SingleInstance::Outcome;

// The bus names are the same for each claim, so that the claims compete with each other. An empty
// path stands for having no lock file.
SingleInstance::Names namesWithLock(std::filesystem::path lockFile)
{
    return { "app.hollowmarsh.singletest", "/app/hollowmarsh/singletest", "app.hollowmarsh.singletest",
        std::move(lockFile) };
}

std::filesystem::path lockFile()
{
    return test::testHome() / "app.hollowmarsh.singletest.lock";
}

// Counts reopens, which arrive on the bus thread.
struct Reopens
{
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;

    std::function<void()> handler()
    {
        return [this] {
            std::lock_guard lock(mutex);
            ++count;
            changed.notify_all();
        };
    }

    // Returns the count and not just whether it was reached, so a caller's EXPECT_EQ shows a
    // shortfall after 5 s as well as any surplus that came by then. The predicate also covers
    // calls that arrived before the wait began.
    int waitFor(int wanted)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return count >= wanted; });
        return count;
    }
};

TEST(SingleInstance, WithoutASessionBusTheLockKeepsASecondCopyFromStartingAndSaysWhy)
{
    // The test environment's bus addresses lead nowhere.
    auto first = SingleInstance::claim(namesWithLock(lockFile()));
    ASSERT_EQ(first.outcome, Outcome::first);
    ASSERT_TRUE(first.instance);
    EXPECT_FALSE(first.instance->ownsBusName());

    const auto second = SingleInstance::claim(namesWithLock(lockFile()));
    EXPECT_EQ(second.outcome, Outcome::refused);
    EXPECT_FALSE(second.instance);
    EXPECT_NE(second.message.find(lockFile().string()), std::string::npos) << second.message;
    EXPECT_NE(second.message.find("another copy is running"), std::string::npos) << second.message;

    // The claim's result stays in scope, but the guard hangs on the instance, so resetting that is
    // enough to free the lock.
    first.instance.reset();
    const auto afterTheFirstWent = SingleInstance::claim(namesWithLock(lockFile()));
    EXPECT_EQ(afterTheFirstWent.outcome, Outcome::first) << "the lock goes with the copy that held it";
}

TEST(SingleInstance, WithNeitherBusNorRuntimeFolderItStartsUnguarded)
{
    // A null and an empty folder both give an empty path, not a lock file at the root or in the
    // working folder.
    EXPECT_EQ(SingleInstance::lockFileIn(nullptr, "app.hollowmarsh.bar"), std::filesystem::path());
    EXPECT_EQ(SingleInstance::lockFileIn("", "app.hollowmarsh.bar"), std::filesystem::path());
    EXPECT_EQ(SingleInstance::lockFileIn("/run/user/1000", "app.hollowmarsh.bar"),
        std::filesystem::path("/run/user/1000/app.hollowmarsh.bar.lock"));
    // With neither a bus nor a lock the copies cannot notice each other, so both come out first
    // although both are alive.
    const auto first = SingleInstance::claim(namesWithLock({}));
    const auto second = SingleInstance::claim(namesWithLock({}));
    EXPECT_EQ(first.outcome, Outcome::first);
    EXPECT_EQ(second.outcome, Outcome::first);
}

class SingleInstanceOnABus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests below can rely on a
        // running bus.
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon cannot run here";
        bus.exportAsSessionBus();
    }

    test::PrivateBus bus;
};

TEST_F(SingleInstanceOnABus, ASecondStartHandsItsReopenToTheFirstAndTheFirstRunsIt)
{
    auto first = SingleInstance::claim(namesWithLock(lockFile()));
    ASSERT_EQ(first.outcome, Outcome::first);
    EXPECT_TRUE(first.instance->ownsBusName());

    // A reopen asked before the first listens waits for it.
    const auto early = SingleInstance::claim(namesWithLock(lockFile()));
    EXPECT_EQ(early.outcome, Outcome::handedOver) << early.message;
    Reopens reopens;
    first.instance->onReopen(reopens.handler());
    // No new claim was made since the handler was set, so this 1 can come only from the early
    // request, which was kept until there was a handler.
    EXPECT_EQ(reopens.waitFor(1), 1);

    const auto second = SingleInstance::claim(namesWithLock(lockFile()));
    EXPECT_EQ(second.outcome, Outcome::handedOver) << second.message;
    EXPECT_FALSE(second.instance);
    // The count is a running total: 1 from the early claim and 1 from this one.
    EXPECT_EQ(reopens.waitFor(2), 2);

    first.instance.reset();
    const auto afterTheFirstWent = SingleInstance::claim(namesWithLock(lockFile()));
    EXPECT_EQ(afterTheFirstWent.outcome, Outcome::first) << "the name and the lock go with the first";
    EXPECT_TRUE(afterTheFirstWent.instance->ownsBusName());
}

TEST_F(SingleInstanceOnABus, ASecondStartAskingForTheBarHandsThatAloneToTheFirst)
{
    auto first = SingleInstance::claim(namesWithLock(lockFile()));
    ASSERT_EQ(first.outcome, Outcome::first);

    // Asked before the first listens, it waits for it, apart from the reopens.
    const auto early = SingleInstance::claim(namesWithLock(lockFile()), SingleInstance::Ask::focusBar);
    EXPECT_EQ(early.outcome, Outcome::handedOver) << early.message;
    Reopens reopens;
    Reopens focusBars;
    // The reopen handler is set first while a focusBar request is waiting; it must not take that
    // request in the other handler's place.
    first.instance->onReopen(reopens.handler());
    first.instance->onFocusBar(focusBars.handler());
    EXPECT_EQ(focusBars.waitFor(1), 1);

    const auto reopen = SingleInstance::claim(namesWithLock(lockFile()));
    EXPECT_EQ(reopen.outcome, Outcome::handedOver) << reopen.message;
    const auto focusBar = SingleInstance::claim(namesWithLock(lockFile()), SingleInstance::Ask::focusBar);
    EXPECT_EQ(focusBar.outcome, Outcome::handedOver) << focusBar.message;
    EXPECT_EQ(focusBars.waitFor(2), 2);
    // Read after both focusBar requests have arrived. The single plain claim accounts for this 1,
    // so a focusBar request that also counted as a reopen would have shown here.
    EXPECT_EQ(reopens.waitFor(1), 1) << "each request reaches its own handler";
}

TEST_F(SingleInstanceOnABus, ACopyHoldingOnlyTheLockCannotBeAskedSoASecondIsRefused)
{
    // A copy started without a session bus holds the lock but not the name.
    const auto lockOnly = [] {
        const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // Copied into a string before setenv, which may change the storage that getenv pointed to.
        const std::string kept = address ? address : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        auto claim = SingleInstance::claim(namesWithLock(lockFile()));
        // Put back at once, so that the claims below see the working bus while this copy still
        // holds the lock without the name.
        setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
        return claim;
    }();
    ASSERT_EQ(lockOnly.outcome, Outcome::first);
    ASSERT_FALSE(lockOnly.instance->ownsBusName());

    // The bus name is free here, so it is the lock that decides. A refused copy must not keep the
    // name: the third claim would then find an owner to ask, although no running copy listens
    // there.
    const auto second = SingleInstance::claim(namesWithLock(lockFile()));
    EXPECT_EQ(second.outcome, Outcome::refused);
    EXPECT_NE(second.message.find(lockFile().string()), std::string::npos) << second.message;
    const auto third = SingleInstance::claim(namesWithLock(lockFile()));
    EXPECT_EQ(third.outcome, Outcome::refused) << "and so is every later one";
}

// A bus that fails at any step is no bus: the program runs alone, guarded by its lock, and says so.
TEST(SingleInstance, ABusThatFailsAfterAcceptingIsNoBus)
{
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string kept = address ? address : "";
    using Failure = test::BrokenBus::Failure;
    for (const auto failure : { Failure::hangsUp, Failure::refusesLogin, Failure::staysSilent }) {
        SCOPED_TRACE(static_cast<int>(failure));
        test::BrokenBus bus(failure, test::testHome());
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        auto names = namesWithLock(lockFile());
        // 200,000 microseconds are 0.2 s, so the bus that stays silent is given up quickly instead
        // of after the usual wait.
        names.busTimeoutMicroseconds = 200'000;
        // Lives until the end of the round, so its lock is still held when the same names are
        // claimed again, and is free for the next kind of failure.
        auto claim = SingleInstance::claim(names);
        ASSERT_EQ(claim.outcome, Outcome::first);
        EXPECT_FALSE(claim.instance->ownsBusName());
        EXPECT_NE(claim.message.find("running alone, without the session bus"), std::string::npos) << claim.message;
        EXPECT_EQ(SingleInstance::claim(names).outcome, Outcome::refused)
            << "the lock still keeps a second copy from starting";
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
}

} // namespace
} // namespace tarnwick
