#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A built-in city: its English name and country, its place (degrees, three decimals) and the tz
// identifier of the time zone that serves it.
struct WorldCity
{
    std::string name;
    std::string country;
    double latitude = 0;
    double longitude = 0;
    std::string zone;

    // "London, United Kingdom": stable for the city and unique over the table.
    std::string id() const;
    // The zone when ICU knows it, else the current time zone.
    std::string timeZone() const;
    bool isSouthern() const { return latitude < 0; }

    friend bool operator==(const WorldCity &, const WorldCity &) = default;
};

void to_json(nlohmann::json &json, const WorldCity &city);
// Throws nlohmann::json::exception when a key is missing or has the wrong type.
void from_json(const nlohmann::json &json, WorldCity &city);

// The table of 414 cities, built once per process on first use.
namespace WorldCities {

// Every city, sorted by name in the user's locale; cities of equal name keep table order.
const std::vector<WorldCity> &all();
// The city whose id is exactly the given text.
std::optional<WorldCity> city(std::string_view id);
// Cities whose folded name begins with the query first, then the other matches, each in the
// order of all(). Case and accents are folded; an empty query lists every city.
std::vector<WorldCity> search(std::string_view query);

} // namespace WorldCities

} // namespace tarnwick

template<> struct std::hash<tarnwick::WorldCity>
{
    std::size_t operator()(const tarnwick::WorldCity &city) const noexcept;
};
