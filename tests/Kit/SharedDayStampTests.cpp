/*
 * Checks two kit pieces against known answers: DayStamp, which turns moments into year-month-day
 * text and back, and JettyWidgetRecord, which reads widget records from JSON or from a defaults
 * file. The day stamp tests build their moments from one fixed Berlin calendar, so the machine's
 * own time zone does not enter, except in the test that sets TZ itself. The record tests go from
 * raw JSON text to a defaults domain on disk, where the way the value was stored decides whether
 * it is read.
 */
#include "SharedDocumentTestSupport.h"

#include <TarnwickKit/Day/DayStamp.h>
#include <TarnwickKit/Activity/JettyWidgetRecord.h>

#include <cstdlib>

using namespace tarnwick;
using test::uuid;

namespace {

const auto berlin = IcuCalendar::gregorian("Europe/Berlin");

// Adds elapsed seconds to the date the calendar gives for that day. On a day when the clocks
// change, the result would differ from the wall-clock hour asked for.
Date berlinTime(int year, int month, int day, int hour = 0, int minute = 0)
{
    return berlin.date(year, month, day).value().adding(hour * 3600.0 + minute * 60.0);
}

TEST(SharedDayStamp, StampsTheLocalDay)
{
    EXPECT_EQ(DayStamp::string(berlinTime(2024, 3, 7, 12), berlin), "2024-03-07");
    // 23:30 in Berlin is already the next day in UTC.
    EXPECT_EQ(DayStamp::string(berlinTime(2024, 3, 7, 23, 30), berlin), "2024-03-07");
    // Berlin is one hour ahead of UTC in early March, so 23:30 there is 22:30 UTC and both
    // calendars stamp the 7th.
    EXPECT_EQ(DayStamp::string(berlinTime(2024, 3, 7, 23, 30), IcuCalendar::gregorian("UTC")),
        "2024-03-07");
    // Half past midnight on the 8th in Berlin is 23:30 UTC on the 7th, so the calendar passed in
    // decides the day.
    EXPECT_EQ(DayStamp::string(berlinTime(2024, 3, 8, 0, 30), IcuCalendar::gregorian("UTC")),
        "2024-03-07");
    EXPECT_EQ(DayStamp::string(berlinTime(987, 1, 2), berlin), "0987-01-02");
}

TEST(SharedDayStamp, ReadsLenientlyButOnlyThreeNumbers)
{
    struct Case
    {
        const char *text;
        std::optional<Date> first;
    };
    // Parts between dashes that are empty or no number are dropped, and exactly three numbers must
    // remain: "2024-x-05-07" keeps three, while "2024-05-07T10:00" keeps two. A day up to 31 rolls
    // over in a short month, so 31 February 2023 becomes 3 March, but day 32 and months 0 and 13
    // are refused.
    const Case cases[] = {
        { "2024-03-07", berlinTime(2024, 3, 7) },
        { "2024-3-7", berlinTime(2024, 3, 7) },
        { "2024--03-07-", berlinTime(2024, 3, 7) },
        { "+2024-+3-07", berlinTime(2024, 3, 7) },
        { "2024-x-05-07", berlinTime(2024, 5, 7) },
        { "2023-02-29", berlinTime(2023, 3, 1) },
        { "2024-02-29", berlinTime(2024, 2, 29) },
        { "2023-02-31", berlinTime(2023, 3, 3) },
        { "2024-13-01", std::nullopt },
        { "2024-00-10", std::nullopt },
        { "2024-05-32", std::nullopt },
        { "2024-05", std::nullopt },
        { "2024-05-07-01", std::nullopt },
        { "2024-05-07T10:00", std::nullopt },
        { "2024-05-0x7", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto &[text, first] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DayStamp::date(text, berlin), first);
    }
}

TEST(SharedDayStamp, TheCalendarFollowsTheTimeZoneOfTheMoment)
{
    const char *before = std::getenv("TZ");
    // Copied before the first setenv, which may invalidate the pointer getenv returned.
    const std::string saved = before ? before : "";
    ::setenv("TZ", "Asia/Tokyo", 1);
    EXPECT_EQ(DayStamp::gregorian().timeZone(), "Asia/Tokyo");
    ::setenv("TZ", "America/New_York", 1);
    EXPECT_EQ(DayStamp::gregorian().timeZone(), "America/New_York");
    // An unset TZ differs from an empty one, so the null pointer decides how the environment is
    // restored for later tests.
    if (before)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
}

TEST(SharedJettyWidgetRecord, ReadsEachGoodRecordInOrder)
{
    const auto records
        = JettyWidgetRecord::recordsFromWidgetList(test::sharedFixtureText("jetty-widgets.json"));
    std::vector<std::string> kinds;
    for (const auto &record : records)
        kinds.push_back(record.kind);
    // Kinds keep their spelling, so "Note" stays distinct from "note".
    EXPECT_EQ(kinds,
        (std::vector<std::string> { "note", "note", "note", "Note", "todo", "countdown",
            "countdown", "clipboard", "colorPicker", "stopwatch" }));
    EXPECT_EQ(records[0],
        (JettyWidgetRecord { uuid("11111111-1111-4111-8111-111111111111"), "note",
            { { "note", "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa" }, { "text", "Buy milk" } } }));
    // One option that is not a text empties the options.
    EXPECT_TRUE(records.back().options.empty());
}

TEST(SharedJettyWidgetRecord, ABadElementIsSkippedAlone)
{
    struct Case
    {
        const char *widgets;
        std::size_t count;
    };
    // A record needs a valid UUID and a text kind. Equal records are both kept, and anything but
    // an array at the top gives no records.
    const Case cases[] = {
        { R"([{"id":"11111111-1111-4111-8111-111111111111","kind":"a"},{"id":"nope","kind":"b"},{"id":"33333333-3333-4333-8333-333333333333","kind":"c"}])",
            2 },
        { R"([{"id":"11111111-1111-4111-8111-111111111111"},{"kind":"b"},{"id":"11111111-1111-4111-8111-111111111111","kind":7},3,null])",
            0 },
        { R"([{"id":"11111111-1111-4111-8111-111111111111","kind":"a"},{"id":"11111111-1111-4111-8111-111111111111","kind":"a"}])",
            2 },
        { R"({"widgets":[]})", 0 },
        { "null", 0 },
        { "not json", 0 },
    };
    for (const auto &[widgets, count] : cases) {
        SCOPED_TRACE(widgets);
        EXPECT_EQ(JettyWidgetRecord::recordsFromWidgetList(widgets).size(), count);
    }
    // The number 5 empties the options without costing the record, and a record with no options at
    // all reads the same way.
    const auto withNumberOption = JettyWidgetRecord::recordsFromWidgetList(
        R"([{"id":"11111111-1111-4111-8111-111111111111","kind":"countdown","options":{"date":5}},{"id":"22222222-2222-4222-8222-222222222222","kind":"countdown"}])");
    ASSERT_EQ(withNumberOption.size(), 2u);
    EXPECT_TRUE(withNumberOption[0].options.empty());
    EXPECT_TRUE(withNumberOption[1].options.empty());
}

TEST(SharedJettyWidgetRecord, OnlyADataPreferenceHoldsRecords)
{
    EXPECT_TRUE(JettyWidgetRecord::records(JettyWidgetRecord::jettyDefaultsDomain).empty());
    // The right JSON stored as a string is still not read. installJettyWidgets stores the bytes
    // with setData, and the same call then finds ten records.
    UserDefaults(UserDefaults::fileForDomain(JettyWidgetRecord::jettyDefaultsDomain))
        .setString("widgets", R"([{"id":"11111111-1111-4111-8111-111111111111","kind":"a"}])");
    EXPECT_TRUE(JettyWidgetRecord::records(JettyWidgetRecord::jettyDefaultsDomain).empty());

    test::installJettyWidgets(test::sharedFixtureText("jetty-widgets.json"));
    EXPECT_EQ(JettyWidgetRecord::records(JettyWidgetRecord::jettyDefaultsDomain).size(), 10u);
    // The stand-in keeps a preference that holds an array as JSON; it is no data value.
    test::installOrrery();
    EXPECT_FALSE(JettyWidgetRecord::widgetList("app.hollowmarsh.orrery"));
}

} // namespace
