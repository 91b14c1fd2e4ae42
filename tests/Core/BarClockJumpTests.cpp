#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarStopwatchEngine.h>
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>
#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>
#include <TarnwickPlatform/Power/PowerAssertions.h>
#include <TarnwickPlatform/Time/ClockChangeWatch.h>

#include <Kit/FakeEventStore.h>
#include <Kit/NowPlayingTestSupport.h>
#include <Support/FakeLocation.h>

#include <gtest/gtest.h>

#include <optional>

namespace tarnwick {
namespace {

constexpr double hour = 3600;
constexpr double day = 24 * hour;

// The loop's time, which the test sets as a user or time sync sets the wall clock.
class JumpingClock final : public Clock
{
public:
    explicit JumpingClock(const Clock &base) : m_base(base) { }
    Date now() const override { return m_base.now().adding(offset); }
    double offset = 0;

private:
    const Clock &m_base;
};

class NoPowerAssertions final : public PowerAssertions
{
public:
    std::optional<ID> create(PowerAssertionType, std::string_view) override { return std::nullopt; }
    void release(ID) override { }
};

// When the wall clock is set: while the program runs (its clock-change watch tells it at once,
// or only after the program's next tick) or between two runs (nothing watched it).
enum class When { running, runningToldAfterATick, betweenRuns };

struct Jump
{
    const char *name;
    double seconds;
    When when;
};

// The timers feed and the stopwatch engine over a wall clock the test sets, with the loop's
// elapsed time as the clock that is never set, in virtual time.
class BarClockJumpTest : public test::NowPlayingMonitorTest
{
protected:
    void SetUp() override { SharedDocuments::setNotifications(centre); }
    void TearDown() override
    {
        family.reset();
        if (hub)
            hub->stop();
        SharedDocuments::setNotifications(nullptr);
    }

    BarWallClock wallClock()
    {
        return { &wall, [this] { return loop.elapsed(); }, &clockChanges };
    }

    void startFamily()
    {
        BarFamily::Environment environment;
        environment.clock = &wall;
        environment.elapsed = [this] { return loop.elapsed(); };
        environment.clockChanges = &clockChanges;
        environment.activity = &activity;
        environment.assertions = std::make_shared<NoPowerAssertions>();
        environment.agenda = agenda;
        environment.currentAccess = [this] { return currentAgendaAccess(*surroundings.store); };
        environment.monitor = monitor;
        environment.ring = [this] { ++rings; };
        environment.ringer = "app.hollowmarsh.bar";
        family = BarFamily::make(std::move(environment));
        family->setWanted({ BarModuleID::timers });
        loop.runUntilIdle();
    }

    void startStopwatch()
    {
        BarEveryday::Setup setup;
        setup.clock = &wall;
        setup.calendar = [] { return IcuCalendar::gregorian("UTC"); };
        setup.makeEngine = [this](BarModuleID) { return std::make_shared<BarStopwatchEngine>(wallClock()); };
        setup.place = { test::FakeLocation::factory(location), &wall, [] { return std::string("UTC"); } };
        hub = BarEveryday::make(std::move(setup));
        hub->setWanted({ BarModuleID::stopwatch }, {});
        loop.runUntilIdle();
    }

    void stopProgram()
    {
        family.reset();
        if (hub)
            hub->stop();
        hub.reset();
        loop.runUntilIdle();
    }

    // Sets the wall clock while the program runs, or between a run and the next.
    void jump(const Jump &jump, const std::function<void()> &start)
    {
        if (jump.when == When::betweenRuns)
            stopProgram();
        wall.offset += jump.seconds;
        if (jump.when == When::running)
            clockChanges.clockWasSet();
        else if (jump.when == When::betweenRuns)
            start();
        loop.runUntilIdle();
    }

    // The program's next second, after which a late watch tells of the jump.
    void nextTick(const Jump &jump)
    {
        advance(1);
        if (jump.when == When::runningToldAfterATick)
            clockChanges.clockWasSet();
        loop.runUntilIdle();
    }

    // As the user sees it, and as the document holds it.
    SharedTimer timer() const { return family->state().timers.at(0); }
    SharedTimer storedTimer() const { return family->timers()->value().timers.at(0); }
    static SharedTimers storedTimers()
    {
        return SharedDocument<SharedTimers>(std::string(SharedTimers::documentName), SharedTimers {})
            .value();
    }
    SharedStopwatch stopwatch() const { return hub->state().stopwatch.value(); }
    static SharedStopwatches storedStopwatches()
    {
        return SharedDocument<SharedStopwatches>(
            std::string(SharedStopwatches::documentName), SharedStopwatches {})
            .value();
    }

    std::shared_ptr<DistributedNotifications> centre
        = std::make_shared<DistributedNotifications>(nullptr);
    JumpingClock wall { clock() };
    ClockChangeWatch clockChanges;
    test::FakeAgendaSurroundings surroundings;
    std::shared_ptr<CalendarAgenda> agenda = CalendarAgenda::make(
        surroundings.environment(clock(), IcuCalendar::gregorian("UTC")), {});
    std::shared_ptr<NowPlayingMonitor> monitor = makeMonitor();
    std::shared_ptr<test::FakeLocation> location = std::make_shared<test::FakeLocation>();
    std::shared_ptr<BarFamily> family;
    std::shared_ptr<BarEveryday> hub;
    int rings = 0;
};

struct TimerJump
{
    Jump jump;
    // Left right after the jump; none when the timer is then finished, at its end.
    std::optional<double> left;
};

class BarTimerClockJumpTest : public BarClockJumpTest, public testing::WithParamInterface<TimerJump>
{
};

// A 5-minute timer, 1:50 into its run, when the wall clock is set: while the program runs it
// keeps the 3:10 it had left; between runs it never has more than its 5 minutes left (a start
// after now is a start now), and a timer found past its end finished at its end.
TEST_P(BarTimerClockJumpTest, NeverShowsMoreThanItsDurationLeftNorFinishesLate)
{
    const auto &[jump, left] = GetParam();
    startFamily();
    const Date started = wall.now();
    family->startTimer(5, std::nullopt);
    loop.runUntilIdle();
    advance(110);

    this->jump(jump, [this] { startFamily(); });
    nextTick(jump);

    if (!left) {
        EXPECT_EQ(storedTimer().phase, SharedTimer::Phase::finished);
        EXPECT_EQ(storedTimer().finishedAt, started.adding(300)) << "not when it was found";
        return;
    }
    EXPECT_EQ(timer().phase, SharedTimer::Phase::running);
    EXPECT_NEAR(timer().remaining(wall.now()), *left - 1, 0.01);
    advance(*left - 2);
    EXPECT_EQ(timer().phase, SharedTimer::Phase::running);
    EXPECT_EQ(rings, 0);
    advance(2);
    ASSERT_EQ(timer().phase, SharedTimer::Phase::finished);
    EXPECT_EQ(rings, 1);
    EXPECT_NEAR(wall.now().secondsSince(*timer().finishedAt), 0.5, 0.5);
}

INSTANTIATE_TEST_SUITE_P(ClockSet, BarTimerClockJumpTest,
    testing::Values(TimerJump { { "backWhileRunning", -2 * hour, When::running }, 190 },
        TimerJump { { "forwardWhileRunning", day, When::running }, 190 },
        TimerJump { { "forwardWhileRunningToldAfterATick", day, When::runningToldAfterATick }, 190 },
        TimerJump { { "backBetweenRuns", -2 * hour, When::betweenRuns }, 300 },
        TimerJump { { "forwardBetweenRuns", day, When::betweenRuns }, std::nullopt }),
    [](const testing::TestParamInfo<TimerJump> &info) { return info.param.jump.name; });

struct StopwatchJump
{
    Jump jump;
    // Shown right after the jump.
    double elapsed;
};

class BarStopwatchClockJumpTest : public BarClockJumpTest,
                                  public testing::WithParamInterface<StopwatchJump>
{
};

// A stopwatch 1:50 into its run when the wall clock is set: while the program runs it keeps the
// time it showed; between runs a start after now is a start now. Either way it goes on counting,
// and a pause keeps its entry and its time. (Set forward between runs, the clock cannot be told
// from a machine that was off: the stopwatch counts the time, as its peers do.)
TEST_P(BarStopwatchClockJumpTest, NeverLosesTheTimeItShowedNorItsEntry)
{
    const auto &[jump, elapsed] = GetParam();
    startStopwatch();
    BarStopwatchEngine::perform(hub.get(), BarStopwatchEngine::toggle, wall.now());
    loop.runUntilIdle();
    advance(110);

    this->jump(jump, [this] { startStopwatch(); });

    EXPECT_NEAR(stopwatch().elapsed(wall.now()), elapsed, 0.01);
    advance(5);
    EXPECT_NEAR(stopwatch().elapsed(wall.now()), elapsed + 5, 0.01);
    BarStopwatchEngine::perform(hub.get(), BarStopwatchEngine::toggle, wall.now());
    const auto stored = storedStopwatches().stopwatch(BarStopwatchText::stopwatchID());
    EXPECT_FALSE(stored.isRunning());
    EXPECT_NEAR(stored.banked, elapsed + 5, 0.01);
}

INSTANTIATE_TEST_SUITE_P(ClockSet, BarStopwatchClockJumpTest,
    testing::Values(StopwatchJump { { "backWhileRunning", -2 * hour, When::running }, 110 },
        StopwatchJump { { "forwardWhileRunning", day, When::running }, 110 },
        StopwatchJump { { "backBetweenRuns", -2 * hour, When::betweenRuns }, 0 }),
    [](const testing::TestParamInfo<StopwatchJump> &info) { return info.param.jump.name; });

// What the user left in the shared documents before a run with the wrong clock.
enum class Left { runningTimer, endingTimer, finishedTimer, runningStopwatch };

struct WrongClockRun
{
    const char *name;
    Left left;
    // How far the clock of the run between is off.
    double off;
    // Whether the run between can tell: a clock ahead cannot be told from a machine that was off,
    // so the timer ends in that run.
    bool documentKept;
    // A timer that ended while nothing ran rings when the next run finds it.
    int ringsAtLaunch = 0;
};

class BarWrongClockRunTest : public BarClockJumpTest, public testing::WithParamInterface<WrongClockRun>
{
protected:
    bool keepsTimers() const { return GetParam().left != Left::runningStopwatch; }
    void startProgram() { keepsTimers() ? startFamily() : startStopwatch(); }
    bool documentIs(const SharedTimers &timers, const SharedStopwatches &stopwatches) const
    {
        return keepsTimers() ? storedTimers() == timers : storedStopwatches() == stopwatches;
    }
};

// A 25-minute timer with 20 minutes left, a 5-minute timer with 1 minute left (it ends while
// nothing runs), a 5-minute timer that ended 90 s ago, or a stopwatch at 6:15. A run of 5 s with
// the wrong clock shows sane times and writes nothing for that alone; a minute later the next
// run, at the true time, finds the document as the user left it and goes on from there.
TEST_P(BarWrongClockRunTest, TheNextRunAtTheTrueTimeGoesOnFromWhatTheUserLeft)
{
    const auto &[name, left, off, documentKept, ringsAtLaunch] = GetParam();
    startProgram();
    if (left == Left::runningStopwatch) {
        BarStopwatchEngine::perform(hub.get(), BarStopwatchEngine::toggle, wall.now());
        loop.runUntilIdle();
        advance(375);
    } else {
        family->startTimer(left == Left::runningTimer ? 25 : 5, std::nullopt);
        loop.runUntilIdle();
        advance(left == Left::runningTimer ? 300 : left == Left::endingTimer ? 240 : 390);
    }
    const SharedTimers timersLeft = storedTimers();
    const SharedStopwatches stopwatchesLeft = storedStopwatches();
    stopProgram();

    wall.offset = off;
    startProgram();
    advance(5);
    if ((left == Left::runningTimer || left == Left::endingTimer) && off < 0) {
        EXPECT_EQ(timer().phase, SharedTimer::Phase::running);
        EXPECT_LE(timer().remaining(wall.now()), timer().duration);
    }
    if (left == Left::runningStopwatch && off < 0) {
        EXPECT_NEAR(stopwatch().elapsed(wall.now()), 5, 0.01) << "a start ahead counts as just started";
    }
    stopProgram();
    if (documentKept) {
        EXPECT_TRUE(documentIs(timersLeft, stopwatchesLeft)) << "the document was rewritten";
    }

    advance(60);
    wall.offset = 0;
    const int ringsBefore = rings;
    startProgram();
    advance(1);
    EXPECT_EQ(rings, ringsBefore + ringsAtLaunch) << "rings at launch";
    switch (left) {
    case Left::runningTimer:
        ASSERT_EQ(timer().phase, SharedTimer::Phase::running);
        EXPECT_NEAR(timer().remaining(wall.now()), 1500 - 366, 0.01);
        advance(1500 - 366 - 1);
        EXPECT_EQ(rings, ringsBefore);
        advance(2);
        EXPECT_EQ(rings, ringsBefore + 1) << "a true end rings";
        EXPECT_EQ(storedTimer().phase, SharedTimer::Phase::finished);
        break;
    case Left::endingTimer:
        ASSERT_EQ(timer().phase, SharedTimer::Phase::finished);
        EXPECT_NEAR(timer().overtime(wall.now()), 6, 0.01) << "it ended at its end";
        break;
    case Left::finishedTimer:
        ASSERT_EQ(timer().phase, SharedTimer::Phase::finished);
        EXPECT_NEAR(timer().overtime(wall.now()), 156, 0.01);
        break;
    case Left::runningStopwatch:
        EXPECT_NEAR(stopwatch().elapsed(wall.now()), 441, 0.01);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(ClockWrongForARun, BarWrongClockRunTest,
    testing::Values(WrongClockRun { "runningTimerBehind", Left::runningTimer, -2 * hour, true },
        WrongClockRun { "endingTimerBehind", Left::endingTimer, -2 * hour, true, 1 },
        WrongClockRun { "finishedTimerBehind", Left::finishedTimer, -2 * hour, true },
        WrongClockRun { "stopwatchBehind", Left::runningStopwatch, -2 * hour, true },
        WrongClockRun { "runningTimerAhead", Left::runningTimer, day, false },
        WrongClockRun { "finishedTimerAhead", Left::finishedTimer, day, true },
        WrongClockRun { "stopwatchAhead", Left::runningStopwatch, day, true }),
    [](const testing::TestParamInfo<WrongClockRun> &info) { return info.param.name; });

// A machine that starts with its clock 2 h behind and sets it right a little later, while the
// program runs: the step never moves what the wrong clock only showed, so the program goes on
// from what the user left, and the documents stay as they were.
TEST_F(BarClockJumpTest, ARunStartedBehindAndThenSetRightGoesOnFromWhatTheUserLeft)
{
    startFamily();
    startStopwatch();
    family->startTimer(25, std::nullopt);
    BarStopwatchEngine::perform(hub.get(), BarStopwatchEngine::toggle, wall.now());
    loop.runUntilIdle();
    advance(300);
    const SharedTimers timersLeft = storedTimers();
    const SharedStopwatches stopwatchesLeft = storedStopwatches();
    stopProgram();

    wall.offset = -2 * hour;
    startFamily();
    startStopwatch();
    advance(5);
    wall.offset = 0;
    clockChanges.clockWasSet();
    loop.runUntilIdle();
    advance(1);

    EXPECT_NEAR(timer().remaining(wall.now()), 1500 - 306, 0.01);
    EXPECT_NEAR(stopwatch().elapsed(wall.now()), 306, 0.01);
    EXPECT_TRUE(storedTimers() == timersLeft);
    EXPECT_TRUE(storedStopwatches() == stopwatchesLeft);
}

// Set back 2 h with no word from the system: the next second finds the step, and a click pauses
// the stopwatch with the time it showed.
TEST_F(BarClockJumpTest, AStopwatchSetBackWithNoNoticeKeepsItsTimeAndAClickBanksIt)
{
    startStopwatch();
    BarStopwatchEngine::perform(hub.get(), BarStopwatchEngine::toggle, wall.now());
    loop.runUntilIdle();
    advance(110);

    wall.offset = -2 * hour;
    advance(1);
    EXPECT_NEAR(stopwatch().elapsed(wall.now()), 111, 0.01);
    BarStopwatchEngine::perform(hub.get(), BarStopwatchEngine::toggle, wall.now());
    const auto stored = storedStopwatches().stopwatch(BarStopwatchText::stopwatchID());
    EXPECT_FALSE(stored.isRunning());
    EXPECT_NEAR(stored.banked, 111, 0.01);
}

} // namespace
} // namespace tarnwick
