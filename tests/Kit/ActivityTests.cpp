/*
 * Checks how TarnwickActivity turns logind's news about sleep, locking and the active session into
 * a set of pause reasons, and how handlers and timers follow that set. Pause handlers run when the
 * set stops being empty and wake handlers when it is empty again, so overlapping reasons give one
 * pause and one wake. News crosses a private bus on another thread, so a test waits until the
 * counting session has handed over the expected number of changes before it looks at the monitor.
 * A few tests use no session and call the monitor directly.
 */
#include "FakeLogind.h"

#include <Support/PrivateBus.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tarnwick;
using test::FakeLogind;

namespace {

using Pauses = std::set<Pause>;
using Log = std::vector<std::string>;

// A monitor following a fake logind on a private system bus, in virtual time.
class KitActivityOverLogind : public test::VirtualTimeTest
{
protected:
    // The bus has to pose as the system bus before start opens its connection. Without a
    // dbus-daemon the skip here also keeps the test body from running.
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon on this machine: cannot run a fake logind";
        bus.exportAsSystemBus();
    }

    // Call this through ASSERT_NO_FATAL_FAILURE. A failed ASSERT only returns from this function,
    // and the test would otherwise go on with a null session or monitor.
    void start(FakeLogind::Options options = {})
    {
        // The fake must be running before the session and the monitor are built, because they take
        // the state at the start, such as an existing lock, from it.
        logind = std::make_unique<FakeLogind>(options);
        ASSERT_TRUE(logind->isRunning());
        auto connection = LoginSession::logind(DBusConnection::open(BusKind::system));
        ASSERT_TRUE(connection);
        // The test keeps its own share of the session, which lets it ask for the number of
        // delivered changes after the monitor has been given the session too.
        session = std::make_shared<test::CountingSession>(std::move(connection));
        monitor = std::make_unique<TarnwickActivity>(session);
    }

    // Adds two handlers of each sort, so that the log shows the order in which they run as well as
    // how often.
    void logHandlers()
    {
        for (const std::string name : { "A", "B" }) {
            // The name is captured by copy because the handler outlives this turn of the loop.
            monitor->onPause([this, name] { log.push_back("pause " + name); });
            monitor->onWake([this, name] { log.push_back("wake " + name); });
        }
    }

    // The bus delivers on its own thread: run the main loop until the monitor has been handed
    // `count` changes in all, within a generous bound.
    bool delivered(int count)
    {
        // Real time, because the bus thread does not follow the virtual clock of the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            loop.runUntilIdle();
            // Looked at before the deadline, so changes that arrive in the last pass still count.
            if (session->delivered() >= count)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Members are destroyed from the last to the first, so the monitor goes before the fake
    // logind, and the bus they talk over goes last.
    test::PrivateBus bus;
    std::unique_ptr<FakeLogind> logind;
    std::shared_ptr<test::CountingSession> session;
    std::unique_ptr<TarnwickActivity> monitor;
    Log log;
};

// What a step makes the fake logind do. The quiet actions change the lock state without a signal,
// the requests send a signal without changing the state, and invalidateLock announces a change
// without giving the new value.
enum class Action {
    sleep,
    wake,
    lock,
    unlock,
    leave,
    comeBack,
    lockQuietly,
    unlockQuietly,
    requestLock,
    requestUnlock,
    invalidateLock,
};

// An action and the complete set of pause reasons expected once it has been handled.
struct Step
{
    Action action;
    Pauses after;
};

// The log covers the whole run, from the moment the handlers are added to the last step.
struct PauseCase
{
    const char *name;
    bool lockedAtStart;
    std::vector<Step> steps;
    Log log;
};

void PrintTo(const PauseCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

// Whether logind says anything the monitor hears.
bool isAnnounced(Action action)
{
    return action != Action::lockQuietly && action != Action::unlockQuietly;
}

// There is no default case, so a compiler that checks switches over enums can point out an action
// that was added without a branch here.
void perform(FakeLogind &logind, Action action)
{
    switch (action) {
    case Action::sleep:
        return logind.prepareForSleep(true);
    case Action::wake:
        return logind.prepareForSleep(false);
    case Action::lock:
        return logind.setLocked(true);
    case Action::unlock:
        return logind.setLocked(false);
    case Action::leave:
        return logind.setActive(false);
    case Action::comeBack:
        return logind.setActive(true);
    case Action::lockQuietly:
        return logind.setLockedQuietly(true);
    case Action::unlockQuietly:
        return logind.setLockedQuietly(false);
    case Action::requestLock:
        return logind.requestLock();
    case Action::requestUnlock:
        return logind.requestUnlock();
    case Action::invalidateLock:
        return logind.announceLockedInvalidated();
    }
}

// Handlers run in the order they were added, and all pause handlers come before the first wake
// handler.
const Log pausedAndWoken = { "pause A", "pause B", "wake A", "wake B" };

// In the overlapping case sleep makes the set {asleep} and runs the pause handlers, lock adds a
// second reason and runs nothing, wake leaves {locked}, and only unlock empties the set and runs
// the wake handlers. A lock request is no proof of a lock: the first one leaves the set empty
// because the hint is still false, and the same request after a quiet lock finds it true.
const PauseCase pauseCases[] = {
    { "LockedAtStartWakesOnUnlock", true, { { Action::unlock, {} } }, { "wake A", "wake B" } },
    { "WakeWithoutSleepRunsNothing", false,
        { { Action::wake, {} }, { Action::lock, { Pause::locked } } }, { "pause A", "pause B" } },
    { "OverlappingSleepAndLockPauseAndWakeOnce", false,
        { { Action::sleep, { Pause::asleep } }, { Action::lock, { Pause::asleep, Pause::locked } },
            { Action::wake, { Pause::locked } }, { Action::unlock, {} } },
        pausedAndWoken },
    { "SameReasonTwiceIsOneReason", false,
        { { Action::lock, { Pause::locked } }, { Action::lock, { Pause::locked } },
            { Action::unlock, {} } },
        pausedAndWoken },
    { "AwayWhileLockedNeedsBothToGo", false,
        { { Action::leave, { Pause::away } }, { Action::lock, { Pause::away, Pause::locked } },
            { Action::comeBack, { Pause::locked } }, { Action::unlock, {} } },
        pausedAndWoken },
    { "LockRequestsOnlyReadLockedHintAgain", false,
        { { Action::requestLock, {} }, { Action::lockQuietly, {} },
            { Action::requestLock, { Pause::locked } },
            { Action::unlockQuietly, { Pause::locked } }, { Action::requestUnlock, {} } },
        pausedAndWoken },
    { "InvalidatedLockedHintIsReadAgain", false,
        { { Action::lockQuietly, {} }, { Action::invalidateLock, { Pause::locked } } },
        { "pause A", "pause B" } },
};

// The fixture is already a test class, so only the parameter interface is added instead of
// deriving from TestWithParam.
class KitActivityPauses : public KitActivityOverLogind,
                          public testing::WithParamInterface<PauseCase>
{
};

TEST_P(KitActivityPauses, FollowLogind)
{
    const PauseCase &testCase = GetParam();
    ASSERT_NO_FATAL_FAILURE(start({ .locked = testCase.lockedAtStart }));
    // Added after the monitor exists, so a session that is locked from the start logs no pause,
    // only the wake on unlock.
    logHandlers();
    EXPECT_EQ(monitor->pauses(), testCase.lockedAtStart ? Pauses { Pause::locked } : Pauses {});
    EXPECT_EQ(monitor->isActive(), !testCase.lockedAtStart);

    // Counts all signals since the start, because delivered compares with a running total and not
    // with the number for one step.
    int announced = 0;
    for (std::size_t i = 0; i < testCase.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step &step = testCase.steps[i];
        perform(*logind, step.action);
        // A quiet action sends nothing to wait for, and waiting would run into the time limit. The
        // set must then be the same as after the step before.
        if (isAnnounced(step.action)) {
            ASSERT_TRUE(delivered(++announced));
        }
        EXPECT_EQ(monitor->pauses(), step.after);
    }
    EXPECT_EQ(log, testCase.log);
}

INSTANTIATE_TEST_SUITE_P(KitActivity, KitActivityPauses, testing::ValuesIn(pauseCases),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(KitActivityOverLogind, AHandlerAddedWhileHandlersRunWaitsForTheNextRun)
{
    ASSERT_NO_FATAL_FAILURE(start());
    bool added = false;
    monitor->onPause([&] {
        log.push_back("pause first");
        // std::exchange returns the old value, so only the first run of this handler adds another
        // one.
        if (!std::exchange(added, true))
            monitor->onPause([&] { log.push_back("pause added"); });
    });
    monitor->onPause([&] { log.push_back("pause second"); });

    logind->setLocked(true);
    ASSERT_TRUE(delivered(1));
    // The lock has to end first, since a second lock on top of the first would run no pause
    // handlers.
    logind->setLocked(false);
    ASSERT_TRUE(delivered(2));
    logind->setLocked(true);
    ASSERT_TRUE(delivered(3));

    // The first pause runs just the two handlers that existed when it began. The added one runs in
    // the second pause, after the others.
    EXPECT_EQ(
        log, (Log { "pause first", "pause second", "pause first", "pause second", "pause added" }));
}

TEST_F(KitActivityOverLogind, TicksDuringAPauseAreDroppedAndNotReplayed)
{
    ASSERT_NO_FATAL_FAILURE(start());
    int ticks = 0;
    // Tied to the monitor, so the timer's ticks depend on whether the monitor is paused.
    const auto timer = TarnwickActivity::scheduledTimer(
        10, std::nullopt, [&] { ++ticks; }, *monitor);

    advance(10);
    EXPECT_EQ(ticks, 1);
    logind->prepareForSleep(true);
    ASSERT_TRUE(delivered(1));
    // Ticks fall due at 20, 30 and 40 during this pause, and none of them runs, neither now nor on
    // waking. The next tick comes at 50 and brings the count to 2.
    advance(30);
    EXPECT_EQ(ticks, 1);
    logind->prepareForSleep(false);
    ASSERT_TRUE(delivered(2));
    EXPECT_EQ(ticks, 1);
    advance(10);
    EXPECT_EQ(ticks, 2);
}

TEST_F(KitActivityOverLogind, OutsideAnySessionTheUsersDisplaySessionIsFollowed)
{
    // The process belongs to no session here, so both the lock at the start and the later unlock
    // can only come from the display session of the user.
    ASSERT_NO_FATAL_FAILURE(start({ .processInSession = false, .locked = true }));
    EXPECT_EQ(monitor->pauses(), Pauses { Pause::locked });
    logind->setLocked(false);
    ASSERT_TRUE(delivered(1));
    EXPECT_TRUE(monitor->isActive());
}

// With no session of its own and no display session, there is no lock state or login time to read.
// Sleep concerns the whole machine and still reaches the monitor.
TEST_F(KitActivityOverLogind, WithoutASessionOnlySleepIsFollowed)
{
    ASSERT_NO_FATAL_FAILURE(start({ .processInSession = false, .userHasDisplay = false }));
    EXPECT_FALSE(session->isLocked());
    EXPECT_EQ(session->loginTime(), std::nullopt);
    // Sent first, so it would be delivered first if the session were followed.
    logind->setLocked(true);
    logind->prepareForSleep(true);
    ASSERT_TRUE(delivered(1));
    // delivered(1) would also accept a higher count, so this exact check proves that the lock
    // signal was not handed over.
    EXPECT_EQ(session->delivered(), 1);
    EXPECT_EQ(monitor->pauses(), Pauses { Pause::asleep });
}

TEST_F(KitActivityOverLogind, TheSessionsStateIsReadFromLogind)
{
    ASSERT_NO_FATAL_FAILURE(
        start({ .locked = true, .timestampMicroseconds = 1'700'000'000'250'000 }));
    EXPECT_TRUE(ScreenLock::isLocked(session.get()));
    // The timestamp is in microseconds: 1,700,000,000,250,000 divided by a million is
    // 1,700,000,000.25 seconds. A quarter is exact in binary, so the dates can be compared for
    // equality.
    EXPECT_EQ(session->loginTime(), Date { 1'700'000'000.25 });
    logind->setLocked(false);
    ASSERT_TRUE(delivered(1));
    EXPECT_FALSE(ScreenLock::isLocked(session.get()));
}

// A timestamp of 0 means that the time is not known, and must not turn into the date at the start
// of the epoch.
TEST_F(KitActivityOverLogind, AnUnknownLoginTimeIsNone)
{
    ASSERT_NO_FATAL_FAILURE(start({ .timestampMicroseconds = 0 }));
    EXPECT_EQ(session->loginTime(), std::nullopt);
}

// No bus is exported here, so no session can be made. The monitor and ScreenLock::isLocked both
// accept the null session and treat it as active and unlocked.
TEST(KitActivity, WithoutASystemBusTheMonitorStaysActive)
{
    const auto session = LoginSession::logind(DBusConnection::open(BusKind::system));
    EXPECT_EQ(session, nullptr);
    TarnwickActivity monitor(session);
    EXPECT_TRUE(monitor.isActive());
    EXPECT_FALSE(ScreenLock::isLocked(session.get()));
}

TEST(KitActivity, DisplaysAsleepAndMachineAsleepOverlap)
{
    TarnwickActivity monitor(nullptr);
    int pauses = 0;
    int wakes = 0;
    monitor.onPause([&] { ++pauses; });
    monitor.onWake([&] { ++wakes; });

    // The second reason joins a pause that is already running, so the pause handler runs once.
    // Removing asleep leaves displaysAsleep in the set, and the wake handler waits until that is
    // gone as well.
    monitor.pause(Pause::displaysAsleep);
    monitor.pause(Pause::asleep);
    monitor.resume(Pause::asleep);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(wakes, 0);
    EXPECT_EQ(monitor.pauses(), Pauses { Pause::displaysAsleep });
    monitor.resume(Pause::displaysAsleep);
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(monitor.isActive());
}

// A monitor without a session, which needs neither a bus nor a fake logind.
class KitActivityTimers : public test::VirtualTimeTest
{
protected:
    TarnwickActivity monitor { nullptr };
};

// A fifth of 10 is 2. A tolerance that is given is taken as it is, even 12, which is longer than
// the interval.
TEST_F(KitActivityTimers, ToleranceIsAFifthOfTheIntervalUnlessGiven)
{
    EXPECT_DOUBLE_EQ(TarnwickActivity::scheduledTimer(
                         10, std::nullopt, [] {}, monitor)
                         ->tolerance(),
        2);
    EXPECT_DOUBLE_EQ(TarnwickActivity::scheduledTimer(
                         10, 12, [] {}, monitor)
                         ->tolerance(),
        12);
}

} // namespace
