/*
 * Checks the texts and the finished bar items for calendar, world clocks, timers, keep awake and
 * now playing. The first part calls the text functions directly, mostly through tables of named
 * cases. The second part feeds a prepared context and a module configuration to BarItemComposer
 * and compares the resulting pieces and label. Both parts are pinned to one moment, 9:25 in New
 * York on 10 March 2026, so expected times, offsets and countdowns are worked out from there.
 */
#include <TarnwickBarCore/Feeds/BarFamilyItems.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/Items/BarItemComposer.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include "Kit/DayKitSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace tarnwick {
namespace {

using test::local;
using test::utc;
using Content = BarItemContent;
using enum BarItemStyle;

// Event times are built in this zone and the fixture makes it the current one, so both must change
// together.
constexpr const char *home = "America/New_York";

// Tuesday 10 March 2026, 9:25 in New York (daylight saving time, UTC−4).
Date at(int hour, int minute, int day = 10)
{
    // The hour and minute are New York wall time, and the day is a day of March 2026. Tests use 9
    // for yesterday and 11 for tomorrow.
    return local(home, 2026, 3, day, hour, minute);
}
// Equals 13:25 UTC. Changing it shifts nearly every expected countdown, running event and city
// time below.
const Date now = at(9, 25);

// The title doubles as the identifier, so events in one list need different titles.
AgendaEvent event(const std::string &title, Date start, Date end, bool isAllDay = false)
{
    AgendaEvent made;
    made.id = title;
    made.title = title;
    made.start = start;
    made.end = end;
    made.isAllDay = isAllDay;
    made.calendarTitle = "Work";
    return made;
}

// Runs from midnight to the next midnight. The end is the first moment of the following day and no
// longer belongs to the event.
AgendaEvent allDay(const std::string &title, int day = 10)
{
    return event(title, at(0, 0, day), at(0, 0, day + 1), true);
}

// Reduces events to their titles, so a failed comparison prints a readable list and order still
// counts.
std::vector<std::string> titles(const std::vector<AgendaEvent> &events)
{
    std::vector<std::string> result;
    for (const auto &each : events)
        result.push_back(each.title);
    return result;
}

// Only the name and the zone matter to these tests; the country and the coordinates are fillers.
WorldCity city(const std::string &name, const std::string &zone)
{
    return { name, "Somewhere", 0, 0, zone };
}

// Makes a ten-minute timer that began ten minutes ago, then overwrites its phase and times. No
// check is made that they fit together, which allows odd cases such as a finished timer without an
// end.
SharedTimer timer(SharedTimer::Phase phase, std::optional<Date> endDate,
    std::optional<double> pausedRemaining = std::nullopt)
{
    SharedTimer made = SharedTimer::make(600, std::nullopt, now.adding(-600));
    made.phase = phase;
    made.endDate = endDate;
    made.pausedRemaining = pausedRemaining;
    return made;
}

// The calendar item and the day lists read the current time zone: New York in every test here.
class FamilyTest : public ::testing::Test
{
    // As a fixture member it is set up before each test body and released after it. Tests that
    // need the current zone must therefore use TEST_F with this fixture.
    test::CurrentTimeZone m_zone { home };
};

// Writes the content as one line of text, so a failed comparison shows the pieces and the label in
// readable form. Both sides go through it, and the pieces keep their order.
std::string described(const Content &content)
{
    std::ostringstream text;
    for (const auto &piece : content.pieces) {
        if (const auto *symbol = std::get_if<Content::Symbol>(&piece))
            text << "symbol(" << symbol->name << ") ";
        else if (const auto *line = std::get_if<Content::Text>(&piece))
            text << "text(" << line->value << " | " << line->widest << ") ";
        else
            text << "piece#" << piece.index() << " ";
    }
    // The quotation marks make an empty label or a stray blank at its edges visible.
    text << "\u00AB" << content.accessibilityLabel << "\u00BB";
    return text.str();
}

// --- Texts -----------------------------------------------------------------------------------

struct ShortenCase
{
    const char *name;
    std::string text;
    std::int64_t limit;
    std::string expected;
};

// The limit includes the ellipsis: shortened text keeps at most limit minus one characters, is
// trimmed at the cut and then gets the ellipsis.
TEST(FamilyTexts, ShortenedTextCountsCharactersAndNeverReadsPastTheEnd)
{
    // Three emoji held together by two joiners: five code points that a reader sees as one
    // character. Counting code points or bytes would cut it apart.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    // For "Weekly design review with partners" at 22, the first 21 characters end in a blank,
    // which is dropped before the ellipsis. Limits of zero or less still keep one character.
    // Blanks at the ends go first, so blank text comes out empty, without an ellipsis.
    const ShortenCase cases[] = {
        { "thirtyCharactersAtTwentyTwo", "Team offsite planning meetings", 22,
            "Team offsite planning\u2026" },
        { "blankAtTheCutIsTrimmed", "Weekly design review with partners", 22,
            "Weekly design review\u2026" },
        { "trailingBlanksUnderTheLimit", "Standup   \n", 22, "Standup" },
        { "zwjSequencesAreOneCharacter", family + family + family + family, 3,
            family + family + "\u2026" },
        { "combiningAccentStaysWithItsLetter", "Cafe\u0301 de\u0301ja\u0300 vu", 6,
            "Cafe\u0301\u2026" },
        { "zeroLimitKeepsOneCharacter", "abc", 0, "a\u2026" },
        { "negativeLimitKeepsOneCharacter", "abc", -3, "a\u2026" },
        { "emptyTextUnderNegativeLimit", "", -1, "" },
        { "blankTextUnderNegativeLimit", " \n ", -5, "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(shortenedText(c.text, c.limit), c.expected) << c.name;
}

struct TimeCase
{
    const char *name;
    Date date;
    const char *locale;
    const char *zone;
    std::string expected;
};

TEST_F(FamilyTest, ShortTimeTextIsTheLocalesShortTimeWithPlainSpaces)
{
    // This is 9:41 in New York and 22:41 in Tokyo, so the same moment tests both the zone and the
    // 12-hour or 24-hour form.
    const Date moment = utc("2026-03-10T13:41:00");
    const TimeCase cases[] = {
        { "english", moment, "en_US", home, "9:41 AM" },
        { "german", moment, "de_DE", home, "09:41" },
        { "otherZone", moment, "en_US", "Asia/Tokyo", "10:41 PM" },
        { "currentZone", moment, "en_US", "", "9:41 AM" },
        { "afternoonInGerman", utc("2026-03-10T20:05:00"), "de_DE", home, "16:05" },
    };
    for (const auto &c : cases) {
        const std::string text = shortTimeText(c.date, c.locale, c.zone);
        EXPECT_EQ(text, c.expected) << c.name;
        // Locale data may put a narrow or ordinary no-break space before AM and PM. The text must
        // contain neither, so that it matches and measures like plain text.
        EXPECT_EQ(text.find("\u202F"), std::string::npos) << c.name;
        EXPECT_EQ(text.find("\u00A0"), std::string::npos) << c.name;
    }
}

struct NextEventCase
{
    const char *name;
    std::vector<AgendaEvent> events;
    // The title of the chosen event, or no value where no event may be chosen.
    std::optional<std::string> expected;
};

// An event runs from its start, included, to its end, not included. Of several running events the
// one that started last wins; without one, the earliest that still starts today is taken.
TEST_F(FamilyTest, NextEventIsTheLatestRunningElseTodaysEarliestUpcoming)
{
    // The two edge cases lie exactly on 9:25: an event starting then is running, one ending then
    // is over. An event at midnight tonight already belongs to tomorrow, and all-day events are
    // never chosen.
    const NextEventCase cases[] = {
        { "runningBeatsUpcoming",
            { event("Soon", at(9, 35), at(10, 0)), event("Running", at(9, 0), at(10, 0)) },
            "Running" },
        { "twoRunningTheLaterStart",
            { event("Early", at(8, 0), at(11, 0)), event("Late", at(9, 0), at(9, 50)) }, "Late" },
        { "runningTieKeepsListOrder",
            { event("First", at(9, 0), at(10, 0)), event("Second", at(9, 0), at(11, 0)) },
            "First" },
        { "startingExactlyNowRuns", { event("Now", now, at(10, 0)) }, "Now" },
        { "earliestUpcoming",
            { event("Eleven", at(11, 0), at(12, 0)), event("Ten", at(10, 0), at(10, 30)) }, "Ten" },
        { "upcomingTieKeepsListOrder",
            { event("First", at(10, 0), at(11, 0)), event("Second", at(10, 0), at(10, 30)) },
            "First" },
        { "allDayNever", { allDay("Holiday") }, std::nullopt },
        { "midnightTonightIsTomorrow", { event("Late", at(0, 0, 11), at(1, 0, 11)) },
            std::nullopt },
        { "endedAMinuteAgo", { event("Done", at(8, 0), at(9, 24)) }, std::nullopt },
        { "endingExactlyNow", { event("Done", at(8, 0), now) }, std::nullopt },
        { "nothing", {}, std::nullopt },
    };
    const auto calendar = IcuCalendar::gregorian(home);
    for (const auto &c : cases) {
        const auto next = BarCalendarText::nextEvent(c.events, now, calendar);
        // The title is put in an optional before comparing, so a missing event is compared as a
        // missing value and is never read.
        EXPECT_EQ(next ? std::optional(next->title) : std::nullopt, c.expected) << c.name;
    }
}

// An event counts for today if it touches the day and hasn't ended. The overnight one began
// yesterday at 22:00 but lasts until 10:00, so it stays and sorts by that early start.
TEST_F(FamilyTest, TodayListsAllDayFirstThenByStartAndDropsWhatEnded)
{
    const std::vector<AgendaEvent> events
        = { event("Ended", at(8, 0), at(9, 24)), event("Lunch", at(13, 0), at(14, 0)),
              event("Running", at(9, 0), at(10, 0)), event("Tomorrow", at(9, 0, 11), at(10, 0, 11)),
              allDay("Yesterday", 9), event("Overnight", at(22, 0, 9), at(10, 0)),
              event("Lunch talk", at(13, 0), at(13, 30)), allDay("Holiday") };
    const auto calendar = IcuCalendar::gregorian(home);
    // Yesterday's all-day event ended at midnight and is gone. Lunch and Lunch talk start together
    // and come out in the order they were given.
    EXPECT_EQ(titles(BarCalendarText::todayEvents(events, now, calendar)),
        (std::vector<std::string> { "Holiday", "Overnight", "Running", "Lunch", "Lunch talk" }));
}

TEST_F(FamilyTest, TomorrowListsTheFirstEventsOfTheNextDay)
{
    const std::vector<AgendaEvent> events = { event("Today", at(11, 0), at(12, 0)),
        event("Nine", at(9, 0, 11), at(10, 0, 11)), allDay("Trip", 11),
        event("Eight", at(8, 0, 11), at(8, 30, 11)), event("Three", at(15, 0, 11), at(16, 0, 11)),
        event("After", at(9, 0, 12), at(10, 0, 12)) };
    const auto calendar = IcuCalendar::gregorian(home);
    // Four events fall on the 11th, and the limit of three cuts after sorting: the 15:00 event is
    // lost, although it stands before no other in time.
    EXPECT_EQ(titles(BarCalendarText::tomorrowEvents(events, now, 3, calendar)),
        (std::vector<std::string> { "Trip", "Eight", "Nine" }));
    // A limit above the number of events returns them all, and a negative one returns none instead
    // of wrapping to a huge count.
    EXPECT_EQ(BarCalendarText::tomorrowEvents(events, now, 10, calendar).size(), 4U);
    EXPECT_TRUE(BarCalendarText::tomorrowEvents(events, now, -1, calendar).empty());
}

struct CountdownCase
{
    double secondsAhead;
    std::string expected;
};

// Rounding happens before the split into hours and minutes. 59 minutes 30 seconds becomes 60
// minutes and so "in 1 hr", never "in 60 min". Zero minutes are left out, and a start that is
// reached or past gives "now".
TEST(FamilyTexts, CountdownRoundsMinutesUp)
{
    const CountdownCase cases[] = {
        { 30, "in 1 min" },
        { 300, "in 5 min" },
        { 59 * 60, "in 59 min" },
        { 59 * 60 + 30, "in 1 hr" },
        { 61 * 60, "in 1 hr 1 min" },
        { 120 * 60, "in 2 hr" },
        { 135 * 60, "in 2 hr 15 min" },
        { 0, "now" },
        { -90, "now" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BarCalendarText::countdownText(now.adding(c.secondsAhead), now), c.expected)
            << c.secondsAhead;
    }
}

struct EventTextCase
{
    const char *name;
    AgendaEvent event;
    // Decides between clock time and countdown for an upcoming event; a running one ignores it.
    BarCalendarFigure figure;
    const char *locale;
    std::string time;
    std::string item;
};

TEST_F(FamilyTest, EventTimeAndItemTexts)
{
    using enum BarCalendarFigure;
    const auto standup = event("Standup", at(9, 30), at(9, 45));
    const auto review = event("Review", at(9, 0), at(10, 0));
    // The standup is five minutes away and the review is running. An all-day event differs between
    // the two texts: its time reads "All day" while its item reads "Now:". In the last case the
    // title alone is shortened, then 9:25 to 14:00 adds "in 4 hr 35 min" in full.
    const EventTextCase cases[] = {
        { "nextEventEnglish", standup, nextEvent, "en_US", "9:30 AM", "Standup \u00B7 9:30 AM" },
        { "nextEventGerman", standup, nextEvent, "de_DE", "09:30", "Standup \u00B7 09:30" },
        { "countdown", standup, countdown, "en_US", "9:30 AM", "Standup in 5 min" },
        { "runningWhateverTheFigure", review, countdown, "de_DE", "Now", "Now: Review" },
        { "allDay", allDay("Holiday"), nextEvent, "en_US", "All day", "Now: Holiday" },
        { "longTitleShortened", event("Weekly design review with partners", at(14, 0), at(15, 0)),
            countdown, "en_US", "2:00 PM", "Weekly design review\u2026 in 4 hr 35 min" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BarCalendarText::timeText(c.event, now, c.locale, home), c.time) << c.name;
        EXPECT_EQ(BarCalendarText::itemText(c.event, c.figure, now, c.locale, home), c.item)
            << c.name;
    }
}

struct OffsetCase
{
    const char *cityZone;
    const char *localZone;
    std::string expected;
};

// Offsets are those in force at the tested moment, not fixed ones. New York is already on summer
// time on 10 March, so Tokyo is 13 hours ahead, while London is still on winter time.
TEST_F(FamilyTest, ClockOffsetsFromTheLocalZone)
{
    // Yangon is at +6:30 and Dhaka at +6, which gives a zero hour part that is still written out.
    // Negative offsets use the true minus sign U+2212, not a hyphen. An unknown zone counts as the
    // local one.
    const OffsetCase cases[] = {
        { "Asia/Yangon", "Asia/Dhaka", "+0 hr 30 min" },
        { "Asia/Dhaka", "Asia/Dhaka", "Same time" },
        { "Pacific/Pitcairn", "UTC", "\u22128 hr" },
        { "Asia/Tokyo", home, "+13 hr" },
        { "Asia/Kolkata", "Europe/London", "+5 hr 30 min" },
        { "America/St_Johns", "Europe/London", "\u22122 hr 30 min" },
        { "Nowhere/Atlantis", home, "Same time" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BarClockText::offsetText(city("City", c.cityZone), now, c.localZone), c.expected)
            << c.cityZone << " from " << c.localZone;
    }
}

struct DayCase
{
    const char *name;
    const char *cityZone;
    Date at;
    std::string expected;
};

// The day is the city's calendar date compared with the local date, not a matter of how many hours
// lie between them.
TEST_F(FamilyTest, ClockDayAgainstTheLocalDate)
{
    // Noronha is two hours ahead, so 23:30 becomes 1:30 on the next day. Regina is two hours
    // behind, so 0:30 becomes 22:30 on the day before. Tokyo at 11:00 local time is exactly at its
    // midnight, which already counts as tomorrow.
    const DayCase cases[] = {
        { "twoHoursAheadBeforeMidnight", "America/Noronha", at(23, 30), "Tomorrow" },
        { "twoHoursBehindAfterMidnight", "America/Regina", at(0, 30), "Yesterday" },
        { "sameZoneLate", home, at(23, 30), "Today" },
        { "sameZoneEarly", home, at(0, 30), "Today" },
        { "tokyoEvening", "Asia/Tokyo", now, "Today" },
        { "tokyoPastMidnight", "Asia/Tokyo", at(11, 0), "Tomorrow" },
        { "unknownZoneIsLocal", "Nowhere/Atlantis", at(23, 30), "Today" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(BarClockText::dayText(city("City", c.cityZone), c.at, home), c.expected)
            << c.name;
}

TEST_F(FamilyTest, ClockTimesAndDaytime)
{
    const auto tokyo = city("Tokyo", "Asia/Tokyo");
    EXPECT_EQ(BarClockText::timeText(tokyo, now, "en_US"), "10:25 PM");
    EXPECT_EQ(BarClockText::label(tokyo, now, "de_DE"), "Tokyo 22:25");
    // With an unknown zone the clock shows local time, in line with the offset and day texts.
    EXPECT_EQ(BarClockText::label(city("Atlantis", "Nowhere/Atlantis"), now, "en_US"),
        "Atlantis 9:25 AM");

    const auto greenwich = city("Greenwich", "UTC");
    // Daytime runs from 6:00, included, to 18:00, not included, by the city's own clock; both
    // borders are tested a minute apart.
    const std::pair<const char *, bool> daytime[]
        = { { "2026-03-10T05:59:00", false }, { "2026-03-10T06:00:00", true },
              { "2026-03-10T17:59:00", true }, { "2026-03-10T18:00:00", false } };
    for (const auto &[moment, expected] : daytime)
        EXPECT_EQ(BarClockText::isDaytime(greenwich, utc(moment)), expected) << moment;
    EXPECT_FALSE(BarClockText::isDaytime(tokyo, now));
}

struct ShownTimerCase
{
    const char *name;
    std::vector<SharedTimer> timers;
    std::optional<std::size_t> expected; // index into timers
};

// Finished timers come before running ones and running ones before paused ones, wherever they
// stand in the list.
TEST(FamilyTexts, ShownTimerKeepsFinishedTimersForAnHourThenPrefersTheMostUrgent)
{
    using enum SharedTimer::Phase;
    const auto runningTimer = timer(running, now.adding(120));
    const auto pausedTimer = timer(paused, std::nullopt, 90);
    const auto recentlyDone = timer(finished, now.adding(-59 * 60));
    // The one-hour limit applies to finished timers alone: one still marked running stays two
    // hours past its end. A finished timer without an end can't be aged, so it stays as well.
    const ShownTimerCase cases[] = {
        { "finished59MinutesAgoStays", { recentlyDone }, 0 },
        { "finished61MinutesAgoDrops", { timer(finished, now.adding(-61 * 60)) }, std::nullopt },
        { "finishedWithoutEndStays", { timer(finished, std::nullopt) }, 0 },
        { "runningLongPastItsEndStays", { timer(running, now.adding(-2 * 3600)) }, 0 },
        { "pausedStays", { pausedTimer }, 0 },
        { "finishedFirst", { pausedTimer, runningTimer, recentlyDone }, 2 },
        { "runningBeforePaused", { pausedTimer, runningTimer }, 1 },
        { "none", {}, std::nullopt },
    };
    for (const auto &c : cases) {
        const auto shown = BarTimerText::shownTimer(c.timers, now);
        // Must hold before the index below is read, since the expected value is empty for some
        // cases.
        ASSERT_EQ(shown.has_value(), c.expected.has_value()) << c.name;
        if (shown) {
            // Compared by identifier, so the right timer must be found even when others in the
            // list look alike.
            EXPECT_EQ(shown->id, c.timers[*c.expected].id) << c.name;
        }
    }
}

TEST(FamilyTexts, TimerTextIsDoneOrTheCountdown)
{
    using enum SharedTimer::Phase;
    // The finished text ignores how long ago the timer ended.
    EXPECT_EQ(BarTimerText::text(timer(finished, now.adding(-30)), now), "Done");
    EXPECT_EQ(BarTimerText::text(timer(running, now.adding(245)), now), "4:05");
    // A paused timer has no end, so its text comes from the stored remainder: 3725 seconds are 1
    // hour, 2 minutes and 5 seconds. The hour part appears only when needed, as 4:05 above shows.
    EXPECT_EQ(BarTimerText::text(timer(paused, std::nullopt, 3725), now), "1:02:05");
}

struct TrackCase
{
    const char *name;
    BarNowPlaying track;
    // The longest text allowed, in characters and with the ellipsis included.
    std::int64_t length;
    std::string expected;
};

// The artist is trimmed and left out when nothing remains, so no dash is left hanging. The joined
// text is then shortened as a whole.
TEST(FamilyTexts, NowPlayingJoinsTitleAndArtistThenShortens)
{
    // At 26 the long title keeps 25 characters plus the ellipsis, and the artist falls away. A
    // length of 2 is raised to 4, giving three letters and the ellipsis. A flag consists of two
    // code points but counts as one, so a limit of 4 keeps three whole flags.
    const TrackCase cases[] = {
        { "titleAndArtist", { "Song", "Artist", "Player", true }, 26, "Song \u2013 Artist" },
        { "artistTrimmed", { "Song", " Artist\n", std::nullopt, true }, 26, "Song \u2013 Artist" },
        { "blankArtist", { "Song", "   ", std::nullopt, true }, 26, "Song" },
        { "noArtist", { "Song", std::nullopt, std::nullopt, false }, 26, "Song" },
        { "longShortened", { "A very long track title that goes on", "Band", std::nullopt, true },
            26, "A very long track title t\u2026" },
        { "lengthBelowFourIsFour", { "Songbird", std::nullopt, std::nullopt, true }, 2,
            "Son\u2026" },
        { "flagsCountAsOneEach",
            { "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EE\U0001F1F9\U0001F1EA\U0001F1F8"
              "\U0001F1EC\U0001F1E7",
                std::nullopt, std::nullopt, true },
            4, "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EE\U0001F1F9\u2026" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(BarNowPlayingText::text(c.track, c.length), c.expected) << c.name;
}

TEST(FamilyState, EveryFieldCountsForEquality)
{
    BarFamilyState base;
    // Two events are needed so that the first change can swap them; their order is part of the
    // state's value.
    base.events = { event("A", at(10, 0), at(11, 0)), event("B", at(12, 0), at(13, 0)) };
    EXPECT_EQ(base, base);

    // Each entry alters one thing, so a failure names the field that the comparison misses. Add an
    // entry when the state gains a field.
    const std::pair<const char *, std::function<void(BarFamilyState &)>> changes[] = {
        { "eventOrder", [](BarFamilyState &s) { std::swap(s.events[0], s.events[1]); } },
        { "eventLocation", [](BarFamilyState &s) { s.events[0].location = "Room 4"; } },
        { "access", [](BarFamilyState &s) { s.calendarAccess = AgendaAccess::granted; } },
        { "timers",
            [](BarFamilyState &s) { s.timers = { timer(SharedTimer::Phase::running, now) }; } },
        { "keepAwake", [](BarFamilyState &s) { s.keepAwakeOn = true; } },
        { "keepAwakeUntil", [](BarFamilyState &s) { s.keepAwakeUntil = now; } },
        { "nowPlaying",
            [](BarFamilyState &s) {
                s.nowPlaying = BarNowPlaying { "Song", std::nullopt, std::nullopt, true };
            } },
    };
    for (const auto &[name, change] : changes) {
        // A fresh copy for each change, as otherwise an earlier difference would hide a field that
        // isn't compared.
        auto changed = base;
        change(changed);
        EXPECT_NE(changed, base) << name;
    }

    const BarNowPlaying track { "Song", "Artist", "Player", true };
    auto otherApp = track;
    // Neither the app's name nor the playing flag belongs to the joined title and artist text, yet
    // both must make two tracks differ.
    otherApp.appName.reset();
    auto paused = track;
    paused.isPlaying = false;
    EXPECT_NE(otherApp, track);
    EXPECT_NE(paused, track);
}

// --- Items -----------------------------------------------------------------------------------

const std::vector<BarItemStyle> everyStyle { glyph, value, graph, valueAndGraph, labelled };
// The modules tested here have no graph, so these four styles are expected to give the same
// content.
const std::vector<BarItemStyle> notGlyph { value, graph, valueAndGraph, labelled };

Content::Symbol sym(const std::string &name)
{
    return { name };
}

// The second text is the one used to reserve width, which may differ from the text that is shown.
Content::Text txt(const std::string &value, const std::string &widest)
{
    return { value, widest };
}

// The common starting point: calendar access granted, one event five minutes ahead and two cities.
// Timers, track and keep awake are left at their defaults, so the cases without a setup step show
// the idle items.
BarItemComposer::Context familyContext()
{
    BarItemComposer::Context context;
    context.now = now;
    context.locale = "en_US";
    context.family.calendarAccess = AgendaAccess::granted;
    context.family.events = { event("Standup", at(9, 30), at(9, 45)) };
    context.options.cityIDs = { "Tokyo, Japan", "London, United Kingdom" };
    return context;
}

struct ItemCase
{
    const char *name;
    BarModuleID id;
    // The expected content must hold for each style listed here; a style with different content
    // needs a case of its own.
    std::vector<BarItemStyle> styles;
    const char *locale;
    std::function<void(BarItemComposer::Context &)> setup;
    Content expected;
};

// Does nothing, but must be given where no setup is needed: calling an empty std::function would
// throw.
void none(BarItemComposer::Context &) { }

TEST_F(FamilyTest, FamilyItemsInEveryStyle)
{
    using enum BarModuleID;
    using Context = BarItemComposer::Context;
    // 245 seconds ahead, so the item reads 4:05.
    const auto running = [](Context &c) {
        c.family.timers = { timer(SharedTimer::Phase::running, now.adding(245)) };
    };
    const auto playing = [](Context &c) {
        c.family.nowPlaying = BarNowPlaying { "Song", "Artist", "Player", true };
    };
    // Where digits change while shown, the width text replaces them with 8: 4:05 reserves 8:88 and
    // 10:25 PM reserves 88:88 PM, so neighbours don't shift as time passes. Calendar and track
    // texts reserve just their own width.
    const ItemCase cases[] = {
        { "calendarNextEvent", calendar, notGlyph, "en_US", none,
            { { sym("calendar"), txt("Standup \u00B7 9:30 AM", "Standup \u00B7 9:30 AM") },
                "Calendar: Standup \u00B7 9:30 AM" } },
        { "calendarNextEventGerman", calendar, notGlyph, "de_DE", none,
            { { sym("calendar"), txt("Standup \u00B7 09:30", "Standup \u00B7 09:30") },
                "Calendar: Standup \u00B7 09:30" } },
        { "calendarCountdown", calendar, notGlyph, "de_DE",
            [](Context &c) { c.options.calendarFigure = BarCalendarFigure::countdown; },
            { { sym("calendar"), txt("Standup in 5 min", "Standup in 5 min") },
                "Calendar: Standup in 5 min" } },
        { "calendarRunning", calendar, notGlyph, "en_US",
            [](Context &c) { c.family.events.push_back(event("Review", at(9, 0), at(10, 0))); },
            { { sym("calendar"), txt("Now: Review", "Now: Review") }, "Calendar: Now: Review" } },
        { "calendarGlyph", calendar, { glyph }, "en_US", none,
            { { sym("calendar") }, "Calendar" } },
        { "calendarDeniedWithEvents", calendar, everyStyle, "en_US",
            [](Context &c) { c.family.calendarAccess = AgendaAccess::denied; },
            { { sym("calendar") }, "Calendar" } },
        { "calendarNotAsked", calendar, notGlyph, "en_US",
            [](Context &c) { c.family.calendarAccess = AgendaAccess::notAsked; },
            { { sym("calendar") }, "Calendar" } },
        { "calendarNothingLeftToday", calendar, notGlyph, "en_US",
            [](Context &c) {
                // Tomorrow's event doesn't count as next, so the item falls back to the bare
                // symbol and name.
                c.family.events = { event("Tomorrow", at(9, 0, 11), at(10, 0, 11)) };
            },
            { { sym("calendar") }, "Calendar" } },
        { "clocksFirstCity", clocks, notGlyph, "en_US", none,
            { { txt("Tokyo 10:25 PM", "Tokyo 88:88 PM") }, "Tokyo 10:25 PM" } },
        { "clocksFirstCityGerman", clocks, notGlyph, "de_DE", none,
            { { txt("Tokyo 22:25", "Tokyo 88:88") }, "Tokyo 22:25" } },
        { "clocksGlyph", clocks, { glyph }, "en_US", none, { { sym("globe") }, "World Clocks" } },
        { "clocksUnknownFirstCity", clocks, notGlyph, "en_US",
            [](Context &c) {
                // The item depends on the first city alone. If that is unknown, it shows the globe
                // and doesn't move on to Tokyo.
                c.options.cityIDs = { "Atlantis, Nowhere", "Tokyo, Japan" };
            },
            { { sym("globe") }, "World Clocks" } },
        { "clocksNoCities", clocks, notGlyph, "en_US",
            [](Context &c) { c.options.cityIDs.clear(); }, { { sym("globe") }, "World Clocks" } },
        { "timersRunning", timers, notGlyph, "en_US", running,
            { { sym("timer"), txt("4:05", "8:88") }, "Timer 4:05" } },
        { "timersRunningGermany", timers, notGlyph, "de_DE", running,
            { { sym("timer"), txt("4:05", "8:88") }, "Timer 4:05" } },
        { "timersRunningGlyph", timers, { glyph }, "en_US", running,
            { { sym("timer") }, "Timer 4:05" } },
        { "timersPaused", timers, notGlyph, "en_US",
            [](Context &c) {
                c.family.timers = { timer(SharedTimer::Phase::paused, std::nullopt, 90) };
            },
            { { sym("pause.circle"), txt("1:30", "8:88") }, "Timer 1:30" } },
        { "timersPausedGlyph", timers, { glyph }, "en_US",
            [](Context &c) {
                // In glyph style the time leaves the pieces but stays in the label, so it can
                // still be spoken.
                c.family.timers = { timer(SharedTimer::Phase::paused, std::nullopt, 90) };
            },
            { { sym("pause.circle") }, "Timer 1:30" } },
        { "timersFinished", timers, notGlyph, "en_US",
            [](Context &c) {
                c.family.timers = { timer(SharedTimer::Phase::finished, now.adding(-60)) };
            },
            { { sym("timer"), txt("Done", "Done") }, "Timer Done" } },
        { "timersLongFinished", timers, everyStyle, "en_US",
            [](Context &c) {
                // Two hours is past the one-hour limit, so the item looks the same as with no
                // timer at all.
                c.family.timers = { timer(SharedTimer::Phase::finished, now.adding(-2 * 3600)) };
            },
            { { sym("timer") }, "Timers" } },
        { "timersNone", timers, everyStyle, "en_US", none, { { sym("timer") }, "Timers" } },
        { "keepAwakeOn", keepAwake, everyStyle, "en_US",
            [](Context &c) {
                c.family.keepAwakeOn = true;
                // An end time is set to show that it appears neither in the pieces nor in the
                // label.
                c.family.keepAwakeUntil = now.adding(1800);
            },
            { { sym("cup.and.saucer.fill") }, "Keep Awake on" } },
        { "keepAwakeOff", keepAwake, everyStyle, "de_DE", none,
            { { sym("cup.and.saucer") }, "Keep Awake off" } },
        { "keepAwakeOnButNotHeldHere", keepAwake, everyStyle, "en_US",
            [](Context &c) {
                c.family.keepAwakeOn = true;
                // On and failed together is a state of its own, with a warning symbol and a label
                // that says why.
                c.family.keepAwakeFailed = true;
            },
            { { sym("cup.and.saucer.fill.badge.exclamationmark") },
                "Keep Awake is on, but could not keep this computer awake" } },
        { "nowPlaying", nowPlaying, notGlyph, "en_US", playing,
            { { sym("music.note"), txt("Song \u2013 Artist", "Song \u2013 Artist") },
                "Now Playing: Song \u2013 Artist" } },
        { "nowPlayingGlyphSpeaksTheBareTitle", nowPlaying, { glyph }, "en_US", playing,
            { { sym("music.note") }, "Now Playing: Song" } },
        { "nowPlayingPaused", nowPlaying, notGlyph, "de_DE",
            [](Context &c) {
                // A paused track keeps its text and changes the symbol alone. The label is the
                // same as while playing.
                c.family.nowPlaying = BarNowPlaying { "Song", std::nullopt, std::nullopt, false };
            },
            { { sym("pause.fill"), txt("Song", "Song") }, "Now Playing: Song" } },
        { "nowPlayingShortenedToTheOption", nowPlaying, notGlyph, "en_US",
            [](Context &c) {
                // Twelve characters with the ellipsis leave eleven for "A very long". The width
                // text and the label use the shortened form too.
                c.options.nowPlayingLength = 12;
                c.family.nowPlaying
                    = BarNowPlaying { "A very long track title", "Band", std::nullopt, true };
            },
            { { sym("music.note"), txt("A very long\u2026", "A very long\u2026") },
                "Now Playing: A very long\u2026" } },
        { "nowPlayingNothing", nowPlaying, everyStyle, "en_US", none,
            { { sym("music.note") }, "Now Playing" } },
    };
    for (const auto &c : cases) {
        for (const auto style : c.styles) {
            // Built anew for each style, because a setup step may append to the events and would
            // otherwise add them again in the next round.
            auto context = familyContext();
            context.locale = c.locale;
            // Runs after the locale is set and changes the finished context, so a case can
            // override anything in it.
            c.setup(context);
            // Set after construction: the constructor would swap a style the module does not
            // offer for its default one.
            BarModuleConfig config(c.id, true, style);
            config.style = style;
            const auto content = BarItemComposer::compose(config, context);
            // The case name and the style are added to the failure, since one case runs through
            // several styles.
            EXPECT_EQ(described(content), described(c.expected))
                << c.name << " in " << toString(style);
        }
    }
}

} // namespace
} // namespace tarnwick
