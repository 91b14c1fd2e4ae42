#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// Where the sun or the moon stands: degrees above the horizon (refraction included) and degrees
// clockwise from north, 0 up to below 360.
struct SkyPosition
{
    double altitude = 0;
    double azimuth = 0;

    // The angle, less 180 when asked, brought into (-180, 180].
    static double signedDegrees(bool halfTurn, double degrees);

    friend bool operator==(const SkyPosition &, const SkyPosition &) = default;
};

// A local day at a place with its sunrise, sunset and solar noon. Sunrise and sunset lie near the
// day but are not clamped to it.
struct SolarDay
{
    enum class Kind { normal, polarDay, polarNight };

    Date start;
    Date end;
    std::optional<Date> sunrise;
    std::optional<Date> sunset;
    Date solarNoon;
    Kind kind = Kind::normal;

    // Seconds the sun is up.
    double daylight() const;

    static std::optional<Kind> kindFromString(std::string_view text);

    friend bool operator==(const SolarDay &, const SolarDay &) = default;
};

std::string_view toString(SolarDay::Kind kind);

// The sun after the NOAA solar calculator. Latitudes are positive north, longitudes positive east,
// time zones are tz identifiers.
namespace SolarCalculator {

// The altitude of the sun's centre at sunrise and sunset, in degrees.
inline constexpr double sunriseAltitude = -0.833;

struct SunParameters
{
    double declination = 0; // radians
    double equationOfTime = 0; // minutes
};

SunParameters sunParameters(Date date);
SolarDay day(Date date, double latitude, double longitude, std::string_view timeZone);
SkyPosition position(Date date, double latitude, double longitude);

} // namespace SolarCalculator

namespace DaylightText {

// Hours and minutes: "12h 30m", "1h", "45m".
std::string duration(double seconds);
// "2m 14s longer than yesterday", "Same as yesterday".
std::string change(double today, double yesterday);

} // namespace DaylightText

} // namespace tarnwick
