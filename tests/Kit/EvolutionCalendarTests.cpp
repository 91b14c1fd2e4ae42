#include <Support/PrivateCalendarService.h>
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickPlatform/Calendar/EvolutionDataServer.h>
#include <TarnwickPlatform/Calendar/EvolutionEventStore.h>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <libecal/libecal.h>

#include <cstdlib>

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
        if (store->calendars().empty())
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

TEST(EvolutionCalendarWithoutService, AnUnreachableServiceIsNotChosen)
{
    // The test's bus address leads nowhere.
    EXPECT_FALSE(EvolutionDataServer::isReachable());
}

} // namespace
} // namespace tarnwick
