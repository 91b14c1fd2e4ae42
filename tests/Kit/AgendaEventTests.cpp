/*
 * Checks how events of the calendar store become AgendaEvent values, and how those answer
 * questions about joining, time ranges and order. storeEvent makes a complete store event that a
 * test then alters in a few fields, while timed makes an AgendaEvent directly and bypasses the
 * conversion. The last test reads from a small store defined inside it, so that filtering,
 * conversion and sorting are seen working together.
 */
#include "DayKitSupport.h"

#include <TarnwickKit/Calendar/AgendaEvent.h>
#include <TarnwickKit/Calendar/AgendaMonitor.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick {
namespace {

// In seconds, the unit that Date::adding takes throughout these tests.
constexpr double hour = 3600;
const Date nine = test::utc("2026-06-10T09:00:00");

// Has everything the conversion needs, both dates above all, so a failure points to the field a
// test has changed.
EventStoreEvent storeEvent(std::string id = "item-1")
{
    EventStoreEvent event;
    event.calendarItemIdentifier = std::move(id);
    event.eventIdentifier = "event-1";
    event.title = "Standup";
    event.startDate = nine;
    event.endDate = nine.adding(hour);
    event.calendar = EventStoreCalendar { "cal", "Work", EventStoreColor { 0.5, 0.25, 1.0, 0.3 } };
    return event;
}

// Leaves out the calendar, the location and the call, so a test about joining has to set the call
// itself.
AgendaEvent timed(std::string id, std::string title, Date start, Date end, bool allDay = false)
{
    return AgendaEvent { std::move(id), std::nullopt, std::move(title), start, end, allDay,
        std::nullopt, "", std::nullopt, std::nullopt };
}

// Titles are trimmed, and one with nothing left becomes "New Event". A location is split at line
// breaks, U+2028 included, its lines are trimmed, blank ones dropped and the rest joined with a
// comma, so the "two lines" row gives "Room 4, Building B". A location that is nothing but a link
// gives none, while a link next to a room is kept.
TEST(AgendaEventFromStore, TitlesLocationsAndCalendars)
{
    struct Case
    {
        const char *name;
        std::optional<std::string> title;
        std::optional<std::string> location;
        std::string expectedTitle;
        std::optional<std::string> expectedLocation;
    };
    const Case cases[] = {
        { "blank title", " \n\t ", std::nullopt, "New Event", std::nullopt },
        { "missing title", std::nullopt, std::nullopt, "New Event", std::nullopt },
        { "padded title", " Review\n", std::nullopt, "Review", std::nullopt },
        { "blank location", "A", " \n \r\n\t", "A", std::nullopt },
        { "two lines", "A", "  Room 4  \n\n\u2028 Building B ", "A", "Room 4, Building B" },
        { "only a link", "A", " https://zoom.us/j/1 \n", "A", std::nullopt },
        { "a room and a link", "A", "Room 4\nhttps://zoom.us/j/1", "A",
            "Room 4, https://zoom.us/j/1" },
    };
    for (const Case &c : cases) {
        EventStoreEvent event = storeEvent();
        event.title = c.title;
        event.location = c.location;
        const auto made = AgendaEvent::from(event);
        // Stops here if there is no event, since the lines below look inside the optional.
        ASSERT_TRUE(made) << c.name;
        EXPECT_EQ(made->title, c.expectedTitle) << c.name;
        EXPECT_EQ(made->location, c.expectedLocation) << c.name;
    }
}

// The link is hidden as a location but still used to find the call. Both fields hold a meeting
// link here, and the one in the location wins over the one in the notes.
TEST(AgendaEventFromStore, ALocationThatIsOnlyALinkStillGivesTheCall)
{
    EventStoreEvent event = storeEvent();
    event.location = "https://meet.google.com/abc-defg";
    event.notes = "Agenda: https://teams.microsoft.com/l/meetup-join/1";
    const auto made = AgendaEvent::from(event);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->location, std::nullopt);
    EXPECT_EQ(made->call,
        (AgendaCall { AgendaCall::Service::googleMeet, "https://meet.google.com/abc-defg" }));
}

TEST(AgendaEventFromStore, IdentityColourAndMissingDates)
{
    EventStoreEvent event = storeEvent();
    const auto made = AgendaEvent::from(event);
    ASSERT_TRUE(made);
    // The id joins the item identifier with the start, so events that share an identifier but
    // start at different times have different ids. A whole number of seconds keeps its ".0".
    EXPECT_EQ(made->id, "item-1@" + shortestDecimalText(nine.referenceSeconds()));
    EXPECT_TRUE(made->id.ends_with(".0"));
    EXPECT_EQ(made->eventIdentifier, "event-1");
    EXPECT_EQ(made->calendarTitle, "Work");
    // The store's colour has a fourth component, 0.3, which the agenda's colour does not carry
    // over.
    EXPECT_EQ(made->calendarColor, (AgendaColor { 0.5, 0.25, 1.0 }));

    // A fraction is written with just the digits it needs, and a number of this size without an
    // exponent.
    event.startDate = Date::fromReferenceSeconds(802'256'400.25);
    EXPECT_EQ(AgendaEvent::from(event)->id, "item-1@802256400.25");

    event.calendar.reset();
    const auto noCalendar = AgendaEvent::from(event);
    EXPECT_EQ(noCalendar->calendarTitle, "");
    EXPECT_EQ(noCalendar->calendarColor, std::nullopt);
    // Without a calendar the stored colour stays empty, and color() supplies the fallback when
    // asked.
    EXPECT_EQ(noCalendar->color(), AgendaColor::systemRed);

    // Walks over pointers to the two date members and clears one in a fresh event each time, so
    // each date is shown to be required by itself.
    for (auto missing : { &EventStoreEvent::startDate, &EventStoreEvent::endDate }) {
        EventStoreEvent broken = storeEvent();
        broken.*missing = std::nullopt;
        EXPECT_FALSE(AgendaEvent::from(broken));
    }
}

TEST(AgendaEventTimes, JoinHappeningAndRanges)
{
    AgendaEvent event = timed("a", "A", nine, nine.adding(hour));
    event.call = AgendaCall { AgendaCall::Service::zoom, "https://zoom.us/j/1" };
    // Joining opens exactly 600 seconds before the start, that moment included, and closes at the
    // end, which is excluded: 601 seconds before is too early, and one second before the end still
    // works.
    EXPECT_TRUE(event.canJoin(nine.adding(-600)));
    EXPECT_FALSE(event.canJoin(nine.adding(-601)));
    EXPECT_TRUE(event.canJoin(nine.adding(hour - 1)));
    EXPECT_FALSE(event.canJoin(nine.adding(hour)));
    // Still has its call and the same times, so only the all-day flag can be what prevents
    // joining.
    AgendaEvent allDay = event;
    allDay.isAllDay = true;
    EXPECT_FALSE(allDay.canJoin(nine));
    AgendaEvent noCall = event;
    noCall.call.reset();
    EXPECT_FALSE(noCall.canJoin(nine));

    // The end is not part of the event: at that moment it is no longer happening and has ended.
    EXPECT_TRUE(event.isHappening(nine));
    EXPECT_FALSE(event.isHappening(nine.adding(hour)));
    EXPECT_TRUE(event.hasEnded(nine.adding(hour)));

    const Date a = nine;
    const Date b = nine.adding(2 * hour);
    // The range includes its start and excludes its end. An event that ends exactly at a is
    // outside, one that lasts a second beyond a is inside, and one that starts at b is outside. An
    // event of no length at a still counts.
    EXPECT_FALSE(timed("x", "x", a.adding(-hour), a).occurs(a, b));
    EXPECT_TRUE(timed("x", "x", a, a).occurs(a, b));
    EXPECT_TRUE(timed("x", "x", a.adding(-hour), a.adding(1)).occurs(a, b));
    EXPECT_FALSE(timed("x", "x", b, b.adding(hour)).occurs(a, b));
}

// The holiday comes first although it starts an hour after nine. Early follows by its start, and
// "Alpha" is last because it ends later than the others that start at nine. Titles compare with
// capitals before small letters, which gives Sync, Zed, sync. The two events called "Sync" are
// told apart by id, e before g, although they were put in the other way round.
TEST(AgendaEventOrder, AllDayFirstThenStartEndTitleAndId)
{
    const AgendaEvent allDay
        = timed("d", "Holiday", nine.adding(hour), nine.adding(25 * hour), true);
    const AgendaEvent early = timed("a", "Early", nine.adding(-hour), nine);
    const AgendaEvent shortOne = timed("b", "Zed", nine, nine.adding(hour));
    const AgendaEvent longOne = timed("c", "Alpha", nine, nine.adding(2 * hour));
    const AgendaEvent capital = timed("e", "Sync", nine, nine.adding(hour));
    const AgendaEvent small = timed("f", "sync", nine, nine.adding(hour));
    const AgendaEvent sameAsCapital = timed("g", "Sync", nine, nine.adding(hour));
    std::vector<AgendaEvent> events { small, longOne, sameAsCapital, early, shortOne, capital,
        allDay };
    AgendaOrder::sort(events);
    std::vector<std::string> ids;
    for (const auto &event : events)
        ids.push_back(event.id);
    EXPECT_EQ(ids, (std::vector<std::string> { "d", "a", "e", "g", "b", "f", "c" }));
    // An event must not precede itself, because sorting algorithms require a strict order.
    EXPECT_FALSE(AgendaEvent::precedes(capital, capital));
    // "é" written as one scalar and as e plus a combining accent order the same.
    EXPECT_EQ(AgendaOrder::compareTexts("caf\u00E9", "cafe\u0301"), 0);
}

TEST(AgendaAccessMapping, StatusesMapToAccess)
{
    EXPECT_EQ(agendaAccessFor(EventAuthorizationStatus::notDetermined), AgendaAccess::notAsked);
    EXPECT_EQ(agendaAccessFor(EventAuthorizationStatus::fullAccess), AgendaAccess::granted);
    // Only full access is granted. The cast makes a status from a bare number, to check that a
    // value outside the named ones here is also treated as denied.
    for (auto status : { EventAuthorizationStatus::restricted, EventAuthorizationStatus::denied,
             EventAuthorizationStatus::writeOnly, static_cast<EventAuthorizationStatus>(9) })
        EXPECT_EQ(agendaAccessFor(status), AgendaAccess::denied);
}

TEST(AgendaStoreReadFilter, DropsCancelledAndDeclinedKeepsTheRest)
{
    // A store that grants full access and serves whatever list the test puts in it.
    class Store final : public EventStore
    {
    public:
        std::vector<EventStoreEvent> stored;
        EventAuthorizationStatus authorizationStatus() const override
        {
            return EventAuthorizationStatus::fullAccess;
        }
        void requestFullAccess(std::function<void(bool)> completion) override { completion(true); }
        std::vector<EventStoreCalendar> calendars() const override { return {}; }
        // Ignores the range and hands over the complete list, so an event missing from the result
        // was dropped by the read itself.
        EventStoreEvents events(Date, Date) const override { return { stored }; }
        Subscription observeChanges(std::function<void()>) override { return {}; }
    } store;
    // Makes a store event with its own id and applies one change to it. The id later shows which
    // events got through.
    const auto with = [](std::string id, auto change) {
        EventStoreEvent event = storeEvent(std::move(id));
        change(event);
        return event;
    };
    // The first value of a participant says whether it is the user. Only the user's own answer may
    // remove an event.
    const auto me = [](ParticipantStatus status) { return EventStoreParticipant { true, status }; };
    const auto other = [](ParticipantStatus status) {
        return EventStoreParticipant { false, status };
    };
    store.stored = {
        with("cancelled", [](auto &e) { e.status = EventStatus::canceled; }),
        with("declined",
            [&](auto &e) {
                // Someone else has accepted, but the user declined, and that alone drops the
                // event.
                e.attendees
                    = { other(ParticipantStatus::accepted), me(ParticipantStatus::declined) };
            }),
        with("accepted", [&](auto &e) { e.attendees = { me(ParticipantStatus::accepted) }; }),
        with("tentative", [&](auto &e) { e.attendees = { me(ParticipantStatus::tentative) }; }),
        with("unanswered", [&](auto &e) { e.attendees = { me(ParticipantStatus::pending) }; }),
        with("otherDeclined",
            [&](auto &e) { e.attendees = { other(ParticipantStatus::declined) }; }),
        with("allDay", [](auto &e) { e.isAllDay = true; }),
        with("overMidnight",
            [](auto &e) {
                // Runs from 23:00 to 02:00 on the next day, and must appear once and not once for
                // each day.
                e.startDate = nine.adding(14 * hour);
                e.endDate = nine.adding(17 * hour);
            }),
        with("noEnd", [](auto &e) { e.endDate.reset(); }),
    };
    // The event without an end disappears here as well, since the conversion gives nothing when a
    // date is missing.
    const auto read = AgendaStoreRead::read(store, DateInterval { nine, nine.adding(48 * hour) });
    EXPECT_EQ(read.access, AgendaAccess::granted);
    std::vector<std::string> items;
    for (const auto &event : read.events)
        items.push_back(event.id.substr(0, event.id.find('@')));
    // The all-day event leads and overMidnight, which starts last, closes the list. The four
    // between them have the same title, start and end, so their ids put them in alphabetical
    // order.
    EXPECT_EQ(items,
        (std::vector<std::string> {
            "allDay", "accepted", "otherDeclined", "tentative", "unanswered", "overMidnight" }));
    // Without a range nothing is read, although the store still holds its events.
    EXPECT_TRUE(AgendaStoreRead::read(store, std::nullopt).events.empty());
}

} // namespace
} // namespace tarnwick
