/*
 * Drives a BarEveryday hub through virtual time and checks which engines it starts, stops and
 * informs, and what it publishes. The fixture builds the hub over a wall clock that can be
 * stepped, fake location, three notice signals and a factory of recording engines. A test names
 * the wanted modules, moves time, emits a notice or edits the state, then reads the shared log,
 * the hub's timers and its time stamp. Starting modules also writes to the log, so tests clear it
 * once their setup is done and before the step under test.
 */
#include <TarnwickBarCore/Everyday/BarEveryday.h>

#include <Support/FakeLocation.h>

#include <Support/VirtualTime.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Log = std::vector<std::string>;

// Writes every call it gets into the test's log, with the hub's options as start saw them.
class RecordingEngine final : public BarEverydayEngine
{
public:
    // The engine keeps the raw options pointer, so its target must outlive the engine. In the
    // fixture the target is a member declared before the hub, and members are destroyed in reverse
    // order.
    RecordingEngine(BarModuleID id, std::shared_ptr<Log> log, BarEverydayOptions *optionsAtStart)
        : m_id(id)
        , m_log(std::move(log))
        , m_optionsAtStart(optionsAtStart)
    {
    }

    // Copies the options during the call, so a test can tell whether the hub had already taken the
    // new options when it started the engine.
    void start(const std::shared_ptr<BarEveryday> &hub) override
    {
        record("start");
        *m_optionsAtStart = hub->options();
        m_hub = hub;
    }
    void stop() override { record("stop"); }
    void optionsChanged(const BarEverydayOptions &) override { record("options"); }
    void dayChanged() override { record("day"); }

private:
    // Entries have the form call:module, such as "start:date", so one string comparison checks
    // both the call and the engine that got it.
    void record(const std::string &call) { m_log->push_back(call + ":" + std::string(toString(m_id))); }

    BarModuleID m_id;
    // Shared with the fixture, so clearing the log in a test also empties it for the engines that
    // are already running.
    std::shared_ptr<Log> m_log;
    BarEverydayOptions *m_optionsAtStart;
    std::weak_ptr<BarEveryday> m_hub;
};

// The loop's time, which the test can set forward as a user or time sync sets the wall clock.
class SteppedClock final : public Clock
{
public:
    // Holds the base clock by reference, so the base must live at least as long as this object.
    explicit SteppedClock(const Clock &base) : m_base(base) { }
    // Moving the loop's time still moves this clock; the offset is added on top. With an offset of
    // 3600, ten virtual seconds later it reads 3610 seconds past the starting time.
    Date now() const override { return m_base.now().adding(offset); }
    // In seconds. Changing it tells nobody, so a test must also emit the clock notice for the hub
    // to learn of the step.
    double offset = 0;

private:
    const Clock &m_base;
};

// The members the hub refers to by pointer or reference are declared before it, so they are
// destroyed after it. Keep that order when adding members.
class BarEverydayTest : public test::VirtualTimeTest
{
protected:
    BarEverydayTest()
    {
        BarEveryday::Setup setup;
        setup.clock = &wall;
        // A fixed UTC calendar makes midnights independent of the machine's zone, and each day has
        // exactly 86400 seconds.
        setup.calendar = [] { return IcuCalendar::gregorian("UTC"); };
        setup.activity = &activity;
        setup.notices = { source(dayNotice), source(clockNotice), source(zoneNotice) };
        setup.makeEngine = [this](BarModuleID id) {
            // All engines write their options to the same variable, so after several starts it
            // holds what the last one saw.
            return std::make_shared<RecordingEngine>(id, log, &optionsAtStart);
        };
        // The zone is read through a callback at the time of asking, so a test can assign a new
        // zone after the hub is built.
        setup.place = { test::FakeLocation::factory(location), &wall, [this] { return zone; } };
        hub = BarEveryday::make(std::move(setup));
        // Counts publications. Tests compare it with a value taken earlier, so it doesn't matter
        // what was published during setup.
        stateSubscription = hub->subscribeToState([this](const BarEverydayState &) { ++published; });
    }

    // Turns a signal into a function that subscribes a handler and returns the subscription. The
    // signal is captured by reference, so the subscriber count on the fixture's signal shows
    // whether the hub is listening.
    static BarEveryday::NoticeSource source(Signal<> &signal)
    {
        return [&signal](std::function<void()> handler) {
            return signal.subscribe([handler = std::move(handler)] { handler(); });
        };
    }

    // Leaving out the options passes the defaults, not the ones from the previous call. A test
    // that set a place must pass its options again to keep it.
    void want(std::set<BarModuleID> wanted, BarEverydayOptions options = {})
    {
        hub->setWanted(wanted, options);
    }

    // The end of a day's interval is the start of the next day. It uses the same UTC calendar as
    // the hub, so the result can be compared exactly with the hub's fire date.
    Date midnightAfter(Date date) const
    {
        return IcuCalendar::gregorian("UTC").dayInterval(date).end;
    }

    SteppedClock wall { clock() };
    std::string zone = "Europe/London";
    std::shared_ptr<test::FakeLocation> location = std::make_shared<test::FakeLocation>();
    std::shared_ptr<Log> log = std::make_shared<Log>();
    BarEverydayOptions optionsAtStart;
    TarnwickActivity activity { nullptr };
    Signal<> dayNotice;
    Signal<> clockNotice;
    Signal<> zoneNotice;
    std::shared_ptr<BarEveryday> hub;
    int published = 0;
    // Declared last and so destroyed first: the handler, which writes to the counter, is gone
    // before the counter and the hub are.
    Subscription stateSubscription;
};

TEST_F(BarEverydayTest, StartsAddedModulesByNameAndIgnoresOtherModules)
{
    // The list mixes three modules the hub runs with two it leaves alone, cpu and calendar, and
    // isn't in name order.
    want({ BarModuleID::weather, BarModuleID::date, BarModuleID::colours, BarModuleID::cpu,
        BarModuleID::calendar });

    // Comparing the whole log checks the order as well as the absence of entries for the two
    // ignored modules.
    EXPECT_EQ(*log, (Log { "start:colours", "start:date", "start:weather" }));
    EXPECT_EQ(hub->wanted(),
        (std::set { BarModuleID::date, BarModuleID::weather, BarModuleID::colours }));
    EXPECT_EQ(hub->engines().size(), 3u);
}

TEST_F(BarEverydayTest, TheSameWantsTwiceChangeNothing)
{
    BarEverydayOptions options;
    options.place = BarPlace::city("Tokyo, Japan");
    want({ BarModuleID::date, BarModuleID::weather, BarModuleID::stopwatch }, options);
    const auto fireDate = hub->clockFireDate();
    // The baselines are taken after the first call, so just the effect of the repeated call is
    // measured.
    const int publishedBefore = published;
    log->clear();

    want({ BarModuleID::date, BarModuleID::weather, BarModuleID::stopwatch }, options);

    EXPECT_TRUE(log->empty());
    EXPECT_EQ(published, publishedBefore);
    EXPECT_EQ(hub->clockFireDate(), fireDate);
    EXPECT_TRUE(hub->observesDay());
    // A count of two here would mean the second call had subscribed again without dropping the
    // first subscription.
    EXPECT_EQ(zoneNotice.subscriberCount(), 1u);
}

TEST_F(BarEverydayTest, ChangedOptionsReachOnlyTheEnginesAlreadyRunning)
{
    want({ BarModuleID::colours, BarModuleID::shelf });
    log->clear();
    BarEverydayOptions changed;
    changed.dateShowsWeek = false;

    want({ BarModuleID::colours, BarModuleID::shelf, BarModuleID::notes }, changed);

    // One start for the new module plus one options call for each of the two running ones. The
    // assertion also protects the front() call below, which is undefined on an empty vector.
    ASSERT_EQ(log->size(), 3u);
    EXPECT_EQ(log->front(), "start:notes");
    // The new engine reads the changed options from the hub in start, so a separate options call
    // would repeat them.
    EXPECT_EQ(std::count(log->begin(), log->end(), "options:notes"), 0);
    EXPECT_EQ(std::count(log->begin(), log->end(), "options:colours"), 1);
    EXPECT_EQ(std::count(log->begin(), log->end(), "options:shelf"), 1);
    EXPECT_EQ(optionsAtStart, changed);
}

TEST_F(BarEverydayTest, DroppingAModuleStopsItsEngineThenClearsItsPart)
{
    // Fill puts values into the part of the state that belongs to the module, and check tells what
    // must be left once the module is dropped.
    struct Case
    {
        BarModuleID id;
        std::function<void(BarEverydayState &)> fill;
        std::function<void(const BarEverydayState &)> check;
    };
    const std::vector<Case> cases {
        { BarModuleID::appearance,
            [](BarEverydayState &state) {
                state.isDark = true;
                state.appearanceDenied = true;
            },
            [](const BarEverydayState &state) {
                // Only the refusal is reset. Whether the system is dark stays true, although the
                // module that was dropped is the appearance one.
                EXPECT_TRUE(state.isDark);
                EXPECT_FALSE(state.appearanceDenied);
            } },
        { BarModuleID::weather,
            [](BarEverydayState &state) {
                state.weather = BarWeatherReport {};
                state.weatherStatus = BarWeatherStatus::failed;
            },
            [](const BarEverydayState &state) {
                EXPECT_FALSE(state.weather);
                EXPECT_EQ(state.weatherStatus, BarWeatherStatus::waiting);
            } },
        { BarModuleID::eject,
            [](BarEverydayState &state) {
                state.drives = { ExternalDrive("/media/a", "A", 1, 2) };
                state.ejecting = { "/media/a" };
                state.refused = { "/media/a" };
            },
            [](const BarEverydayState &state) {
                EXPECT_TRUE(state.drives.empty());
                EXPECT_TRUE(state.ejecting.empty());
                EXPECT_TRUE(state.refused.empty());
            } },
        { BarModuleID::reminders,
            [](BarEverydayState &state) {
                state.remindersAccess = AgendaAccess::granted;
                BarReminder reminder;
                reminder.id = "r";
                state.reminders = { reminder };
            },
            [](const BarEverydayState &state) {
                EXPECT_EQ(state.remindersAccess, AgendaAccess::unknown);
                EXPECT_TRUE(state.reminders.empty());
            } },
        { BarModuleID::deviceBatteries,
            [](BarEverydayState &state) {
                state.devicesRead = true;
                state.devices = { AccessoryBattery("m", "Mouse", AccessoryBatteryKind::mouse, {}) };
            },
            [](const BarEverydayState &state) {
                EXPECT_FALSE(state.devicesRead);
                EXPECT_TRUE(state.devices.empty());
            } },
        { BarModuleID::colours, [](BarEverydayState &state) { state.colours = { "#FFFFFF" }; },
            [](const BarEverydayState &state) { EXPECT_TRUE(state.colours.empty()); } },
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(toString(entry.id));
        // The sunMoon module is wanted before and after, so each round drops exactly one module
        // while the hub keeps another engine running.
        want({ entry.id, BarModuleID::sunMoon });
        // Stands in for the engine, which in these tests never writes any state itself.
        hub->update(entry.fill);
        log->clear();

        want({ BarModuleID::sunMoon });

        // The exact comparison also shows that the engine that stays gets no call when its
        // neighbour is dropped.
        EXPECT_EQ(*log, (Log { "stop:" + std::string(toString(entry.id)) }));
        EXPECT_FALSE(hub->engines().contains(entry.id));
        entry.check(hub->state());
    }
}

// Weather and sunMoon share one place. Dropping the first must not clear it, and dropping the
// second must.
TEST_F(BarEverydayTest, APlaceIsKeptWhileOnePlaceModuleStaysAndClearedWithTheLast)
{
    BarEverydayOptions options;
    options.place = BarPlace::city("Tokyo, Japan");
    want({ BarModuleID::weather, BarModuleID::sunMoon }, options);
    ASSERT_TRUE(hub->state().place);
    EXPECT_EQ(hub->state().place->name, "Tokyo");

    want({ BarModuleID::sunMoon }, options);
    EXPECT_TRUE(hub->state().place);
    EXPECT_TRUE(hub->place().place());

    // Puts in a status other than known, so that finding known afterwards proves a reset and not
    // an untouched value.
    hub->update([](BarEverydayState &state) { state.placeStatus = BarPlaceStatus::noCity; });
    want({ BarModuleID::date }, options);
    EXPECT_FALSE(hub->state().place);
    EXPECT_EQ(hub->state().placeStatus, BarPlaceStatus::known);
    EXPECT_FALSE(hub->place().place());
}

TEST_F(BarEverydayTest, AnUpdateThatChangesNothingPublishesNothing)
{
    want({ BarModuleID::colours });
    const int before = published;

    hub->update([](BarEverydayState &) { });
    // The list is already empty, so this assignment leaves an equal state. Publishing depends on
    // the state's value, not on whether something was assigned.
    hub->update([](BarEverydayState &state) { state.colours = {}; });
    EXPECT_EQ(published, before);

    hub->update([](BarEverydayState &state) { state.colours = { "#000000" }; });
    EXPECT_EQ(published, before + 1);
}

TEST_F(BarEverydayTest, MidnightTellsEveryEngineStampsAndArmsTheNextMidnight)
{
    want({ BarModuleID::date, BarModuleID::colours });
    const Date midnight = midnightAfter(wall.now());
    ASSERT_EQ(hub->clockFireDate(), midnight);
    log->clear();

    // Stops 10 ms before midnight. The next step of 20 ms crosses it, which ties the day call to
    // that short window.
    advance(midnight.secondsSince(wall.now()) - 0.01);
    EXPECT_TRUE(log->empty());
    advance(0.02);

    EXPECT_EQ(std::count(log->begin(), log->end(), "day:date"), 1);
    EXPECT_EQ(std::count(log->begin(), log->end(), "day:colours"), 1);
    // The stamp may lie slightly after midnight but not before it, otherwise the shown date would
    // still be the old one.
    EXPECT_GE(hub->ticked(), midnight);
    EXPECT_EQ(hub->clockFireDate(), midnight.adding(86400));
}

TEST_F(BarEverydayTest, ARunningStopwatchTicksJustAfterEachWholeShownSecond)
{
    want({ BarModuleID::stopwatch });
    // A wanted stopwatch that isn't running needs no second timer; the timer comes with the
    // running state set below.
    EXPECT_FALSE(hub->hasSecondTimer());
    const Date start = wall.now();
    // Shown time 1.2 s banked + 0.3 s running: the next whole second is 0.5 s away.
    hub->update([start](BarEverydayState &state) {
        state.stopwatch = SharedStopwatch { UUID::random(), start.adding(-0.3), 1.2, {}, {} };
    });
    ASSERT_TRUE(hub->hasSecondTimer());
    const Date stampedAtStart = hub->ticked();

    // Lands exactly on the shown second 2.0, where no stamp is expected yet. The tick comes 5 ms
    // later, at 0.505, so that the displayed second has surely changed.
    advance(0.5);
    EXPECT_EQ(hub->ticked(), stampedAtStart);
    advance(0.01);
    EXPECT_NEAR(hub->ticked().secondsSince(start), 0.505, 1e-6);
    advance(1);
    EXPECT_NEAR(hub->ticked().secondsSince(start), 1.505, 1e-6);

    // Now 1.71 seconds after the start, between the ticks at 1.505 and 2.505. Stopping must stamp
    // the present moment, or the display would freeze at the older tick.
    advance(0.2);
    hub->update([](BarEverydayState &state) { state.stopwatch->startedAt.reset(); });
    EXPECT_FALSE(hub->hasSecondTimer());
    EXPECT_EQ(hub->ticked(), wall.now());
}

TEST_F(BarEverydayTest, SecondTicksStampNothingWhileTheMachineIsPaused)
{
    want({ BarModuleID::stopwatch });
    hub->update([this](BarEverydayState &state) {
        state.stopwatch = SharedStopwatch { UUID::random(), wall.now(), 0, {}, {} };
    });
    activity.pause(Pause::locked);
    const Date before = hub->ticked();

    // Long enough for three ticks, so an unchanged stamp shows that they were held back by the
    // pause.
    advance(3);
    EXPECT_EQ(hub->ticked(), before);

    activity.resume(Pause::locked);
    advance(1);
    EXPECT_GT(hub->ticked(), before);
}

TEST_F(BarEverydayTest, AZoneChangeResolvesThePlaceAgainThenTellsTheEngines)
{
    // No place is set in the options, so the place follows the zone: Europe/London gives London.
    want({ BarModuleID::weather });
    ASSERT_TRUE(hub->state().place);
    EXPECT_EQ(hub->state().place->name, "London");
    log->clear();

    zone = "Asia/Tokyo";
    zoneNotice.emit();

    EXPECT_EQ(hub->state().place->name, "Tokyo");
    // A single entry: the engine is told once and isn't restarted.
    EXPECT_EQ(*log, (Log { "day:weather" }));
    EXPECT_EQ(hub->ticked(), wall.now());
}

TEST_F(BarEverydayTest, AClockStepReArmsTheClockForTheNewTime)
{
    want({ BarModuleID::countdown });
    log->clear();

    // A day and a half forward, so the midnight armed before the step is already past on the new
    // wall clock.
    wall.offset = 1.5 * 86400;
    clockNotice.emit();

    EXPECT_EQ(*log, (Log { "day:countdown" }));
    EXPECT_EQ(hub->ticked(), wall.now());
    const Date midnight = midnightAfter(wall.now());
    ASSERT_EQ(hub->clockFireDate(), midnight);
    log->clear();

    advance(midnight.secondsSince(wall.now()) + 0.01);
    // Exactly one entry means that the clock was armed for the new midnight and that nothing left
    // from the old one fired as well.
    EXPECT_EQ(*log, (Log { "day:countdown" }));
}

TEST_F(BarEverydayTest, DayObserversFollowTheDayModules)
{
    // Colours doesn't depend on the day and reminders does, so the subscription must come and go
    // with the latter.
    want({ BarModuleID::colours });
    EXPECT_FALSE(hub->observesDay());
    EXPECT_EQ(clockNotice.subscriberCount(), 0u);

    want({ BarModuleID::colours, BarModuleID::reminders });
    EXPECT_TRUE(hub->observesDay());
    EXPECT_EQ(clockNotice.subscriberCount(), 1u);

    want({ BarModuleID::colours });
    EXPECT_EQ(clockNotice.subscriberCount(), 0u);
}

TEST_F(BarEverydayTest, AChangedPlaceReArmsTheSunClock)
{
    BarEverydayOptions options;
    options.place = BarPlace::city("Tokyo, Japan");
    want({ BarModuleID::sunMoon }, options);
    const auto tokyo = hub->clockFireDate();
    ASSERT_TRUE(tokyo);

    // The two cities have different sun times, so an unchanged fire date would mean the clock
    // still runs for the old place.
    options.place = BarPlace::city("Lima, Peru");
    want({ BarModuleID::sunMoon }, options);

    ASSERT_TRUE(hub->clockFireDate());
    EXPECT_NE(hub->clockFireDate(), tokyo);
}

TEST_F(BarEverydayTest, StopEndsEveryEngineTimerAndObserverForGood)
{
    want({ BarModuleID::date, BarModuleID::stopwatch });
    hub->update([this](BarEverydayState &state) {
        state.stopwatch = SharedStopwatch { UUID::random(), wall.now(), 0, {}, {} };
    });
    log->clear();

    hub->stop();

    EXPECT_EQ(std::count(log->begin(), log->end(), "stop:date"), 1);
    EXPECT_EQ(std::count(log->begin(), log->end(), "stop:stopwatch"), 1);
    EXPECT_TRUE(hub->engines().empty());
    EXPECT_FALSE(hub->hasSecondTimer());
    EXPECT_EQ(dayNotice.subscriberCount(), 0u);
    // Taken after stop, so it includes any stamp that stopping itself might make.
    const Date stamped = hub->ticked();
    log->clear();

    want({ BarModuleID::colours });
    // Two days cross two midnights and many whole seconds, enough to reveal a timer that survived
    // the stop.
    advance(2 * 86400);
    EXPECT_TRUE(log->empty());
    // A stopped hub doesn't even remember new wants, so it can't be started again through them.
    EXPECT_TRUE(hub->wanted().empty());
    EXPECT_EQ(hub->ticked(), stamped);
}

TEST_F(BarEverydayTest, SavedOptionsGoToTheSettingsWithTheChangeApplied)
{
    std::optional<BarEverydayOptions> saved;
    hub->setSaveOptions([&saved](const BarEverydayOptions &options) { saved = options; });
    BarEverydayOptions options;
    options.dateShowsWeek = false;
    want({ BarModuleID::notes }, options);

    const auto note = UUID::random();
    hub->saveOptions([note](BarEverydayOptions &kept) { kept.noteID = note; });

    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->noteID, note);
    // The week setting was given earlier and isn't touched by the edit, so finding it here shows
    // that the edit was applied to the current options and not to fresh defaults.
    EXPECT_FALSE(saved->dateShowsWeek);
}

} // namespace
} // namespace tarnwick
