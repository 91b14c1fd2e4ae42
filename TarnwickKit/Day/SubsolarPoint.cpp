/*
 * Finds where on Earth the sun is overhead at an instant and derives from that one point how light
 * or dark a place is. Both constructors normalise the longitude. The daylight, darkness and glow
 * methods take the sun's altitude from sunAltitude and differ just in how they map it.
 */
#include <TarnwickKit/Day/SubsolarPoint.h>
#include <TarnwickKit/Foundation/Angles.h>

#include <TarnwickKit/Day/SolarDay.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick {

namespace {

using Angles::degrees;
using Angles::positiveRemainder;
using Angles::radians;

constexpr double twilightDepth
    = SubsolarPoint::sunriseAltitude - SubsolarPoint::nightAltitude; // 17.167
constexpr double brightestGlowAltitude = -3;
constexpr double glowHalfWidth = 4.5;

} // namespace

SubsolarPoint::SubsolarPoint(Date date)
{
    const auto sun = SolarCalculator::sunParameters(date);
    const double utcHours = positiveRemainder(date.secondsSince1970 / 3600, 24);
    latitude = degrees(sun.declination);
    // The earth turns 15 degrees an hour, and westward is negative: with no equation of time,
    // 18:00 UTC gives 6 * -15 = -90.
    longitude = normalizedLongitude((utcHours - 12 + sun.equationOfTime / 60) * -15);
    equationOfTime = sun.equationOfTime;
}

SubsolarPoint::SubsolarPoint(double latitude, double longitude, double equationOfTime)
    : latitude(latitude)
    , longitude(normalizedLongitude(longitude))
    , equationOfTime(equationOfTime)
{
}

double SubsolarPoint::normalizedLongitude(double longitude)
{
    // The upper end wraps, so 180 becomes -180.
    return positiveRemainder(longitude + 180, 360) - 180;
}

double SubsolarPoint::sunAltitude(double placeLatitude, double placeLongitude) const
{
    const double phi = radians(placeLatitude);
    const double phiSun = radians(latitude);
    const double s = std::sin(phi) * std::sin(phiSun)
        + std::cos(phi) * std::cos(phiSun) * std::cos(radians(placeLongitude - longitude));
    // Rounding can push s just past 1, where asin gives NaN.
    return degrees(std::asin(std::clamp(s, -1.0, 1.0)));
}

bool SubsolarPoint::isDaylight(double placeLatitude, double placeLongitude) const
{
    return sunAltitude(placeLatitude, placeLongitude) > sunriseAltitude;
}

double SubsolarPoint::darkness(double placeLatitude, double placeLongitude) const
{
    const double x = std::clamp(
        (sunriseAltitude - sunAltitude(placeLatitude, placeLongitude)) / twilightDepth, 0.0, 1.0);
    // Smoothstep: flat at both ends, 0.5 halfway.
    return x * x * (3 - 2 * x);
}

double SubsolarPoint::twilightGlow(double placeLatitude, double placeLongitude) const
{
    const double x = std::abs(sunAltitude(placeLatitude, placeLongitude) - brightestGlowAltitude)
        / glowHalfWidth;
    if (x >= 1)
        return 0;
    // At altitude 0, x is 0.667 and the glow about 0.31.
    return (1 - x * x) * (1 - x * x);
}

} // namespace tarnwick
