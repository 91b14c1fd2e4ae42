/*
 * Checks how a list of calendar events and a given moment become what an agenda shows: countdowns,
 * day lists, the event in focus, trimmed rows, refresh moments and texts. The current time is
 * passed in as an argument, so the tests use fixed dates in 2026 instead of the machine's clock.
 * Small helpers build London times and events, and the results are compared with values worked out
 * by hand. Many cases sit exactly on a boundary, such as an event's end, a midnight or a clock
 * change.
 */
#include "DayKitSupport.h"

#include <TarnwickKit/Calendar/AgendaRules.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

constexpr const char *london = "Europe/London";
// In seconds, the unit that adding() and secondsSince() work in.
constexpr double minute = 60;
constexpr double hour = 3600;

// Built on first use and shared by the tests. The static object outlives each test, so passing the
// reference around is fine.
const IcuCalendar &londonCalendar()
{
    static const IcuCalendar calendar({ .timeZone = london, .locale = "en_GB" });
    return calendar;
}

// Fixes the year at 2026. The weekday names and the clock-change dates expected below hold only
// for that year, so changing it means recalculating them.
Date at(int month, int day, int hourOfDay, int minuteOfHour = 0)
{
    return test::local(london, 2026, month, day, hourOfDay, minuteOfHour);
}

// Fills AgendaEvent by position, so the values must follow the order of its members. Only the id,
// the times and the all-day flag vary; the title is derived from the id.
AgendaEvent event(std::string id, Date start, Date end, bool allDay = false)
{
    return AgendaEvent { id, std::nullopt, "Event " + id, start, end, allDay, std::nullopt, "",
        std::nullopt, std::nullopt };
}

// Reduces events to their ids in the order given, so comparing the result checks the order as well
// as the selection.
std::vector<std::string> ids(const std::vector<AgendaEvent> &events)
{
    std::vector<std::string> result;
    for (const auto &e : events)
        result.push_back(e.id);
    return result;
}

TEST(AgendaCountdown, FromEachMomentBeforeDuringAndAfter)
{
    const AgendaEvent meeting = event("m", at(6, 10, 10), at(6, 10, 11));
    const AgendaEvent holiday = event("h", at(6, 11, 0), at(6, 12, 0), true);
    struct Case
    {
        const char *name;
        // Refers to an event declared before the table, which therefore has to outlive it.
        const AgendaEvent &event;
        Date now;
        AgendaCountdown expected;
    };
    // Minutes round up: 61 s before gives 2, while 60 s and 30 s both give 1. An end is exclusive,
    // so at 11:00 a meeting from 10:00 to 11:00 is already over. At 23:30 the evening before, the
    // meeting is 10.5 hours away and reads as tomorrow, not as a number of minutes.
    const Case cases[] = {
        { "at its start", meeting, at(6, 10, 10), AgendaCountdown::happening(at(6, 10, 11)) },
        { "at its end", meeting, at(6, 10, 11), AgendaCountdown::over() },
        { "30 s before", meeting, at(6, 10, 10).adding(-30), AgendaCountdown::startsIn(1) },
        { "60 s before", meeting, at(6, 10, 10).adding(-60), AgendaCountdown::startsIn(1) },
        { "61 s before", meeting, at(6, 10, 10).adding(-61), AgendaCountdown::startsIn(2) },
        { "90 min before", meeting, at(6, 10, 8, 30), AgendaCountdown::startsIn(90) },
        { "the evening before", meeting, at(6, 9, 23, 30),
            AgendaCountdown::tomorrow(at(6, 10, 10)) },
        { "two days before", meeting, at(6, 8, 23, 30), AgendaCountdown::later(at(6, 10, 10)) },
        { "all day, the day before", holiday, at(6, 10, 12),
            AgendaCountdown::tomorrow(at(6, 11, 0)) },
        { "all day, two days before", holiday, at(6, 9, 12), AgendaCountdown::later(at(6, 11, 0)) },
        { "all day, during", holiday, at(6, 11, 0), AgendaCountdown::allDay() },
        { "all day, at its end", holiday, at(6, 12, 0), AgendaCountdown::over() },
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgendaRules::countdown(c.event, c.now, londonCalendar()), c.expected) << c.name;
}

TEST(AgendaCountdown, AcrossTheSpringClockChange)
{
    // On 29 March 2026 London's clocks skip from 01:00 to 02:00.
    const Date justAfterMidnight = at(3, 29, 0, 30);
    // The clock shows 2.5 hours between 00:30 and 03:00, but one of them is skipped, so only 90
    // minutes really pass. A countdown taken from clock readings would give 150.
    const AgendaEvent early = event("e", at(3, 29, 3), at(3, 29, 4));
    EXPECT_EQ(AgendaRules::countdown(early, justAfterMidnight, londonCalendar()),
        AgendaCountdown::startsIn(90));
    EXPECT_EQ(AgendaText::countdownText(AgendaCountdown::startsIn(90), "en", londonCalendar()),
        "In 1 hr, 30 min");

    // Tomorrow and later go by calendar days, not by elapsed hours. From Saturday noon, Sunday
    // 00:30 is 12.5 hours off and counts as tomorrow, while Monday 00:30 is two dates on and
    // counts as later.
    const Date saturdayNoon = at(3, 28, 12);
    const AgendaEvent sunday = event("s", at(3, 29, 0, 30), at(3, 29, 1, 30));
    const AgendaEvent monday = event("m", at(3, 30, 0, 30), at(3, 30, 1));
    EXPECT_EQ(AgendaRules::countdown(sunday, saturdayNoon, londonCalendar()),
        AgendaCountdown::tomorrow(sunday.start));
    EXPECT_EQ(AgendaRules::countdown(monday, saturdayNoon, londonCalendar()),
        AgendaCountdown::later(monday.start));
    // From Sunday 00:10 to Monday 00:30 only 23 hours 20 minutes pass, because this day is an hour
    // short. Dividing the seconds by 24 hours would give zero days and the wrong label.
    EXPECT_EQ(
        AgendaText::dayLabel(monday.start, at(3, 29, 0, 10), "en", londonCalendar()), "Tomorrow");
    EXPECT_EQ(AgendaText::dayLabel(monday.start, saturdayNoon, "en", londonCalendar()), "Monday");
    EXPECT_EQ(AgendaText::dayLabel(saturdayNoon, saturdayNoon, "en", londonCalendar()), "Today");

    // 00:30 on Monday in London is still Sunday evening in New York: the weekday is the one of
    // the calendar passed in.
    const IcuCalendar newYork({ .timeZone = "America/New_York", .locale = "en_US" });
    EXPECT_EQ(
        AgendaText::countdownText(AgendaCountdown::later(monday.start), "en", londonCalendar()),
        "Monday");
    EXPECT_EQ(
        AgendaText::countdownText(AgendaCountdown::later(monday.start), "en", newYork), "Sunday");
}

TEST(AgendaDays, EveryDayListedWithTheEventsThatTouchIt)
{
    // Three edge cases: an event that crosses midnight, one of no length that starts exactly at
    // midnight, and an all-day event whose end is the next midnight.
    const AgendaEvent overnight = event("o", at(3, 28, 22), at(3, 29, 2));
    const AgendaEvent atMidnight = event("z", at(3, 30, 0), at(3, 30, 0));
    const AgendaEvent allDay = event("a", at(3, 29, 0), at(3, 30, 0), true);
    const auto days
        = AgendaRules::days({ atMidnight, overnight, allDay }, at(3, 28, 12), 3, londonCalendar());
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0].date, at(3, 28, 0));
    EXPECT_EQ(days[1].date, at(3, 29, 0));
    EXPECT_EQ(days[2].date, at(3, 30, 0));
    // The Sunday has 23 hours, so the start of a day can't be found by adding 24 hours to the one
    // before.
    EXPECT_EQ(days[2].date.secondsSince(days[1].date), 23 * hour);
    EXPECT_EQ(ids(days[0].events), (std::vector<std::string> { "o" }));
    // The overnight event is listed again on its second day. It started earlier than the all-day
    // event yet comes after it, so all-day events lead whatever their start.
    EXPECT_EQ(ids(days[1].events), (std::vector<std::string> { "a", "o" }));
    // The all-day event ends at this midnight and is not carried into the day, while the event of
    // no length that starts here is kept.
    EXPECT_EQ(ids(days[2].events), (std::vector<std::string> { "z" }));
    EXPECT_TRUE(AgendaRules::days({}, at(3, 28, 12), 0, londonCalendar()).empty());
    // Days without events are still listed, so the size follows the number asked for and not the
    // events.
    EXPECT_EQ(AgendaRules::days({}, at(3, 28, 12), 2, londonCalendar()).size(), 2u);
}

TEST(AgendaFocus, RunningEventGivesWayToOneThatStartsBeforeItEnds)
{
    const AgendaEvent running = event("run", at(6, 10, 9), at(6, 10, 11));
    const AgendaEvent overlapping = event("ten", at(6, 10, 10), at(6, 10, 10, 30));
    const AgendaEvent afterwards = event("eleven", at(6, 10, 11), at(6, 10, 12));
    const AgendaEvent noon = event("noon", at(6, 10, 12), at(6, 10, 13));
    const AgendaEvent allDay = event("day", at(6, 10, 0), at(6, 11, 0), true);
    const Date now = at(6, 10, 9, 30);
    // At 09:30 the running event lasts until 11:00, but another starts at 10:00, before that end,
    // and takes the focus.
    EXPECT_EQ(AgendaRules::focusEvent({ running, overlapping, allDay }, now)->id, "ten");
    // Starting at 11:00, exactly when the running event ends, is not an overlap, so the running
    // one keeps the focus. The all-day event never takes it, even when it stands alone as in the
    // next check.
    EXPECT_EQ(AgendaRules::focusEvent({ running, afterwards, allDay }, now)->id, "run");
    EXPECT_EQ(AgendaRules::focusEvent({ allDay }, now), std::nullopt);

    // The running event is left out of the list entirely once an overlapping one replaces it, and
    // the rest is sorted by start although noon is passed first.
    EXPECT_EQ(ids(AgendaRules::upNext({ noon, running, overlapping }, now, 2)),
        (std::vector<std::string> { "ten", "noon" }));
    // Now the running event ends at 10:00, just as the next one starts, so it stays and the limit
    // of two cuts off noon.
    const AgendaEvent runningToTen = event("run", at(6, 10, 9), at(6, 10, 10));
    EXPECT_EQ(ids(AgendaRules::upNext({ noon, runningToTen, overlapping }, now, 2)),
        (std::vector<std::string> { "run", "ten" }));
    EXPECT_TRUE(AgendaRules::upNext({ noon }, now, 0).empty());
}

TEST(AgendaTrimmed, EndedTimedEventsGiveWayFirst)
{
    const Date now = at(6, 10, 12);
    std::vector<AgendaEvent> events;
    // Five one-hour events starting from 10:00 to 14:00. At noon events 0 and 1 have ended, the
    // second of them at that very minute.
    for (int index = 0; index < 5; ++index)
        events.push_back(
            event(std::to_string(index), at(6, 10, 10 + index), at(6, 10, 11 + index)));
    struct Case
    {
        std::int64_t limit;
        std::vector<std::string> shown;
        std::int64_t hidden;
    };
    // When the events don't fit, one row of the limit is left for the hidden count: limit 3 shows
    // two events and hides three, and limit 1 shows none. The ended events 0 and 1 go first, then
    // the latest, 4. With limit 5 they all fit, so even the ended ones stay.
    for (const Case &c : { Case { 3, { "2", "3" }, 3 }, Case { 1, {}, 5 }, Case { 0, {}, 5 },
             Case { 5, { "0", "1", "2", "3", "4" }, 0 } }) {
        const auto rows = AgendaRules::trimmed(events, c.limit, now);
        EXPECT_EQ(ids(rows.shown), c.shown) << c.limit;
        EXPECT_EQ(rows.hidden, c.hidden) << c.limit;
    }
}

TEST(AgendaChanges, NextChangeAndRefreshMoments)
{
    const Date now = at(6, 10, 9);
    // With no events the next change is the coming midnight, when the day labels shift.
    EXPECT_EQ(AgendaRules::nextChange({}, now, londonCalendar()), at(6, 11, 0));
    const AgendaEvent soon = event("s", now.adding(20 * minute), now.adding(hour));
    // The event starts at 09:20, and the change comes at 09:10, ten minutes before the start.
    EXPECT_EQ(AgendaRules::nextChange({ soon }, now, londonCalendar()), now.adding(10 * minute));

    EXPECT_EQ(AgendaRules::refreshDates({}, now, now.adding(48 * hour), 3, {}, londonCalendar()),
        (std::vector<Date> { at(6, 11, 0), at(6, 12, 0) }));
    const AgendaEvent tomorrow = event("t", at(6, 11, 15), at(6, 11, 16));
    // The extra lead of 300 s adds 14:55 to the 14:50 that comes ten minutes before the 15:00
    // start. The limit of three then cuts off the midnight of 12 June, which the previous check
    // still had.
    EXPECT_EQ(AgendaRules::refreshDates(
                  { tomorrow }, now, now.adding(48 * hour), 3, { 300 }, londonCalendar()),
        (std::vector<Date> { at(6, 11, 0), at(6, 11, 14, 50), at(6, 11, 14, 55) }));
    EXPECT_TRUE(AgendaRules::refreshDates(
        { tomorrow }, now, now.adding(48 * hour), 0, { 300 }, londonCalendar())
                    .empty());
}

TEST(AgendaText, CountsMinutesAndTimes)
{
    // countText takes no locale, so the comma in 1,024 depends on the current one set here.
    const test::CurrentLocale english("en_US");
    struct CountCase
    {
        std::int64_t count;
        const char *text;
    };
    for (const CountCase &c :
        { CountCase { 0, "No events" }, CountCase { 1, "1 event" }, CountCase { 2, "2 events" },
            CountCase { 1024, "1,024 events" }, CountCase { -3, "-3 events" } })
        EXPECT_EQ(AgendaText::countText(c.count), c.text);

    // Negative minutes are clamped to zero, unlike the negative count above, which is printed as
    // it is. Hours don't roll over into days: 1500 minutes are 25 hr.
    for (const CountCase &c : { CountCase { 0, "0 min" }, CountCase { -5, "0 min" },
             CountCase { 45, "45 min" }, CountCase { 60, "1 hr" }, CountCase { 90, "1 hr, 30 min" },
             CountCase { 1500, "25 hr" } })
        EXPECT_EQ(AgendaText::minutesText(c.count, "en"), c.text) << c.count;

    const AgendaEvent meeting = event("m", at(6, 10, 10), at(6, 10, 11, 30));
    const AgendaEvent holiday = event("h", at(6, 10, 0), at(6, 11, 0), true);
    EXPECT_EQ(AgendaText::timeText(meeting, "en_GB", londonCalendar()), "10:00");
    EXPECT_EQ(AgendaText::timeText(holiday, "en_GB", londonCalendar()), "All day");
    EXPECT_EQ(AgendaText::timeRangeText(meeting, "en_GB", londonCalendar()), "10:00\u201311:30");
    // An event of no length shows a single time instead of a range from 10:00 to 10:00.
    EXPECT_EQ(AgendaText::timeRangeText(
                  event("z", at(6, 10, 10), at(6, 10, 10)), "en_GB", londonCalendar()),
        "10:00");
    EXPECT_EQ(AgendaText::timeRangeText(holiday, "en_GB", londonCalendar()), "All day");
}

TEST(AgendaText, DetailLines)
{
    AgendaEvent meeting = event("m", at(6, 10, 10), at(6, 10, 11));
    struct Case
    {
        const char *name;
        Date now;
        bool showLocation;
        const char *line;
    };
    // Set for each row, so the rows without the place show that the flag leaves it out, not a
    // missing location.
    meeting.location = "Room 4";
    // At 45 minutes ahead the line counts down, at 61 it gives the time range instead. A day name
    // is put in front only when the meeting is on another day; 10 June 2026 is a Wednesday.
    const Case cases[] = {
        { "45 minutes ahead", at(6, 10, 9, 15), false, "In 45 mins" },
        { "61 minutes ahead", at(6, 10, 8, 59), false, "10:00\u201311:00" },
        { "running", at(6, 10, 10, 5), false, "Now \u00B7 until 11:00" },
        { "with its place", at(6, 10, 10, 5), true, "Now \u00B7 until 11:00 \u00B7 Room 4" },
        { "tomorrow", at(6, 9, 20), false, "Tomorrow \u00B7 10:00\u201311:00" },
        { "later", at(6, 7, 20), false, "Wednesday \u00B7 10:00\u201311:00" },
        { "ended", at(6, 10, 12), false, "10:00\u201311:00" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgendaText::detailLine(meeting, c.now, c.showLocation, "en_GB", londonCalendar()),
            c.line)
            << c.name;
}

} // namespace
} // namespace tarnwick
