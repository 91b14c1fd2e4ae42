/*
 * Checks which events CalendarMonthEvents reads, when it reads them and what it reports about
 * access. A fake store supplies events and records each window asked for, while hand-driven loops
 * stand in for the main and reader threads. A test sets up the store, switches on a demand, lets
 * both loops settle and then looks at the monitor.
 */
#include "DayKitSupport.h"
#include "FakeEventStore.h"

#include <TarnwickKit/Calendar/MonthEvents.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

constexpr const char *newYork = "America/New_York";

// Virtual time from a chosen moment, with a Sunday-first calendar in New York.
class MonthEventsTest : public testing::Test
{
protected:
    // The start is a parameter so that a derived fixture can choose another day before the monitor
    // is built.
    explicit MonthEventsTest(Date start = test::local(newYork, 2026, 12, 12, 12))
        : loop(start)
    {
    }

    void settle()
    {
        // Work passes between the reader's loop and the main loop, so one pass could leave a reply
        // waiting. Several rounds let each side pick up what the other has posted.
        for (int round = 0; round < 4; ++round) {
            surroundings.readerLoop.runUntilIdle();
            loop.runUntilIdle();
        }
    }

    static EventStoreEvent storeEvent(std::string id, Date start)
    {
        EventStoreEvent event;
        event.calendarItemIdentifier = std::move(id);
        // Copied from the event because id has already been moved from.
        event.title = event.calendarItemIdentifier;
        event.startDate = start;
        event.endDate = start.adding(3600);
        return event;
    }

    // The order matters: the binding and the monitor use the loop, so it is built first and
    // destroyed last.
    ManualLoop loop;
    MainLoopBinding binding { loop };
    test::FakeAgendaSurroundings surroundings;
    CalendarMonthEvents monitor { surroundings.environment(
        loop.clock(), IcuCalendar({ .timeZone = newYork, .locale = "en_US" })) };
};

TEST_F(MonthEventsTest, ReadsFromTheMonthStartToThreeMonthsLater)
{
    // The end of the window is exclusive: an event at midnight on 1 March is left out, while one
    // at 22:00 on 28 February is kept.
    surroundings.store->stored = { storeEvent("first", test::local(newYork, 2026, 12, 1, 9)),
        storeEvent("last", test::local(newYork, 2027, 2, 28, 22)),
        storeEvent("past the window", test::local(newYork, 2027, 3, 1, 0)) };
    monitor.setDemand("month", true);
    settle();
    ASSERT_EQ(surroundings.store->readCount(), 1u);
    EXPECT_EQ(surroundings.store->readWindows.front(),
        (DateInterval { test::local(newYork, 2026, 12, 1), test::local(newYork, 2027, 3, 1) }));
    ASSERT_EQ(monitor.events().size(), 2u);
    EXPECT_EQ(monitor.events().back().title, "last");
    EXPECT_EQ(monitor.access(), AgendaAccess::granted);
}

TEST_F(MonthEventsTest, AccessIsReadNeverAskedFor)
{
    struct Case
    {
        EventAuthorizationStatus status;
        AgendaAccess access;
    };
    // Write-only access counts as denied, since events cannot be read with it. In all three cases
    // hasRead becomes true with no events, so it means that the answer is known, not that events
    // were found.
    for (const Case &c : { Case { EventAuthorizationStatus::notDetermined, AgendaAccess::notAsked },
             Case { EventAuthorizationStatus::writeOnly, AgendaAccess::denied },
             Case { EventAuthorizationStatus::restricted, AgendaAccess::denied } }) {
        surroundings.store->status = c.status;
        surroundings.store->announceChange();
        monitor.setDemand("month", true);
        settle();
        EXPECT_EQ(monitor.access(), c.access);
        EXPECT_TRUE(monitor.hasRead());
        EXPECT_TRUE(monitor.events().empty());
    }
}

TEST_F(MonthEventsTest, AReadThatOutlivesAStopChangesNothing)
{
    surroundings.store->stored = { storeEvent("first", test::local(newYork, 2026, 12, 14, 9)) };
    monitor.setDemand("month", true);
    monitor.setDemand("month", false);
    // Only the main loop advances here. The reader's loop first runs in settle, after the stop, so
    // a late result must be dropped.
    loop.advance(CalendarMonthEvents::stopDelay);
    EXPECT_FALSE(monitor.isRunning());
    settle();
    EXPECT_FALSE(monitor.hasRead());
    EXPECT_TRUE(monitor.events().empty());
}

class MonthEventsMidWeekTest : public MonthEventsTest
{
protected:
    MonthEventsMidWeekTest()
        : MonthEventsTest(test::local(newYork, 2026, 12, 2, 12))
    {
    }
};

// On 2 December the week began on Sunday 29 November, before the month did, so the window opens
// there. On the 12th the week began on the 6th, and the window opens on the 1st.
TEST_F(MonthEventsMidWeekTest, AMonthStartingMidWeekReadsFromTheWeekStart)
{
    monitor.setDemand("month", true);
    settle();
    ASSERT_EQ(surroundings.store->readCount(), 1u);
    EXPECT_EQ(surroundings.store->readWindows.front(),
        (DateInterval { test::local(newYork, 2026, 11, 29), test::local(newYork, 2027, 3, 1) }));
}

} // namespace
} // namespace tarnwick
