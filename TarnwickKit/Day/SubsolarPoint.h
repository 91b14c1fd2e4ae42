#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

namespace tarnwick {

// The place where the sun stands at the zenith, and from it how high the sun stands anywhere.
struct SubsolarPoint
{
    static constexpr double sunriseAltitude = -0.833; // degrees, the sun's centre
    static constexpr double nightAltitude = -18; // degrees

    double latitude = 0; // degrees north: the sun's declination
    double longitude = 0; // degrees east, in [-180, 180)
    double equationOfTime = 0; // minutes

    // The subsolar point at an instant.
    explicit SubsolarPoint(Date date);
    SubsolarPoint(double latitude, double longitude, double equationOfTime);

    static double normalizedLongitude(double longitude);

    // Degrees, without refraction.
    double sunAltitude(double placeLatitude, double placeLongitude) const;
    bool isDaylight(double placeLatitude, double placeLongitude) const;
    // 0 in daylight up to 1 at night, easing through twilight.
    double darkness(double placeLatitude, double placeLongitude) const;
    // Strongest, 1, with the sun 3 degrees below the horizon; 0 from 1.5 above and 7.5 below.
    double twilightGlow(double placeLatitude, double placeLongitude) const;

    friend bool operator==(const SubsolarPoint &, const SubsolarPoint &) = default;
};

} // namespace tarnwick
