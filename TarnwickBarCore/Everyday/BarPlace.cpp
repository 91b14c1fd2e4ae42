/*
 * Turns a place setting into a name, coordinates and time zone using the built-in city table. An
 * automatic place goes through the zone lookup and a chosen city through its identifier, and both
 * end in the same conversion from a table row. A location fix instead takes its name from the
 * nearest row, found by a scan of the whole table, but keeps its own rounded coordinates and the
 * caller's zone. Nothing is stored between calls.
 */
#include <TarnwickBarCore/Everyday/BarPlace.h>
#include <TarnwickKit/Documents/SharedText.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick::BarPlaceRules {

namespace {

constexpr double earthDiameter = 12742; // km
constexpr double radiansPerDegree = 0.017453292519943295;

BarResolvedPlace placeOf(const WorldCity &city)
{
    return { city.name, city.latitude, city.longitude, city.timeZone() };
}

// "America/Los_Angeles" names "Los Angeles"; an identifier without pieces names nothing.
std::optional<std::string> zoneCityName(std::string_view timeZone)
{
    // Only the last piece counts, so "America/Argentina/Buenos_Aires" gives "Buenos Aires".
    const auto pieces = SharedText::splitDroppingEmpty(timeZone, '/');
    if (pieces.empty())
        return std::nullopt;
    auto name = pieces.back();
    std::ranges::replace(name, '_', ' ');
    return name;
}

double haversineKilometres(double latitude, double longitude, const WorldCity &city)
{
    const double phi = latitude * radiansPerDegree;
    const double phiCity = city.latitude * radiansPerDegree;
    const double halfDeltaPhi = (phiCity - phi) / 2;
    // The difference needs no wrapping at the date line: from 179 to -179 degrees the half angle
    // is -179, whose squared sine equals that of 1 degree.
    const double halfDeltaLambda = (city.longitude - longitude) * radiansPerDegree / 2;
    const double h = std::sin(halfDeltaPhi) * std::sin(halfDeltaPhi)
        + std::cos(phi) * std::cos(phiCity) * std::sin(halfDeltaLambda) * std::sin(halfDeltaLambda);
    // Rounding can push the root just above 1, where asin has no result, hence the cap.
    return earthDiameter * std::asin(std::min(1.0, std::sqrt(h)));
}

// Two decimals, halves away from zero.
double roundedToGrid(double degrees)
{
    return std::round(degrees * 100) / 100;
}

} // namespace

std::optional<BarResolvedPlace> resolve(const BarPlace &place, std::string_view timeZone)
{
    switch (place.kind()) {
    case BarPlace::Kind::automatic: {
        const auto city = zoneCity(timeZone);
        return city ? std::optional(placeOf(*city)) : std::nullopt;
    }
    case BarPlace::Kind::city: {
        const auto city = WorldCities::city(*place.cityIdentifier());
        return city ? std::optional(placeOf(*city)) : std::nullopt;
    }
    case BarPlace::Kind::currentLocation:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<WorldCity> zoneCity(std::string_view timeZone)
{
    std::optional<WorldCity> first;
    const auto name = zoneCityName(timeZone);
    for (const auto &city : WorldCities::all()) {
        if (city.zone != timeZone)
            continue;
        // A name match wins at once, even after another city of the zone was remembered as the
        // fallback.
        if (name && city.name == *name)
            return city;
        if (!first)
            first = city;
    }
    return first;
}

BarResolvedPlace placeNear(double latitude, double longitude, std::string_view timeZone)
{
    const WorldCity *nearest = nullptr;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (const auto &city : WorldCities::all()) {
        const double distance = haversineKilometres(latitude, longitude, city);
        // Strictly nearer, so the earlier city in the table keeps a tie.
        if (!nearest || distance < nearestDistance) {
            nearest = &city;
            nearestDistance = distance;
        }
    }
    const std::string name = nearest ? "Near " + nearest->name : std::string(unnamedFix);
    return { name, roundedToGrid(latitude), roundedToGrid(longitude), std::string(timeZone) };
}

} // namespace tarnwick::BarPlaceRules
