#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickKit/Day/SolarDay.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the sun and moon panel shows for the hub's place at a moment: today's sun at the place,
// the moon, or why there is no place.
struct BarSunMoonPanelModel
{
    static constexpr std::string_view title = "Sun and Moon";
    static constexpr std::string_view locationOff = "Location is off";
    static constexpr std::string_view choosePlace = "Choose a place";
    static constexpr std::string_view pickCityDetail =
        platformText<"Pick a city in Settings, or turn on location services in ", PlatformWords::desktopSettings, ".">;
    // Without a location service there is nothing to turn on: only a city gives a place.
    static constexpr std::string_view noServiceDetail
        = platformText<PlatformWords::noLocationService, "; pick a city in Settings.">;
    static constexpr std::string_view chooseCity = "Choose a City…";
    static constexpr std::string_view moonHeading = "Moon";
    static constexpr std::string_view foot = platformText<"Worked out on ", PlatformWords::thisComputer>;

    struct Line
    {
        std::string symbol;
        std::string label;
        std::string figure;

        friend bool operator==(const Line &, const Line &) = default;
    };

    // Why there is no place, and the way to one.
    struct Empty
    {
        std::string title;
        std::string detail;

        friend bool operator==(const Empty &, const Empty &) = default;
    };

    // The place's name; none without a place.
    std::optional<std::string> detail;
    // None while there is a place.
    std::optional<Empty> empty;
    std::vector<Line> sun;
    std::vector<Line> moon;

    friend bool operator==(const BarSunMoonPanelModel &, const BarSunMoonPanelModel &) = default;

    // An empty locale means the user's.
    static BarSunMoonPanelModel make(
        const BarEverydayState &state, Date now, std::string_view locale = {});
    // Seconds of daylight: between sunrise and sunset, the whole local day when the sun never
    // sets, none when it never rises.
    static double daylight(const SolarDay &day);
};

} // namespace tarnwick
