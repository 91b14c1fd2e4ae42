/*
 * Turns an instant into the moon's phase angle and finds the instants of new and full moons, both
 * from trigonometric series. Lit fraction, percentage, name and symbol are all derived from that
 * one angle. Event searches guess a lunation number from the mean month, then step whole lunations
 * until the computed instant lies on the right side of the date. The hemisphere lookup stands
 * apart and reads a tab-separated zone table on each call.
 */
#include <TarnwickKit/Day/LunarPhase.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick {

namespace {

constexpr double secondsPerDay = 86'400;
constexpr double unixEpochJulianDay = 2'440'587.5;
constexpr double j2000JulianDay = 2'451'545.0;
// The Julian day near the first new moon of 2000, where lunation 0 begins.
constexpr double firstLunationJulianDay = 2'451'550.259722;

struct NamedPhase
{
    double below; // the bin ends where the next begins
    std::string_view name;
    std::string_view symbolName;
};

// One mean day of phase angle either side of each principal phase.
constexpr double dayOfPhase = 360 / LunarPhase::synodicMonth;

// Bounds must ascend, because the lookup takes the first bin whose bound exceeds the angle. A mean
// day is about 12.19 degrees, so First Quarter spans about 77.81 up to 102.19.
constexpr std::array<NamedPhase, 8> namedPhases { {
    { dayOfPhase, "New Moon", "moonphase.new.moon" },
    { 90 - dayOfPhase, "Waxing Crescent", "moonphase.waxing.crescent" },
    { 90 + dayOfPhase, "First Quarter", "moonphase.first.quarter" },
    { 180 - dayOfPhase, "Waxing Gibbous", "moonphase.waxing.gibbous" },
    { 180 + dayOfPhase, "Full Moon", "moonphase.full.moon" },
    { 270 - dayOfPhase, "Waning Gibbous", "moonphase.waning.gibbous" },
    { 270 + dayOfPhase, "Last Quarter", "moonphase.last.quarter" },
    { 360 - dayOfPhase, "Waning Crescent", "moonphase.waning.crescent" },
} };

double sinDegrees(double degrees)
{
    return std::sin(degrees * std::numbers::pi / 180);
}

double reducedAngle(double degrees)
{
    // fmod keeps the sign of its input, so a negative remainder is lifted by one turn: -30 becomes
    // 330, and 750 becomes 30.
    const double remainder = std::fmod(degrees, 360);
    return remainder < 0 ? remainder + 360 : remainder;
}

const NamedPhase &namedPhase(double angle)
{
    for (const NamedPhase &phase : namedPhases)
        if (angle < phase.below)
            return phase;
    return namedPhases.front(); // from the last bound up to 360 it is new moon again
}

// Meeus' phase angle series; 180 minus his angle i, so that (1 - cos) / 2 is the lit fraction.
double phaseAngle(Date date)
{
    const double T
        = (date.secondsSince1970 / secondsPerDay + unixEpochJulianDay - j2000JulianDay) / 36'525;
    const double T2 = T * T;
    const double T3 = T2 * T;
    const double T4 = T3 * T;
    const double D
        = 297.8501921 + 445267.1114034 * T - 0.0018819 * T2 + T3 / 545868 - T4 / 1.13065e8;
    const double M = 357.5291092 + 35999.0502909 * T - 0.0001536 * T2 + T3 / 2.449e7;
    const double Mm
        = 134.9633964 + 477198.8675055 * T + 0.0087414 * T2 + T3 / 69699 - T4 / 1.4712e7;
    // The sines repeat every turn, so the large arguments need no reduction; only the sum is
    // brought back into one turn, as the phase bins expect.
    return reducedAngle(D + 6.289 * sinDegrees(Mm) - 2.1 * sinDegrees(M)
        + 1.274 * sinDegrees(2 * D - Mm) + 0.658 * sinDegrees(2 * D) + 0.214 * sinDegrees(2 * Mm)
        + 0.11 * sinDegrees(D));
}

struct LunationAngles
{
    double T; // Julian centuries from J2000.0
    double E; // the eccentricity factor
    double M; // the sun's mean anomaly
    double Mm; // the moon's mean anomaly
    double F; // the moon's argument of latitude
    double omega; // the longitude of the ascending node
};

LunationAngles lunationAngles(double k)
{
    const double T = k / 1236.85;
    const double T2 = T * T;
    const double T3 = T2 * T;
    const double T4 = T3 * T;
    return LunationAngles {
        .T = T,
        .E = 1 - 0.002516 * T - 0.0000074 * T2,
        .M = 2.5534 + 29.1053567 * k - 0.0000014 * T2 - 0.00000011 * T3,
        .Mm = 201.5643 + 385.81693528 * k + 0.0107582 * T2 + 0.00001238 * T3 - 0.000000058 * T4,
        .F = 160.7108 + 390.67050284 * k - 0.0016118 * T2 - 0.00000227 * T3 + 0.000000011 * T4,
        .omega = 124.7746 - 1.56375588 * k + 0.0020672 * T2 + 0.00000215 * T3,
    };
}

// The periodic terms, in days; the first seven differ between new and full moon.
double periodicCorrection(const LunationAngles &a, bool isFull)
{
    // E scales each term that contains the sun's anomaly, squared where that anomaly is doubled.
    // While E is near 1, all amplitudes here and below add up to about 0.62 day, the furthest an
    // event strays from its mean time.
    const double own = isFull ? -0.40614 * sinDegrees(a.Mm) + 0.17302 * a.E * sinDegrees(a.M)
            + 0.01614 * sinDegrees(2 * a.Mm) + 0.01043 * sinDegrees(2 * a.F)
            + 0.00734 * a.E * sinDegrees(a.Mm - a.M) - 0.00515 * a.E * sinDegrees(a.Mm + a.M)
            + 0.00209 * a.E * a.E * sinDegrees(2 * a.M)
                              : -0.40720 * sinDegrees(a.Mm) + 0.17241 * a.E * sinDegrees(a.M)
            + 0.01608 * sinDegrees(2 * a.Mm) + 0.01039 * sinDegrees(2 * a.F)
            + 0.00739 * a.E * sinDegrees(a.Mm - a.M) - 0.00514 * a.E * sinDegrees(a.Mm + a.M)
            + 0.00208 * a.E * a.E * sinDegrees(2 * a.M);
    return own - 0.00111 * sinDegrees(a.Mm - 2 * a.F) - 0.00057 * sinDegrees(a.Mm + 2 * a.F)
        + 0.00056 * a.E * sinDegrees(2 * a.Mm + a.M) - 0.00042 * sinDegrees(3 * a.Mm)
        + 0.00042 * a.E * sinDegrees(a.M + 2 * a.F) + 0.00038 * a.E * sinDegrees(a.M - 2 * a.F)
        - 0.00024 * a.E * sinDegrees(2 * a.Mm - a.M) - 0.00017 * sinDegrees(a.omega);
}

// Meeus' true phase: the Julian ephemeris day of lunation k (k + 0.5 for a full moon).
double julianEphemerisDay(double k)
{
    const LunationAngles angles = lunationAngles(k);
    const double T = angles.T;
    // k is whole for a new moon and ends in .5 for a full one. Subtracting the floor also works
    // for negative k: -0.5 leaves 0.5.
    const bool isFull = k - std::floor(k) > 0.25;
    return 2451550.09766 + 29.530588861 * k + 0.00015437 * T * T - 0.00000015 * T * T * T
        + 0.00000000073 * T * T * T * T + periodicCorrection(angles, isFull);
}

Date eventDate(double k)
{
    return Date { (julianEphemerisDay(k) - unixEpochJulianDay) * secondsPerDay };
}

// An estimate by mean months: the true new moon can fall hours to either side, so callers start
// away from it and step. Dates before lunation 0 give negative numbers.
double lunationNear(Date date)
{
    const double julianDay = date.secondsSince1970 / secondsPerDay + unixEpochJulianDay;
    return std::floor((julianDay - firstLunationJulianDay) / LunarPhase::synodicMonth);
}

std::vector<std::string> nonEmptyPieces(std::string_view text, char separator)
{
    // Empty pieces are dropped, so runs of separators collapse and a piece's index counts only
    // non-empty ones.
    std::vector<std::string> pieces;
    std::string piece;
    std::istringstream stream { std::string(text) };
    while (std::getline(stream, piece, separator))
        if (!piece.empty())
            pieces.push_back(piece);
    return pieces;
}

std::optional<std::string> readText(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return contents.str();
}

} // namespace

LunarPhase::LunarPhase(Date date)
    : angle(phaseAngle(date))
{
}

LunarPhase LunarPhase::fromAngle(double degrees)
{
    LunarPhase phase;
    phase.angle = reducedAngle(degrees);
    return phase;
}

double LunarPhase::illumination() const
{
    return (1 - std::cos(angle * std::numbers::pi / 180)) / 2;
}

int64_t LunarPhase::illuminationPercent() const
{
    return std::llround(illumination() * 100);
}

std::string_view LunarPhase::name() const
{
    return namedPhase(angle).name;
}

std::string_view LunarPhase::symbolName() const
{
    return namedPhase(angle).symbolName;
}

Date LunarPhase::nextEvent(Event event, Date date)
{
    // Starting a lunation early puts the first candidate before the date even when the estimate is
    // hours off. From estimate 0, a full moon search tries k = -0.5, then 0.5, then 1.5; whole
    // steps keep to the same kind of event.
    double k = lunationNear(date) - 1 + rawValue(event);
    // Compared as instants, so the answer is never the date itself however the seconds round.
    while (eventDate(k) <= date)
        k += 1;
    return eventDate(k);
}

Date LunarPhase::previousEvent(Event event, Date date)
{
    // Starts beyond the date and walks back. An event exactly at the date ends the loop and is
    // returned, whereas the forward search passes over it.
    double k = lunationNear(date) + 1 + rawValue(event);
    while (date < eventDate(k))
        k -= 1;
    return eventDate(k);
}

int64_t LunarPhase::daysUntil(Event event, Date date, const IcuCalendar &calendar)
{
    // Both instants move to the start of their day, so hours do not count: from 23:00 to an event
    // at 01:00 next day is 1. An event later today gives 0, and so does a calendar that cannot
    // tell.
    const Date today = calendar.startOfDay(date);
    const Date eventDay = calendar.startOfDay(nextEvent(event, date));
    return calendar.difference(CalendarUnit::day, today, eventDay).value_or(0);
}

bool LunarPhase::isSouthernHemisphere(
    std::string_view timeZone, const std::filesystem::path &zoneTable)
{
    const auto text = readText(zoneTable);
    // An unreadable table gives the same answer as a zone that is not listed, so false does not
    // prove that the zone was found.
    if (!text)
        return false;
    for (const std::string &line : nonEmptyPieces(*text, '\n')) {
        if (line.starts_with('#'))
            continue;
        const auto fields = nonEmptyPieces(line, '\t');
        // The second field holds signed latitude before longitude, as in -3352+15113, so its first
        // character settles the hemisphere. The first matching row decides.
        if (fields.size() > 2 && fields[2] == timeZone)
            return fields[1].starts_with('-');
    }
    return false;
}

double rawValue(LunarPhase::Event event)
{
    return event == LunarPhase::Event::fullMoon ? 0.5 : 0.0;
}

std::optional<LunarPhase::Event> lunarEventFromRawValue(double value)
{
    // 0.0 and 0.5 are exact in binary, so plain equality recovers what rawValue gives.
    if (value == 0.0)
        return LunarPhase::Event::newMoon;
    if (value == 0.5)
        return LunarPhase::Event::fullMoon;
    return std::nullopt;
}

} // namespace tarnwick
