/*
 * Supplies one fixed sample place, taken from the city table or, when the table lacks it, from
 * literal values.
 */
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickKit/Day/WorldCity.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

namespace tarnwick {

namespace {

constexpr std::string_view sampleCityID = "San Francisco, United States";

BarResolvedPlace makeSample()
{
    if (const auto city = WorldCities::city(sampleCityID))
        return { city->name, city->latitude, city->longitude, city->timeZone() };
    // The literal zone is used only if this system knows it; otherwise the current zone stands in.
    constexpr std::string_view zone = "America/Los_Angeles";
    return { "San Francisco", 37.775, -122.419,
        TimeZones::isKnown(zone) ? std::string(zone) : TimeZones::current() };
}

} // namespace

const BarResolvedPlace &BarResolvedPlace::sample()
{
    // Built once, on the first call; the reference stays valid until the program ends.
    static const BarResolvedPlace place = makeSample();
    return place;
}

} // namespace tarnwick
