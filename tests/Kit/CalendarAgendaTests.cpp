/*
 * Exercises CalendarAgenda against a fake event store and virtual time, so reads, delays and
 * timers happen when a test drives them. A demand key starts the agenda, which queues a read on
 * the reader's loop; the result comes back through the main loop and replaces the published
 * events. The fixture gives the agenda recording callbacks in place of a desktop, and these append
 * what would be opened to one list. A test typically sets a demand, settles both loops and then
 * checks the store's read count, the events or that list.
 */
#include "FakeEventStore.h"

#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarnwick {
namespace {

constexpr double hour = 3600;
constexpr const char *london = "Europe/London";

// Each test gets a fresh store with three events, one hour, seven days and nine days ahead. The
// agenda reads eight days, so the third event must stay out of its results.
class CalendarAgendaTest : public test::VirtualTimeTest
{
protected:
    CalendarAgendaTest()
    {
        // The agenda member is already built when this body runs. The events still reach it, since
        // nothing is read until a demand is set.
        surroundings.store->stored = { storeEvent("today", clock().now().adding(hour)),
            storeEvent("in a week", clock().now().adding(7 * 24 * hour)),
            storeEvent("in nine days", clock().now().adding(9 * 24 * hour)) };
    }

    // The title repeats the id, which lets eventTitles() tell the events apart. It is copied from
    // the field and not from id, which has been moved from by then.
    static EventStoreEvent storeEvent(std::string id, Date start)
    {
        EventStoreEvent event;
        event.calendarItemIdentifier = std::move(id);
        event.title = event.calendarItemIdentifier;
        event.startDate = start;
        event.endDate = start.adding(hour);
        return event;
    }

    // Builds an agenda whose workspace callbacks only record. A URL is stored as it is, a desktop
    // entry gets the prefix app: and a program start gets run: with its arguments joined by
    // spaces. The callbacks capture this and read the fixture's fields when called, so a test can
    // change calendarApplication or programsFound after the agenda exists.
    std::shared_ptr<CalendarAgenda> makeAgenda()
    {
        return CalendarAgenda::make(
            surroundings.environment(clock(), IcuCalendar::gregorian(london)),
            CalendarAgenda::Workspace {
                [this](std::string url, std::function<void(bool)> completion) {
                    opened.push_back(url);
                    if (completion)
                        completion(urlsOpen);
                },
                [this](std::string_view entry) {
                    opened.push_back("app:" + std::string(entry));
                    return true;
                },
                [this] { return calendarApplication; },
                [this](const DesktopApplication &application, std::vector<std::string> arguments) {
                    // A false return reports that the program was not started and records nothing.
                    // The agenda then falls back to the desktop entry, which leaves an app: line.
                    if (!programsFound)
                        return false;
                    std::string run = "run:" + application.identifier;
                    for (const auto &argument : arguments)
                        run += " " + argument;
                    opened.push_back(run);
                    return true;
                },
            });
    }

    // Lets the reader and the main queue run what they hold, without moving the clock.
    void settle()
    {
        // One round carries a read to the reader and its result back to the main loop. A result
        // can start a follow-up read, which needs another round, so a single pass would leave it
        // pending.
        for (int round = 0; round < 4; ++round) {
            surroundings.readerLoop.runUntilIdle();
            loop.runUntilIdle();
        }
    }

    std::vector<std::string> eventTitles() const
    {
        std::vector<std::string> titles;
        for (const auto &event : agenda->events())
            titles.push_back(event.title);
        return titles;
    }

    test::FakeAgendaSurroundings surroundings;
    std::vector<std::string> opened;
    std::optional<DesktopApplication> calendarApplication
        = DesktopApplication { "org.gnome.Calendar", "Calendar" };
    bool urlsOpen = true;
    bool programsFound = true;
    // Declared last because makeAgenda() uses surroundings, and members are initialised in order
    // of declaration. It is also released first, before the fields its callbacks refer to.
    std::shared_ptr<CalendarAgenda> agenda = makeAgenda();
};

TEST_F(CalendarAgendaTest, ADemandReadsEightDaysAndItsWithdrawalStopsTwoSecondsLater)
{
    EXPECT_EQ(agenda->access(), AgendaAccess::granted);
    settle();
    EXPECT_EQ(surroundings.store->readCount(), 0u) << "nothing is read before a demand";

    agenda->setDemand("bar", true);
    EXPECT_TRUE(agenda->isRunning());
    settle();
    EXPECT_TRUE(agenda->hasRead());
    // The window covers today and the next seven days: the event 7 * 24 hours ahead falls on the
    // last of its eight days, the one nine days ahead lies past the end.
    EXPECT_EQ(eventTitles(), (std::vector<std::string> { "today", "in a week" }));
    const IcuCalendar calendar = IcuCalendar::gregorian(london);
    const Date today = calendar.startOfDay(clock().now());
    ASSERT_EQ(surroundings.store->readCount(), 1u);
    // The window begins at the start of the London day and not at the current time. Its end is
    // counted in calendar days, since a day on which the clocks change does not last 24 hours.
    EXPECT_EQ(surroundings.store->readWindows.front(),
        (DateInterval { today, *calendar.adding(CalendarUnit::day, 8, today) }));

    agenda->setDemand("bar", false);
    // The stop comes 2 s after the last key goes: 1.9 s is still too early, and the further 0.1 s
    // reaches it.
    advance(1.9);
    EXPECT_TRUE(agenda->isRunning());
    advance(0.1);
    EXPECT_FALSE(agenda->isRunning());
    // Stopping ends the updates but keeps what was read, so the two events stay available while no
    // key is set.
    EXPECT_TRUE(agenda->hasRead());
    EXPECT_EQ(agenda->events().size(), 2u);

    surroundings.store->announceChange();
    settle();
    EXPECT_EQ(surroundings.store->readCount(), 1u) << "a stopped agenda hears no changes";
    // A key set on a stopped agenda reads again, which picks up what changed while it was not
    // listening.
    agenda->setDemand("panel", true);
    settle();
    EXPECT_EQ(surroundings.store->readCount(), 2u);
}

// The first key starts the read, and the stop delay begins when the last one leaves. Here bar
// stays set throughout, so adding and removing panel, or withdrawing a key that was never set,
// must neither read nor stop.
TEST_F(CalendarAgendaTest, MoreKeysChangeNothing)
{
    agenda->setDemand("bar", true);
    settle();
    agenda->setDemand("panel", true);
    agenda->setDemand("panel", false);
    agenda->setDemand("never", false);
    // Longer than the 2 s stop delay, so a stop begun by either withdrawal would have happened by
    // now.
    advance(5);
    settle();
    EXPECT_TRUE(agenda->isRunning());
    EXPECT_EQ(surroundings.store->readCount(), 1u);
}

// A key that comes back 1 s into the 2 s delay finds the agenda still running. With full access no
// read is queued, since change notices have kept reaching it; with access denied one read is
// queued again.
TEST_F(CalendarAgendaTest, AKeyReturningWithinTheStopDelayReReadsOnlyWithoutAccess)
{
    struct Case
    {
        EventAuthorizationStatus status;
        std::size_t readsQueued;
    };
    for (const Case &c : { Case { EventAuthorizationStatus::fullAccess, 0 },
             Case { EventAuthorizationStatus::denied, 1 } }) {
        // The status is set before the agenda is built, so each round begins with that access.
        surroundings.store->status = c.status;
        agenda = makeAgenda();
        agenda->setDemand("bar", true);
        settle();
        agenda->setDemand("bar", false);
        advance(1);
        agenda->setDemand("bar", true);
        // Checked before settle(), which would run the queued read and bring the count back to
        // zero.
        EXPECT_EQ(surroundings.readerLoop.pendingCount(), c.readsQueued)
            << static_cast<int>(c.status);
        // Runs past the moment when the first stop was due, which shows that the returning key
        // cancelled it.
        advance(5);
        settle();
        EXPECT_TRUE(agenda->isRunning());
    }
}

// Requests that arrive while a read is running are folded into one follow-up. It starts after the
// running read, so it sees the changes announced in the meantime.
TEST_F(CalendarAgendaTest, ChangesReReadOnceAndReadsInFlightCoalesce)
{
    agenda->setDemand("bar", true);
    settle();
    ASSERT_EQ(surroundings.store->readCount(), 1u);

    surroundings.store->announceChange();
    settle();
    EXPECT_EQ(surroundings.store->readCount(), 2u);

    surroundings.store->stored.push_back(storeEvent("new", clock().now().adding(2 * hour)));
    surroundings.store->announceChange(); // starts a read
    surroundings.systemChanged.emit(); // three requests while it runs...
    surroundings.store->announceChange();
    surroundings.systemChanged.emit();
    settle();
    // Two reads came before, the announced change adds the third and the three later requests
    // share the fourth. One read for each request would give 6.
    EXPECT_EQ(surroundings.store->readCount(), 4u) << "...make one follow-up read";
    // The new event starts in 2 hours and so sorts between the other two, though it was stored
    // last.
    EXPECT_EQ(eventTitles(), (std::vector<std::string> { "today", "new", "in a week" }));
}

// With d for firstRetryDelay, the failed reads are followed by waits of d, 2d and 4d. The events
// and the access from the last good read stay in place meanwhile.
TEST_F(CalendarAgendaTest, AFailedReadKeepsTheEventsAndIsTriedAgainLater)
{
    agenda->setDemand("bar", true);
    settle();
    ASSERT_EQ(eventTitles(), (std::vector<std::string> { "today", "in a week" }));

    surroundings.store->answers = false;
    surroundings.store->announceChange();
    settle();
    ASSERT_EQ(surroundings.store->readCount(), 2u);
    EXPECT_EQ(eventTitles(), (std::vector<std::string> { "today", "in a week" }));
    EXPECT_EQ(agenda->access(), AgendaAccess::granted);

    // Each failure waits twice as long before the next try, up to the longest delay.
    advance(AgendaMonitor::firstRetryDelay);
    settle();
    ASSERT_EQ(surroundings.store->readCount(), 3u);
    // Only half of the second wait, 2d, has passed here, so the count stays at 3. The next advance
    // completes it and gives the fourth read.
    advance(AgendaMonitor::firstRetryDelay);
    settle();
    EXPECT_EQ(surroundings.store->readCount(), 3u);
    advance(AgendaMonitor::firstRetryDelay);
    settle();
    ASSERT_EQ(surroundings.store->readCount(), 4u);
    EXPECT_EQ(eventTitles(), (std::vector<std::string> { "today", "in a week" }));

    surroundings.store->answers = true;
    surroundings.store->stored.push_back(storeEvent("back", clock().now().adding(2 * hour)));
    // The third wait is 4d. No change is announced, so it is the retry alone that finds the store
    // answering again.
    advance(4 * AgendaMonitor::firstRetryDelay);
    settle();
    ASSERT_EQ(surroundings.store->readCount(), 5u);
    EXPECT_EQ(eventTitles(), (std::vector<std::string> { "today", "back", "in a week" }));
    // No retry wait is longer than this, so one left armed after the good read would show up as a
    // sixth read.
    advance(AgendaMonitor::longestRetryDelay);
    settle();
    EXPECT_EQ(surroundings.store->readCount(), 5u) << "a good read ends the retries";
}

// Queues a read and interrupts it before the reader runs. A result that belongs to the earlier
// state must not overwrite the later one, whether the agenda has stopped or shows demo events.
TEST_F(CalendarAgendaTest, AResultFromBeforeAStopOrADemoChangeIsDropped)
{
    struct Case
    {
        const char *name;
        std::function<void(CalendarAgenda &)> interrupt;
        std::function<void()> wait;
        bool hasRead;
    };
    // The callbacks take the agenda as an argument because each round builds a new one. After a
    // stop no result has been accepted, so hasRead() stays false; demo mode counts as read even
    // with an empty list.
    const Case cases[] = {
        { "stop", [](CalendarAgenda &a) { a.setDemand("bar", false); }, [this] { advance(2); },
            false },
        { "demo", [](CalendarAgenda &a) { a.setDemo(std::vector<AgendaEvent> {}); }, [] {}, true },
    };
    for (const Case &c : cases) {
        agenda = makeAgenda();
        agenda->setDemand("bar", true); // the read waits on the reader's queue
        c.interrupt(*agenda);
        c.wait();
        settle();
        EXPECT_TRUE(agenda->events().empty()) << c.name;
        EXPECT_EQ(agenda->hasRead(), c.hasRead) << c.name;
    }
}

TEST_F(CalendarAgendaTest, TheMidnightTimerReadsJustAfterMidnight)
{
    agenda->setDemand("bar", true);
    settle();
    const IcuCalendar calendar = IcuCalendar::gregorian(london);
    const Date midnight
        = *calendar.adding(CalendarUnit::day, 1, calendar.startOfDay(clock().now()));
    // Half a second after midnight is still too early, and a full second is enough.
    advance(midnight.secondsSince(clock().now()) + 0.5);
    settle();
    EXPECT_EQ(surroundings.store->readCount(), 1u);
    advance(0.5);
    settle();
    EXPECT_EQ(surroundings.store->readCount(), 2u);
    // The read has to fall on the new day, because its window begins at the start of the current
    // one. Just before midnight it would repeat the window of the day that is ending.
    EXPECT_EQ(surroundings.store->readWindows.back().start, midnight);
}

TEST_F(CalendarAgendaTest, DemoModeStandsInForTheStore)
{
    agenda->setDemand("bar", true);
    settle();
    AgendaEvent later { "b", std::nullopt, "Later", clock().now().adding(2 * hour),
        clock().now().adding(3 * hour), false, std::nullopt, "", std::nullopt, std::nullopt };
    AgendaEvent sooner = later;
    sooner.id = "a";
    sooner.title = "Sooner";
    sooner.start = clock().now();
    // The list is given with the later event first, and the agenda sorts it by start.
    agenda->setDemo(std::vector<AgendaEvent> { later, sooner });
    agenda->setDemoClockOffset(120);
    EXPECT_EQ(agenda->access(), AgendaAccess::granted);
    EXPECT_EQ(eventTitles(), (std::vector<std::string> { "Sooner", "Later" }));
    EXPECT_EQ(agenda->clock(clock().now()), clock().now().adding(120));

    surroundings.store->announceChange();
    settle();
    EXPECT_EQ(surroundings.store->readCount(), 1u) << "no reads in demo mode";
    // Outside demo mode open() would bring up the calendar program even for an event without an
    // identifier. Here it must leave the desktop alone.
    agenda->open(later);
    agenda->joinCall(later);
    EXPECT_TRUE(opened.empty());

    // Leaving demo mode drops the demo list and the clock offset at once. The demand is still set,
    // so a real read starts without a new one, and hasRead() is false until its result arrives.
    agenda->setDemo(std::nullopt);
    EXPECT_EQ(agenda->demoClockOffset(), 0);
    EXPECT_TRUE(agenda->events().empty());
    EXPECT_FALSE(agenda->hasRead());
    settle();
    EXPECT_EQ(surroundings.store->readCount(), 2u);
    EXPECT_TRUE(agenda->hasRead());
    EXPECT_EQ(agenda->clock(clock().now()), clock().now());
}

TEST_F(CalendarAgendaTest, EventsAndThePrivacyWayOpenTheDesktopsCalendarProgram)
{
    AgendaEvent event { "a", std::nullopt, "A", clock().now(), clock().now(), false, std::nullopt,
        "", std::nullopt, std::nullopt };
    agenda->open(event);
    // This identifier does not lead to a program start with arguments, as the one in the next test
    // does. The calendar program is opened by its entry, just as for an event without an
    // identifier.
    event.eventIdentifier = "work:AB C/1?x";
    agenda->open(event);
    // An event without a call adds nothing to the list, so five requests leave four entries.
    agenda->joinCall(event);
    event.call = AgendaCall { AgendaCall::Service::zoom, "https://zoom.us/j/1" };
    agenda->joinCall(event);
    agenda->openPrivacySettings();
    EXPECT_EQ(opened,
        (std::vector<std::string> { "app:org.gnome.Calendar", "app:org.gnome.Calendar",
            "https://zoom.us/j/1", "app:org.gnome.Calendar" }));

    opened.clear();
    // The workspace callback looks at this field on each call, so the existing agenda notices that
    // the program is gone.
    calendarApplication.reset();
    agenda->open(event);
    agenda->openPrivacySettings();
    agenda->openCalendarApp();
    EXPECT_TRUE(opened.empty()) << "without a calendar program nothing is handed to the opener";
}

// Shows how an event identifier becomes arguments. In work:standup:20270115T093000 colons separate
// the source, the event and the occurrence. One program takes the whole string after --uuid, the
// other a calendar: address with a query field for each part.
TEST_F(CalendarAgendaTest, AnEventIsShownByTheCalendarProgramsThatTakeOne)
{
    AgendaEvent event { "work:standup@1.0", "work:standup:20270115T093000", "Standup", clock().now(),
        clock().now(), false, std::nullopt, "", std::nullopt, std::nullopt };
    AgendaEvent single = event;
    // An identifier of two parts names no occurrence, so comp-rid is left out of the address. Its
    // & and = are escaped as %26 and %3D; unescaped, the & would begin another query field.
    single.id = "home:a&b=c@2.0";
    single.eventIdentifier = "home:a&b=c";
    // The event member is a reference, so event and single have to outlive the table. The last two
    // rows cover the fallback to the desktop entry: a program that cannot be started, and one for
    // which no event arguments are built.
    const struct {
        const char *program;
        const AgendaEvent &event;
        bool found;
        const char *opened;
    } cases[] = {
        { "org.gnome.Calendar", event, true, "run:org.gnome.Calendar --uuid work:standup:20270115T093000" },
        { "org.gnome.Evolution", event, true,
            "run:org.gnome.Evolution calendar:///?source-uid=work&comp-uid=standup&comp-rid=20270115T093000" },
        { "org.gnome.Evolution", single, true, "run:org.gnome.Evolution calendar:///?source-uid=home&comp-uid=a%26b%3Dc" },
        { "org.gnome.Calendar", event, false, "app:org.gnome.Calendar" },
        { "org.example.Planner", event, true, "app:org.example.Planner" },
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.opened);
        calendarApplication = DesktopApplication { test.program, "Calendar" };
        programsFound = test.found;
        opened.clear();
        agenda->open(test.event);
        EXPECT_EQ(opened, std::vector<std::string> { test.opened });
    }
}

// A stand-in, found on the search path through its desktop entry ahead of the desktop's own,
// records how it was started.
TEST_F(CalendarAgendaTest, TheCalendarProgramIsStartedWithTheEvent)
{
    const auto home = test::testHome();
    const auto programs = home / "bin";
    const auto applications = home / ".local/share/applications";
    std::filesystem::create_directories(programs);
    std::filesystem::create_directories(applications);
    // The script writes its arguments to a .part file, one per line, and renames it afterwards.
    // The waiting test therefore never sees a half-written .arguments file.
    std::ofstream(programs / "gnome-calendar")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.arguments\"\n";
    std::filesystem::permissions(programs / "gnome-calendar", std::filesystem::perms::owner_all);
    std::ofstream(applications / "org.gnome.Calendar.desktop")
        << "[Desktop Entry]\nType=Application\nName=Calendar\nExec=gnome-calendar %U\n";
    // Copied into a string, since the pointer from getenv may stop being valid once setenv changes
    // the variable. The copy also restores the path at the end.
    const std::string searchPath = std::getenv("PATH");
    ::setenv("PATH", (programs.string() + ":" + searchPath).c_str(), 1);

    auto workspace = CalendarAgenda::Workspace::system();
    // The rest of the workspace is the real one. Only the choice of program is fixed, so the
    // result does not depend on the calendar set on the machine.
    workspace.calendarApplication = [] { return DesktopApplication { "org.gnome.Calendar", "Calendar" }; };
    agenda = CalendarAgenda::make(surroundings.environment(clock(), IcuCalendar::gregorian(london)), workspace);
    agenda->open(AgendaEvent { "work:standup@1.0", "work:standup:20270115T093000", "Standup", clock().now(),
        clock().now(), false, std::nullopt, "", std::nullopt, std::nullopt });
    const auto arguments = programs / "gnome-calendar.arguments";
    // The program runs as a process of its own, so its file can appear some time after open() has
    // returned.
    EXPECT_TRUE(runUntil([&] { return std::filesystem::exists(arguments); }));
    std::stringstream recorded;
    recorded << std::ifstream(arguments).rdbuf();
    // Two lines mean two separate arguments; an extra one would add a line.
    EXPECT_EQ(recorded.str(), "--uuid\nwork:standup:20270115T093000\n");
    ::setenv("PATH", searchPath.c_str(), 1);
}

TEST_F(CalendarAgendaTest, AnAccessRequestPublishesTheFreshAccessAndReads)
{
    surroundings.store->status = EventAuthorizationStatus::notDetermined;
    agenda = makeAgenda();
    std::vector<AgendaAccess> published;
    const Subscription watch
        = agenda->subscribeToAccess([&](AgendaAccess access) { published.push_back(access); });
    agenda->setDemand("bar", true);
    settle();
    // Without access the read finishes with no events, yet it counts as done, which tells an empty
    // agenda from one that is still waiting.
    EXPECT_TRUE(agenda->hasRead());
    EXPECT_TRUE(agenda->events().empty());

    agenda->requestAccess();
    settle();
    // The exact list also rules out a repeated value. The events follow from the request alone, as
    // no new demand is set.
    EXPECT_EQ(
        published, (std::vector<AgendaAccess> { AgendaAccess::notAsked, AgendaAccess::granted }));
    EXPECT_EQ(eventTitles(), (std::vector<std::string> { "today", "in a week" }));
}

// Asking for access cannot change the answer when the store is unavailable. The read still counts
// as done, with an empty list.
TEST_F(CalendarAgendaTest, WithoutACalendarServiceAccessIsDeniedAndNothingIsRead)
{
    auto surroundingsOfThisSystem
        = surroundings.environment(clock(), IcuCalendar::gregorian(london));
    surroundingsOfThisSystem.store = std::make_shared<UnavailableEventStore>();
    // The workspace can stay empty because nothing in this test opens a program or an address.
    const auto local
        = CalendarAgenda::make(std::move(surroundingsOfThisSystem), CalendarAgenda::Workspace {});
    EXPECT_EQ(local->access(), AgendaAccess::denied);
    local->setDemand("bar", true);
    local->requestAccess();
    settle();
    EXPECT_EQ(local->access(), AgendaAccess::denied);
    EXPECT_TRUE(local->hasRead());
    EXPECT_TRUE(local->events().empty());
}

// A view holds its key only while it is both on screen and active. The steps below break each
// condition in turn.
TEST_F(CalendarAgendaTest, AViewDemandFollowsScreenAndActivity)
{
    CalendarAgendaDemand view(true, agenda);
    EXPECT_TRUE(view.key().starts_with("view."));
    view.setActive(true);
    EXPECT_TRUE(agenda->demands().empty()) << "not on screen yet";
    view.viewAppeared();
    EXPECT_EQ(agenda->demands(), (std::set<std::string> { view.key() }));
    view.setActive(false);
    EXPECT_TRUE(agenda->demands().empty());
    // The view is still on screen, so this sets the key again and gives viewDisappeared()
    // something to withdraw.
    view.setActive(true);
    view.viewDisappeared();
    EXPECT_TRUE(agenda->demands().empty());
}

} // namespace
} // namespace tarnwick
