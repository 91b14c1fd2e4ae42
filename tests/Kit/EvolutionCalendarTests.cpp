#include <Support/PrivateCalendarService.h>
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickPlatform/Calendar/EvolutionDataServer.h>
#include <TarnwickPlatform/Calendar/EvolutionEventStore.h>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <libecal/libecal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>

namespace tarnwick {
namespace {

constexpr const char *newYork = "America/New_York";
constexpr const char *workUid = "work-calendar";
constexpr const char *homeUid = "home-calendar";

// 2027-01-15, a Friday, is the test loop's day; New York is five hours behind UTC then.
constexpr const char *workEvents = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Tarnwick//Fixture//EN
BEGIN:VEVENT
UID:standup
DTSTAMP:20270101T000000Z
SUMMARY:Standup
DTSTART;TZID=America/New_York:20270104T093000
DTEND;TZID=America/New_York:20270104T094500
RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR
END:VEVENT
BEGIN:VEVENT
UID:standup
DTSTAMP:20270101T000000Z
RECURRENCE-ID;TZID=America/New_York:20270120T093000
SUMMARY:Standup moved
DTSTART;TZID=America/New_York:20270120T140000
DTEND;TZID=America/New_York:20270120T141500
END:VEVENT
BEGIN:VEVENT
UID:dentist
DTSTAMP:20270101T000000Z
SUMMARY:Dentist
LOCATION:  Room 4\n\n  Building B
DTSTART:20270116T100000Z
DTEND:20270116T110000Z
END:VEVENT
BEGIN:VEVENT
UID:holiday
DTSTAMP:20270101T000000Z
SUMMARY:Holiday
DTSTART;VALUE=DATE:20270118
DTEND;VALUE=DATE:20270119
END:VEVENT
BEGIN:VEVENT
UID:tokyo
DTSTAMP:20270101T000000Z
SUMMARY:Tokyo call
URL:https://meet.google.com/abc-defg-hij
DTSTART;TZID=Asia/Tokyo:20270119T090000
DTEND;TZID=Asia/Tokyo:20270119T100000
END:VEVENT
BEGIN:VEVENT
UID:lunch
DTSTAMP:20270101T000000Z
SUMMARY:Cancelled lunch
STATUS:CANCELLED
DTSTART:20270117T120000Z
DTEND:20270117T130000Z
END:VEVENT
BEGIN:VEVENT
UID:later
DTSTAMP:20270101T000000Z
SUMMARY:Next month
DTSTART:20270210T120000Z
DTEND:20270210T130000Z
END:VEVENT
END:VCALENDAR
)";

constexpr const char *homeEvents = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Tarnwick//Fixture//EN
BEGIN:VEVENT
UID:plumber
DTSTAMP:20270101T000000Z
SUMMARY:Plumber
DTSTART:20270115T150000Z
DTEND:20270115T160000Z
END:VEVENT
END:VCALENDAR
)";

Date utc(int year, int month, int day, int hour, int minute = 0)
{
    GDateTime *made = g_date_time_new_utc(year, month, day, hour, minute, 0);
    const Date date { static_cast<double>(g_date_time_to_unix(made)) };
    g_date_time_unref(made);
    return date;
}

// On a busy machine the private service's first start, and its first opening of a calendar (a
// long counted series makes it work out the series' end), can outlast one call's time limit, where
// a user's session has them running. The fixtures wait for both, before the reads the tests are
// about; a read that failed meanwhile is one the agenda would try again.
bool serviceIsReady(const EventStore &store)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    do {
        if (!store.calendars().empty() && !store.events(Date { 0 }, Date { 86'400 }).failed)
            return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// An agenda's surroundings over the store, in New York, with no system notices.
AgendaMonitorEnvironment environmentOver(std::shared_ptr<EventStore> store, const Clock &clock)
{
    return AgendaMonitorEnvironment {
        std::move(store),
        std::make_shared<SerialQueue>("test.calendar-agenda"),
        [](std::function<void()>) { return std::vector<Subscription> {}; },
        [] { return IcuCalendar::gregorian(newYork); },
        &clock,
    };
}

struct Expected
{
    std::string title;
    Date start;
    Date end;
    bool isAllDay;
    std::string calendarTitle;
};

class EvolutionCalendarTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        if (const auto reason = test::PrivateCalendarService::missingReason(); !reason.empty())
            GTEST_SKIP() << reason;
        ::setenv("TZ", newYork, 1);
        service.addCalendar(workUid, "Work", "#3584e4", workEvents);
        service.addCalendar(homeUid, "Home", "#e01b24", homeEvents);
        if (!service.start())
            GTEST_SKIP() << "dbus-daemon did not start a private session bus";
        server = EvolutionDataServer::start();
        store = std::make_shared<EvolutionEventStore>(server);
        if (!serviceIsReady(*store))
            GTEST_SKIP() << "evolution-data-server did not answer on the private bus";
    }

    void TearDown() override
    {
        store.reset();
        server.reset();
        ::unsetenv("TZ");
    }

    static std::vector<Expected> described(const std::vector<AgendaEvent> &events)
    {
        std::vector<Expected> made;
        for (const auto &event : events)
            made.push_back({ event.title, event.start, event.end, event.isAllDay, event.calendarTitle });
        return made;
    }

    // Adds an event to the calendar as another program would, through the library.
    static void addEvent(const char *sourceUid, const char *ics)
    {
        GError *error = nullptr;
        ESourceRegistry *registry = e_source_registry_new_sync(nullptr, &error);
        ASSERT_NE(registry, nullptr) << (error ? error->message : "");
        ESource *source = e_source_registry_ref_source(registry, sourceUid);
        EClient *client = e_cal_client_connect_sync(
            source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), nullptr, &error);
        ASSERT_NE(client, nullptr) << (error ? error->message : "");
        ICalComponent *component = i_cal_component_new_from_string(ics);
        gchar *uid = nullptr;
        EXPECT_TRUE(e_cal_client_create_object_sync(E_CAL_CLIENT(client), component,
            E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, &error))
            << (error ? error->message : "");
        g_free(uid);
        g_object_unref(component);
        g_object_unref(client);
        g_object_unref(source);
        g_object_unref(registry);
    }

    static void setEnabled(const char *sourceUid, bool enabled)
    {
        ESourceRegistry *registry = e_source_registry_new_sync(nullptr, nullptr);
        ASSERT_NE(registry, nullptr);
        ESource *source = e_source_registry_ref_source(registry, sourceUid);
        ASSERT_NE(source, nullptr);
        e_source_set_enabled(source, enabled);
        GError *error = nullptr;
        EXPECT_TRUE(e_source_write_sync(source, nullptr, &error)) << (error ? error->message : "");
        g_object_unref(source);
        g_object_unref(registry);
    }

    std::shared_ptr<CalendarAgenda> runningAgenda()
    {
        auto agenda = CalendarAgenda::make(environmentOver(store, clock()), CalendarAgenda::Workspace {});
        agenda->setDemand("test", true);
        EXPECT_TRUE(runUntil([&] { return agenda->hasRead(); }));
        return agenda;
    }

    static bool hasTitle(const CalendarAgenda &agenda, const std::string &title)
    {
        return std::any_of(agenda.events().begin(), agenda.events().end(),
            [&](const AgendaEvent &event) { return event.title == title; });
    }

    test::PrivateCalendarService service { test::testHome() };
    std::shared_ptr<EvolutionDataServer> server;
    std::shared_ptr<EvolutionEventStore> store;
};

TEST_F(EvolutionCalendarTest, ListsTheEnabledCalendarsWithTheirColours)
{
    auto calendars = store->calendars();
    std::erase_if(calendars, [](const EventStoreCalendar &calendar) {
        return calendar.identifier != workUid && calendar.identifier != homeUid;
    });
    ASSERT_EQ(calendars.size(), 2U);
    const auto &work = calendars[0].identifier == workUid ? calendars[0] : calendars[1];
    EXPECT_EQ(work.title, "Work");
    ASSERT_TRUE(work.color.has_value());
    EXPECT_DOUBLE_EQ(work.color->red, 0x35 / 255.0);
    EXPECT_DOUBLE_EQ(work.color->green, 0x84 / 255.0);
    EXPECT_DOUBLE_EQ(work.color->blue, 0xe4 / 255.0);
    EXPECT_EQ(store->authorizationStatus(), EventAuthorizationStatus::fullAccess);
}

TEST_F(EvolutionCalendarTest, TheAgendaShowsTheWindowsOccurrencesInOrder)
{
    const auto agenda = runningAgenda();
    // All-day events come first, then the timed ones by start.
    const std::vector<Expected> expected {
        { "Holiday", utc(2027, 1, 18, 5), utc(2027, 1, 19, 5), true, "Work" },
        { "Standup", utc(2027, 1, 15, 14, 30), utc(2027, 1, 15, 14, 45), false, "Work" },
        { "Plumber", utc(2027, 1, 15, 15), utc(2027, 1, 15, 16), false, "Home" },
        { "Dentist", utc(2027, 1, 16, 10), utc(2027, 1, 16, 11), false, "Work" },
        { "Standup", utc(2027, 1, 18, 14, 30), utc(2027, 1, 18, 14, 45), false, "Work" },
        { "Tokyo call", utc(2027, 1, 19, 0), utc(2027, 1, 19, 1), false, "Work" },
        { "Standup moved", utc(2027, 1, 20, 19), utc(2027, 1, 20, 19, 15), false, "Work" },
        { "Standup", utc(2027, 1, 22, 14, 30), utc(2027, 1, 22, 14, 45), false, "Work" },
    };
    const auto events = agenda->events();
    const auto got = described(events);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(got[index].title, expected[index].title);
        EXPECT_EQ(got[index].start, expected[index].start);
        EXPECT_EQ(got[index].end, expected[index].end);
        EXPECT_EQ(got[index].isAllDay, expected[index].isAllDay);
        EXPECT_EQ(got[index].calendarTitle, expected[index].calendarTitle);
    }
    EXPECT_EQ(events[3].location, "Room 4, Building B");
    ASSERT_TRUE(events[5].call.has_value());
    EXPECT_EQ(events[5].call->url, "https://meet.google.com/abc-defg-hij");
    EXPECT_NE(events[1].id, events[4].id) << "each occurrence has an identity of its own";
    ASSERT_TRUE(events[3].eventIdentifier.has_value());
    EXPECT_EQ(*events[3].eventIdentifier, std::string(workUid) + ":dentist");
}

TEST_F(EvolutionCalendarTest, AnEventAddedElsewhereReachesTheRunningAgendaWithoutAPoll)
{
    const auto agenda = runningAgenda();
    ASSERT_FALSE(hasTitle(*agenda, "Review"));
    addEvent(homeUid, "BEGIN:VEVENT\nUID:review\nDTSTAMP:20270101T000000Z\nSUMMARY:Review\n"
                      "DTSTART:20270117T160000Z\nDTEND:20270117T170000Z\nEND:VEVENT\n");
    // Virtual time stands still: only the service's change notice can bring a new read.
    EXPECT_TRUE(runUntil([&] { return hasTitle(*agenda, "Review"); }));
}

TEST_F(EvolutionCalendarTest, DisablingACalendarTakesItsEventsAway)
{
    const auto agenda = runningAgenda();
    ASSERT_TRUE(hasTitle(*agenda, "Plumber"));
    setEnabled(homeUid, false);
    EXPECT_TRUE(runUntil([&] { return !hasTitle(*agenda, "Plumber"); }));
    EXPECT_TRUE(hasTitle(*agenda, "Dentist"));
    const auto calendars = store->calendars();
    EXPECT_TRUE(std::none_of(calendars.begin(), calendars.end(),
        [](const EventStoreCalendar &calendar) { return calendar.identifier == homeUid; }));
}

// Berlin's clock changes of 2027 (28 March 01:00Z forward, 31 October 01:00Z back), Sydney's
// of 4 April (16:00Z back), a weekly meeting with a Tuesday moved to the afternoon, events
// whose ends touch the windows read, periods of their own length, series moved from one
// occurrence on, and what the standard leaves open.
constexpr const char *clockChangeEvents = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Tarnwick//Fixture//EN
BEGIN:VEVENT
UID:across-spring
DTSTAMP:20270101T000000Z
SUMMARY:Across spring
DTSTART;TZID=Europe/Berlin:20270328T013000
DTEND;TZID=Europe/Berlin:20270328T033000
END:VEVENT
BEGIN:VEVENT
UID:in-the-gap
DTSTAMP:20270101T000000Z
SUMMARY:In the gap
DTSTART;TZID=Europe/Berlin:20270328T023000
DTEND;TZID=Europe/Berlin:20270328T043000
END:VEVENT
BEGIN:VEVENT
UID:twice-in-autumn
DTSTAMP:20270101T000000Z
SUMMARY:Twice in autumn
DTSTART;TZID=Europe/Berlin:20271031T023000
DTEND;TZID=Europe/Berlin:20271031T040000
END:VEVENT
BEGIN:VEVENT
UID:sydney-weekly
DTSTAMP:20270101T000000Z
SUMMARY:Sydney weekly
DTSTART;TZID=Australia/Sydney:20270328T023000
DTEND;TZID=Australia/Sydney:20270328T033000
RRULE:FREQ=WEEKLY;COUNT=3
END:VEVENT
BEGIN:VEVENT
UID:weekly-meeting
DTSTAMP:20270101T000000Z
SUMMARY:Weekly meeting
DTSTART:20270105T071500Z
DTEND:20270105T074500Z
RRULE:FREQ=WEEKLY
END:VEVENT
BEGIN:VEVENT
UID:weekly-meeting
DTSTAMP:20270101T000000Z
RECURRENCE-ID:20270112T071500Z
SUMMARY:Weekly meeting moved
DTSTART:20270112T120000Z
DTEND:20270112T123000Z
END:VEVENT
BEGIN:VEVENT
UID:day-off
DTSTAMP:20270101T000000Z
SUMMARY:Day off
DTSTART;VALUE=DATE:20270120
DTEND;VALUE=DATE:20270121
END:VEVENT
BEGIN:VEVENT
UID:periods
DTSTAMP:20270101T000000Z
SUMMARY:Period
DTSTART:20271001T070000Z
DURATION:PT1H
RDATE;VALUE=PERIOD:20271002T070000Z/PT3H,20271003T070000Z/20271003T073000Z
END:VEVENT
BEGIN:VEVENT
UID:zoned-periods
DTSTAMP:20270101T000000Z
SUMMARY:Zoned period
DTSTART;TZID=Europe/Berlin:20271001T090000
DURATION:PT1H
RDATE;VALUE=PERIOD;TZID=Europe/Berlin:20271002T090000/PT3H,20271003T090000/20271003T093000
END:VEVENT
BEGIN:VEVENT
UID:series
DTSTAMP:20270101T000000Z
SUMMARY:Series
DTSTART:20271001T080000Z
DTEND:20271001T083000Z
RRULE:FREQ=DAILY;COUNT=4
END:VEVENT
BEGIN:VEVENT
UID:series
DTSTAMP:20270101T000000Z
RECURRENCE-ID;RANGE=THISANDFUTURE:20271002T080000Z
SUMMARY:Series later
DTSTART:20271002T093000Z
DTEND:20271002T103000Z
END:VEVENT
BEGIN:VEVENT
UID:moves
DTSTAMP:20270101T000000Z
SUMMARY:Moves
DTSTART:20271101T080000Z
DTEND:20271101T083000Z
RRULE:FREQ=DAILY;COUNT=6
END:VEVENT
BEGIN:VEVENT
UID:moves
DTSTAMP:20270101T000000Z
RECURRENCE-ID;RANGE=THISANDFUTURE:20271104T080000Z
SUMMARY:Moves twice
DTSTART:20271104T060000Z
DTEND:20271104T061500Z
END:VEVENT
BEGIN:VEVENT
UID:moves
DTSTAMP:20270101T000000Z
RECURRENCE-ID;RANGE=THISANDFUTURE:20271102T080000Z
SUMMARY:Moves once
DTSTART:20271102T090000Z
DTEND:20271102T100000Z
END:VEVENT
BEGIN:VEVENT
UID:date-among-times
DTSTAMP:20270101T000000Z
SUMMARY:Date among times
DTSTART:20271001T070000Z
DURATION:PT1H
RDATE;VALUE=DATE:20271002
END:VEVENT
BEGIN:VEVENT
UID:end-first
DTSTAMP:20270101T000000Z
SUMMARY:End before start
DTSTART:20271002T070000Z
DTEND:20271002T060000Z
END:VEVENT
BEGIN:VEVENT
UID:end-and-duration
DTSTAMP:20270101T000000Z
SUMMARY:End and duration
DTSTART:20271002T070000Z
DTEND:20271002T080000Z
DURATION:PT3H
END:VEVENT
END:VCALENDAR
)";

class EvolutionClockChangeTest : public test::VirtualTimeTest
{
protected:
    // The one calendar the service holds.
    virtual const char *events() const { return clockChangeEvents; }

    void SetUp() override
    {
        if (const auto reason = test::PrivateCalendarService::missingReason(); !reason.empty())
            GTEST_SKIP() << reason;
        ::setenv("TZ", "Europe/Berlin", 1);
        service.addCalendar(workUid, "Work", "#3584e4", events());
        if (!service.start())
            GTEST_SKIP() << "dbus-daemon did not start a private session bus";
        server = EvolutionDataServer::start();
        store = std::make_shared<EvolutionEventStore>(server);
        if (!serviceIsReady(*store))
            GTEST_SKIP() << "evolution-data-server did not answer on the private bus";
    }

    void TearDown() override
    {
        store.reset();
        server.reset();
        ::unsetenv("TZ");
    }

    test::PrivateCalendarService service { test::testHome() };
    std::shared_ptr<EvolutionDataServer> server;
    std::shared_ptr<EvolutionEventStore> store;
};

TEST_F(EvolutionClockChangeTest, OccurrencesArePlacedAsTheClockChangesSay)
{
    struct Case
    {
        const char *title;
        Date from;
        Date to;
        // Nothing when the read must not return the event.
        std::optional<std::pair<Date, Date>> expected;
    };
    const Case cases[] = {
        // Across the spring change: an hour of real time, not an end on its start.
        { "Across spring", utc(2027, 3, 27, 0), utc(2027, 3, 29, 0),
            std::pair { utc(2027, 3, 28, 0, 30), utc(2027, 3, 28, 1, 30) } },
        // 02:30 does not exist that night: read with the offset from before the gap.
        { "In the gap", utc(2027, 3, 27, 0), utc(2027, 3, 29, 0),
            std::pair { utc(2027, 3, 28, 1, 30), utc(2027, 3, 28, 2, 30) } },
        // 02:30 comes twice: the first, in summer time, and two and a half hours long.
        { "Twice in autumn", utc(2027, 10, 30, 0), utc(2027, 11, 1, 0),
            std::pair { utc(2027, 10, 31, 0, 30), utc(2027, 10, 31, 3) } },
        // Sydney's 02:30 comes twice on 4 April: the first, in summer time.
        { "Sydney weekly", utc(2027, 4, 3, 0), utc(2027, 4, 5, 0),
            std::pair { utc(2027, 4, 3, 15, 30), utc(2027, 4, 3, 16, 30) } },
        // Moved to the afternoon, out of a window that holds the old time.
        { "Weekly meeting", utc(2027, 1, 12, 7), utc(2027, 1, 12, 8), std::nullopt },
        { "Weekly meeting moved", utc(2027, 1, 12, 7), utc(2027, 1, 12, 8), std::nullopt },
        { "Weekly meeting moved", utc(2027, 1, 12, 11), utc(2027, 1, 12, 13),
            std::pair { utc(2027, 1, 12, 12), utc(2027, 1, 12, 12, 30) } },
        // Windows that only touch an event's end or start hold nothing of it.
        { "Day off", utc(2027, 1, 20, 23), utc(2027, 1, 21, 23), std::nullopt },
        { "Day off", utc(2027, 1, 18, 23), utc(2027, 1, 19, 23), std::nullopt },
        { "Weekly meeting", utc(2027, 1, 19, 7, 45), utc(2027, 1, 19, 9), std::nullopt },
        { "Weekly meeting", utc(2027, 1, 19, 7, 44), utc(2027, 1, 19, 9),
            std::pair { utc(2027, 1, 19, 7, 15), utc(2027, 1, 19, 7, 45) } },
        // A period's occurrence lasts for its own duration or until its own end.
        { "Period", utc(2027, 10, 1, 0), utc(2027, 10, 2, 0),
            std::pair { utc(2027, 10, 1, 7), utc(2027, 10, 1, 8) } },
        { "Period", utc(2027, 10, 2, 0), utc(2027, 10, 3, 0),
            std::pair { utc(2027, 10, 2, 7), utc(2027, 10, 2, 10) } },
        { "Period", utc(2027, 10, 3, 0), utc(2027, 10, 4, 0),
            std::pair { utc(2027, 10, 3, 7), utc(2027, 10, 3, 7, 30) } },
        { "Zoned period", utc(2027, 10, 2, 0), utc(2027, 10, 3, 0),
            std::pair { utc(2027, 10, 2, 7), utc(2027, 10, 2, 10) } },
        { "Zoned period", utc(2027, 10, 3, 0), utc(2027, 10, 4, 0),
            std::pair { utc(2027, 10, 3, 7), utc(2027, 10, 3, 7, 30) } },
        // Moved from the 2nd on: every later occurrence moves as far and lasts as long.
        { "Series", utc(2027, 10, 1, 0), utc(2027, 10, 2, 0),
            std::pair { utc(2027, 10, 1, 8), utc(2027, 10, 1, 8, 30) } },
        { "Series", utc(2027, 10, 3, 0), utc(2027, 10, 4, 0), std::nullopt },
        { "Series later", utc(2027, 10, 2, 0), utc(2027, 10, 3, 0),
            std::pair { utc(2027, 10, 2, 9, 30), utc(2027, 10, 2, 10, 30) } },
        { "Series later", utc(2027, 10, 3, 0), utc(2027, 10, 4, 0),
            std::pair { utc(2027, 10, 3, 9, 30), utc(2027, 10, 3, 10, 30) } },
        { "Series later", utc(2027, 10, 4, 0), utc(2027, 10, 5, 0),
            std::pair { utc(2027, 10, 4, 9, 30), utc(2027, 10, 4, 10, 30) } },
        // Two such moves: each from its own occurrence on.
        { "Moves once", utc(2027, 11, 3, 0), utc(2027, 11, 4, 0),
            std::pair { utc(2027, 11, 3, 9), utc(2027, 11, 3, 10) } },
        { "Moves once", utc(2027, 11, 5, 0), utc(2027, 11, 6, 0), std::nullopt },
        { "Moves twice", utc(2027, 11, 5, 0), utc(2027, 11, 6, 0),
            std::pair { utc(2027, 11, 5, 6), utc(2027, 11, 5, 6, 15) } },
        { "Moves twice", utc(2027, 11, 6, 0), utc(2027, 11, 7, 0),
            std::pair { utc(2027, 11, 6, 6), utc(2027, 11, 6, 6, 15) } },
        // What the standard leaves open reads as before: a date among times is its day's start
        // in Berlin with the event's length, an end before the start is no length, and DTEND
        // wins over DURATION.
        { "Date among times", utc(2027, 10, 1, 12), utc(2027, 10, 2, 0),
            std::pair { utc(2027, 10, 1, 22), utc(2027, 10, 1, 23) } },
        { "End before start", utc(2027, 10, 2, 0), utc(2027, 10, 3, 0),
            std::pair { utc(2027, 10, 2, 7), utc(2027, 10, 2, 7) } },
        { "End and duration", utc(2027, 10, 2, 0), utc(2027, 10, 3, 0),
            std::pair { utc(2027, 10, 2, 7), utc(2027, 10, 2, 8) } },
    };
    for (const auto &[title, from, to, expected] : cases) {
        SCOPED_TRACE(std::string(title) + " from " + std::to_string(from.secondsSince1970));
        const auto read = store->events(from, to);
        ASSERT_FALSE(read.failed);
        std::vector<std::pair<Date, Date>> found;
        for (const auto &event : read.events) {
            if (event.title == title)
                found.emplace_back(event.startDate.value_or(Date {}), event.endDate.value_or(Date {}));
        }
        if (!expected) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1U);
        EXPECT_EQ(found[0].first, expected->first);
        EXPECT_EQ(found[0].second, expected->second);
    }
}

// A calendar of the given event beside a normal one, daily at half past nine from 11 January 2027.
std::string besideANormalEvent(std::string_view event)
{
    return std::string("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Tarnwick//Fixture//EN\n") + std::string(event)
        + "BEGIN:VEVENT\nUID:normal\nDTSTAMP:20270101T000000Z\nSUMMARY:Normal\nDTSTART:20270111T093000\n"
          "DTEND:20270111T094500\nRRULE:FREQ=DAILY\nEND:VEVENT\nEND:VCALENDAR\n";
}

// Floating times, read in Berlin: a weekly event from the year 1013 whose occurrences each last
// nearly a thousand years, which libical would take many seconds to walk, beside a normal one.
const std::string farPastEvents = besideANormalEvent(R"(BEGIN:VEVENT
UID:far-past
DTSTAMP:20270101T000000Z
SUMMARY:Far past
DTSTART:10130101T093000
DTEND:19991201T094500
RRULE:FREQ=WEEKLY
END:VEVENT
)");

class EvolutionFarPastTest : public EvolutionClockChangeTest
{
protected:
    const char *events() const override { return farPastEvents.c_str(); }
};

// The event is refused before libical is asked: the read comes back within the service's time
// limit with the rest, says it was cut, and the agenda shows the normal event.
TEST_F(EvolutionFarPastTest, AnEventCenturiesLongNeverBlanksTheRest)
{
    const auto read = store->events(utc(2027, 1, 11, 0), utc(2027, 1, 12, 0));
    ASSERT_FALSE(read.failed);
    EXPECT_TRUE(read.cut);
    ASSERT_EQ(read.events.size(), 1U);
    EXPECT_EQ(read.events[0].title, "Normal");
    EXPECT_EQ(read.events[0].startDate, utc(2027, 1, 11, 8, 30));

    auto agenda = CalendarAgenda::make(environmentOver(store, clock()), CalendarAgenda::Workspace {});
    agenda->setDemand("test", true);
    ASSERT_TRUE(runUntil([&] { return agenda->hasRead(); }));
    ASSERT_FALSE(agenda->events().empty());
    EXPECT_TRUE(std::all_of(agenda->events().begin(), agenda->events().end(),
        [](const AgendaEvent &event) { return event.title == "Normal"; }));
    EXPECT_TRUE(agenda->isCut());
}

// Beside a normal event, one whose occurrences the read leaves partly out, being more than its
// share: every minute of the working day, or a count of minutes from before the window to past it.
const std::string partlyReadEvents = besideANormalEvent(R"(BEGIN:VEVENT
UID:working-day
DTSTAMP:20270101T000000Z
SUMMARY:Every minute of the working day
DTSTART:20270101T090000Z
RRULE:FREQ=MINUTELY;BYHOUR=9,10,11,12,13,14,15,16
END:VEVENT
)");

const std::string overCountedEvents = besideANormalEvent(R"(BEGIN:VEVENT
UID:counted
DTSTAMP:20270101T000000Z
SUMMARY:Counted
DTSTART:20261201T000000Z
RRULE:FREQ=MINUTELY;COUNT=200000
END:VEVENT
)");

class EvolutionPartlyReadTest
    : public EvolutionClockChangeTest
    , public testing::WithParamInterface<const char *>
{
protected:
    const char *events() const override { return GetParam(); }
};

TEST_P(EvolutionPartlyReadTest, TheAgendaSaysItsReadWasCut)
{
    auto agenda = CalendarAgenda::make(environmentOver(store, clock()), CalendarAgenda::Workspace {});
    agenda->setDemand("test", true);
    ASSERT_TRUE(runUntil([&] { return agenda->hasRead(); }));
    EXPECT_TRUE(std::any_of(agenda->events().begin(), agenda->events().end(),
        [](const AgendaEvent &event) { return event.title == "Normal"; }));
    // The series itself shows, up to its share.
    EXPECT_TRUE(std::any_of(agenda->events().begin(), agenda->events().end(),
        [](const AgendaEvent &event) { return event.title != "Normal"; }));
    EXPECT_TRUE(agenda->isCut());
}

// Named for the calendar service, whose client library the sanitizer run excuses its few leaks.
INSTANTIATE_TEST_SUITE_P(EvolutionReads, EvolutionPartlyReadTest,
    testing::Values(partlyReadEvents.c_str(), overCountedEvents.c_str()));

// An event whose rule on a date has the time parts the standard says to ignore, beside a normal
// one: libical would never return from the rule's first step.
const std::string dateRuleEvents = besideANormalEvent(R"(BEGIN:VEVENT
UID:date-minutes
DTSTAMP:20270101T000000Z
SUMMARY:Every day
DTSTART;VALUE=DATE:20270101
RRULE:FREQ=MINUTELY;BYHOUR=9
END:VEVENT
)");

class EvolutionDateRuleTest : public EvolutionClockChangeTest
{
protected:
    const char *events() const override { return dateRuleEvents.c_str(); }
};

TEST_F(EvolutionDateRuleTest, ARuleOnADateShowsItsDaysBesideTheRest)
{
    // 11 January in Berlin.
    const auto read = store->events(utc(2027, 1, 10, 23), utc(2027, 1, 11, 23));
    ASSERT_FALSE(read.failed);
    EXPECT_FALSE(read.cut);
    ASSERT_EQ(read.events.size(), 2U);
    const auto &everyDay = read.events[0].title == "Every day" ? read.events[0] : read.events[1];
    const auto &normal = read.events[0].title == "Every day" ? read.events[1] : read.events[0];
    EXPECT_EQ(normal.title, "Normal");
    EXPECT_EQ(normal.startDate, utc(2027, 1, 11, 8, 30));
    EXPECT_EQ(everyDay.title, "Every day");
    EXPECT_TRUE(everyDay.isAllDay);
    EXPECT_EQ(everyDay.startDate, utc(2027, 1, 10, 23));
    EXPECT_EQ(everyDay.endDate, utc(2027, 1, 11, 23));
}

// Floating times at both ends of an eight-day and a six-week window from 3 November 2027, and
// just outside them: each the same wall-clock time in every zone.
constexpr const char *floatingEvents = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Tarnwick//Fixture//EN
BEGIN:VEVENT
UID:before
DTSTAMP:20270101T000000Z
SUMMARY:Before
DTSTART:20271102T233000
DTEND:20271103T000000
END:VEVENT
BEGIN:VEVENT
UID:first-midnight
DTSTAMP:20270101T000000Z
SUMMARY:First midnight
DTSTART:20271103T000000
DTEND:20271103T000000
END:VEVENT
BEGIN:VEVENT
UID:first-night
DTSTAMP:20270101T000000Z
SUMMARY:First night
DTSTART:20271103T003000
DTEND:20271103T013000
END:VEVENT
BEGIN:VEVENT
UID:first-morning
DTSTAMP:20270101T000000Z
SUMMARY:First morning
DTSTART:20271103T043000
DTEND:20271103T053000
END:VEVENT
BEGIN:VEVENT
UID:eighth-evening
DTSTAMP:20270101T000000Z
SUMMARY:Eighth evening
DTSTART:20271110T190000
DTEND:20271110T200000
END:VEVENT
BEGIN:VEVENT
UID:eighth-night
DTSTAMP:20270101T000000Z
SUMMARY:Eighth night
DTSTART:20271110T230000
DTEND:20271111T000000
END:VEVENT
BEGIN:VEVENT
UID:after-eight-days
DTSTAMP:20270101T000000Z
SUMMARY:After eight days
DTSTART:20271111T000000
DTEND:20271111T003000
END:VEVENT
BEGIN:VEVENT
UID:last-evening
DTSTAMP:20270101T000000Z
SUMMARY:Last evening
DTSTART:20271214T190000
DTEND:20271214T200000
END:VEVENT
BEGIN:VEVENT
UID:last-night
DTSTAMP:20270101T000000Z
SUMMARY:Last night
DTSTART:20271214T233000
DTEND:20271215T000000
END:VEVENT
BEGIN:VEVENT
UID:after-six-weeks
DTSTAMP:20270101T000000Z
SUMMARY:After six weeks
DTSTART:20271215T000000
DTEND:20271215T003000
END:VEVENT
END:VCALENDAR
)";

class EvolutionFloatingTest : public EvolutionClockChangeTest
{
protected:
    const char *events() const override { return floatingEvents; }
};

// The instant a wall-clock time in the zone is, so many days after the given day.
Date wallClock(const char *zone, int year, int month, int day, int hour, int minute, int daysLater = 0)
{
    GTimeZone *timeZone = g_time_zone_new_identifier(zone);
    GDateTime *time = g_date_time_new(timeZone, year, month, day, hour, minute, 0);
    GDateTime *later = g_date_time_add_days(time, daysLater);
    const Date date { static_cast<double>(g_date_time_to_unix(later)) };
    g_date_time_unref(later);
    g_date_time_unref(time);
    g_time_zone_unref(timeZone);
    return date;
}

TEST_F(EvolutionFloatingTest, FloatingTimesShowAtTheirWallClockTimeInEveryZone)
{
    struct Floating
    {
        const char *title;
        int start[5];
        int end[5];
        bool inEightDays;
        bool inSixWeeks;
    };
    const Floating floating[] = {
        { "Before", { 2027, 11, 2, 23, 30 }, { 2027, 11, 3, 0, 0 }, false, false },
        { "First midnight", { 2027, 11, 3, 0, 0 }, { 2027, 11, 3, 0, 0 }, true, true },
        { "First night", { 2027, 11, 3, 0, 30 }, { 2027, 11, 3, 1, 30 }, true, true },
        { "First morning", { 2027, 11, 3, 4, 30 }, { 2027, 11, 3, 5, 30 }, true, true },
        { "Eighth evening", { 2027, 11, 10, 19, 0 }, { 2027, 11, 10, 20, 0 }, true, true },
        { "Eighth night", { 2027, 11, 10, 23, 0 }, { 2027, 11, 11, 0, 0 }, true, true },
        { "After eight days", { 2027, 11, 11, 0, 0 }, { 2027, 11, 11, 0, 30 }, false, true },
        { "Last evening", { 2027, 12, 14, 19, 0 }, { 2027, 12, 14, 20, 0 }, false, true },
        { "Last night", { 2027, 12, 14, 23, 30 }, { 2027, 12, 15, 0, 0 }, false, true },
        { "After six weeks", { 2027, 12, 15, 0, 0 }, { 2027, 12, 15, 0, 30 }, false, false },
    };
    // From UTC-12 to UTC+14, with Los Angeles and New York across the clock change of 7 November.
    for (const char *zone : { "Etc/GMT+12", "America/Los_Angeles", "Pacific/Honolulu",
             "America/New_York", "Asia/Tokyo", "Pacific/Auckland", "Pacific/Kiritimati" }) {
        ::setenv("TZ", zone, 1);
        for (const int days : { 8, 42 }) {
            SCOPED_TRACE(std::string(zone) + ", " + std::to_string(days) + " days");
            const auto read = store->events(
                wallClock(zone, 2027, 11, 3, 0, 0), wallClock(zone, 2027, 11, 3, 0, 0, days));
            ASSERT_FALSE(read.failed);
            EXPECT_FALSE(read.cut);
            for (const auto &[title, start, end, inEightDays, inSixWeeks] : floating) {
                SCOPED_TRACE(title);
                std::vector<const EventStoreEvent *> found;
                for (const auto &event : read.events) {
                    if (event.title == title)
                        found.push_back(&event);
                }
                if (!(days == 8 ? inEightDays : inSixWeeks)) {
                    EXPECT_TRUE(found.empty());
                    continue;
                }
                ASSERT_EQ(found.size(), 1U);
                EXPECT_EQ(found[0]->startDate, wallClock(zone, start[0], start[1], start[2], start[3], start[4]));
                EXPECT_EQ(found[0]->endDate, wallClock(zone, end[0], end[1], end[2], end[3], end[4]));
            }
        }
    }
}

// Whether the registry runs on the session bus now; that it could be started is not enough.
bool registryRuns()
{
    sd_bus *bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return false;
    sd_bus_message *reply = nullptr;
    int owned = 0;
    const bool asked = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                           EvolutionDataServer::registryBusName)
            >= 0
        && sd_bus_message_read(reply, "b", &owned) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return asked && owned;
}

class EvolutionCalendarStartTest : public test::VirtualTimeTest
{
protected:
    test::PrivateCalendarService service { test::testHome() };
};

// The bar builds its agenda at start whatever modules are on: until something reads calendars,
// the service must stay asleep.
TEST_F(EvolutionCalendarStartTest, TheServiceSleepsUntilTheFirstRead)
{
    if (const auto reason = test::PrivateCalendarService::missingReason(); !reason.empty())
        GTEST_SKIP() << reason;
    service.addCalendar(workUid, "Work", "#3584e4", workEvents);
    if (!service.start())
        GTEST_SKIP() << "dbus-daemon did not start a private session bus";
    const auto server = EvolutionDataServer::start();
    const auto store = std::make_shared<EvolutionEventStore>(server);
    const auto agenda = CalendarAgenda::make(environmentOver(store, clock()), CalendarAgenda::Workspace {});
    EXPECT_EQ(agenda->access(), AgendaAccess::granted);

    EXPECT_FALSE(runUntil(registryRuns, std::chrono::seconds(2)));
    if (store->calendars().empty())
        GTEST_SKIP() << "evolution-data-server did not answer on the private bus";
    EXPECT_TRUE(registryRuns());
}

// The calendar factory and the source registry each end as a crash would, one after the other;
// the bus starts each again on demand.
TEST_F(EvolutionCalendarTest, AServiceThatEndsMidSessionNeverEmptiesTheCalendar)
{
    const Date from = utc(2027, 1, 15, 0);
    const Date to = utc(2027, 1, 23, 0);
    const auto first = store->events(from, to);
    ASSERT_FALSE(first.failed);
    ASSERT_FALSE(first.events.empty());
    const auto agenda = runningAgenda();
    ASSERT_TRUE(hasTitle(*agenda, "Plumber"));

    const struct {
        const char *ended;
        bool (test::PrivateCalendarService::*kill)();
        const char *added;
    } cases[] = {
        { "the calendar factory", &test::PrivateCalendarService::killCalendarFactory, "Review" },
        { "the source registry", &test::PrivateCalendarService::killSourceRegistry, "Retro" },
    };
    std::size_t expected = first.events.size();
    for (const auto &ending : cases) {
        SCOPED_TRACE(ending.ended);
        ASSERT_TRUE((service.*ending.kill)());
        // Each read gives every event or fails; a failure is said, never an empty calendar.
        bool answeredAgain = false;
        for (int attempt = 0; attempt < 3 && !answeredAgain; ++attempt) {
            const auto read = store->events(from, to);
            if (read.failed) {
                EXPECT_EQ(store->serviceState(), CalendarServiceState::notAnswering);
                continue;
            }
            EXPECT_EQ(read.events.size(), expected);
            answeredAgain = true;
        }
        EXPECT_TRUE(answeredAgain);
        EXPECT_EQ(store->serviceState(), CalendarServiceState::answering);
        EXPECT_EQ(store->authorizationStatus(), EventAuthorizationStatus::fullAccess);

        // The agenda never showed an empty day, and the new service's changes reach it live.
        EXPECT_TRUE(hasTitle(*agenda, "Plumber"));
        const std::string added = std::string("BEGIN:VEVENT\nUID:") + ending.added
            + "\nDTSTAMP:20270101T000000Z\nSUMMARY:" + ending.added
            + "\nDTSTART:20270117T160000Z\nDTEND:20270117T170000Z\nEND:VEVENT\n";
        addEvent(homeUid, added.c_str());
        ++expected;
        EXPECT_TRUE(runUntil([&] {
            EXPECT_TRUE(hasTitle(*agenda, "Plumber"));
            // A failed read is tried again after its delay, which virtual time has to reach.
            advance(AgendaMonitor::firstRetryDelay);
            return hasTitle(*agenda, ending.added);
        }));
    }
}

// Calendars the service cannot read, each beside a local calendar of one meeting: a web
// subscription whose host cannot be reached and that was never downloaded, a calendar whose
// backend is not installed, and a local calendar whose file the service cannot parse. The
// subscription's parent is the service's own built-in source for web calendars.
constexpr const char *unreachableSubscription = R"([Data Source]
DisplayName=Subscribed
Enabled=true
Parent=webcal-stub

[Authentication]
Host=127.0.0.1
Method=none
Port=1
User=

[Calendar]
BackendName=webcal
Color=#33d17a
Selected=true

[Offline]
StaySynchronized=true

[Refresh]
Enabled=true
IntervalMinutes=60

[Security]
Method=none

[WebDAV Backend]
ResourcePath=/x.ics
)";

constexpr const char *backendNotInstalled = R"([Data Source]
DisplayName=Exchange
Enabled=true
Parent=

[Calendar]
BackendName=ews
Color=#f6d32d
Selected=true
)";

constexpr const char *unparseableFile = "BEGIN:VCALENDAR\nthis is not a calendar\n";

using BrokenSourceAdder = void (*)(test::PrivateCalendarService &service);

struct BrokenSource
{
    const char *kind;
    BrokenSourceAdder add;
};

const BrokenSource brokenSources[] = {
    { "unreachable subscription",
        [](test::PrivateCalendarService &service) { service.addSource("subscribed", unreachableSubscription); } },
    { "backend not installed",
        [](test::PrivateCalendarService &service) { service.addSource("exchange", backendNotInstalled); } },
    { "unparseable file",
        [](test::PrivateCalendarService &service) {
            service.addCalendar("unparseable", "Unparseable", "#9141ac", unparseableFile);
        } },
};

class EvolutionBrokenSourceTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        if (const auto reason = test::PrivateCalendarService::missingReason(); !reason.empty())
            GTEST_SKIP() << reason;
        ::setenv("TZ", newYork, 1);
    }

    void TearDown() override { ::unsetenv("TZ"); }

    // Starts the service over the sources added; false, with the test skipped, when it did not.
    bool start()
    {
        if (!service.start())
            return false;
        server = EvolutionDataServer::start();
        store = std::make_shared<EvolutionEventStore>(server);
        // The first opening of each backend can outlast a read's time on a busy machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (store->calendars().empty() && std::chrono::steady_clock::now() < deadline) {
        }
        return !store->calendars().empty();
    }

    // The read of the meeting's day, once the service has had the time to open every backend.
    EventStoreEvents settledRead()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        EventStoreEvents read;
        do {
            read = store->events(utc(2027, 1, 15, 5), utc(2027, 1, 16, 5));
        } while (read.events.empty() && std::chrono::steady_clock::now() < deadline);
        return read;
    }

    test::PrivateCalendarService service { test::testHome() };
    std::shared_ptr<EvolutionDataServer> server;
    std::shared_ptr<EvolutionEventStore> store;
};

// Each source is read apart: one the service cannot read adds nothing, and the meeting shows,
// in the read and in the agenda, which is not failed.
TEST_F(EvolutionBrokenSourceTest, ACalendarThatCannotBeReadHidesNoOther)
{
    for (const auto &broken : brokenSources)
        broken.add(service);
    service.addCalendar(homeUid, "Home", "#e01b24", homeEvents);
    if (!start())
        GTEST_SKIP() << "evolution-data-server did not answer on the private bus";
    const auto calendars = store->calendars();
    for (const char *uid : { "subscribed", "exchange", "unparseable" })
        EXPECT_TRUE(std::any_of(calendars.begin(), calendars.end(),
            [uid](const EventStoreCalendar &calendar) { return calendar.identifier == uid; }))
            << uid << " is among the enabled calendars";

    const auto read = settledRead();
    EXPECT_FALSE(read.failed);
    ASSERT_EQ(read.events.size(), 1U);
    EXPECT_EQ(read.events[0].title, "Plumber");
    EXPECT_EQ(store->serviceState(), CalendarServiceState::answering);

    auto agenda = CalendarAgenda::make(environmentOver(store, clock()), CalendarAgenda::Workspace {});
    agenda->setDemand("test", true);
    ASSERT_TRUE(runUntil([&] { return agenda->hasRead(); }));
    EXPECT_TRUE(std::any_of(agenda->events().begin(), agenda->events().end(),
        [](const AgendaEvent &event) { return event.title == "Plumber"; }));
    EXPECT_FALSE(agenda->isCut());
}

// Enables the calendars with the uids and disables every other one, then waits until the store
// lists those alone; false when it did not in time.
bool enableOnly(const EventStore &store, const std::set<std::string> &uids)
{
    ESourceRegistry *registry = e_source_registry_new_sync(nullptr, nullptr);
    if (!registry)
        return false;
    GList *sources = e_source_registry_list_sources(registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList *entry = sources; entry; entry = entry->next) {
        auto *source = static_cast<ESource *>(entry->data);
        const bool enabled = uids.contains(e_source_get_uid(source));
        if (e_source_get_enabled(source) == enabled)
            continue;
        e_source_set_enabled(source, enabled);
        e_source_write_sync(source, nullptr, nullptr);
    }
    g_list_free_full(sources, g_object_unref);
    g_object_unref(registry);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        std::set<std::string> listed;
        for (const auto &calendar : store.calendars())
            listed.insert(calendar.identifier);
        if (listed == uids)
            return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Each kind alone beside the meeting; then every calendar left failing: the read fails, as a
// service that does not answer does.
TEST_F(EvolutionBrokenSourceTest, EachKindAloneAddsNothingAndOnlyAllFailingFails)
{
    for (const auto &broken : brokenSources)
        broken.add(service);
    service.addCalendar(homeUid, "Home", "#e01b24", homeEvents);
    if (!start())
        GTEST_SKIP() << "evolution-data-server did not answer on the private bus";
    ASSERT_EQ(settledRead().events.size(), 1U);
    const std::set<std::string> brokenUids { "subscribed", "exchange", "unparseable" };
    for (const auto &alone : brokenUids) {
        SCOPED_TRACE(alone);
        ASSERT_TRUE(enableOnly(*store, { alone, homeUid }));
        const auto read = store->events(utc(2027, 1, 15, 5), utc(2027, 1, 16, 5));
        EXPECT_FALSE(read.failed);
        ASSERT_EQ(read.events.size(), 1U);
        EXPECT_EQ(read.events[0].title, "Plumber");
    }

    // The service reads the subscription it never downloaded as an empty calendar.
    ASSERT_TRUE(enableOnly(*store, { "subscribed" }));
    const auto subscription = store->events(utc(2027, 1, 15, 5), utc(2027, 1, 16, 5));
    EXPECT_FALSE(subscription.failed);
    EXPECT_TRUE(subscription.events.empty());

    ASSERT_TRUE(enableOnly(*store, { "exchange", "unparseable" }));
    const auto read = store->events(utc(2027, 1, 15, 5), utc(2027, 1, 16, 5));
    EXPECT_TRUE(read.failed);
    EXPECT_EQ(store->serviceState(), CalendarServiceState::notAnswering);
}

// GLib ends a process whose session bus closes, through the connection the store configured
// unless the store holds it: a program made of the store alone must outlive its bus. Were the
// process ended, this test would end with it.
TEST(EvolutionCalendarBusEnd, TheStoreAloneOutlivesTheSessionBus)
{
    if (const auto reason = test::PrivateCalendarService::missingReason(); !reason.empty())
        GTEST_SKIP() << reason;
    test::PrivateCalendarService service { test::testHome() };
    service.addCalendar(homeUid, "Home", "#e01b24", homeEvents);
    if (!service.start())
        GTEST_SKIP() << "dbus-daemon did not start a private session bus";
    const auto server = EvolutionDataServer::start();
    EvolutionEventStore store(server);
    const Date from = utc(2027, 1, 15, 0);
    const Date to = utc(2027, 1, 16, 0);
    if (store.events(from, to).events.empty())
        GTEST_SKIP() << "evolution-data-server did not answer on the private bus";
    // The library complains of every call made over a closed connection.
    std::atomic<int> criticals = 0;
    const GLogFunc previous = g_log_set_default_handler(
        [](const gchar *, GLogLevelFlags level, const gchar *, gpointer count) {
            if (level & G_LOG_LEVEL_CRITICAL)
                ++*static_cast<std::atomic<int> *>(count);
        },
        &criticals);
    service.endBus();
    // Reads fail once the closed bus is seen; the next one runs after GLib's notice of it on the
    // same thread, which would have ended the process.
    int failures = 0;
    for (int attempt = 0; attempt < 20 && failures < 4; ++attempt)
        failures += store.events(from, to).failed ? 1 : 0;
    g_log_set_default_handler(previous, nullptr);
    EXPECT_EQ(failures, 4);
    EXPECT_EQ(store.serviceState(), CalendarServiceState::notAnswering);
    EXPECT_EQ(criticals, 0);
}

TEST(EvolutionCalendarWithoutService, AnUnreachableServiceIsNotChosen)
{
    // The test's bus address leads nowhere.
    EXPECT_FALSE(EvolutionDataServer::isReachable());
}

} // namespace
} // namespace tarnwick
