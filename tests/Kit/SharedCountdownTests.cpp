/*
 * Checks shared countdowns: making and storing them, counting calendar days to their target,
 * ordering and wording them, and importing them from the widgets of a sibling app. Days are kept
 * as text stamps and turned into dates with a calendar passed in by the caller, so the tests use
 * one fixed calendar and build their moments with day(). countdown() and numberedID() give short
 * records whose number can be read back from the id. The JSON tests use read() and toJSON(), and
 * the last test runs the import through a SharedDocument.
 */
#include "SharedDocumentTestSupport.h"

#include <TarnwickKit/Day/DayStamp.h>
#include <TarnwickKit/Documents/SharedCountdown.h>

using namespace tarnwick;
using test::uuid;

namespace {

// A zone with clock changes, so that days of 23 hours can be tested.
const auto berlin = IcuCalendar::gregorian("Europe/Berlin");

// The hour is added as elapsed seconds, so on the day of a clock change it can differ from the
// time on the wall. A day the calendar does not know throws here and fails the test.
Date day(int year, int month, int dayOfMonth, int hour = 12)
{
    return berlin.date(year, month, dayOfMonth).value().adding(hour * 3600.0);
}

UUID numberedID(int n)
{
    UUID::Bytes bytes {};
    bytes[15] = static_cast<std::uint8_t>(n);
    return UUID(bytes);
}

// The title follows from the number, 8 giving "c8". The last three values are the start day, the
// owning widget and the creation date, the last being equal for all of these records.
SharedCountdown countdown(int n, std::string stamp, bool yearly = false)
{
    return { numberedID(n), "c" + std::to_string(n), std::move(stamp), yearly, std::nullopt,
        std::nullopt, Date {} };
}

std::optional<SharedCountdowns> read(std::string_view text)
{
    const auto json = SharedJSON::parse(text);
    return json ? SharedCountdowns::fromJSON(*json) : std::nullopt;
}

// Returns the same moment at each call, so a creation date can be compared exactly.
class FixedClock final : public Clock
{
public:
    explicit FixedClock(Date date)
        : m_date(date)
    {
    }
    Date now() const override { return m_date; }

private:
    Date m_date;
};

TEST(SharedCountdowns, MakingTrimsAndStampsTheDays)
{
    const FixedClock clock(day(2024, 5, 1));
    // The title is trimmed before it is cut to 80 characters. Cutting first would leave the two
    // leading spaces and 78 letters. A title that is blank after trimming becomes "Countdown".
    const std::string hundred = "  " + std::string(100, 'y') + " \n";
    // The hours 23 and 0 sit at the two ends of a day, and both must still give the stamp of that
    // calendar day.
    const auto made = SharedCountdown::make(
        hundred, day(2024, 12, 24, 23), day(2024, 5, 1, 0), true, berlin, clock);
    EXPECT_EQ(made.title, std::string(80, 'y'));
    EXPECT_EQ(made.day, "2024-12-24");
    EXPECT_EQ(made.from, "2024-05-01");
    EXPECT_TRUE(made.repeatsYearly);
    EXPECT_EQ(made.created, clock.now());
    EXPECT_FALSE(made.ownerWidget);
    EXPECT_EQ(
        SharedCountdown::make(" \n ", day(2024, 1, 1), day(2024, 1, 1), false, berlin, clock).title,
        "Countdown");
}

TEST(SharedCountdowns, TheFiftyFirstIsRefusedAndSaysSo)
{
    SharedCountdowns value;
    for (int n = 0; n < 50; ++n)
        EXPECT_EQ(value.put(countdown(n, "2024-01-01")), SharedCountdowns::PutOutcome::added);
    EXPECT_EQ(value.put(countdown(60, "2024-01-01")), SharedCountdowns::PutOutcome::refusedFull);
    EXPECT_EQ(value.countdowns.size(), 50u);
    auto replacement = countdown(7, "2025-02-02");
    // The limit of fifty applies to new ids. A known id replaces its entry in place even when the
    // list is full, so number 7 stays at index 7.
    EXPECT_EQ(value.put(replacement), SharedCountdowns::PutOutcome::replaced);
    EXPECT_EQ(value.countdowns[7], replacement);
    value.remove(numberedID(7));
    // Removing an unknown id does nothing, hence 49 and not 48.
    value.remove(numberedID(99));
    EXPECT_EQ(value.countdowns.size(), 49u);
    EXPECT_FALSE(value.countdown(numberedID(7)));
    EXPECT_EQ(value.countdown(numberedID(8))->title, "c8");
}

TEST(SharedCountdowns, YearlyDaysComeBackOnTheirMonthAndDay)
{
    struct Case
    {
        const char *stamp;
        Date seenOn;
        Date due;
        std::int64_t days;
    };
    // A 29 February falls on the 28th in a year without one: from 10 January that is 21 + 28 = 49
    // days, and 50 in the leap year 2028. The day itself counts as 0 until it ends. From the next
    // midnight the target is a year on, 364 days away.
    const Case cases[] = {
        { "2024-02-29", day(2025, 1, 10), day(2025, 2, 28, 0), 49 },
        { "2024-02-29", day(2028, 1, 10), day(2028, 2, 29, 0), 50 },
        { "2020-03-05", day(2024, 3, 5, 23), day(2024, 3, 5, 0), 0 },
        { "2020-03-05", day(2024, 3, 6, 0), day(2025, 3, 5, 0), 364 },
    };
    for (const auto &[stamp, seenOn, due, days] : cases) {
        SCOPED_TRACE(stamp);
        const auto yearly = countdown(1, stamp, true);
        EXPECT_EQ(yearly.target(seenOn, berlin), due);
        EXPECT_EQ(yearly.days(seenOn, berlin), days);
    }
}

TEST(SharedCountdowns, DaysCountCalendarDaysAcrossClockChanges)
{
    // 31 March 2024 has 23 hours in Berlin.
    EXPECT_EQ(CountdownCalendar::days(day(2024, 3, 30, 23), day(2024, 4, 1, 1), berlin), 2);
    EXPECT_EQ(CountdownCalendar::days(day(2024, 4, 1), day(2024, 3, 30), berlin), -2);
    EXPECT_EQ(countdown(1, "2024-03-06").days(day(2024, 3, 7), berlin), -1);
    // A stamp that is not a real day gives no count at all.
    EXPECT_FALSE(countdown(1, "2024-13-06").days(day(2024, 3, 7), berlin));
}

TEST(SharedCountdowns, DisplayOrderPutsUpcomingBeforePast)
{
    const Date today = day(2024, 6, 10);
    SharedCountdowns value(
        { countdown(1, "2024-06-13"), countdown(2, "2024-06-07"), countdown(3, "2024-06-13"),
            countdown(4, "2024-06-09"), countdown(5, "2024-06-10"), countdown(6, "not a day"),
            countdown(7, "2019-06-09", true) },
        {});
    std::vector<int> order;
    for (const auto &entry : value.ordered(today, berlin))
        order.push_back(entry.id.bytes()[15]);
    // Today comes first, then the coming days, nearest first; 1 and 3 share a day and keep their
    // stored order. The yearly 7 fell on yesterday, so it is due again in 364 days and still
    // counts as upcoming. Past days follow, latest first, and 6 is left out because its stamp is
    // no day.
    EXPECT_EQ(order, (std::vector<int> { 5, 1, 3, 7, 4, 2 }));
}

TEST(SharedCountdowns, DistancesAreShortWords)
{
    struct Case
    {
        std::int64_t days;
        const char *text;
    };
    const Case cases[] = {
        { -1, "Yesterday" },
        { 0, "Today" },
        { 1, "Tomorrow" },
        { 2, "2 days to go" },
        { 1234, "1,234 days to go" },
        { -2, "2 days ago" },
        { -1234, "1,234 days ago" },
    };
    for (const auto &[days, text] : cases)
        EXPECT_EQ(CountdownCalendar::distance(days, "en_US"), text);
    // The locale changes the grouping of the digits but not the words.
    EXPECT_EQ(CountdownCalendar::distance(1234, "de_DE"), "1.234 days to go");
}

TEST(SharedCountdowns, NewYearAndFractions)
{
    // On 1 January the result is that same day and not the next year's.
    EXPECT_EQ(CountdownCalendar::newYear(day(2024, 1, 1, 15), berlin), day(2024, 1, 1, 0));
    EXPECT_EQ(CountdownCalendar::newYear(day(2024, 12, 31, 15), berlin), day(2025, 1, 1, 0));

    auto once = countdown(1, "2024-06-10");
    once.from = "2024-06-10";
    // Start and target are the same day, so there is no span to divide by. The result is 1 even
    // though that day is still ahead.
    EXPECT_EQ(once.fraction(day(2024, 6, 1), berlin), 1.0);
    once.from = "2024-06-01";
    // Whole days are counted: three of the nine from 1 to 10 June, with noon adding nothing.
    // Before the start the fraction stays at 0.
    EXPECT_DOUBLE_EQ(once.fraction(day(2024, 6, 4), berlin).value(), 3.0 / 9.0);
    EXPECT_EQ(once.fraction(day(2024, 5, 1), berlin), 0.0);
    once.from.reset();
    EXPECT_FALSE(once.fraction(day(2024, 6, 4), berlin));
    const auto yearly = countdown(2, "2023-12-31", true);
    // A yearly countdown needs no start day, as the span runs from its previous date: 183 of 366
    // days have passed.
    EXPECT_NEAR(yearly.fraction(day(2024, 7, 1), berlin).value(), 0.5, 0.01);
}

TEST(SharedCountdowns, ReadingDropsBadCountdownsAlone)
{
    // An entry is dropped if its id is missing, if its day does not exist, or if its id was
    // already read. Other bad fields fall back alone: "yes" reads as false and the owner "x" as
    // none. An empty title stays empty, while a missing one becomes "Countdown". Both "2024-6-1"
    // and the start text "whenever" are kept as written.
    const auto value = read(R"({"countdowns":[
        {"id":"00000000-0000-0000-0000-000000000001","day":"2024-06-13"},
        {"id":"00000000-0000-0000-0000-000000000002","day":"2024-13-01"},
        {"id":"00000000-0000-0000-0000-000000000003","title":"","day":"2024-6-1","repeatsYearly":"yes","from":"whenever","created":5,"ownerWidget":"x"},
        {"id":"00000000-0000-0000-0000-000000000001","day":"2025-01-01"},
        {"day":"2024-06-13"}],"imported":"app.hollowmarsh.jetty"})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->version, 1);
    EXPECT_TRUE(value->imported.empty());
    EXPECT_EQ(value->countdowns,
        (std::vector<SharedCountdown> { { numberedID(1), "Countdown", "2024-06-13", false,
                                            std::nullopt, std::nullopt, SharedJSON::distantPast },
            { numberedID(3), "", "2024-6-1", false, "whenever", std::nullopt,
                Date::fromReferenceSeconds(5) } }));
    EXPECT_FALSE(read(R"("countdowns")"));
}

TEST(SharedCountdowns, WritesOptionalKeysOnlyWhenPresent)
{
    auto entry = countdown(1, "2024-06-13");
    entry.created = Date::fromReferenceSeconds(1.5);
    SharedCountdowns value({ entry }, { "app.hollowmarsh.jetty" });
    nlohmann::json json;
    value.toJSON(json);
    EXPECT_EQ(SharedJSON::encode(json),
        R"({"countdowns":[{"created":1.5,"day":"2024-06-13","id":"00000000-0000-0000-0000-000000000001","repeatsYearly":false,"title":"c1"}],"imported":["app.hollowmarsh.jetty"],"version":1})");
    entry.from = "2024-01-01";
    entry.ownerWidget = numberedID(9);
    // The id is already in the list, so this replaces the entry, and the new keys can be looked up
    // at index 0.
    value.put(entry);
    value.toJSON(json);
    EXPECT_TRUE(json["countdowns"][0].contains("from"));
    EXPECT_EQ(json["countdowns"][0]["ownerWidget"], "00000000-0000-0000-0000-000000000009");
}

TEST(SharedCountdowns, JettyCountdownsAreImportedOnce)
{
    const auto records
        = JettyWidgetRecord::recordsFromWidgetList(test::sharedFixtureText("jetty-widgets.json"));
    SharedCountdowns value;
    value.adoptJettyWidgets(records, JettyWidgetRecord::jettyDefaultsDomain);
    // The second call must change nothing, because the first one noted the domain in the imported
    // list.
    value.adoptJettyWidgets(records, JettyWidgetRecord::jettyDefaultsDomain);
    const auto widget = uuid("66666666-6666-4666-8666-666666666666");
    // The widget's id serves both as the id of the countdown and as its owner. The widget list
    // gives no creation date, so the distant past stands in for it.
    EXPECT_EQ(value,
        SharedCountdowns({ { widget, "Launch", "2024-3-7", false, "2024-01-01", widget,
                             SharedJSON::distantPast } },
            { "app.hollowmarsh.jetty" }));
}

class SharedCountdownsImportTest : public test::SharedStoreTest
{
};

TEST_F(SharedCountdownsImportTest, TheFirstDocumentHoldsTheJettyCountdowns)
{
    test::installJettyWidgets(test::sharedFixtureText("jetty-widgets.json"));
    SharedDocument<SharedCountdowns> document(std::string(SharedCountdowns::documentName),
        SharedCountdowns(), SharedCountdowns::migrated);
    EXPECT_EQ(document.revision(), 1);
    EXPECT_EQ(document.value().countdowns.size(), 1u);

    // A countdown widget without a date gives no countdown, and with nothing to import the
    // migration returns no value instead of an empty list.
    test::installJettyWidgets(
        R"([{"id":"77777777-7777-4777-8777-777777777777","kind":"countdown","options":{"title":"no date"}}])");
    EXPECT_FALSE(SharedCountdowns::migrated());
}

} // namespace
