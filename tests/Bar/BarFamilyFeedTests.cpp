/*
 * Tests the feed that gathers what the bar shares with its sibling programs: timers, keep awake,
 * the calendar and now playing. A test names the wanted modules with setWanted(), runs the virtual
 * loops and reads the family's state, its minute and second timers, or a panel built over it. A
 * second family or share plays another program: the two meet through the shared documents, whose
 * changes travel over an in-process notification centre. Writes are heard of when the loop runs,
 * so most tests run it between an action and its check. The last test swaps the fake stream for
 * the real one and a fake player on a private bus.
 */
#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>
#include <TarnwickBar/Bar/BarMenuBar.h>
#include <TarnwickBar/Everyday/BarTimersPanel.h>
#include <TarnwickBar/Panels/BarCalendarPanel.h>
#include <TarnwickBar/Panels/BarNowPlayingPanel.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelGauges.h>
#include <TarnwickBar/Panels/BarPanelSections.h>
#include <TarnwickBar/Panels/BarPanelRows.h>

#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickKit/NowPlaying/NowPlayingCommands.h>
#include <TarnwickKit/NowPlaying/NowPlayingStream.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>
#include <TarnwickPlatform/Power/PowerAssertions.h>

#include <Kit/FakeEventStore.h>
#include <Kit/NowPlayingTestSupport.h>
#include <Kit/StreamChildren.h>
#include <Support/FakeMprisPlayer.h>
#include <Support/FileFailures.h>
#include <Support/PrivateBus.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <map>

#include <unistd.h>
#include <QtSupport/Mouse.h>
#include <QtSupport/Children.h>


namespace tarnwick {
namespace {

// In seconds, the unit that advance() and Date::adding() take.
constexpr double minute = 60;
using Mode = SharedKeepAwake::Mode;
using Phase = SharedTimer::Phase;

// Power assertions that are granted unless refused, remembered while held.
class FakePowerAssertions final : public PowerAssertions
{
public:
    std::optional<ID> create(PowerAssertionType type, std::string_view) override
    {
        // Refuses new assertions only; those already held stay in the map.
        if (refuse)
            return std::nullopt;
        // Counted up before use, so the first ID is 1 and a released one is not given out again.
        held[++lastID] = type;
        return lastID;
    }
    // Erasing by key does nothing for an ID that is not held.
    void release(ID id) override { held.erase(id); }

    bool refuse = false;
    std::map<ID, PowerAssertionType> held;
    ID lastID = 0;
};

// A family feed over a fake event store, a monitor with a fake stream, fake power assertions
// and an in-process change centre for the shared documents, in virtual time.
class BarFamilyTest : public test::NowPlayingMonitorTest
{
protected:
    // The centre is set for the whole process, so TearDown takes it away again. The family is made
    // before this runs, but it wants no module until a test says so.
    void SetUp() override { SharedDocuments::setNotifications(centre); }
    void TearDown() override { SharedDocuments::setNotifications(nullptr); }

    // Makes one program's feed. A second call with another ringer gives a sibling over the same
    // clock, assertions, agenda and monitor, and each ring notes the name of the program that
    // rang.
    std::shared_ptr<BarFamily> makeFamily(std::string ringer = "app.hollowmarsh.bar")
    {
        BarFamily::Environment environment;
        environment.clock = &clock();
        environment.activity = &activity;
        environment.assertions = assertions;
        environment.makeKeepAwakeShare = [this] { return makeShare(); };
        environment.agenda = agenda;
        environment.currentAccess = [this] { return currentAgendaAccess(*surroundings.store); };
        environment.monitor = monitor;
        // The lambda copies the name before the next line moves it away; the other way round it
        // would copy a moved-from string.
        environment.ring = [this, ringer] { rung.push_back(ringer); };
        environment.ringer = std::move(ringer);
        return BarFamily::make(std::move(environment));
    }

    // Each call gives a separate share of the same session, so a test can act as a sibling or read
    // back what is stored. The start time of the machine and the siblings are read when the share
    // asks, so a test may change them later.
    std::shared_ptr<KeepAwakeShare> makeShare()
    {
        return KeepAwakeShare::make([this] { return clock().now(); }, [this] { return boot; },
            [this] { return siblings; });
    }

    // Lets the agenda's reader and the main queue run what they hold, without moving the clock.
    void settle()
    {
        // Each loop can hand work to the other: a read ends on the main loop, and what runs there
        // may ask for another read. One pass over both could leave such work waiting.
        for (int round = 0; round < 4; ++round) {
            surroundings.readerLoop.runUntilIdle();
            loop.runUntilIdle();
        }
    }

    std::vector<Phase> phases() const
    {
        std::vector<Phase> found;
        for (const auto &timer : family->state().timers)
            found.push_back(timer.phase);
        return found;
    }

    std::shared_ptr<DistributedNotifications> centre
        = std::make_shared<DistributedNotifications>(nullptr);
    std::shared_ptr<FakePowerAssertions> assertions = std::make_shared<FakePowerAssertions>();
    test::FakeAgendaSurroundings surroundings;
    std::shared_ptr<CalendarAgenda> agenda = CalendarAgenda::make(
        surroundings.environment(clock(), IcuCalendar::gregorian("UTC")), {});
    std::shared_ptr<NowPlayingMonitor> monitor = makeMonitor();
    Date boot = ManualLoop::defaultStart.adding(-3600);
    std::vector<RunningApplication> siblings;
    std::vector<std::string> rung;
    // Declared last because makeFamily() uses the members above, which must exist by then.
    std::shared_ptr<BarFamily> family = makeFamily();
};

TEST_F(BarFamilyTest, aMinuteModuleTicksAtTheNextWholeMinuteThenEveryMinuteWithoutSecondTicks)
{
    const Date start = clock().now(); // a whole minute
    advance(20.5);
    // The cpu module does not belong to the family, so wanted() leaves it out below.
    family->setWanted({ BarModuleID::clocks, BarModuleID::cpu });

    EXPECT_EQ(family->wanted(), std::set { BarModuleID::clocks });
    EXPECT_TRUE(family->hasMinuteTimer());
    EXPECT_FALSE(family->hasSecondTimer());
    int changes = 0;
    const auto changed = family->subscribeToChanges([&changes] { ++changes; });
    // 20.5 and 39 make 59.5 seconds, half a second short of the minute, so the stamp must not have
    // moved yet. The next half second completes it.
    advance(39);
    EXPECT_EQ(family->minuteTicked(), start);
    advance(0.5);
    EXPECT_EQ(family->minuteTicked(), start.adding(minute));
    advance(minute);
    EXPECT_EQ(family->minuteTicked(), start.adding(2 * minute));
    EXPECT_EQ(changes, 2) << "each minute tells the observers, although the state is the same";
    EXPECT_EQ(family->state(), BarFamilyState {});
    EXPECT_EQ(family->secondTicked(), start);

    // With no minute module left the timer ends, and two more minutes leave the stamp where it
    // was.
    family->setWanted({ BarModuleID::cpu });
    EXPECT_FALSE(family->hasMinuteTimer());
    advance(2 * minute);
    EXPECT_EQ(family->minuteTicked(), start.adding(2 * minute));
}

TEST_F(BarFamilyTest, aRunningTimerTicksEverySecondRingsOnceAndKeepsTheMinuteTickWhileShown)
{
    family->setWanted({ BarModuleID::timers });
    EXPECT_FALSE(family->hasSecondTimer());
    EXPECT_FALSE(family->hasMinuteTimer()) << "timers alone is no minute module";

    // The new timer goes through the shared document, and the state shows it once the loop has
    // run.
    family->startTimer(1, std::nullopt);
    loop.runUntilIdle();
    ASSERT_EQ(phases(), std::vector { Phase::running });
    EXPECT_TRUE(family->hasSecondTimer());
    const Date started = clock().now();
    advance(1);
    EXPECT_EQ(family->secondTicked(), started.adding(1));

    // One second has passed already, so 59 more bring the timer to its end at 60.
    advance(minute - 1);
    EXPECT_EQ(phases(), std::vector { Phase::finished });
    EXPECT_EQ(rung.size(), 1u);
    // The program that rings writes its name into the document; the tests with two programs rest
    // on this claim.
    EXPECT_EQ(family->timers()->value().timers.front().ringer, "app.hollowmarsh.bar");
    EXPECT_FALSE(family->hasSecondTimer());
    EXPECT_TRUE(family->hasMinuteTimer()) << "a finished timer is still listed";

    // Past the longest overtime, with two minutes to spare, the timer has left the list. Nothing
    // needs the minute tick then, and the ring was not repeated.
    advance(SharedTimers::maximumOvertime + 2 * minute);
    EXPECT_TRUE(family->state().timers.empty());
    EXPECT_FALSE(family->hasMinuteTimer());
    EXPECT_EQ(rung.size(), 1u);
}

TEST_F(BarFamilyTest, aPausedTimerNeedsNoSecondTicks)
{
    family->setWanted({ BarModuleID::timers });
    family->startTimer(5, "Tea");
    loop.runUntilIdle();
    ASSERT_TRUE(family->hasSecondTimer());
    // Paused in the document itself, the way a change by another program would arrive, and not
    // through a method of the family.
    family->timers()->update([&](SharedTimers &value) { value.timers.front().pause(clock().now()); });
    loop.runUntilIdle();
    advance(1);
    EXPECT_EQ(phases(), std::vector { Phase::paused });
    EXPECT_FALSE(family->hasSecondTimer());
    EXPECT_FALSE(family->hasMinuteTimer());
}

TEST_F(BarFamilyTest, twoProgramsSharingTheDocumentRingATimerOnce)
{
    family->setWanted({ BarModuleID::timers });
    family->startTimer(1, std::nullopt);
    // Made after the timer was started, so the sibling has to find it in the shared document.
    const auto sibling = makeFamily("app.hollowmarsh.orrery");
    sibling->setWanted({ BarModuleID::timers });
    loop.runUntilIdle();
    ASSERT_TRUE(sibling->hasSecondTimer());

    // Two seconds more than the timer's length let both programs tick past its end, so a second
    // ring would have shown.
    advance(minute + 2);
    ASSERT_EQ(rung.size(), 1u);
    // Either program may win the claim; what counts is that the one written down is the one that
    // rang.
    EXPECT_EQ(family->timers()->value().timers.front().ringer, rung.front());
    EXPECT_EQ(sibling->timers()->value(), family->timers()->value());
}

// Another app holds the timers' lock as a timer ends: neither program can write its claim, so
// neither rings then; once the lock is free, one claim is written, and that program alone rings.
TEST_F(BarFamilyTest, aTimerEndingWhileAnotherAppHoldsTheLockRingsOnceTheLockIsFree)
{
    family->setWanted({ BarModuleID::timers });
    family->startTimer(1, std::nullopt);
    const auto sibling = makeFamily("app.hollowmarsh.orrery");
    sibling->setWanted({ BarModuleID::timers });
    loop.runUntilIdle();
    {
        // Holds the lock until the end of this block, while the timer runs out. Leaving the block
        // frees it.
        test::LockHolder other(family->timers()->lockURL());
        ASSERT_TRUE(other.holding());
        advance(minute + 2);
        EXPECT_TRUE(rung.empty()) << "a claim that was not written rang";
    }
    // Waits until one program has rung and both see the same document, as the claim is written by
    // a later attempt.
    ASSERT_TRUE(runUntil([&] { return !rung.empty() && sibling->timers()->value() == family->timers()->value(); }));
    // One more retry's time, so that a late second ring would be caught by the count below.
    advance(SharedDocument<SharedTimers>::firstRetry + 1);
    ASSERT_EQ(rung.size(), 1u);
    EXPECT_EQ(family->timers()->value().timers.front().ringer, rung.front());
    EXPECT_EQ(sibling->timers()->value(), family->timers()->value());
}

TEST_F(BarFamilyTest, aTimerThatEndsDuringAPauseRingsAtTheFirstSecondAfterIt)
{
    family->setWanted({ BarModuleID::timers, BarModuleID::clocks });
    family->startTimer(1, std::nullopt);
    loop.runUntilIdle();
    // While the activity is paused the feed does not tick, so the timer still reads as running a
    // minute after its end and the minute stamp stands still.
    activity.pause(Pause::locked);
    const Date minuteBefore = family->minuteTicked();
    advance(2 * minute);
    EXPECT_TRUE(rung.empty());
    EXPECT_EQ(family->minuteTicked(), minuteBefore);
    EXPECT_EQ(phases(), std::vector { Phase::running });

    activity.resume(Pause::locked);
    // The first second after the pause finds the timer over and rings, although its end was missed
    // by a minute.
    advance(1);
    EXPECT_EQ(rung.size(), 1u);
    EXPECT_EQ(phases(), std::vector { Phase::finished });
}

TEST_F(BarFamilyTest, startingAndRemovingTimersNeedTheTimersModule)
{
    // Without the timers module the family holds no document, so there is nowhere to put the timer
    // and the call does nothing.
    family->startTimer(5, std::nullopt);
    EXPECT_EQ(family->timers(), nullptr);
    family->setWanted({ BarModuleID::timers });
    family->startTimer(5, "Eggs");
    family->startTimer(10, std::nullopt);
    loop.runUntilIdle();
    ASSERT_EQ(family->state().timers.size(), 2u);
    EXPECT_EQ(family->state().timers.front().label, "Eggs");
    // Given in minutes and kept in seconds: 10 becomes 600.
    EXPECT_EQ(family->state().timers.back().duration, 600);

    family->removeTimer(family->state().timers.front().id);
    loop.runUntilIdle();
    EXPECT_EQ(family->state().timers.size(), 1u);

    // Gives up the document and empties the state, although one timer was still listed.
    family->setWanted({});
    EXPECT_EQ(family->timers(), nullptr);
    EXPECT_TRUE(family->state().timers.empty());
}

TEST_F(BarFamilyTest, keepAwakeFollowsTheSharedSessionAndHoldsItsOwnAssertion)
{
    family->setWanted({ BarModuleID::keepAwake });
    ASSERT_TRUE(family->keepAwake());
    EXPECT_FALSE(family->state().keepAwakeOn);
    EXPECT_TRUE(family->hasMinuteTimer());

    // Plays a sibling: the family never starts this session itself, it learns of it from the
    // shared document.
    const auto sibling = makeShare();
    sibling->start(30, Mode::system);
    loop.runUntilIdle();
    EXPECT_TRUE(family->state().keepAwakeOn);
    EXPECT_EQ(family->state().keepAwakeUntil, clock().now().adding(30 * minute));
    ASSERT_EQ(assertions->held.size(), 1u);
    // The system mode maps to the assertion against idle system sleep. This program holds it for
    // itself, even though a sibling started the session.
    EXPECT_EQ(assertions->held.begin()->second, PowerAssertionType::preventUserIdleSystemSleep);

    sibling->end();
    loop.runUntilIdle();
    EXPECT_FALSE(family->state().keepAwakeOn);
    EXPECT_TRUE(assertions->held.empty());
}

// The shared session stays on for the family; this program says its machine is not kept awake.
TEST_F(BarFamilyTest, keepAwakeShowsOnWhenTheAssertionIsRefused)
{
    assertions->refuse = true;
    family->setWanted({ BarModuleID::keepAwake });
    family->keepAwake()->start(std::nullopt, Mode::display);
    loop.runUntilIdle();
    // The session and the hold are told apart: the state says on because the session is on, and
    // the failure is a flag beside it.
    EXPECT_TRUE(family->state().keepAwakeOn);
    EXPECT_EQ(family->state().keepAwakeUntil, std::nullopt);
    EXPECT_TRUE(family->hold().holdFailed());
    EXPECT_TRUE(family->state().keepAwakeFailed);

    assertions->refuse = false;
    // A new start makes the family try its hold again, and this time the fake grants it.
    family->keepAwake()->start(std::nullopt, Mode::system);
    loop.runUntilIdle();
    EXPECT_FALSE(family->state().keepAwakeFailed) << "a later hold that takes clears it";
    family->keepAwake()->end();
    loop.runUntilIdle();
    EXPECT_FALSE(family->state().keepAwakeOn);
    EXPECT_FALSE(family->state().keepAwakeFailed);
}

TEST_F(BarFamilyTest, droppingKeepAwakeReleasesTheAssertionButLeavesTheSharedSession)
{
    family->setWanted({ BarModuleID::keepAwake });
    family->keepAwake()->start(std::nullopt, Mode::display);
    loop.runUntilIdle();
    ASSERT_EQ(assertions->held.size(), 1u);

    family->setWanted({});
    EXPECT_EQ(family->keepAwake(), nullptr);
    EXPECT_FALSE(family->state().keepAwakeOn);
    EXPECT_TRUE(assertions->held.empty());
    // Read through a new share, so the answer comes from what is stored and not from the family
    // that let go.
    EXPECT_TRUE(makeShare()->session().value()) << "the siblings keep their session";
}

TEST_F(BarFamilyTest, quittingEndsTheSessionOnlyWhenNoSiblingRuns)
{
    // The round with a sibling comes first and leaves its session on; the last line of the loop
    // ends it, so the second round starts without one.
    for (const bool siblingRuns : { true, false }) {
        SCOPED_TRACE(siblingRuns ? "a sibling runs" : "alone");
        siblings.clear();
        // The share sees a running sibling by this entry, whose process ID must differ from the
        // test's own.
        if (siblingRuns)
            siblings.push_back({ "app.hollowmarsh.orrery", ::getpid() + 1 });
        const auto quitting = makeFamily();
        quitting->setWanted({ BarModuleID::keepAwake });
        quitting->keepAwake()->start(std::nullopt, Mode::display);
        loop.runUntilIdle();

        quitting->stop();
        // With a sibling the session must outlive this program; alone, it must be gone. The
        // program's own assertion is released both times.
        EXPECT_EQ(makeShare()->session().value().has_value(), siblingRuns);
        EXPECT_TRUE(assertions->held.empty());
        EXPECT_FALSE(quitting->hasMinuteTimer());

        // A session with an end, started after the stop. A feed that still followed would show
        // that end, so the missing end below proves that it keeps its last state.
        makeShare()->start(5, Mode::display);
        loop.runUntilIdle();
        quitting->setWanted({});
        EXPECT_TRUE(quitting->state().keepAwakeOn) << "a stopped feed follows nothing";
        EXPECT_EQ(quitting->state().keepAwakeUntil, std::nullopt);
        makeShare()->end();
    }
}

TEST_F(BarFamilyTest, theKeepAwakeClickStartsInTheStoredModeOrDisplayAndStopsWhenOn)
{
    family->setWanted({ BarModuleID::keepAwake });
    // A reference to the family's own pointer, usable as long as keep awake stays wanted.
    const auto &share = family->keepAwake();

    // The second argument says whether keep awake is on now. It is off and no session is stored,
    // so the click starts one in the display mode, without an end.
    BarMenuBar::toggleKeepAwake(share.get(), false);
    ASSERT_TRUE(share->session().value());
    EXPECT_EQ(share->session().value()->mode, Mode::display);
    EXPECT_EQ(share->session().value()->until, std::nullopt);

    BarMenuBar::toggleKeepAwake(share.get(), true);
    EXPECT_FALSE(share->session().value());

    share->start(10, Mode::system);
    // The flag decides, not the stored session: given false, the click starts anew, taking the
    // stored mode but dropping the ten-minute end.
    BarMenuBar::toggleKeepAwake(share.get(), false);
    EXPECT_EQ(share->session().value()->mode, Mode::system);
    EXPECT_EQ(share->session().value()->until, std::nullopt);

    // Nothing to check but that a missing share is accepted, as when the module is not wanted.
    BarMenuBar::toggleKeepAwake(nullptr, false);
}

TEST_F(BarFamilyTest, theCalendarFollowsTheAgendaWhileWantedAndKeepsTheAccessAfter)
{
    EventStoreEvent standup;
    standup.calendarItemIdentifier = "standup";
    standup.title = "Standup";
    standup.startDate = clock().now().adding(minute);
    standup.endDate = clock().now().adding(2 * minute);
    surroundings.store->stored = { standup };
    family->setWanted({ BarModuleID::calendar });
    // The access is known as soon as setWanted() returns; the events need the reader and come
    // after settle().
    EXPECT_EQ(family->state().calendarAccess, AgendaAccess::granted);
    // The family asks the agenda for events under this name and withdraws the demand when the
    // module is dropped.
    EXPECT_TRUE(agenda->demands().contains("bar"));
    settle();
    ASSERT_EQ(family->state().events.size(), 1u);
    EXPECT_EQ(family->state().events.front().title, "Standup");

    family->setWanted({});
    EXPECT_TRUE(family->state().events.empty());
    EXPECT_EQ(family->state().calendarAccess, AgendaAccess::granted);
    EXPECT_FALSE(agenda->demands().contains("bar"));

    // Changed while the module is off. The next setWanted() must ask again and not show the access
    // it kept.
    surroundings.store->status = EventAuthorizationStatus::denied;
    family->setWanted({ BarModuleID::calendar });
    EXPECT_EQ(family->state().calendarAccess, AgendaAccess::denied) << "read again at once";
}

TEST_F(BarFamilyTest, aCalendarReadThatLeftEventsOutIsSaidUnderThePanelsList)
{
    // Looks for the model's own note among the panel's notes. The length is passed along because
    // the text's end is not taken from a terminator.
    const auto saysCut = [](const QWidget &panel) {
        const QString note = QString::fromUtf8(BarCalendarListModel::cutNote.data(),
            static_cast<qsizetype>(BarCalendarListModel::cutNote.size()));
        const auto notes = test::childrenOfType<BarPanelNote>(panel);
        return std::any_of(notes.begin(), notes.end(),
            [&note](const BarPanelNote *shown) { return shown->text().text() == note; });
    };
    surroundings.store->cuts = true;
    family->setWanted({ BarModuleID::calendar });
    settle();
    EXPECT_TRUE(family->state().calendarCut);
    BarPanelActions actions { {} };
    BarCalendarPanel panel(family, agenda, actions);
    EXPECT_TRUE(saysCut(panel));

    // The fake store tells nothing by itself when a field changes; announceChange() is what sets
    // off the new read.
    surroundings.store->cuts = false;
    surroundings.store->announceChange();
    settle();
    EXPECT_FALSE(family->state().calendarCut);
    EXPECT_FALSE(saysCut(panel)) << "a whole read says nothing";

    surroundings.store->cuts = true;
    surroundings.store->announceChange();
    settle();
    family->setWanted({});
    EXPECT_FALSE(family->state().calendarCut) << "nothing is read while the module is off";
}

// Another module's change leaves the calendar's list alone: its rows are not built again, as a
// list built anew shrinks the card and grows it back while it lays out.
TEST_F(BarFamilyTest, theCalendarPanelKeepsItsRowsThroughAnotherModulesChange)
{
    family->setWanted({ BarModuleID::calendar, BarModuleID::keepAwake });
    settle();
    BarPanelActions actions { {} };
    BarCalendarPanel panel(family, agenda, actions);
    const auto rows = test::childrenOfType<BarPanelTitle>(panel);
    ASSERT_EQ(rows.size(), 1u);
    // Turns null when the title is deleted, which tells a kept row from one built again with the
    // same text.
    QPointer<BarPanelTitle> title = rows.front();
    const BarFamilyState before = family->state();

    makeShare()->start(30, Mode::system);
    settle();
    // Deferred deletions have to be sent here, or a replaced title would still look alive and the
    // check would pass wrongly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Makes sure the other module's change really reached the state the panel observes; otherwise
    // the kept row would prove nothing.
    ASSERT_NE(family->state(), before) << "keep awake changed the family";
    EXPECT_TRUE(title) << "the list was built again";

    // The counterpart: a change that does concern the list must replace the row, so the pointer
    // above is shown to work.
    surroundings.store->cuts = true;
    surroundings.store->announceChange();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(title) << "a change to the list builds it again";
}

TEST_F(BarFamilyTest, nowPlayingWantsMusicOnlyWhileTheModuleIsWanted)
{
    family->setWanted({ BarModuleID::nowPlaying });
    EXPECT_TRUE(monitor->wantsMusic());
    EXPECT_EQ(stream->starts, 1);
    stream->bridgeInput = true;
    // The player is handed to the monitor directly, so neither a bus nor a child process takes
    // part.
    monitor->setBridgePlayers({ test::playerSource("org.example.Player:1", true, "Song") }, std::nullopt);
    monitor->publish();
    loop.runUntilIdle();
    ASSERT_TRUE(family->state().nowPlaying);
    EXPECT_EQ(family->state().nowPlaying->title, "Song");
    EXPECT_TRUE(family->state().nowPlaying->isPlaying);

    // Adding another module must not start the stream again.
    family->setWanted({ BarModuleID::nowPlaying, BarModuleID::clocks });
    EXPECT_EQ(stream->starts, 1) << "the same want changes nothing";
    family->setWanted({});
    EXPECT_FALSE(monitor->wantsMusic());
    EXPECT_GE(stream->stops, 1);
    // The track is forgotten at once, so a dropped module does not leave an old title in the
    // state.
    EXPECT_EQ(family->state().nowPlaying, std::nullopt);
}

// The artwork tile casts its shadow on the card: a blue-grey at a quarter, 6 wide and 4 down,
// so it shows below the tile and past the bottom of the tile's row, and not above the tile.
TEST_F(BarFamilyTest, theNowPlayingArtworkCastsItsShadowDownOnTheCard)
{
    const BarShadow shadow = BarNowPlayingPanel::artworkShadow();
    EXPECT_EQ(shadow.color.rgb(), QColor(40, 30, 90).rgb());
    EXPECT_NEAR(shadow.color.alphaF(), 0.25, 0.002);
    EXPECT_EQ(shadow.radius, 6);
    EXPECT_EQ(shadow.dx, 0);
    EXPECT_EQ(shadow.dy, 4);

    family->setWanted({ BarModuleID::nowPlaying });
    stream->bridgeInput = true;
    monitor->setBridgePlayers({ test::playerSource("org.example.Player:1", true, "Song") }, std::nullopt);
    monitor->publish();
    loop.runUntilIdle();
    const BarPanelActions actions { {} };
    BarNowPlayingPanel panel(monitor,
        std::make_shared<NowPlayingCommands>(monitor, nullptr, NowPlayingCommands::Environment {}), actions);
    ASSERT_TRUE(panel.model().track);
    panel.resize(panel.sizeHint());
    panel.show();
    QApplication::processEvents();
    QList<QWidget *> tiles = panel.findChildren<QWidget *>();
    // The tile is picked out by its size, so another widget of 64 x 64 in this panel would fail
    // the count below.
    tiles.removeIf([](const QWidget *widget) { return widget->size() != QSize(64, 64); });
    ASSERT_EQ(tiles.size(), 1u) << "one 64 x 64 artwork tile";
    const QRect tile(tiles.front()->mapTo(&panel, QPoint()), QSize(64, 64));
    const QWidget *row = tiles.front()->parentWidget();
    const int rowBottom = row->mapTo(&panel, QPoint(0, row->height())).y();
    // The point sampled below lies 8 under the tile and outside its row, so a shadow cut off at
    // the row's edge would not pass.
    ASSERT_LT(rowBottom, tile.bottom() + 8) << "the row ends above where the shadow still falls";

    QImage drawn(panel.size(), QImage::Format_ARGB32_Premultiplied);
    // A known ground, since places the panel does not paint keep what the image held before.
    drawn.fill(Qt::white);
    panel.render(&drawn);
    // Beside the tile, past the shadow's reach, at the same height.
    const auto ground = [&](int y) { return drawn.pixelColor(tile.right() + 9, y); };
    // The shadow reaches 4 + 6 = 10 below the tile, so at 8 it must still darken the card.
    const QColor below = drawn.pixelColor(tile.center().x(), tile.bottom() + 8);
    // Compared with the card at the same height, so a card that changes its shade from top to
    // bottom is not taken for a shadow.
    EXPECT_LT(below.lightness(), ground(tile.bottom() + 8).lightness() - 4) << "no shadow below the row";
    EXPECT_GT(below.blue(), below.red()) << "the shadow is blue-grey";
    // Upwards the shadow reaches 6 - 4 = 2, so 3 above the tile the card must look as it does at
    // the side.
    const QColor above = drawn.pixelColor(tile.center().x(), tile.top() - 3);
    EXPECT_NEAR(above.lightness(), ground(tile.top() - 3).lightness(), 2) << "the shadow falls down, not up";
}

TEST_F(BarFamilyTest, theTimersPanelStartsAndStopsSharedTimersThroughTheFamily)
{
    family->setWanted({ BarModuleID::timers });
    // The presets are in minutes. Of 0, 5 and 90 the first gets no button, which leaves two.
    BarTimersPanel panel(family, [] { return std::vector<std::int64_t> { 0, 5, 90 }; });
    panel.show();
    QApplication::processEvents();
    const auto presets = test::childrenOfType<BarPanelButton>(panel);
    ASSERT_EQ(presets.size(), 2u) << "a preset under a minute has no button";
    EXPECT_EQ(presets.back()->accessibleName(), "Start a 90-minute timer");

    test::click(*presets.back());
    loop.runUntilIdle();
    ASSERT_EQ(panel.model().rows.size(), 1u);
    // 90 minutes are kept as 5400 seconds.
    EXPECT_EQ(family->state().timers.front().duration, 90 * minute);
    EXPECT_EQ(panel.model().detail, "1 running");

    // Lets the panel finish its new row before the stop button is looked for.
    QApplication::processEvents();
    const auto stops = test::childrenOfType<BarRoundButton>(panel);
    ASSERT_EQ(stops.size(), 1u);
    test::click(*stops.front());
    loop.runUntilIdle();
    EXPECT_TRUE(family->state().timers.empty());
    EXPECT_TRUE(panel.model().isEmpty);
}

// Each second a running timer moves its row's time left and ring in place: the rows, the preset
// buttons (and so a hover shade under the pointer) and the footer stay the same widgets, shown
// at every moment; the rows are made again only when the timer's phase changes.
TEST_F(BarFamilyTest, theTimersPanelMovesTheTimeLeftInPlaceWhileATimerRuns)
{
    family->setWanted({ BarModuleID::timers });
    // The panel is given the virtual clock, so the time left it shows follows advance().
    BarTimersPanel panel(family, [] { return std::vector<std::int64_t> { 1, 5 }; }, clock());
    panel.show();
    family->startTimer(1, std::nullopt);
    loop.runUntilIdle();
    QApplication::processEvents();
    // The order is used below: two presets and the footer come first, then the line, its figure
    // and its ring.
    const auto pieces = [&panel] {
        std::vector<QPointer<QWidget>> found;
        for (QWidget *piece : test::childrenOfType<BarPanelButton>(panel))
            found.emplace_back(piece);
        found.emplace_back(test::childOfType<BarPanelFoot>(panel));
        for (QWidget *piece : test::childrenOfType<BarPanelLine>(panel))
            found.emplace_back(piece);
        found.emplace_back(test::childOfType<BarRowFigure>(panel));
        found.emplace_back(test::childOfType<BarTimerRing>(panel));
        return found;
    };
    const auto shown = pieces();
    ASSERT_EQ(shown.size(), 6u) << "two presets, the footer and one row with its figure and ring";
    // Plain pointers, good while the ticks keep the row; the loop checks that each piece is still
    // there before it uses them.
    auto *figure = test::childOfType<BarRowFigure>(panel);
    auto *ring = test::childOfType<BarTimerRing>(panel);
    EXPECT_EQ(figure->text(), "1:00");

    for (int second = 1; second <= 5; ++second) {
        advance(1);
        // Checked before Qt's own events run: a frame painted now must be whole.
        for (const auto &piece : shown) {
            ASSERT_TRUE(piece) << "a piece was made again at second " << second;
            EXPECT_TRUE(piece->isVisible()) << "second " << second;
        }
        // Padded to two digits: after one second 0:59, after five 0:55.
        EXPECT_EQ(figure->text(), QString("0:%1").arg(60 - second, 2, 10, QChar('0')));
        EXPECT_FALSE(figure->isTransitioning())
            << "a tick steps the time left as a clock does, second " << second;
        // The ring shows the share of the time left: 59 of 60 seconds after the first tick, 55 of
        // 60 after the fifth.
        EXPECT_NEAR(ring->fraction(), (60.0 - second) / 60, 1e-9);
        QApplication::processEvents();
    }

    // Five seconds have passed, so this ends at 65, five past the timer's end.
    advance(minute);
    ASSERT_EQ(phases(), std::vector { Phase::finished });
    // The first three pieces are the presets and the footer. The row's own pieces are left out, as
    // a change of phase makes them again.
    for (std::size_t index = 0; index < 3; ++index) {
        ASSERT_TRUE(shown[index]) << "the presets and the footer outlive a change of phase";
        EXPECT_TRUE(shown[index]->isVisible());
    }
    const auto done = test::childrenOfType<BarRowFigure>(panel);
    // Only visible figures count, since Qt's events have not run yet and the old row may still
    // wait for its deletion.
    const auto visibleDone = std::ranges::count_if(done, [](const BarRowFigure *shownFigure) {
        return shownFigure->isVisible() && shownFigure->text() == "Done";
    });
    EXPECT_EQ(visibleDone, 1) << "the finished row is shown in this same turn";
}

// The real stream, hosting the built bridge, reads a fake MPRIS player on a private bus.
class BarFamilyNowPlayingTest : public BarFamilyTest
{
protected:
    // The base comes first, so the shared documents have their centre. A skip leaves this method
    // early with no bridge made, and TearDown still runs.
    void SetUp() override
    {
        BarFamilyTest::SetUp();
        if (::access(NowPlayingStream::perlPath, X_OK) != 0)
            GTEST_SKIP() << "no " << NowPlayingStream::perlPath << " to host the bridge";
        if (!NowPlayingStream::installedBridge())
            GTEST_SKIP() << "the bridge module was not built beside the tests";
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon could not be started for a private session bus";
        // Done before the stream is made, so that what it starts looks for players on the private
        // bus and not on the user's own.
        bus.exportAsSessionBus();
        NowPlayingStream::Environment environment;
        environment.activity = &activity;
        environment.clock = &clock();
        environment.artworkQueue = &workQueue;
        environment.findBridge = NowPlayingStream::installedBridge;
        // Names a program that is not there, so this stream has the bridge alone to read from.
        environment.scriptTool = "/nonexistent/script-tool";
        bridge = NowPlayingStream::make(monitor, environment);
        // Takes the place of the fake stream that the monitor was made with.
        monitor->setStreamControl(bridge);
    }

    // The family stops first, so that it lets go of the stream; then the children are waited for,
    // and the loop runs what they left behind. The base takes the notification centre away last.
    void TearDown() override
    {
        if (family)
            family->stop();
        test::waitForStreamChildren();
        loop.runUntilIdle();
        BarFamilyTest::TearDown();
    }

    test::PrivateBus bus;
    std::shared_ptr<NowPlayingStream> bridge;
};

TEST_F(BarFamilyNowPlayingTest, showsWhatTheFakePlayerPlays)
{
    test::FakeMprisPlayer player("example", test::FakeMprisPlayer::State::song("Night Drive"));
    ASSERT_TRUE(player.isRunning());
    family->setWanted({ BarModuleID::nowPlaying });
    // Real processes and a real bus take real time, so the test waits for the state and does not
    // just move the virtual clock.
    ASSERT_TRUE(runUntil([&] { return family->state().nowPlaying.has_value(); }));
    // A copy, since the family's state changes again when the player pauses.
    const BarNowPlaying shown = *family->state().nowPlaying;
    EXPECT_EQ(shown.title, "Night Drive");
    // MPRIS gives the artists as a list; the state holds them joined into one text.
    EXPECT_EQ(shown.artist, "Band, Guest");
    EXPECT_TRUE(shown.isPlaying);

    auto paused = test::FakeMprisPlayer::State::song("Night Drive", "Paused");
    player.set(paused);
    // The track must still be there and be paused; a state that lost its track would not do.
    EXPECT_TRUE(runUntil([&] {
        return family->state().nowPlaying && !family->state().nowPlaying->isPlaying;
    }));

    // Stopping the family also ends the real stream, without a setWanted() before it.
    family->stop();
    EXPECT_FALSE(bridge->isRunning());
}

} // namespace
} // namespace tarnwick
