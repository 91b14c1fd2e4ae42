#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayOptions.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickKit/Day/WorldCity.h>

#include <optional>
#include <string_view>

namespace tarnwick {

// Turns a chosen place into a concrete one from the built-in city table. Time zones are tz
// identifiers; callers pass the current one (TimeZones::current(), from TZ or /etc/localtime).
namespace BarPlaceRules {

// What a fix's place is called when the table has no city at all.
inline constexpr std::string_view unnamedFix = "Current location";

// None for the current location (the place engine fills it from a fix) and for a city or zone
// the table does not know.
std::optional<BarResolvedPlace> resolve(const BarPlace &place, std::string_view timeZone);
// The table's city for a zone: among the cities of exactly that zone, the one named after the
// zone's last piece, else the first by name.
std::optional<WorldCity> zoneCity(std::string_view timeZone);
// A fix named after the nearest city, its position rounded to two decimals (about a kilometre).
BarResolvedPlace placeNear(double latitude, double longitude, std::string_view timeZone);

} // namespace BarPlaceRules

} // namespace tarnwick
