#include <TarnwickPlatform/Calendar/CalendarLibraries.h>
#include <TarnwickPlatform/Calendar/EvolutionComponents.h>
#include <TarnwickPlatform/Calendar/EvolutionDataServer.h>

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <set>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick {
namespace {

// 2027-01-15 00:00 UTC and eight days on.
constexpr Date windowStart { 1'799'971'200.0 };
constexpr Date windowEnd { 1'799'971'200.0 + 8 * 86'400.0 };

// Time enough for any machine, however busy: what tests that count occurrences see is the read's
// allowance, not its clock (the service's time limit is tested in a child held to it).
constexpr EvolutionComponents::ExpansionTime unhurried { std::chrono::hours(1), std::chrono::hours(1) };

std::string event(const std::string &uid, const std::string &lines)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20270101T000000Z\r\n" + lines
        + "END:VEVENT\r\n";
}

std::string calendar(const std::string &events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tarnwick//Fixture//EN\r\n" + events
        + "END:VCALENDAR\r\n";
}

std::vector<std::string> titles(const std::vector<EventStoreEvent> &events)
{
    std::vector<std::string> made;
    for (const auto &found : events)
        made.push_back(found.title.value_or(""));
    std::sort(made.begin(), made.end());
    return made;
}

// What a read showed of the events titled "Good" and "Hostile", and whether it said it was cut.
struct GoodAndHostile
{
    std::size_t good = 0;
    std::size_t hostile = 0;
    bool cut = false;
};

// The read runs in a child process held to the service's time limit in processor time, so a
// read libical would spin in for minutes fails its own case (nothing comes back) and the suite
// goes on.
std::optional<GoodAndHostile> readWithinServiceLimit(const std::string &text)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        const auto seconds = static_cast<rlim_t>(std::ceil(EvolutionDataServer::defaultTimeLimit));
        const rlimit limit { seconds, seconds + 1 };
        ::setrlimit(RLIMIT_CPU, &limit);
        const auto read = EvolutionComponents::occurrencesInText(text, windowStart, windowEnd);
        GoodAndHostile shown;
        for (const auto &found : read.events) {
            shown.good += found.title == "Good";
            shown.hostile += found.title == "Hostile";
        }
        shown.cut = read.cut;
        const bool written = ::write(ends[1], &shown, sizeof shown) == sizeof shown;
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    GoodAndHostile shown;
    const bool read = child > 0 && ::read(ends[0], &shown, sizeof shown) == sizeof shown;
    ::close(ends[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return shown;
}

class EvolutionComponentsTest : public testing::Test
{
protected:
    void SetUp() override { ::setenv("TZ", "UTC", 1); }
    void TearDown() override { ::unsetenv("TZ"); }
};

TEST_F(EvolutionComponentsTest, ColoursReadAsTheServiceWritesThem)
{
    struct Case
    {
        const char *text;
        std::optional<EventStoreColor> color;
    };
    const Case cases[] = {
        { "#ff0000", EventStoreColor { 1, 0, 0, 1 } },
        { "#f00", EventStoreColor { 1, 0, 0, 1 } },
        { "#ffff00000000", EventStoreColor { 1, 0, 0, 1 } },
        { "#00000000ffff", EventStoreColor { 0, 0, 1, 1 } },
        { "red", std::nullopt },
        { "#12345", std::nullopt },
        { "#gg0000", std::nullopt },
        { "#", std::nullopt },
        { "", std::nullopt },
        { nullptr, std::nullopt },
    };
    for (const auto &[text, color] : cases) {
        SCOPED_TRACE(text ? text : "null");
        EXPECT_EQ(EvolutionComponents::colorFromText(text), color);
    }
}

TEST_F(EvolutionComponentsTest, AllDayEventsAreWholeLocalDays)
{
    ::setenv("TZ", "Asia/Tokyo", 1);
    const auto found = EvolutionComponents::occurrencesInText(
        calendar(event("day", "SUMMARY:Day\r\nDTSTART;VALUE=DATE:20270116\r\n"
                              "DTEND;VALUE=DATE:20270117\r\n")),
        windowStart, windowEnd).events;
    ASSERT_EQ(found.size(), 1U);
    EXPECT_TRUE(found[0].isAllDay);
    // Midnight in Tokyo is three in the afternoon UTC the day before.
    EXPECT_EQ(found[0].startDate, Date { 1'799'971'200.0 + 15 * 3600.0 });
    EXPECT_EQ(found[0].endDate, Date { 1'799'971'200.0 + 39 * 3600.0 });
}

TEST_F(EvolutionComponentsTest, HostileCalendarsGiveWhatCanBeReadAndStayBounded)
{
    std::string exceptions;
    for (int day = 0; day < 3000; ++day)
        exceptions += "EXDATE:2026" + std::string(day % 2 ? "03" : "04") + "01T"
            + std::to_string(10 + day % 10) + "0000Z\r\n";
    const std::string hugeDescription(10 * 1024 * 1024, 'x');
    const std::string text = calendar(
        event("good", "SUMMARY:Good\r\nDTSTART:20270116T100000Z\r\nDTEND:20270116T110000Z\r\n")
        + event("broken", "SUMMARY:Broken\r\nDTSTART:not a date\r\nthis line has no colon\r\n")
        + event("mars", "SUMMARY:Mars\r\nDTSTART;TZID=Mars/Olympus_Mons:20270117T100000\r\n"
                        "DTEND;TZID=Mars/Olympus_Mons:20270117T110000\r\n")
        + event("year-one", "SUMMARY:Year one\r\nDTSTART:00010101T000000Z\r\nRRULE:FREQ=YEARLY\r\n")
        + event("year-9999", "SUMMARY:Far\r\nDTSTART:99991231T235959Z\r\n")
        + event("every-minute", "SUMMARY:Every minute\r\nDTSTART:20270101T000000Z\r\n"
                                "DTEND:20270101T000030Z\r\nRRULE:FREQ=MINUTELY\r\n" + exceptions)
        + event("long", "SUMMARY:Long\r\nDTSTART:20270118T100000Z\r\nDESCRIPTION:" + hugeDescription
                        + "\r\n")
        + event("every-second", "SUMMARY:Every second\r\nDTSTART:00010101T000000Z\r\n"
                                "RRULE:FREQ=SECONDLY\r\n")
        + event("invalid-utf8", "SUMMARY:Caf\xc3\x28 \xff\r\nDTSTART:20270119T100000Z\r\n")
        + "BEGIN:VEVENT\r\nUID:cut off\r\nSUMMARY:Cut");
    const auto found = EvolutionComponents::occurrencesInText(text, windowStart, windowEnd, unhurried).events;

    const auto everyMinute = std::count_if(found.begin(), found.end(),
        [](const EventStoreEvent &occurrence) { return occurrence.title == "Every minute"; });
    EXPECT_EQ(static_cast<std::size_t>(everyMinute), EvolutionComponents::occurrenceLimitPerEvent);
    const auto everySecond = std::count_if(found.begin(), found.end(),
        [](const EventStoreEvent &occurrence) { return occurrence.title == "Every second"; });
    EXPECT_EQ(static_cast<std::size_t>(everySecond), EvolutionComponents::occurrenceLimitPerEvent);
    // Each occurrence is a second after the one before, from the window's start.
    const auto firstSecond = std::find_if(found.begin(), found.end(),
        [](const EventStoreEvent &occurrence) { return occurrence.title == "Every second"; });
    EXPECT_EQ(firstSecond->startDate, windowStart);
    for (const auto &occurrence : found) {
        EXPECT_TRUE(g_utf8_validate(occurrence.title.value_or("").c_str(), -1, nullptr));
        ASSERT_TRUE(occurrence.startDate.has_value());
        EXPECT_GE(*occurrence.startDate, windowStart.adding(-86'400));
        EXPECT_LT(*occurrence.startDate, windowEnd);
    }
    auto others = found;
    std::erase_if(others,
        [](const EventStoreEvent &occurrence) {
            return occurrence.title == "Every minute" || occurrence.title == "Every second";
        });
    const auto shown = titles(others);
    EXPECT_TRUE(std::count(shown.begin(), shown.end(), "Good"));
    EXPECT_TRUE(std::count(shown.begin(), shown.end(), "Long"));
    EXPECT_FALSE(std::count(shown.begin(), shown.end(), "Far"));
    const auto invalid = std::find_if(others.begin(), others.end(), [](const EventStoreEvent &occurrence) {
        return occurrence.title && occurrence.title->starts_with("Caf");
    });
    ASSERT_NE(invalid, others.end());
}

// Rules libical would walk for minutes or forever are refused; the rest of the calendar reads,
// and the read says it was cut.
// A rule repeating every second from year 1 starts its walk just before the window, wherever its
// zone puts it: the occurrences shown are those from the window's start on, a second apart.
TEST_F(EvolutionComponentsTest, ARuleEverySecondFromFarBackStartsAtTheWindowInEveryZone)
{
    const struct {
        const char *name;
        const char *start;
        Date from = windowStart;
    } cases[] = {
        { "UTC", "DTSTART:00010101T000000Z" },
        { "far west", "DTSTART;TZID=Pacific/Pago_Pago:00010101T000000" },
        { "far east", "DTSTART;TZID=Pacific/Kiritimati:00010101T000000" },
        { "floating", "DTSTART:00010101T000000" },
        // 01:30 the first time on the night the clock goes back: libical reads 01:30 as the
        // second time, an hour later.
        { "in the hour the clock repeats", "DTSTART;TZID=America/New_York:20270104T093000",
            Date { 1'825'565'400.0 } },
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        const auto found = EvolutionComponents::occurrencesInText(
            calendar(event("every-second",
                "SUMMARY:Every second\r\n" + std::string(test.start)
                    + "\r\nRRULE:FREQ=SECONDLY\r\n")),
            test.from, test.from.adding(8 * 86'400.0), unhurried);
        ASSERT_EQ(found.events.size(), EvolutionComponents::occurrenceLimitPerEvent);
        EXPECT_TRUE(found.cut);
        for (std::size_t index = 0; index < found.events.size(); ++index)
            ASSERT_EQ(found.events[index].startDate, test.from.adding(static_cast<double>(index)));
    }
}

TEST_F(EvolutionComponentsTest, RulesThatCannotBeWalkedInTimeAreRefused)
{
    ::setenv("TZ", "Europe/Berlin", 1);
    const std::string good
        = event("good", "SUMMARY:Good\r\nDTSTART:20270116T100000Z\r\nDTEND:20270116T110000Z\r\n");
    const std::string secondlyZone = "BEGIN:VTIMEZONE\r\nTZID:Hostile/Seconds\r\n"
                                     "BEGIN:STANDARD\r\nDTSTART:00010101T000000\r\n"
                                     "RRULE:FREQ=SECONDLY\r\nTZOFFSETFROM:+0100\r\n"
                                     "TZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    std::string secondlyInNewYork;
    for (int index = 0; index < 100; ++index)
        secondlyInNewYork += event("secondly-" + std::to_string(index),
            "SUMMARY:Hostile\r\nDTSTART;TZID=America/New_York:20270104T093000\r\n"
            "RRULE:FREQ=SECONDLY;UNTIL=20270115T000009Z\r\n");
    struct Case
    {
        const char *name;
        std::string text;
        // The hostile event's occurrences that may be read, when not refused outright.
        std::size_t hostileAllowed;
        // Whether the read says it was cut; either, where it depends on how far the walk got.
        std::optional<bool> cut = true;
    };
    const Case cases[] = {
        { "a filtered rule finer than a minute that never matches",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:20270101T000000Z\r\n"
                             "RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\r\n"),
            0 },
        { "a rule on a day no listed month has",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:20270101T000000Z\r\n"
                             "RRULE:FREQ=MINUTELY;BYMONTH=4,6;BYMONTHDAY=31\r\n"),
            0 },
        { "two rules every second from year one",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:00010101T000000Z\r\n"
                             "RRULE:FREQ=SECONDLY\r\nRRULE:FREQ=SECONDLY;INTERVAL=7\r\n"),
            0 },
        // Each step one occurrence, a counted rule starts its walk near the window, its count
        // lessened by the steps passed over: this one ended in year one, and nothing is left out.
        { "a counted rule every second from year one",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:00010101T000000Z\r\n"
                             "RRULE:FREQ=SECONDLY;COUNT=200000\r\n"),
            0, false },
        { "a zone whose clock changes every second",
            secondlyZone
                + event("hostile", "SUMMARY:Hostile\r\nDTSTART;TZID=Hostile/Seconds:20270116T100000\r\n"
                                   "DTEND;TZID=Hostile/Seconds:20270116T110000\r\n"),
            1, false },
        { "a weekly event lasting a thousand years",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:10130101T090000Z\r\n"
                             "DTEND:20270101T090000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR\r\n"),
            EvolutionComponents::occurrenceLimitPerEvent, std::nullopt },
        // Each occurrence outlasts a read's allowance of its followers: every window would
        // hold more of them than a read shows. In a zone with clock changes, libical would
        // spend seconds on each far end.
        { "a floating weekly event from 1013 ending in 1999",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:10130101T093000\r\n"
                             "DTEND:19991201T094500\r\nRRULE:FREQ=WEEKLY\r\n"),
            0 },
        { "a floating yearly event from 1013 ending in 2999",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:10130101T093000\r\n"
                             "DTEND:29991201T094500\r\nRRULE:FREQ=YEARLY\r\n"),
            0 },
        // Without a start, libical would walk the rule from the event's end: two thousand years,
        // a step every seven minutes. Such an event is invalid, and left out.
        { "a rule without a start, ending in year one",
            event("hostile", "SUMMARY:Hostile\r\nDTEND:00010101T000000Z\r\n"
                             "RRULE:FREQ=MINUTELY;INTERVAL=7\r\n"),
            0, false },
        // Nor can an exclusion rule alone: libical would walk it from year one, working out the
        // end two thousand years on of each Sunday it excludes.
        { "an exclusion rule alone from year one, two thousand years long",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART;VALUE=DATE:00010101\r\nDTEND;VALUE=DATE:19991211\r\n"
                             "EXRULE:FREQ=DAILY;BYDAY=SU\r\n"),
            0 },
        // Several rules cannot start their walk later: libical would walk the counted one a
        // second at a time.
        { "two rules from two days back, one counted every second",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART;TZID=Europe/Berlin:20270113T080000\r\n"
                             "RRULE:FREQ=SECONDLY;COUNT=200000\r\nRRULE:FREQ=WEEKLY\r\n"),
            0 },
        { "a yearly rule on every day since 1013",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:10130101T093000Z\r\n"
                             "RRULE:FREQ=YEARLY;BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12;"
                             "BYDAY=MO,TU,WE,TH,FR,SA,SU\r\n"),
            0 },
        // Walked from near the window, but libical sorts each day's occurrences slowly the more
        // there are: it is asked for no more minutes than hold an allowance of them.
        { "a rule every minute at twenty of its seconds",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:20270101T093000Z\r\n"
                             "RRULE:FREQ=MINUTELY;BYSECOND=1,4,7,10,13,16,19,22,25,28,31,34,37,40,"
                             "43,46,49,52,55,58\r\n"),
            EvolutionComponents::occurrenceLimitPerEvent },
        // Walked from near the window, a rule every second west of Greenwich would still start
        // its offset and a clock change's worth of seconds early: tens of thousands made and
        // dropped for each. Ten seconds of each are shown, well within the read's allowance.
        { "a hundred rules every second in New York", secondlyInNewYork, 100 * 10, false },
        // Walked here from near the window to the minute after its share: every morning of the
        // window shows, and nothing is left out.
        { "a rule every minute of nine o'clock",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:20270101T090000Z\r\n"
                             "RRULE:FREQ=MINUTELY;BYHOUR=9\r\n"),
            8 * 60, false },
        // libical searches step by step for the next day a rule finer than a day allows, and
        // cannot be stopped: a rule that allows none in the window adds nothing to it, and is not
        // asked of libical; one whose allowed days lie too far apart, or that names the first
        // Monday as only rules of months and years may, is refused.
        { "a rule every minute on a day of the year no January has",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:20270101T090000Z\r\n"
                             "RRULE:FREQ=MINUTELY;BYYEARDAY=366;BYMONTH=1\r\n"),
            0, false },
        { "a rule every minute of December, read in January",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:20270101T090000Z\r\n"
                             "RRULE:FREQ=MINUTELY;BYMONTH=12\r\n"),
            0, false },
        { "a rule every hour of the first Monday",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:20270101T090000Z\r\nRRULE:FREQ=HOURLY;BYDAY=1MO\r\n"),
            0 },
        { "a rule every minute of 15 January and 15 December",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:20270101T090000Z\r\n"
                             "RRULE:FREQ=MINUTELY;BYMONTH=1,12;BYMONTHDAY=15\r\n"),
            0 },
        { "a rule every hour of Saturdays",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:20270101T000000Z\r\nRRULE:FREQ=HOURLY;BYDAY=SA\r\n"),
            24, false },
        { "a daily rule less an exclusion rule that never excludes",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:20270101T000000Z\r\nRRULE:FREQ=HOURLY;INTERVAL=24\r\n"
                             "EXRULE:FREQ=MINUTELY;BYYEARDAY=366;BYMONTH=1\r\n"),
            8, false },
        // This one runs a day and a half into the window: its share shows, from the window's start.
        { "a counted rule every second from the day before",
            event("hostile", "SUMMARY:Hostile\r\nDTSTART:20270114T000000Z\r\n"
                             "RRULE:FREQ=SECONDLY;COUNT=200000\r\n"),
            EvolutionComponents::occurrenceLimitPerEvent },
    };
    for (const auto &[name, hostile, hostileAllowed, cut] : cases) {
        SCOPED_TRACE(name);
        const auto shown = readWithinServiceLimit(calendar(hostile + good));
        if (!shown) {
            ADD_FAILURE() << "the read did not come back within the service's time limit";
            continue;
        }
        EXPECT_EQ(shown->good, 1U);
        EXPECT_LE(shown->hostile, hostileAllowed);
        if (cut) {
            EXPECT_EQ(shown->cut, *cut);
        }
    }
}

// RFC 5545 3.3.10: on a date, a rule's time parts are ignored, and a step shorter than a day
// reaches each date once. libical would spin on the time parts before its first occurrence, and
// hand a date out again at every step. The series from 1 January (or 10 January) shows its
// dates in the window, the day's other event beside it.
TEST_F(EvolutionComponentsTest, RulesOnDatesKeepToDatesAndReturnInTime)
{
    const std::string good
        = event("good", "SUMMARY:Good\r\nDTSTART:20270116T100000Z\r\nDTEND:20270116T110000Z\r\n");
    struct Case
    {
        const char *rule;
        // The dates it has from 15 to 22 January.
        std::size_t dates;
        const char *start = "20270101";
    };
    const Case cases[] = {
        { "FREQ=MINUTELY;BYHOUR=9", 8 },
        { "FREQ=MINUTELY;BYMINUTE=5", 8 },
        { "FREQ=MINUTELY;BYSECOND=5,10", 8 },
        { "FREQ=SECONDLY;BYSECOND=5", 8 },
        { "FREQ=SECONDLY;BYHOUR=9;BYMINUTE=30", 8 },
        { "FREQ=HOURLY;BYHOUR=9", 8 },
        { "FREQ=HOURLY;BYMINUTE=5;BYSECOND=7", 8 },
        { "FREQ=SECONDLY", 8, "00010101" },
        { "FREQ=MINUTELY;INTERVAL=7", 8 },
        { "FREQ=DAILY;BYHOUR=9,10;BYMINUTE=5,10", 8 },
        { "FREQ=WEEKLY;BYHOUR=9;BYDAY=MO,WE", 2 },
        { "FREQ=MINUTELY;BYHOUR=9;BYDAY=SA,SU", 2 },
        // Every other day: 1, 3, ... 15, 17, 19 and 21 January.
        { "FREQ=HOURLY;INTERVAL=48;BYHOUR=9", 4 },
        // Every day and a half, from 1 January 2026: the dates 1.5 n days on, 379 to 386 days on
        // in the window, but not those three times n plus two.
        { "FREQ=HOURLY;INTERVAL=36", 5, "20260101" },
        // 400 hours from the 10th reach the 26th; 150 reach the 16th.
        { "FREQ=HOURLY;COUNT=400", 8, "20270110" },
        { "FREQ=HOURLY;BYMINUTE=5;COUNT=150", 2, "20270110" },
        { "FREQ=MINUTELY;BYHOUR=9;COUNT=5", 0 },
        // A time part of an exclusion rule is ignored too: Mondays and Wednesdays are taken out.
        { "FREQ=MINUTELY;BYHOUR=9\r\nEXRULE:FREQ=HOURLY;BYHOUR=9;BYDAY=MO,WE", 6 },
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.rule);
        const auto shown = readWithinServiceLimit(calendar(
            event("date", std::string("SUMMARY:Hostile\r\nDTSTART;VALUE=DATE:") + test.start
                    + "\r\nRRULE:" + test.rule + "\r\n")
            + good));
        if (!shown) {
            ADD_FAILURE() << "the read did not come back within the service's time limit";
            continue;
        }
        EXPECT_EQ(shown->good, 1U);
        EXPECT_EQ(shown->hostile, test.dates);
        EXPECT_FALSE(shown->cut);
    }
}

// Days since 1970 of a civil date, and back (Howard Hinnant's algorithms), for the walks below.
std::int64_t daysOf(std::int64_t year, int month, int dayOfMonth)
{
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + dayOfMonth - 1;
    return era * 146'097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - 719'468;
}

struct CivilDate
{
    std::int64_t year;
    int month;
    int day;
};

CivilDate civilOf(std::int64_t days)
{
    days += 719'468;
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const std::int64_t dayOfEra = days - era * 146'097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    return { yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month,
        static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1) };
}

// What a rule finer than a day, or not whole days, on a date gives, walked step by step as RFC
// 5545 says: steps from the start of its date, each on the date it falls on, those on days the
// filters refuse left out (but the start, which is always the first), the first `count` of them
// when counted. Its dates from `first` to `last`, as days since 1970.
struct DateRuleWalk
{
    std::int64_t stepSeconds;
    int count = 0;
    // 0 for Sunday to 6 for Saturday.
    std::vector<int> weekdays = {};
    // Negative from the month's end.
    std::vector<int> monthDays = {};

    bool allows(std::int64_t days) const
    {
        const int weekday = static_cast<int>(((days + 4) % 7 + 7) % 7);
        const CivilDate date = civilOf(days);
        const int monthLength = static_cast<int>(daysOf(date.month == 12 ? date.year + 1 : date.year,
                                                     date.month == 12 ? 1 : date.month + 1, 1)
            - daysOf(date.year, date.month, 1));
        const bool weekdayAllowed = weekdays.empty() || std::ranges::find(weekdays, weekday) != weekdays.end();
        const bool monthDayAllowed = monthDays.empty() || std::ranges::any_of(monthDays, [&](int listed) {
            return listed == date.day || listed == date.day - monthLength - 1;
        });
        return weekdayAllowed && monthDayAllowed;
    }

    std::set<std::int64_t> dates(std::int64_t startDay, std::int64_t first, std::int64_t last) const
    {
        std::set<std::int64_t> found;
        int taken = 0;
        for (std::int64_t step = 0;; ++step) {
            const std::int64_t days = startDay + step * stepSeconds / 86'400;
            if (days > last || (count > 0 && taken == count))
                break;
            if (step > 0 && !allows(days))
                continue;
            ++taken;
            if (days >= first)
                found.insert(days);
        }
        return found;
    }
};

// The days since 1970 the read's all-day occurrences start on, read in UTC.
std::set<std::int64_t> daysShown(const EventStoreEvents &read)
{
    std::set<std::int64_t> days;
    for (const auto &found : read.events)
        if (found.isAllDay && found.startDate)
            days.insert(static_cast<std::int64_t>(std::floor(found.startDate->secondsSince1970 / 86'400)));
    return days;
}

// An all-day series every day and a half, from year 1 and from 1900: moved near the window by
// whole steps that are whole days too, it is read whole within the read's own limits, on the
// dates a walk of its steps gives.
TEST_F(EvolutionComponentsTest, ADayAndAHalfFromLongAgoIsReadWholeOnItsDates)
{
    const std::int64_t first = static_cast<std::int64_t>(windowStart.secondsSince1970 / 86'400);
    const std::int64_t last = static_cast<std::int64_t>(windowEnd.secondsSince1970 / 86'400) - 1;
    const DateRuleWalk walk { 36 * 3600 };
    for (const auto &[start, startDay] : { std::pair { "00010101", daysOf(1, 1, 1) },
             std::pair { "19000101", daysOf(1900, 1, 1) }, std::pair { "20261231", daysOf(2026, 12, 31) } }) {
        SCOPED_TRACE(start);
        const auto read = EvolutionComponents::occurrencesInText(
            calendar(event("date", std::string("SUMMARY:Every day and a half\r\nDTSTART;VALUE=DATE:") + start
                + "\r\nRRULE:FREQ=HOURLY;INTERVAL=36\r\n")),
            windowStart, windowEnd);
        EXPECT_FALSE(read.cut);
        const auto expected = walk.dates(startDay, first, last);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(daysShown(read), expected);
    }
}

// Counted rules finer than a day (or not whole days) on a date, limited to weekdays or days of
// the month: their counted steps are those on allowed days, the start first, and their dates are
// those a walk of the steps gives, in a window after their end or across it.
TEST_F(EvolutionComponentsTest, CountedRulesOnDatesWithDayFiltersGiveTheWalksDates)
{
    // 1 January 2027 is a Friday, 4 January a Monday.
    struct Case
    {
        const char *rule;
        const char *start;
        DateRuleWalk walk;
    };
    constexpr int sunday = 0, monday = 1, tuesday = 2, wednesday = 3, friday = 5, saturday = 6;
    const Case cases[] = {
        { "FREQ=HOURLY;BYDAY=MO,WE;COUNT=100", "20270101", { 3600, 100, { monday, wednesday } } },
        { "FREQ=HOURLY;INTERVAL=6;BYDAY=MO;COUNT=9", "20270104", { 6 * 3600, 9, { monday } } },
        { "FREQ=HOURLY;INTERVAL=6;BYDAY=MO;COUNT=8", "20270104", { 6 * 3600, 8, { monday } } },
        { "FREQ=MINUTELY;INTERVAL=30;BYDAY=TU;COUNT=100", "20270101", { 1800, 100, { tuesday } } },
        { "FREQ=MINUTELY;INTERVAL=90;BYDAY=SA,SU;COUNT=70", "20270101", { 5400, 70, { saturday, sunday } } },
        { "FREQ=HOURLY;INTERVAL=5;BYMONTHDAY=16,17,18;COUNT=8", "20270101", { 5 * 3600, 8, {}, { 16, 17, 18 } } },
        { "FREQ=HOURLY;INTERVAL=7;BYMONTHDAY=22,15;COUNT=6", "20261220", { 7 * 3600, 6, {}, { 22, 15 } } },
        { "FREQ=HOURLY;INTERVAL=7;BYMONTHDAY=22,15;COUNT=12", "20261220", { 7 * 3600, 12, {}, { 22, 15 } } },
        { "FREQ=HOURLY;INTERVAL=12;BYDAY=MO,TU,WE,TH,FR;BYMONTHDAY=1,15,18,20;COUNT=5", "20270101",
            { 12 * 3600, 5, { 1, 2, 3, 4, 5 }, { 1, 15, 18, 20 } } },
        { "FREQ=SECONDLY;INTERVAL=3600;BYDAY=FR;COUNT=30", "20270101", { 3600, 30, { friday } } },
        { "FREQ=HOURLY;INTERVAL=36;BYDAY=MO,TU,FR;COUNT=8", "20270101", { 36 * 3600, 8, { monday, tuesday, friday } } },
        { "FREQ=HOURLY;INTERVAL=48;BYDAY=MO,WE,FR;COUNT=6", "20270101", { 48 * 3600, 6, { monday, wednesday, friday } } },
        { "FREQ=HOURLY;BYDAY=SA;COUNT=1000000", "00010106", { 3600, 1'000'000, { saturday } } },
        // Steps that do not divide a day fall four or five to a day, the start alone on a day the
        // filters refuse: counted as days' worth of steps, these would end a date early or late.
        { "FREQ=HOURLY;INTERVAL=5;BYDAY=FR;COUNT=15", "20270101", { 5 * 3600, 15, { friday } } },
        { "FREQ=HOURLY;INTERVAL=7;BYDAY=MO,WE;COUNT=14", "20270101", { 7 * 3600, 14, { monday, wednesday } } },
        { "FREQ=HOURLY;INTERVAL=5;BYMONTHDAY=16,17,18;COUNT=6", "20270101", { 5 * 3600, 6, {}, { 16, 17, 18 } } },
        { "FREQ=HOURLY;INTERVAL=5;BYDAY=MO,TU,WE,TH,FR;BYMONTHDAY=1,15,18,20;COUNT=10", "20270101",
            { 5 * 3600, 10, { 1, 2, 3, 4, 5 }, { 1, 15, 18, 20 } } },
        { "FREQ=MINUTELY;INTERVAL=90;BYDAY=SA,SU;COUNT=33", "20270104", { 5400, 33, { saturday, sunday } } },
        { "FREQ=HOURLY;INTERVAL=7;BYDAY=SA,SU;COUNT=11", "20270104", { 7 * 3600, 11, { saturday, sunday } } },
        { "FREQ=HOURLY;INTERVAL=13;BYMONTHDAY=15,22;COUNT=3", "20270101", { 13 * 3600, 3, {}, { 15, 22 } } },
    };
    const std::int64_t first = static_cast<std::int64_t>(windowStart.secondsSince1970 / 86'400);
    const std::int64_t last = static_cast<std::int64_t>(windowEnd.secondsSince1970 / 86'400) - 1;
    for (const auto &test : cases) {
        SCOPED_TRACE(test.rule);
        const std::string start = test.start;
        const std::int64_t startDay
            = daysOf(std::stoll(start.substr(0, 4)), std::stoi(start.substr(4, 2)), std::stoi(start.substr(6, 2)));
        const auto read = EvolutionComponents::occurrencesInText(
            calendar(event("date", "SUMMARY:Counted\r\nDTSTART;VALUE=DATE:" + start + "\r\nRRULE:" + test.rule + "\r\n")),
            windowStart, windowEnd, unhurried);
        EXPECT_FALSE(read.cut);
        EXPECT_EQ(daysShown(read), test.walk.dates(startDay, first, last));
    }
}

// RFC 5545 3.6.1: an event in a calendar without METHOD has a DTSTART. Those without are left out,
// with or without a rule, and an occurrence moved by one stays where it was; so are those whose
// start or end is on no real day or time, where libical would spend seconds. The read is whole.
TEST_F(EvolutionComponentsTest, AnEventWithoutAStartOrOnNoRealDayIsLeftOutAndTheReadIsWhole)
{
    const std::string text = calendar(
        event("good", "SUMMARY:Good\r\nDTSTART:20270116T100000Z\r\nDTEND:20270116T110000Z\r\n")
        + event("daily", "SUMMARY:Daily\r\nDTSTART:20270115T090000Z\r\nDURATION:PT1H\r\n"
                         "RRULE:FREQ=DAILY;COUNT=2\r\n")
        + event("daily", "SUMMARY:Moved nowhere\r\nRECURRENCE-ID:20270116T090000Z\r\n"
                         "DTEND:20270116T120000Z\r\n")
        + event("end-only", "SUMMARY:End only\r\nDTEND:20270117T100000Z\r\n")
        + event("end-and-rule", "SUMMARY:End and rule\r\nDTEND:20270117T100000Z\r\n"
                                "RRULE:FREQ=DAILY\r\n")
        + event("month-56", "SUMMARY:Month 56\r\nDTSTART;VALUE=DATE:20270116\r\n"
                            "DTEND;VALUE=DATE:20275607\r\n")
        + event("hour-25", "SUMMARY:Hour 25\r\nDTSTART:20270116T250000Z\r\n"));
    const auto read = EvolutionComponents::occurrencesInText(text, windowStart, windowEnd, unhurried);
    EXPECT_EQ(titles(read.events), (std::vector<std::string> { "Daily", "Daily", "Good" }));
    EXPECT_FALSE(read.cut);
}

TEST_F(EvolutionComponentsTest, AReadStopsAtItsBudgetAndSaysItWasCut)
{
    // Four hundred events repeating every minute: four hundred thousand occurrences in a week.
    std::string events;
    for (int index = 0; index < 400; ++index)
        events += event("minute-" + std::to_string(index),
            "SUMMARY:Minute\r\nDTSTART:20270101T000000Z\r\nDTEND:20270101T000030Z\r\n"
            "RRULE:FREQ=MINUTELY\r\n");
    const auto read = EvolutionComponents::occurrencesInText(calendar(events), windowStart, windowEnd);
    // Whichever comes first, the count or the time, ends the read.
    EXPECT_TRUE(read.cut);
    EXPECT_GT(read.events.size(), 0U);
    EXPECT_LE(read.events.size(), EvolutionComponents::occurrenceLimitPerRead);

    const auto small = EvolutionComponents::occurrencesInText(calendar(event("good",
        "SUMMARY:Good\r\nDTSTART:20270116T100000Z\r\nDTEND:20270116T110000Z\r\n")), windowStart, windowEnd);
    EXPECT_FALSE(small.cut);
    EXPECT_EQ(small.events.size(), 1U);
}

// Ten events repeating every minute could fill a read's allowance alone: each is cut to its
// share, and the events after them still show in full.
TEST_F(EvolutionComponentsTest, FloodingEventsAreCutWithoutHidingTheOthers)
{
    std::string floods;
    for (int index = 0; index < 10; ++index)
        floods += event("flood-" + std::to_string(index),
            "SUMMARY:Flood\r\nDTSTART:20270101T000000Z\r\nRRULE:FREQ=MINUTELY\r\n");
    const std::string daily = event("daily",
        "SUMMARY:Daily\r\nDTSTART:20270101T090000Z\r\nDTEND:20270101T093000Z\r\nRRULE:FREQ=DAILY\r\n");
    const std::string plain
        = event("plain", "SUMMARY:Plain\r\nDTSTART:20270116T100000Z\r\nDTEND:20270116T110000Z\r\n");
    const auto read = EvolutionComponents::occurrencesInText(calendar(floods + daily + plain), windowStart, windowEnd);
    EXPECT_TRUE(read.cut);
    const auto shown = [&read](const char *title) {
        return std::ranges::count_if(read.events, [title](const auto &found) { return found.title == title; });
    };
    EXPECT_EQ(shown("Plain"), 1);
    EXPECT_EQ(shown("Daily"), 8);
    EXPECT_GT(shown("Flood"), 0);
    EXPECT_LE(read.events.size(), EvolutionComponents::occurrenceLimitPerRead);
}

// An iCalendar UTC time.
std::string stamp(Date date)
{
    const auto seconds = static_cast<time_t>(date.secondsSince1970);
    tm fields {};
    ::gmtime_r(&seconds, &fields);
    char text[20];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &fields);
    return text;
}

std::size_t countTitled(const EventStoreEvents &read, const std::string &title)
{
    return static_cast<std::size_t>(std::ranges::count_if(
        read.events, [&title](const EventStoreEvent &found) { return found.title == title; }));
}

constexpr double minute = 60;
constexpr double hour = 3600;
constexpr double day = 86'400;

// A series walked in short steps shows wherever it starts in the window: its share of the read
// counts from its first occurrence there, and the read says it was cut only when it left one out.
TEST_F(EvolutionComponentsTest, ShortStepSeriesShowWhereverTheyStartInTheWindow)
{
    const std::size_t share = EvolutionComponents::occurrenceLimitPerEvent;
    struct Case
    {
        const char *name;
        const char *rule;
        // From the window's start.
        double start;
        int windowDays;
        std::size_t rows;
        bool cut = false;
    };
    const Case cases[] = {
        { "every minute, in the first hour", "FREQ=MINUTELY;COUNT=30", 10 * minute, 8, 30 },
        { "every minute, in the evening of the first day", "FREQ=MINUTELY;COUNT=30", 18 * hour, 8, 30 },
        { "every five minutes, on day six", "FREQ=MINUTELY;INTERVAL=5;COUNT=6", 5 * day + 12 * hour, 8, 6 },
        { "every ten seconds, in the middle", "FREQ=SECONDLY;INTERVAL=10;COUNT=50", 4 * day, 8, 50 },
        { "every two hours, on the last day", "FREQ=HOURLY;INTERVAL=2;COUNT=5", 7 * day + 10 * hour, 8, 5 },
        { "every minute of nine o'clock, from day five", "FREQ=MINUTELY;BYHOUR=9;COUNT=90",
            4 * day + 9 * hour, 8, 90 },
        // A counted rule that filters its steps is walked here to the window: its first two
        // mornings there are the rest of its count.
        { "every minute of nine o'clock, from three days before", "FREQ=MINUTELY;BYHOUR=9;COUNT=300",
            -3 * day + 9 * hour, 8, 120 },
        { "every minute, running past the window's end", "FREQ=MINUTELY;COUNT=100", 8 * day - 30 * minute,
            8, 30 },
        { "every minute, ending an hour into the window", "FREQ=MINUTELY;COUNT=14460", -10 * day, 8, 60 },
        { "every minute, more than its share from before the window", "FREQ=MINUTELY;COUNT=2000",
            -500 * minute, 8, share, true },
        { "every minute without end, from the middle", "FREQ=MINUTELY", 4 * day, 8, share, true },
        // The month grid's six weeks.
        { "every minute, in the first hour of six weeks", "FREQ=MINUTELY;COUNT=30", 5 * minute, 42, 30 },
        { "every half hour, on day thirty-five", "FREQ=MINUTELY;INTERVAL=30;COUNT=4", 34 * day + 8 * hour, 42, 4 },
        { "hourly, on day forty-two", "FREQ=HOURLY;COUNT=3", 41 * day + 5 * hour, 42, 3 },
        { "every quarter hour, in the middle of six weeks", "FREQ=MINUTELY;INTERVAL=15;COUNT=40",
            20 * day, 42, 40 },
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        const auto read = EvolutionComponents::occurrencesInText(
            calendar(event("series",
                "SUMMARY:Series\r\nDTSTART:" + stamp(windowStart.adding(test.start))
                    + "\r\nDURATION:PT1M\r\nRRULE:" + test.rule + "\r\n")),
            windowStart, windowStart.adding(test.windowDays * day), unhurried);
        EXPECT_EQ(read.events.size(), test.rows);
        EXPECT_EQ(read.cut, test.cut);
    }
}

// Ten series every minute in the evening of the read's first day: each shows in full, well
// within its share.
TEST_F(EvolutionComponentsTest, AnEveningOfMinuteSeriesShowsInFull)
{
    std::string series;
    for (int index = 0; index < 10; ++index)
        series += event("evening-" + std::to_string(index),
            "SUMMARY:Evening\r\nDTSTART:" + stamp(windowStart.adding(18 * hour + index * minute))
                + "\r\nDURATION:PT1M\r\nRRULE:FREQ=MINUTELY;COUNT=360\r\n");
    const std::string plain
        = event("plain", "SUMMARY:Plain\r\nDTSTART:20270116T100000Z\r\nDTEND:20270116T110000Z\r\n");
    const auto read = EvolutionComponents::occurrencesInText(calendar(series + plain), windowStart, windowEnd, unhurried);
    EXPECT_EQ(countTitled(read, "Evening"), 3600U);
    EXPECT_EQ(countTitled(read, "Plain"), 1U);
    EXPECT_FALSE(read.cut);
}

// Counted series begun before the window start their walk near it; their removed and moved
// occurrences, also one moved in from before the window, stay where they were put.
TEST_F(EvolutionComponentsTest, ACountedSeriesStartedNearTheWindowKeepsItsOverrides)
{
    const auto at = [](double offset) { return stamp(windowStart.adding(offset)); };
    const std::string hourly = event("hourly",
        "SUMMARY:Hourly\r\nDTSTART:" + at(-2 * day) + "\r\nDURATION:PT10M\r\nRRULE:FREQ=HOURLY;COUNT=100\r\n"
            + "EXDATE:" + at(3 * hour) + "\r\n")
        + event("hourly", "SUMMARY:Hourly moved\r\nRECURRENCE-ID:" + at(5 * hour) + "\r\nDTSTART:"
                + at(5 * hour + 30 * minute) + "\r\nDURATION:PT10M\r\n")
        + event("hourly", "SUMMARY:Hourly moved in\r\nRECURRENCE-ID:" + at(-5 * hour) + "\r\nDTSTART:"
                + at(100 * hour) + "\r\nDURATION:PT10M\r\n");
    const std::string nine = event("nine",
        "SUMMARY:Nine\r\nDTSTART:" + at(-3 * day + 9 * hour)
            + "\r\nDURATION:PT1M\r\nRRULE:FREQ=MINUTELY;BYHOUR=9;COUNT=300\r\nEXDATE:" + at(9 * hour + 5 * minute)
            + "\r\n")
        + event("nine", "SUMMARY:Nine moved\r\nRECURRENCE-ID:" + at(day + 9 * hour + 10 * minute)
                + "\r\nDTSTART:" + at(day + 12 * hour) + "\r\nDURATION:PT1M\r\n");
    const auto read = EvolutionComponents::occurrencesInText(calendar(hourly + nine), windowStart, windowEnd, unhurried);
    EXPECT_FALSE(read.cut);
    // The hours from the window's start to the hundredth, less the one removed and the one moved.
    EXPECT_EQ(countTitled(read, "Hourly"), 50U);
    EXPECT_EQ(countTitled(read, "Nine"), 118U);
    for (const auto &[title, start] : { std::pair { "Hourly moved", 5 * hour + 30 * minute },
             std::pair { "Hourly moved in", 100 * hour }, std::pair { "Nine moved", day + 12 * hour } }) {
        SCOPED_TRACE(title);
        ASSERT_EQ(countTitled(read, title), 1U);
        const auto found = std::ranges::find(read.events, std::optional<std::string>(title), &EventStoreEvent::title);
        EXPECT_EQ(found->startDate, windowStart.adding(start));
    }
    const auto first = std::ranges::find(read.events, std::optional<std::string>("Hourly"), &EventStoreEvent::title);
    ASSERT_NE(first, read.events.end());
    EXPECT_EQ(first->startDate, windowStart);
}

// A task's due time in a zone libical could not expand in bounded time reads as local time.
TEST_F(EvolutionComponentsTest, ATaskDueInAZoneThatCannotBeWalkedReadsAsLocal)
{
    const std::string text = calendar("BEGIN:VTIMEZONE\r\nTZID:Hostile/Seconds\r\n"
                                      "BEGIN:STANDARD\r\nDTSTART:00010101T000000\r\n"
                                      "RRULE:FREQ=SECONDLY\r\nTZOFFSETFROM:+0100\r\n"
                                      "TZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
                                      "BEGIN:VTODO\r\nUID:task\r\nSUMMARY:Task\r\n"
                                      "DUE;TZID=Hostile/Seconds:20270116T100000\r\nEND:VTODO\r\n");
    ICalComponent *parsed = libecal().i_cal_component_new_from_string(text.c_str());
    ASSERT_NE(parsed, nullptr);
    ICalComponent *task = libecal().i_cal_component_get_first_component(parsed, I_CAL_VTODO_COMPONENT);
    ASSERT_NE(task, nullptr);
    ICalTimezone *hostile = libecal().i_cal_component_get_timezone(parsed, "Hostile/Seconds");
    ASSERT_NE(hostile, nullptr);
    const auto theZone = [](const gchar *, gpointer zone, GCancellable *, GError **) {
        return static_cast<ICalTimezone *>(zone);
    };
    const auto reading = EvolutionComponents::reminderOf(task, "list", std::nullopt, theZone, hostile);
    ASSERT_TRUE(reading.due.has_value());
    EXPECT_EQ(*reading.due, windowStart.adding(86'400 + 10 * 3600));
    ASSERT_TRUE(reading.reminder.dueDateComponents.has_value());
    EXPECT_EQ(reading.reminder.dueDateComponents->hour, 10);
    g_object_unref(hostile);
    g_object_unref(task);
    g_object_unref(parsed);
}

// RFC 5545 3.3.5: 02:30 in Berlin on 31 October 2027 is the first of the two, 00:30Z; on 28 March
// it does not exist, and is read with the offset from before the gap, 01:30Z. A task due then
// shows at that instant on the reader's clock.
TEST_F(EvolutionComponentsTest, ATaskDueInAnHourTheClockRepeatsOrSkipsShowsAtItsInstant)
{
    const auto builtinZone = [](const gchar *tzid, gpointer, GCancellable *, GError **) {
        return libecal().i_cal_timezone_get_builtin_timezone(tzid);
    };
    const struct {
        const char *due;
        const char *reader;
        Date instant;
        ReminderDueComponents shown;
    } cases[] = {
        { "20271031T023000", "America/New_York", Date { 1'824'942'600.0 }, { 2027, 10, 30, 20, 30 } },
        { "20271031T023000", "Asia/Tokyo", Date { 1'824'942'600.0 }, { 2027, 10, 31, 9, 30 } },
        { "20271031T023000", "Europe/Berlin", Date { 1'824'942'600.0 }, { 2027, 10, 31, 2, 30 } },
        { "20270328T023000", "America/New_York", Date { 1'806'197'400.0 }, { 2027, 3, 27, 21, 30 } },
        { "20270328T023000", "Asia/Tokyo", Date { 1'806'197'400.0 }, { 2027, 3, 28, 10, 30 } },
        { "20270328T023000", "Europe/Berlin", Date { 1'806'197'400.0 }, { 2027, 3, 28, 3, 30 } },
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(std::string(test.due) + " in " + test.reader);
        ::setenv("TZ", test.reader, 1);
        const std::string text = std::string("BEGIN:VTODO\r\nUID:task\r\nSUMMARY:Task\r\n"
                                             "DUE;TZID=Europe/Berlin:")
            + test.due + "\r\nEND:VTODO\r\n";
        ICalComponent *task = libecal().i_cal_component_new_from_string(text.c_str());
        ASSERT_NE(task, nullptr);
        const auto reading = EvolutionComponents::reminderOf(task, "list", std::nullopt, builtinZone, nullptr);
        g_object_unref(task);
        EXPECT_EQ(reading.due, test.instant);
        EXPECT_EQ(reading.reminder.dueDateComponents, test.shown);
    }
}

// libical reads a PATCH as a kind past the last its enum names; the kind is held as a number.
TEST_F(EvolutionComponentsTest, APatchBesideAnEventIsPassedOver)
{
    const std::string patch = "BEGIN:PATCH\r\nUID:p\r\nEND:PATCH\r\n";
    const std::string good = event("good", "SUMMARY:Good\r\nDTSTART:20270116T100000Z\r\n"
                                           "DTEND:20270116T110000Z\r\n");
    ICalComponent *parsed = libecal().i_cal_component_new_from_string(calendar(patch).c_str());
    ASSERT_NE(parsed, nullptr);
    ICalComponent *child = libecal().i_cal_component_get_first_component(parsed, I_CAL_ANY_COMPONENT);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(libecal().i_cal_component_kind(child), static_cast<int>(ICAL_XPATCH_COMPONENT));
    g_object_unref(child);
    g_object_unref(parsed);

    for (const std::string &text : { calendar(patch + good), patch + calendar(good) }) {
        const auto read = EvolutionComponents::occurrencesInText(text, windowStart, windowEnd);
        EXPECT_EQ(titles(read.events), std::vector<std::string> { "Good" });
    }
    EXPECT_TRUE(EvolutionComponents::occurrencesInText(patch, windowStart, windowEnd).events.empty());
}

TEST_F(EvolutionComponentsTest, NothingThatIsNotACalendarReadsAsEvents)
{
    for (const std::string &text : { std::string(), std::string("garbage"),
             std::string("BEGIN:VCALENDAR\r\n"), std::string("\0\0\0", 3),
             calendar("BEGIN:VTODO\r\nUID:t\r\nEND:VTODO\r\n") })
        EXPECT_TRUE(EvolutionComponents::occurrencesInText(text, windowStart, windowEnd).events.empty());
    EXPECT_TRUE(EvolutionComponents::occurrencesInText(
        calendar(event("e", "DTSTART:20270116T100000Z\r\n")), windowEnd, windowStart)
                    .events.empty());
}

} // namespace
} // namespace tarnwick
