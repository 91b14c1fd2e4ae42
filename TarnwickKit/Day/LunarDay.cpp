/*
 * Computes the moon's rise and set within a local calendar day, and its place in the sky at an
 * instant. Both rest on geocentricMoon, a short series that gives the moon as seen from the
 * Earth's centre. The day search samples the height over the rise altitude in steps and bisects
 * where its sign changes, while position corrects for parallax and refraction itself. Angles are
 * in radians inside and turn into degrees only in the result of position.
 */
#include <TarnwickKit/Day/LunarDay.h>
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
constexpr double unixEpochJulianDay = 2'440'587.5;
constexpr double j2000JulianDay = 2'451'545.0;
constexpr double earthRadius = 6378.14; // km
constexpr double cosObliquity = 0.9174792233260962; // ε = 23.4397°
constexpr double sinObliquity = 0.39778370349342274;
// 0.5667° (34′) in radians: the refraction at the horizon.
constexpr double horizonRefraction = 0.009890780871051866;
constexpr double searchStep = 600; // seconds
constexpr int bisections = 12; // 600 s halved twelve times is about 0.15 s

struct GeocentricMoon
{
    double altitude; // radians
    double azimuth; // radians, from north
    double distance; // km
};

GeocentricMoon geocentricMoon(Date date, double latitude, double longitude)
{
    // Days since the J2000 epoch, negative before it: the start of 1970 gives 2440587.5 - 2451545
    // = -10957.5.
    const double d = date.secondsSince1970 / secondsPerDay + unixEpochJulianDay - j2000JulianDay;
    // Each angle is a value at the epoch plus a daily motion in degrees. They grow without being
    // wrapped, which is harmless because they end up only in sines and cosines.
    const double L = radians(218.316 + 13.176396 * d);
    const double M = radians(134.963 + 13.064993 * d);
    const double F = radians(93.272 + 13.22935 * d);
    const double D = radians(297.85 + 12.190749 * d);
    const double Ms = radians(357.529 + 0.98560028 * d);

    const double lambda = L
        + radians(6.289 * std::sin(M) + 1.274 * std::sin(2 * D - M) + 0.658 * std::sin(2 * D)
            + 0.214 * std::sin(2 * M) - 0.186 * std::sin(Ms) - 0.114 * std::sin(2 * F));
    const double beta = radians(5.128 * std::sin(F) + 0.28 * std::sin(M + F)
        + 0.277 * std::sin(M - F) + 0.173 * std::sin(2 * D - F));
    // In kilometres. With M and D both 0 this is 385001 - 20905 - 3699 - 2956 = 357441.
    const double distance
        = 385001 - 20905 * std::cos(M) - 3699 * std::cos(2 * D - M) - 2956 * std::cos(2 * D);

    // Turns ecliptic longitude and latitude into equatorial coordinates by the tilt of the Earth's
    // axis.
    const double rightAscension = std::atan2(
        std::sin(lambda) * cosObliquity - std::tan(beta) * sinObliquity, std::cos(lambda));
    const double declination = std::asin(
        std::sin(beta) * cosObliquity + std::cos(beta) * sinObliquity * std::sin(lambda));
    // Sidereal angle at Greenwich plus the longitude, so east must be positive, less the right
    // ascension.
    const double hourAngle
        = radians(280.46061837 + 360.98564736629 * d) + radians(longitude) - rightAscension;
    const double phi = radians(latitude);

    const double altitude = std::asin(std::sin(phi) * std::sin(declination)
        + std::cos(phi) * std::cos(declination) * std::cos(hourAngle));
    // The arctangent measures from south, and adding half a turn makes it run from north. A moon
    // due south gives 0 + 180°.
    double azimuth
        = std::atan2(std::sin(hourAngle),
              std::cos(hourAngle) * std::sin(phi) - std::tan(declination) * std::cos(phi))
        + std::numbers::pi;
    if (azimuth < 0)
        azimuth += 2 * std::numbers::pi;
    else if (azimuth >= 2 * std::numbers::pi)
        azimuth -= 2 * std::numbers::pi;
    return GeocentricMoon { altitude, azimuth, distance };
}

double parallax(double distance)
{
    // The angle the Earth's radius spans from the moon, about 0.95° at 385001 km.
    return std::asin(earthRadius / distance);
}

// Above zero while the moon's upper limb is over the horizon.
double heightOverRiseAltitude(Date date, double latitude, double longitude)
{
    const GeocentricMoon moon = geocentricMoon(date, latitude, longitude);
    // Parallax lowers the moon for an observer on the surface and refraction lifts it. At 385001
    // km the threshold is about 0.12° for the geocentric altitude.
    return moon.altitude - (0.7275 * parallax(moon.distance) - horizonRefraction);
}

bool isUp(double height)
{
    return height >= 0;
}

Date bisectCrossing(Date low, Date high, bool upAtHigh, double latitude, double longitude)
{
    // The ends must lie on opposite sides of the crossing. Each pass keeps high in the state
    // upAtHigh and low in the other, so the crossing stays between them.
    for (int step = 0; step < bisections; ++step) {
        const Date middle = low.adding(high.secondsSince(low) / 2);
        if (isUp(heightOverRiseAltitude(middle, latitude, longitude)) == upAtHigh)
            high = middle;
        else
            low = middle;
    }
    return low.adding(high.secondsSince(low) / 2);
}

} // namespace

namespace LunarCalculator {

LunarDay day(Date date, double latitude, double longitude, std::string_view timeZone)
{
    const DateInterval local = IcuCalendar::gregorian(timeZone).dayInterval(date);
    LunarDay result { local.start, local.end, std::nullopt, std::nullopt, false };

    Date time = local.start;
    double height = heightOverRiseAltitude(time, latitude, longitude);
    const double heightAtStart = height;
    // Walks until both events are found or the day ends. Using the day's real end handles days
    // that are not 24 hours long.
    while (time < local.end && !(result.moonrise && result.moonset)) {
        // The last step is cut short so that no crossing from the next day is reported.
        const Date next = std::min(time.adding(searchStep), local.end);
        const double nextHeight = heightOverRiseAltitude(next, latitude, longitude);
        if (isUp(height) != isUp(nextHeight)) {
            const Date crossing = bisectCrossing(time, next, isUp(nextHeight), latitude, longitude);
            auto &slot = isUp(nextHeight) ? result.moonrise : result.moonset;
            // Keeps the first rise and the first set if the day has more than one of either.
            if (!slot)
                slot = crossing;
        }
        time = next;
        height = nextHeight;
    }
    // With no crossing found, the state at the start stands for the whole day. If this is false
    // and both times are empty, the moon stayed down.
    result.isUpAllDay = !result.moonrise && !result.moonset && isUp(heightAtStart);
    return result;
}

SkyPosition position(Date date, double latitude, double longitude)
{
    const GeocentricMoon moon = geocentricMoon(date, latitude, longitude);
    // The parallax shift is full at the horizon and vanishes overhead, hence the cosine.
    const double topocentric = moon.altitude - parallax(moon.distance) * std::cos(moon.altitude);
    // Below the horizon the refraction for altitude 0 is used, about 0.48°, which keeps the
    // formula within its range.
    const double x = topocentric > 0 ? topocentric : 0;
    const double refraction = 0.0002967 / std::tan(x + 0.00312536 / (x + 0.08901179));
    return SkyPosition { degrees(topocentric + refraction), degrees(moon.azimuth) };
}

} // namespace LunarCalculator

} // namespace tarnwick
