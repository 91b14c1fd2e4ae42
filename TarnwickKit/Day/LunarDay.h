#pragma once

#include <TarnwickKit/Day/SolarDay.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <optional>
#include <string_view>

namespace tarnwick {

// The moon over one local day at a place.
struct LunarDay
{
    Date start;
    Date end;
    std::optional<Date> moonrise; // the first in [start, end]
    std::optional<Date> moonset; // the first in [start, end]
    bool isUpAllDay = false;

    bool isDownAllDay() const { return !moonrise && !moonset && !isUpAllDay; }

    friend bool operator==(const LunarDay &, const LunarDay &) = default;
};

// The moon after a short lunar series, rising and setting as in Meeus' Astronomical Algorithms.
// Latitudes are positive north, longitudes positive east, time zones are tz identifiers.
namespace LunarCalculator {

LunarDay day(Date date, double latitude, double longitude, std::string_view timeZone);
// The apparent place: parallax and refraction applied.
SkyPosition position(Date date, double latitude, double longitude);

} // namespace LunarCalculator

} // namespace tarnwick
