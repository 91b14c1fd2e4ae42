/*
 * Checks sun and moon calculations against almanac figures held in tables beside the checks. Rows
 * give UTC text or local calendar dates, which utc() and local() turn into Date values. The
 * calculators take these with a latitude, a longitude and, for whole days, a tz zone. Almanac
 * comparisons allow a tolerance suited to the quantity, while day boundaries, range edges and
 * names must match exactly or to floating-point rounding. The place constants are shared and
 * read-only, so the tests can run in any order.
 */
#include "DayKitSupport.h"

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Day/LunarDay.h>
#include <TarnwickKit/Day/LunarPhase.h>
#include <TarnwickKit/Day/SolarDay.h>
#include <TarnwickKit/Day/SubsolarPoint.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace tarnwick {
namespace {

using test::local;
using test::utc;

// Reference times and places come from tests/fixtures/daykit/almanac.py: PyEphem with the US
// Naval Observatory's almanac conventions. London's solstice (04:43 and 21:21 BST) and Sydney's
// (07:00 and 16:53 AEST) match the published almanac times to the minute.
constexpr double sunTolerance = 60; // seconds: the solar calculator is good to a minute (13 s here)
constexpr double moonTolerance = 120; // seconds: the short lunar series (78 s here at worst)
constexpr double phaseTolerance = 150; // seconds: a truncated series and no ΔT (about 65 s)

// Latitude is in degrees north and longitude in degrees east, so south and west are negative: New
// York's -74.006 is 74 degrees west. The tz name goes to both local() and the calculators, so
// expected and computed day boundaries rest on the same zone.
struct Place
{
    const char *name;
    double latitude;
    double longitude;
    const char *zone;
};

constexpr Place london { "London", 51.507, -0.128, "Europe/London" };
constexpr Place newYork { "New York", 40.713, -74.006, "America/New_York" };
constexpr Place sydney { "Sydney", -33.869, 151.209, "Australia/Sydney" };
constexpr Place quito { "Quito", -0.180, -78.468, "America/Guayaquil" };
constexpr Place reykjavik { "Reykjavik", 64.147, -21.942, "Atlantic/Reykjavik" };
constexpr Place apia { "Apia", -13.834, -171.766, "Pacific/Apia" };
constexpr Place longyearbyen { "Longyearbyen", 78.223, 15.647, "Arctic/Longyearbyen" };
constexpr Place mcmurdo { "McMurdo", -77.846, 166.676, "Antarctica/McMurdo" };

// The date is a day in the place's own zone, while the two times are UTC instants that may carry
// another UTC date. Sydney's 21 June has its sunrise at 21:00:05Z on the 20th, which is 07:00:05
// on the 21st at UTC+10.
struct SunCase
{
    Place place;
    int year, month, day;
    const char *sunrise; // UTC, or nullptr for none
    const char *sunset;
    SolarDay::Kind kind;
    double hours; // the local day's length
};

// Compares an optional event with its UTC text. A null expected string is a claim of its own: the
// event must be absent, so a spurious rise or set fails just as a late one does.
void expectNear(
    const std::optional<Date> &actual, const char *expected, double tolerance, const char *what)
{
    if (!expected) {
        EXPECT_FALSE(actual) << what;
        return;
    }
    // A failed ASSERT returns from this helper, which keeps the dereference below from touching an
    // empty optional. The caller's loop still goes on to its other checks and rows.
    ASSERT_TRUE(actual) << what;
    EXPECT_NEAR(actual->secondsSince1970, utc(expected).secondsSince1970, tolerance)
        << what << " " << expected;
}

// Covers ordinary days, both London clock changes, places far from their zone's meridian and polar
// days without any rise or set. The local day and the sun's events are checked separately because
// they need not nest: Reykjavik's sunset at 00:03:52Z lies after the day that began at 00:00Z has
// ended.
TEST(DayKitSunTimes, MatchTheAlmanacAcrossPlacesSeasonsAndClockChanges)
{
    using enum SolarDay::Kind;
    const SunCase cases[] = {
        { london, 2024, 6, 21, "2024-06-21T03:43:14Z", "2024-06-21T20:21:36Z", normal, 24 },
        { london, 2024, 12, 21, "2024-12-21T08:03:57Z", "2024-12-21T15:53:39Z", normal, 24 },
        { london, 2024, 3, 31, "2024-03-31T05:37:14Z", "2024-03-31T18:32:50Z", normal, 23 },
        { london, 2024, 10, 27, "2024-10-27T06:45:56Z", "2024-10-27T16:41:56Z", normal, 25 },
        { newYork, 2024, 6, 21, "2024-06-21T09:25:09Z", "2024-06-22T00:30:48Z", normal, 24 },
        { sydney, 2024, 6, 21, "2024-06-20T21:00:05Z", "2024-06-21T06:53:53Z", normal, 24 },
        { quito, 2024, 3, 20, "2024-03-20T11:17:51Z", "2024-03-20T23:24:21Z", normal, 24 },
        // West of its zone's meridian: the sun sets after the local day has ended.
        { reykjavik, 2024, 6, 21, "2024-06-21T02:55:24Z", "2024-06-22T00:03:52Z", normal, 24 },
        // Just west of the date line, thirteen hours ahead of UTC.
        { apia, 2024, 6, 21, "2024-06-20T17:49:36Z", "2024-06-21T05:08:08Z", normal, 24 },
        { longyearbyen, 2024, 6, 21, nullptr, nullptr, polarDay, 24 },
        { longyearbyen, 2024, 12, 21, nullptr, nullptr, polarNight, 24 },
        { mcmurdo, 2024, 6, 21, nullptr, nullptr, polarNight, 24 },
        { mcmurdo, 2024, 12, 21, nullptr, nullptr, polarDay, 24 },
    };
    for (const SunCase &c : cases) {
        const std::string what = std::string(c.place.name) + " " + std::to_string(c.month) + "/"
            + std::to_string(c.day);
        // Noon is merely a moment inside the wanted day. The calculator has to find the day's
        // midnight from it, which the check on the start confirms.
        const Date noonLocal = local(c.place.zone, c.year, c.month, c.day, 12);
        const SolarDay day
            = SolarCalculator::day(noonLocal, c.place.latitude, c.place.longitude, c.place.zone);

        EXPECT_EQ(day.start, local(c.place.zone, c.year, c.month, c.day)) << what;
        // The length is real elapsed time, not a fixed 86400 seconds. London's 31 March loses an
        // hour to summer time and must give 23 * 3600 = 82800 seconds; 27 October gains one and
        // gives 90000.
        EXPECT_DOUBLE_EQ(day.end.secondsSince(day.start), c.hours * 3600) << what;
        EXPECT_EQ(day.kind, c.kind) << what;
        expectNear(day.sunrise, c.sunrise, sunTolerance, (what + " sunrise").c_str());
        expectNear(day.sunset, c.sunset, sunTolerance, (what + " sunset").c_str());
        // Solar noon must lie strictly inside the local day, even in the polar rows that have no
        // sunrise or sunset to place it between.
        EXPECT_LT(day.start, day.solarNoon) << what;
        EXPECT_LT(day.solarNoon, day.end) << what;

        // Daylight is the whole day under the midnight sun, zero in the polar night and otherwise
        // the gap from sunrise to sunset. It is not cut off at midnight: Reykjavik's table times
        // span 21 h 8 min 28 s. The expected value uses the calculator's own times rather than the
        // table's, so it can be compared to rounding instead of to a minute. The optionals are
        // read just for normal rows, all of which have both events.
        const double expectedDaylight = c.kind == polarDay ? day.end.secondsSince(day.start)
            : c.kind == polarNight                         ? 0
                                                           : day.sunset->secondsSince(*day.sunrise);
        EXPECT_DOUBLE_EQ(day.daylight(), expectedDaylight) << what;
    }
}

// At 02:00Z it is 15:00 on 21 June in Apia, at UTC+13, and 16:00 on 20 June in Honolulu, at
// UTC-10. The two local days begin only an hour apart in real time although their dates differ, so
// the date must come from the zone and not from the longitude.
TEST(DayKitSunTimes, TheSameMomentIsADifferentLocalDayEitherSideOfTheDateLine)
{
    const Date moment = utc("2024-06-21T02:00:00Z");
    const SolarDay samoa = SolarCalculator::day(moment, apia.latitude, apia.longitude, apia.zone);
    const SolarDay hawaii = SolarCalculator::day(moment, 21.307, -157.858, "Pacific/Honolulu");

    EXPECT_EQ(samoa.start, utc("2024-06-20T11:00:00Z")); // 21 June in Apia
    EXPECT_EQ(hawaii.start, utc("2024-06-20T10:00:00Z")); // still 20 June in Honolulu
    // The sunrise must be known to exist before the next line dereferences it.
    ASSERT_TRUE(samoa.sunrise);
    EXPECT_LT(samoa.start, *samoa.sunrise);
}

TEST(DayKitSunTimes, EveryDayAtTheEquatorIsNormal)
{
    const IcuCalendar calendar = IcuCalendar::gregorian(quito.zone);
    Date day = local(quito.zone, 2024, 1, 1, 12);
    // 2024 is a leap year, so indexes 0 to 365 run from 1 January to 31 December. Stepping goes
    // through the zone's calendar, which keeps the moment at local noon.
    for (int index = 0; index < 366; ++index, day = *calendar.adding(CalendarUnit::day, 1, day))
        EXPECT_EQ(SolarCalculator::day(day, quito.latitude, quito.longitude, quito.zone).kind,
            SolarDay::Kind::normal)
            << index;
}

TEST(DayKitSunTimes, AtTheEdgeOfThePolarDayTheSunRisesButDoesNotSet)
{
    // Just before the midnight sun: at noon the sun still dips below the horizon at night, but by
    // the evening the declination has grown too far for it to set.
    const Place tromso { "Tromsø", 69.649, 18.956, "Europe/Oslo" };
    // The scan over 10 to 25 May counts matching days instead of naming a date, because the exact
    // day of the last sunset hangs on small differences in the computed altitude.
    int edges = 0;
    for (int dayOfMay = 10; dayOfMay <= 25; ++dayOfMay) {
        const SolarDay day = SolarCalculator::day(local(tromso.zone, 2024, 5, dayOfMay, 12),
            tromso.latitude, tromso.longitude, tromso.zone);
        // The kind stays normal when one of the two events is missing, so code that reads a normal
        // day must still check both optionals.
        if (day.kind == SolarDay::Kind::normal && day.sunrise && !day.sunset) {
            ++edges;
            // With no sunset to measure to, daylight() gives 0 and not the time from sunrise to
            // midnight.
            EXPECT_EQ(day.daylight(), 0);
        }
    }
    EXPECT_GE(edges, 1);
}

// Azimuth runs clockwise from north: London near noon has the sun at 178.8, almost due south,
// while Sydney in the afternoon has it at 334, in the north-west. Quito needs the wider azimuth
// tolerance because at 84.7 degrees of altitude a shift of 0.05 degrees across the sky covers
// about 0.05 / cos(84.7) = 0.54 degrees of azimuth.
TEST(DayKitSunTimes, PositionMatchesTheAlmanacAndIsDefinedAtThePoles)
{
    struct Case
    {
        Place place;
        const char *when;
        double altitude;
        double azimuth;
        double azimuthTolerance; // the azimuth swings fast near the zenith
    };
    const Case cases[] = {
        { london, "2024-06-21T12:00:00Z", 61.925, 178.814, 0.05 },
        { sydney, "2024-03-10T03:00:00Z", 57.490, 334.008, 0.05 },
        { quito, "2024-03-20T17:00:00Z", 84.704, 85.574, 0.5 },
    };
    for (const Case &c : cases) {
        const SkyPosition sun
            = SolarCalculator::position(utc(c.when), c.place.latitude, c.place.longitude);
        EXPECT_NEAR(sun.altitude, c.altitude, 0.05) << c.place.name;
        EXPECT_NEAR(sun.azimuth, c.azimuth, c.azimuthTolerance) << c.place.name;
    }
    // At a pole the azimuth has no natural value, since all directions point the same way. The
    // results are pinned exactly: 180, south, at the north pole and 0, north, at the south pole.
    EXPECT_EQ(SolarCalculator::position(utc("2024-06-21T12:00:00Z"), 90, 0).azimuth, 180);
    EXPECT_EQ(SolarCalculator::position(utc("2024-06-21T12:00:00Z"), -90, 0).azimuth, 0);
}

// Each kind must survive a trip through its text and back. Matching is case-sensitive, so
// "PolarDay" with a capital yields no kind.
TEST(DayKitSunTimes, KindsReadAndWriteTheirRawValues)
{
    for (const auto kind :
        { SolarDay::Kind::normal, SolarDay::Kind::polarDay, SolarDay::Kind::polarNight })
        EXPECT_EQ(SolarDay::kindFromString(toString(kind)), kind);
    EXPECT_EQ(SolarDay::kindFromString("PolarDay"), std::nullopt);
}

// The range here is above -180 up to and including 180, so -180 and -540 both come out as 180. The
// flag adds half a turn before the reduction: 10 becomes 190 and then -170.
// SubsolarPoint::normalizedLongitude keeps the opposite end, so the two are not interchangeable at
// the edge.
TEST(DayKitSunTimes, SignedDegreesFallInTheHalfOpenRange)
{
    struct Case
    {
        bool halfTurn;
        double degrees;
        double expected;
    };
    for (const Case &c : { Case { false, 190, -170 }, Case { true, 10, -170 },
             Case { false, -180, 180 }, Case { false, 180, 180 }, Case { true, 0, 180 },
             Case { false, -540, 180 }, Case { false, 45, 45 } })
        EXPECT_DOUBLE_EQ(SkyPosition::signedDegrees(c.halfTurn, c.degrees), c.expected)
            << c.halfTurn << " " << c.degrees;
}

// Rounding to whole minutes comes before the split into hours, so 3599 seconds become 60 minutes
// and read "1h", not "59m" or "60m". A zero minute part is dropped beside hours but kept when it
// stands alone, and a negative duration carries its sign on both parts.
TEST(DayKitDaylightText, DurationsRoundToMinutes)
{
    struct Case
    {
        double seconds;
        const char *text;
    };
    for (const Case &c :
        { Case { 29, "0m" }, Case { 30, "1m" }, Case { 3599, "1h" }, Case { 3600, "1h" },
            Case { 5400, "1h 30m" }, Case { 45000, "12h 30m" }, Case { -5400, "-1h -30m" } })
        EXPECT_EQ(DaylightText::duration(c.seconds), c.text) << c.seconds;
}

TEST(DayKitDaylightText, ChangesCompareWithYesterday)
{
    struct Case
    {
        double today;
        double yesterday;
        const char *text;
    };
    for (const Case &c : {
             Case { 1000.4, 1000, "Same as yesterday" },
             Case { 1000, 1000.4, "Same as yesterday" },
             Case { 1045, 1000, "45s longer than yesterday" },
             Case { 1000, 1060, "1m shorter than yesterday" },
             Case { 1060, 1000, "1m longer than yesterday" },
             Case { 1134, 1000, "2m 14s longer than yesterday" },
             Case { 4599.6, 1000, "1h longer than yesterday" },
             Case { 1000, 6400, "1h 30m shorter than yesterday" },
         })
        EXPECT_EQ(DaylightText::change(c.today, c.yesterday), c.text)
            << c.today << " " << c.yesterday;
}

// A null time alone does not decide the flags. London's 3 January has no moonrise but does have a
// moonset, so both flags are false; they are set just in the Longyearbyen rows where neither event
// occurs.
struct MoonCase
{
    Place place;
    int year, month, day;
    const char *moonrise;
    const char *moonset;
    bool upAllDay;
    bool downAllDay;
    double hours;
};

// Moonrise and moonset are searched for independently within one local day, so either may come
// first: on 21 June London's moon sets at 02:24Z and rises at 20:44Z. Unlike the sun's Reykjavik
// sunset, a crossing after the day's end is not reported, which leaves the nulls on 3 and 17
// January.
TEST(DayKitMoonTimes, MatchTheAlmanacIncludingDaysWithoutARiseOrSet)
{
    const MoonCase cases[] = {
        { london, 2024, 6, 21, "2024-06-21T20:44:02Z", "2024-06-21T02:24:25Z", false, false, 24 },
        { london, 2024, 3, 31, "2024-03-31T01:01:03Z", "2024-03-31T07:47:43Z", false, false, 23 },
        { london, 2024, 10, 27, "2024-10-27T01:03:31Z", "2024-10-27T15:16:56Z", false, false, 25 },
        { london, 2024, 1, 16, "2024-01-16T10:34:27Z", "2024-01-16T23:15:39Z", false, false, 24 },
        // Both cross in the last ten-minute step before midnight.
        { london, 2024, 5, 25, "2024-05-25T22:55:34Z", "2024-05-25T04:30:03Z", false, false, 24 },
        { london, 2024, 6, 8, "2024-06-08T04:44:51Z", "2024-06-08T22:53:23Z", false, false, 24 },
        // The moon rises only at 00:12 the next day, and sets only at 00:40 the next day.
        { london, 2024, 1, 3, nullptr, "2024-01-03T11:26:51Z", false, false, 24 },
        { london, 2024, 1, 17, "2024-01-17T10:47:02Z", nullptr, false, false, 24 },
        { sydney, 2024, 3, 10, "2024-03-09T19:13:24Z", "2024-03-10T08:23:11Z", false, false, 24 },
        { apia, 2024, 6, 21, "2024-06-21T04:10:49Z", "2024-06-20T16:41:32Z", false, false, 24 },
        { longyearbyen, 2024, 12, 16, nullptr, nullptr, true, false, 24 },
        { longyearbyen, 2024, 12, 29, nullptr, nullptr, false, true, 24 },
    };
    for (const MoonCase &c : cases) {
        const std::string what = std::string(c.place.name) + " " + std::to_string(c.month) + "/"
            + std::to_string(c.day);
        const LunarDay day = LunarCalculator::day(local(c.place.zone, c.year, c.month, c.day, 9),
            c.place.latitude, c.place.longitude, c.place.zone);
        EXPECT_EQ(day.start, local(c.place.zone, c.year, c.month, c.day)) << what;
        EXPECT_DOUBLE_EQ(day.end.secondsSince(day.start), c.hours * 3600) << what;
        expectNear(day.moonrise, c.moonrise, moonTolerance, (what + " moonrise").c_str());
        expectNear(day.moonset, c.moonset, moonTolerance, (what + " moonset").c_str());
        EXPECT_EQ(day.isUpAllDay, c.upAllDay) << what;
        EXPECT_EQ(day.isDownAllDay(), c.downAllDay) << what;
    }
}

// Both angles are allowed 0.3 degrees, six times what the sun's altitude gets, in keeping with the
// coarser lunar series.
TEST(DayKitMoonTimes, PositionMatchesTheAlmanac)
{
    struct Case
    {
        Place place;
        const char *when;
        double altitude;
        double azimuth;
    };
    const Case cases[] = {
        { sydney, "2024-03-10T03:00:00Z", 59.467, 327.022 },
        { london, "2024-01-25T23:00:00Z", 56.237, 141.111 },
    };
    for (const Case &c : cases) {
        const SkyPosition moon
            = LunarCalculator::position(utc(c.when), c.place.latitude, c.place.longitude);
        EXPECT_NEAR(moon.altitude, c.altitude, 0.3) << c.place.name;
        EXPECT_NEAR(moon.azimuth, c.azimuth, 0.3) << c.place.name;
    }
}

// Rows sit on the bin edges to fix which side owns them. The New Moon bin wraps through 0, from
// 347.809 inclusive up to but not including 12.19, and First Quarter likewise gives way at 90 +
// 12.19 = 102.19.
TEST(DayKitMoonPhase, NamesFollowTheEightBins)
{
    struct Case
    {
        double angle;
        const char *name;
        const char *symbol;
    };
    // This is the angle gained in one mean day: 360 / 12.1907 is about 29.53, the days in a
    // synodic month. The nextafter row below takes the largest double under it, the last value
    // still called New Moon.
    const double day = 12.190749117535045;
    for (const Case &c : {
             Case { 0, "New Moon", "moonphase.new.moon" },
             Case { std::nextafter(day, 0.0), "New Moon", "moonphase.new.moon" },
             Case { day, "Waxing Crescent", "moonphase.waxing.crescent" },
             Case { 90, "First Quarter", "moonphase.first.quarter" },
             Case { 102.19074911753505, "Waxing Gibbous", "moonphase.waxing.gibbous" },
             Case { 180, "Full Moon", "moonphase.full.moon" },
             Case { 200, "Waning Gibbous", "moonphase.waning.gibbous" },
             Case { 270, "Last Quarter", "moonphase.last.quarter" },
             Case { 300, "Waning Crescent", "moonphase.waning.crescent" },
             Case { 347.80925088246494, "New Moon", "moonphase.new.moon" },
             Case { 359.9, "New Moon", "moonphase.new.moon" },
         }) {
        const LunarPhase phase = LunarPhase::fromAngle(c.angle);
        EXPECT_EQ(phase.name(), c.name) << c.angle;
        EXPECT_EQ(phase.symbolName(), c.symbol) << c.angle;
    }
}

TEST(DayKitMoonPhase, AnglesReduceAndLightTheMoon)
{
    EXPECT_DOUBLE_EQ(LunarPhase::fromAngle(-10).angle, 350);
    EXPECT_DOUBLE_EQ(LunarPhase::fromAngle(725).angle, 5);
    EXPECT_DOUBLE_EQ(LunarPhase::fromAngle(0).illumination(), 0);
    EXPECT_EQ(LunarPhase::fromAngle(0).illuminationPercent(), 0);
    EXPECT_DOUBLE_EQ(LunarPhase::fromAngle(180).illumination(), 1);
    EXPECT_EQ(LunarPhase::fromAngle(180).illuminationPercent(), 100);
    EXPECT_EQ(LunarPhase::fromAngle(90).illuminationPercent(), 50);
    EXPECT_TRUE(LunarPhase::fromAngle(179.9).isWaxing());
    EXPECT_FALSE(LunarPhase::fromAngle(180).isWaxing());
}

TEST(DayKitMoonPhase, EventsMatchTheAlmanac)
{
    struct Case
    {
        const char *after;
        const char *newMoon;
        const char *fullMoon;
    };
    for (const Case &c :
        { Case { "2000-01-06T00:00:00Z", "2000-01-06T18:13:39Z", "2000-01-21T04:40:27Z" },
            Case { "2024-01-01T00:00:00Z", "2024-01-11T11:57:21Z", "2024-01-25T17:53:57Z" },
            Case { "2024-06-01T00:00:00Z", "2024-06-06T12:37:40Z", "2024-06-22T01:07:48Z" } }) {
        const Date after = utc(c.after);
        const Date newMoon = LunarPhase::nextEvent(LunarPhase::Event::newMoon, after);
        EXPECT_NEAR(newMoon.secondsSince1970, utc(c.newMoon).secondsSince1970, phaseTolerance)
            << c.after;
        EXPECT_NEAR(LunarPhase::nextEvent(LunarPhase::Event::fullMoon, after).secondsSince1970,
            utc(c.fullMoon).secondsSince1970, phaseTolerance)
            << c.after;

        // The computed time is fed back through the phase constructor, so the event search and the
        // phase angle have to agree with each other as well as with the almanac.
        const LunarPhase atNewMoon(newMoon);
        EXPECT_EQ(atNewMoon.name(), "New Moon") << c.after;
        // An angle near new moon may fall on either side of the wrap, so the shorter way round is
        // measured: 359.6 is 0.4 degrees away, not 359.6. Full moon sits at 180, far from the
        // wrap, and needs no such folding. One degree is about two hours of lunar motion.
        EXPECT_LT(std::min(atNewMoon.angle, 360 - atNewMoon.angle), 1) << c.after;
        EXPECT_NEAR(LunarPhase(utc(c.fullMoon)).angle, 180, 1) << c.after;
    }
}

TEST(DayKitMoonPhase, NextIsAlwaysLaterAndPreviousNeverLater)
{
    for (const auto event : { LunarPhase::Event::newMoon, LunarPhase::Event::fullMoon }) {
        // The span of 72 days covers more than two lunations, and the step of 1.3 days shifts the
        // time of day from one start to the next.
        for (Date date = utc("2023-12-20T00:00:00Z"); date < utc("2024-03-01T00:00:00Z");
             date = date.adding(86400 * 1.3)) {
            const Date next = LunarPhase::nextEvent(event, date);
            const Date previous = LunarPhase::previousEvent(event, date);
            EXPECT_LT(date, next);
            EXPECT_LE(previous, date);
            // Real lunations differ from the mean month by hours, which the extra day absorbs. A
            // skipped event would put the two about two months apart and fail.
            EXPECT_LT(next.secondsSince(previous), (LunarPhase::synodicMonth + 1) * 86400);
        }
        // Starting exactly on an event shows the asymmetry: the previous search returns that same
        // instant, the next search moves on to the following one. The equality is exact, so both
        // searches must arrive at an identical time for the event.
        const Date event0 = LunarPhase::nextEvent(event, utc("2024-01-01T00:00:00Z"));
        EXPECT_EQ(LunarPhase::previousEvent(event, event0), event0);
        EXPECT_LT(event0, LunarPhase::nextEvent(event, event0));
    }
}

TEST(DayKitMoonPhase, DaysUntilCountsCalendarDaysInTheCallersZone)
{
    // The new moon of 2024-01-11 11:57 UTC is tomorrow in London but the day after in Kiritimati.
    const Date london = local("Europe/London", 2024, 1, 10, 12);
    // Only 23 h 57 min separate local noon on the 10th from the event, yet the answer is 1 because
    // one midnight lies between them.
    EXPECT_EQ(LunarPhase::daysUntil(
                  LunarPhase::Event::newMoon, london, IcuCalendar::gregorian("Europe/London")),
        1);
    const Date kiritimati = local("Pacific/Kiritimati", 2024, 1, 10, 12);
    // At UTC+14 the event falls at 01:57 on the 12th. From noon on the 10th that is 37 h 57 min,
    // about 1.6 days, but two midnights pass, so the count is 2.
    EXPECT_EQ(LunarPhase::daysUntil(LunarPhase::Event::newMoon, kiritimati,
                  IcuCalendar::gregorian("Pacific/Kiritimati")),
        2);
}

// The raw value is the fraction of the cycle, 0 for new and 0.5 for full. A quarter of the way
// round is a phase but not one of these events, so it yields nothing.
TEST(DayKitMoonPhase, EventsReadTheirRawValues)
{
    EXPECT_EQ(lunarEventFromRawValue(0.0), LunarPhase::Event::newMoon);
    EXPECT_EQ(lunarEventFromRawValue(0.5), LunarPhase::Event::fullMoon);
    EXPECT_EQ(lunarEventFromRawValue(0.25), std::nullopt);
}

// False is also the answer when nothing is known: a zone absent from the table, an unlisted alias
// and a table file that does not exist all count as northern, without an error.
TEST(DayKitMoonPhase, HemisphereComesFromTheZoneTable)
{
    EXPECT_TRUE(LunarPhase::isSouthernHemisphere("Australia/Sydney"));
    EXPECT_FALSE(LunarPhase::isSouthernHemisphere("Europe/London"));
    EXPECT_FALSE(LunarPhase::isSouthernHemisphere("UTC"));

    // The path is joined by literal concatenation, so the macro has to expand to a string literal.
    const std::filesystem::path fixture = TARNWICK_FIXTURES_DIR "/daykit/zone.tab";
    EXPECT_TRUE(LunarPhase::isSouthernHemisphere("America/Sao_Paulo", fixture));
    EXPECT_FALSE(LunarPhase::isSouthernHemisphere("Europe/Commented", fixture));
    EXPECT_FALSE(LunarPhase::isSouthernHemisphere(
        "Australia/NSW", fixture)); // an alias the table does not list
    EXPECT_FALSE(LunarPhase::isSouthernHemisphere(
        "Australia/Sydney", TARNWICK_FIXTURES_DIR "/daykit/missing.tab"));
}

TEST(DayKitSubsolarPoint, MatchesTheAlmanac)
{
    struct Case
    {
        const char *when;
        double latitude;
        double longitude;
    };
    for (const Case &c : { Case { "2024-03-20T12:00:00Z", 0.147, 1.827 },
             Case { "2024-06-21T00:00:00Z", 23.438, -179.547 },
             Case { "2024-11-03T12:00:00Z", -15.300, -4.113 },
             Case { "2025-02-11T18:30:00Z", -13.757, -93.953 } }) {
        const SubsolarPoint point(utc(c.when));
        EXPECT_NEAR(point.latitude, c.latitude, 0.05) << c.when;
        EXPECT_NEAR(point.longitude, c.longitude, 0.05) << c.when;
        // These two checks use the point's own position, not the almanac's, so they can be far
        // tighter. The sun stands overhead at the point and directly underfoot at its antipode.
        // Adding 180 can pass the usual range, as 1.827 does in giving 181.827, so sunAltitude()
        // must accept such longitudes.
        EXPECT_NEAR(point.sunAltitude(point.latitude, point.longitude), 90, 1e-6) << c.when;
        EXPECT_NEAR(point.sunAltitude(-point.latitude, point.longitude + 180), -90, 1e-6) << c.when;
    }
}

// Here -180 belongs to the range and 180 does not, so 180 and 540 both reduce to -180. The
// constructor applies the same rule to a longitude it is given.
TEST(DayKitSubsolarPoint, LongitudesStayInTheHalfOpenRange)
{
    EXPECT_EQ(SubsolarPoint::normalizedLongitude(180), -180);
    EXPECT_EQ(SubsolarPoint::normalizedLongitude(-180), -180);
    EXPECT_EQ(SubsolarPoint::normalizedLongitude(540), -180);
    EXPECT_DOUBLE_EQ(SubsolarPoint::normalizedLongitude(190), -170);
    EXPECT_DOUBLE_EQ(SubsolarPoint::normalizedLongitude(179.5), 179.5);
    EXPECT_EQ(SubsolarPoint(10, 180, 3).longitude, -180);
}

TEST(DayKitSubsolarPoint, DarknessAndGlowFollowTheSunsAltitude)
{
    // With the sun over (0, 0), a place on the equator at longitude 90 - a sees it at altitude a.
    const SubsolarPoint point(0, 0, 0);
    const auto at = [](double altitude) { return 90 - altitude; };
    struct Case
    {
        double altitude;
        double expected;
    };
    // Darkness begins just below the horizon and is complete at -18, the end of astronomical
    // twilight. The row at -9.4165 lies midway between -0.833 and -18 and gives one half; lower
    // altitudes stay at 1.
    for (const Case &c : { Case { 30, 0 }, Case { -0.8, 0 }, Case { -9.4165, 0.5 }, Case { -18, 1 },
             Case { -40, 1 } })
        EXPECT_NEAR(point.darkness(0, at(c.altitude)), c.expected, 1e-9) << c.altitude;
    // The glow peaks at -3 and fades to zero 4.5 degrees to either side, at 1.5 and -7.5. The rows
    // fit (1 - t * t) squared, with t the distance from the peak over 4.5: at -0.75, t is 0.5 and
    // the glow is 0.75 * 0.75 = 0.5625.
    for (const Case &c : { Case { 5, 0 }, Case { 1.5, 0 }, Case { -0.75, 0.5625 }, Case { -3, 1 },
             Case { -7.5, 0 }, Case { -12, 0 } })
        EXPECT_NEAR(point.twilightGlow(0, at(c.altitude)), c.expected, 1e-9) << c.altitude;
    // Daylight lasts until a little below the geometric horizon, since refraction and the sun's
    // radius keep its upper edge in view. The limit falls between -0.8 and -0.9.
    EXPECT_TRUE(point.isDaylight(0, at(-0.8)));
    EXPECT_FALSE(point.isDaylight(0, at(-0.9)));
}

} // namespace
} // namespace tarnwick
