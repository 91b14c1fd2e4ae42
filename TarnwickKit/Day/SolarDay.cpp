/*
 * Computes the sun's place, solar noon, sunrise and sunset for a local day, and words day lengths
 * as text. For a day, the time zone gives the interval, solar noon is found inside it, and the
 * declination at noon decides whether the sun crosses the horizon. If it does, rough times either
 * side of noon are refined one by one, with the sun's parameters recomputed at each step. Angles
 * inside the formulas are in radians, while latitudes, longitudes, hour angles and results for the
 * sky are in degrees.
 */
#include <TarnwickKit/Day/SolarDay.h>
#include <TarnwickKit/Foundation/Angles.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick {

namespace {

using Angles::degrees;
using Angles::positiveRemainder;
using Angles::radians;

constexpr double secondsPerDay = 86'400;
// The sky turns 360 degrees in 86,400 seconds, so one degree takes 240.
constexpr double secondsPerDegreeOfHourAngle = 240;
constexpr double unixEpochJulianDay = 2'440'587.5;
constexpr double j2000JulianDay = 2'451'545.0;
// cos(90.833°): the zenith angle of the sun's centre at sunrise and sunset.
constexpr double cosineOfSunriseZenith = -0.01453808050249674;
constexpr int sunriseIterations = 4;
// In degrees, which is about half a second of time.
constexpr double sunriseConvergence = 0.002;

double julianCenturies(Date date)
{
    return (date.secondsSince1970 / secondsPerDay + unixEpochJulianDay - j2000JulianDay) / 36'525;
}

// Degrees from solar noon at the longitude: negative in the morning.
double hourAngle(Date date, double longitude, double equationOfTime)
{
    const double utcMinutes = positiveRemainder(date.secondsSince1970 / 60, 1440);
    const double trueSolarMinutes
        = positiveRemainder(4 * longitude + equationOfTime + utcMinutes, 1440);
    // Four minutes make a degree, and solar noon is minute 720. At longitude 0 with no equation of
    // time, 06:00 UTC gives 360 / 4 - 180 = -90.
    return trueSolarMinutes / 4 - 180;
}

std::optional<double> cosineOfSunriseHourAngle(double latitude, double declination)
{
    const double phi = radians(latitude);
    const double c = cosineOfSunriseZenith / (std::cos(phi) * std::cos(declination))
        - std::tan(phi) * std::tan(declination);
    // Beyond 1 in size no hour angle exists: the sun stays above or below the horizon all day.
    // Near the poles the division can also give huge or non-finite values, which end here too.
    if (!std::isfinite(c) || std::abs(c) > 1)
        return std::nullopt;
    return c;
}

double refraction(double elevation)
{
    // The bands are tested from the top down, each with its own formula in arcseconds, divided by
    // 3600 for degrees. At elevation 0 the result is 1735 / 3600, about 0.48 degrees.
    if (elevation > 85)
        return 0;
    const double t = std::tan(radians(elevation));
    if (elevation > 5)
        return (58.1 / t - 0.07 / std::pow(t, 3) + 0.000086 / std::pow(t, 5)) / 3600;
    if (elevation > -0.575)
        return (1735
                   + elevation
                       * (-518.2 + elevation * (103.4 + elevation * (-12.79 + elevation * 0.711))))
            / 3600;
    return (-20.772 / t) / 3600;
}

Date solarNoon(DateInterval day, double longitude)
{
    // The middle of the local day is only a first guess. Each pass moves it by its remaining hour
    // angle and then takes the equation of time afresh at the new instant.
    Date noon = day.start.adding(day.duration() / 2);
    for (int pass = 0; pass < 3; ++pass) {
        const double equationOfTime = SolarCalculator::sunParameters(noon).equationOfTime;
        noon = noon.adding(
            -hourAngle(noon, longitude, equationOfTime) * secondsPerDegreeOfHourAngle);
    }
    return noon;
}

enum class Horizon { rising, setting };

// Refines a first estimate of sunrise or sunset; none when the sun no longer crosses the altitude.
std::optional<Date> crossing(Date estimate, double latitude, double longitude, Horizon horizon)
{
    Date time = estimate;
    for (int iteration = 0; iteration < sunriseIterations; ++iteration) {
        const auto sun = SolarCalculator::sunParameters(time);
        const auto c = cosineOfSunriseHourAngle(latitude, sun.declination);
        // The declination shifts with the time, so near the polar limits the crossing can vanish
        // here although noon still had one.
        if (!c)
            return std::nullopt;
        const double target = degrees(std::acos(*c));
        const double angle = hourAngle(time, longitude, sun.equationOfTime);
        // Sunrise lies at minus the target angle and sunset at plus it, so delta is how far the
        // time has run past the crossing.
        double delta = horizon == Horizon::rising ? angle + target : angle - target;
        // Wrapping keeps the step to the nearer crossing. For a sunset with angle -175 and target
        // 170, delta is -345, which becomes 15: one hour earlier rather than 23 hours later.
        if (delta > 180)
            delta -= 360;
        if (delta < -180)
            delta += 360;
        time = time.adding(-delta * secondsPerDegreeOfHourAngle);
        if (std::abs(delta) < sunriseConvergence)
            break;
    }
    return time;
}

} // namespace

double SkyPosition::signedDegrees(bool halfTurn, double degrees)
{
    // The result lies above -180 and up to 180: 270 gives -90, or 90 with the half turn, and -180
    // gives 180.
    double value = std::fmod(halfTurn ? degrees - 180 : degrees, 360);
    if (value > 180)
        value -= 360;
    if (value <= -180)
        value += 360;
    return value;
}

double SolarDay::daylight() const
{
    switch (kind) {
    case Kind::normal:
        // A normal day can still lack a time when the refinement found no crossing; its daylight
        // then counts as 0.
        if (!sunrise || !sunset)
            return 0;
        return std::max(0.0, sunset->secondsSince(*sunrise));
    case Kind::polarDay:
        // Uses the real length of the local day, which a clock change can make 23 or 25 hours.
        return end.secondsSince(start);
    case Kind::polarNight:
        return 0;
    }
    return 0;
}

std::optional<SolarDay::Kind> SolarDay::kindFromString(std::string_view text)
{
    // Compares with toString's own spellings, so a kind added there must be added to this list as
    // well.
    for (const Kind kind : { Kind::normal, Kind::polarDay, Kind::polarNight })
        if (toString(kind) == text)
            return kind;
    return std::nullopt;
}

std::string_view toString(SolarDay::Kind kind)
{
    switch (kind) {
    case SolarDay::Kind::normal:
        return "normal";
    case SolarDay::Kind::polarDay:
        return "polarDay";
    case SolarDay::Kind::polarNight:
        return "polarNight";
    }
    return "normal";
}

namespace SolarCalculator {

SunParameters sunParameters(Date date)
{
    const double T = julianCenturies(date);
    const double meanLongitude = std::fmod(280.46646 + T * (36000.76983 + 0.0003032 * T), 360);
    const double eccentricity = 0.016708634 - T * (0.000042037 + 0.0000001267 * T);
    const double meanAnomaly = radians(357.52911 + T * (35999.05029 - 0.0001537 * T));
    const double centre = std::sin(meanAnomaly) * (1.914602 - T * (0.004817 + 0.000014 * T))
        + std::sin(2 * meanAnomaly) * (0.019993 - 0.000101 * T)
        + std::sin(3 * meanAnomaly) * 0.000289;
    const double omega = radians(125.04 - 1934.136 * T);
    const double apparentLongitude
        = radians(meanLongitude + centre - 0.00569 - 0.00478 * std::sin(omega));
    const double obliquity
        = radians(23 + (26 + (21.448 - T * (46.815 + T * (0.00059 - 0.001813 * T))) / 60) / 60
            + 0.00256 * std::cos(omega));

    const double y = std::pow(std::tan(obliquity / 2), 2);
    const double l0 = radians(meanLongitude);
    const double e = eccentricity;
    // The bracket is an angle; four minutes per degree turn it into the minutes that hourAngle
    // expects.
    const double equationOfTime = 4
        * degrees(y * std::sin(2 * l0) - 2 * e * std::sin(meanAnomaly)
            + 4 * e * y * std::sin(meanAnomaly) * std::cos(2 * l0) - 0.5 * y * y * std::sin(4 * l0)
            - 1.25 * e * e * std::sin(2 * meanAnomaly));
    return SunParameters {
        .declination = std::asin(std::sin(obliquity) * std::sin(apparentLongitude)),
        .equationOfTime = equationOfTime,
    };
}

SolarDay day(Date date, double latitude, double longitude, std::string_view timeZone)
{
    const DateInterval local = IcuCalendar::gregorian(timeZone).dayInterval(date);
    const Date noon = solarNoon(local, longitude);
    const double declination = sunParameters(noon).declination;
    const auto c = cosineOfSunriseHourAngle(latitude, declination);
    if (!c) {
        // Latitude and declination of the same sign mean the sun is on the observer's side of the
        // equator. At latitude 80 a declination of 20 gives polar day, at -80 polar night.
        const bool sunAlwaysUp = latitude * degrees(declination) > 0;
        return SolarDay { local.start, local.end, std::nullopt, std::nullopt, noon,
            sunAlwaysUp ? SolarDay::Kind::polarDay : SolarDay::Kind::polarNight };
    }
    // Half the day's arc as time: 90 degrees gives 21,600 seconds, so the first estimates lie six
    // hours either side of noon.
    const double offset = degrees(std::acos(*c)) * secondsPerDegreeOfHourAngle;
    return SolarDay {
        .start = local.start,
        .end = local.end,
        .sunrise = crossing(noon.adding(-offset), latitude, longitude, Horizon::rising),
        .sunset = crossing(noon.adding(offset), latitude, longitude, Horizon::setting),
        .solarNoon = noon,
        .kind = SolarDay::Kind::normal,
    };
}

SkyPosition position(Date date, double latitude, double longitude)
{
    const auto sun = sunParameters(date);
    const double angle = radians(hourAngle(date, longitude, sun.equationOfTime));
    const double phi = radians(latitude);
    const double delta = sun.declination;
    // Rounding can push the sum just past 1, where acos would give NaN.
    const double cosZenith = std::clamp(
        std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(angle), -1.0,
        1.0);
    const double zenith = std::acos(cosZenith);

    // The bearing is undefined at the poles and with the sun straight overhead or underfoot, where
    // the denominator vanishes; this value then stands.
    double azimuth = latitude >= 0 ? 180 : 0;
    const double denominator = std::cos(phi) * std::sin(zenith);
    if (std::abs(denominator) > 1e-9) {
        const double cosAzimuth = std::clamp(
            (std::sin(phi) * std::cos(zenith) - std::sin(delta)) / denominator, -1.0, 1.0);
        const double a = degrees(std::acos(cosAzimuth));
        // acos cannot tell east from west, so the hour angle's sign does. With a = 90, morning
        // gives (540 - 90) % 360 = 90, east, and afternoon 270, west.
        azimuth = angle > 0 ? std::fmod(a + 180, 360) : std::fmod(540 - a, 360);
    }
    const double elevation = 90 - degrees(zenith);
    return SkyPosition { elevation + refraction(elevation), azimuth };
}

} // namespace SolarCalculator

namespace DaylightText {

namespace {

// Texts for figures that are not finite; callers pass real day lengths.
constexpr std::string_view unknownAmount = "—";

std::string secondsAmount(int64_t seconds)
{
    if (seconds < 60)
        return std::to_string(seconds) + "s";
    const int64_t remainder = seconds % 60;
    std::string text = std::to_string(seconds / 60) + "m";
    if (remainder != 0)
        text += " " + std::to_string(remainder) + "s";
    return text;
}

} // namespace

std::string duration(double seconds)
{
    if (!std::isfinite(seconds))
        return std::string(unknownAmount);
    // Rounding to minutes comes before the split into hours, so 3599 seconds reads "1h" and not
    // "60m".
    const int64_t minutes = std::llround(seconds / 60);
    if (minutes < 60 && minutes > -60)
        return std::to_string(minutes) + "m";
    const int64_t hours = minutes / 60;
    const int64_t rest = minutes - 60 * hours;
    std::string text = std::to_string(hours) + "h";
    if (rest != 0)
        text += " " + std::to_string(rest) + "m";
    return text;
}

std::string change(double today, double yesterday)
{
    const double difference = today - yesterday;
    if (!std::isfinite(difference))
        return std::string(unknownAmount);
    // Rounded before the test, so a difference under half a second reads as the same length.
    const int64_t seconds = std::llround(std::abs(difference));
    if (seconds < 1)
        return "Same as yesterday";
    // Seconds show only below an hour: 125 gives "2m 5s", while 3725 gives "1h 2m". The sign is
    // dropped here and returns as the word longer or shorter.
    const std::string amount
        = seconds < 3600 ? secondsAmount(seconds) : duration(std::abs(difference));
    return amount + (difference > 0 ? " longer" : " shorter") + " than yesterday";
}

} // namespace DaylightText

} // namespace tarnwick
