/*
 * Carries finished texts and rows for choosing a place, so a view need only draw them. make()
 * returns the whole model at once: each choice holds the BarPlace it stands for, while a search
 * result holds only a city's identifier, name and country.
 */
#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayOptions.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Network/GeoClueLocation.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the place section offers: the time zone's city, the chosen city (when one is chosen), the
// current location, and the cities a search finds.
struct BarPlaceOptionsModel
{
    static constexpr std::string_view heading = "Place";
    static constexpr std::string_view zoneCityTitle = "Your time zone's city";
    static constexpr std::string_view noZoneCity = "None for this time zone";
    // Titles the chosen row when its identifier is not found among the world cities.
    static constexpr std::string_view unknownCity = "A city";
    static constexpr std::string_view currentLocationTitle = "Current location";
    static constexpr std::string_view searchPrompt = "Choose a city";
    static constexpr std::string_view searchSymbol = "magnifyingglass";
    static constexpr std::string_view asksOnce = platformText<"Asks ", PlatformWords::locationService>;
    static constexpr std::string_view refused = platformText<"Off in ", PlatformWords::locationSettings>;
    static constexpr std::string_view noService
        = platformText<PlatformWords::noLocationService, "; choose a city below">;
    // Shown when permission is given but another place is chosen or no place is resolved yet.
    static constexpr std::string_view allowed = "Allowed";
    static constexpr std::size_t resultLimit = 6;

    struct Choice
    {
        std::string title;
        // Empty for a chosen city that is not found.
        std::string detail;
        // At most one row from make() has this set, as each row stands for a different kind of
        // place.
        bool selected = false;
        BarPlace place;

        friend bool operator==(const Choice &, const Choice &) = default;
    };

    struct Result
    {
        std::string id;
        std::string name;
        std::string country;

        friend bool operator==(const Result &, const Result &) = default;
    };

    // Two rows, or three when a city is chosen, which then stands between the other two.
    std::vector<Choice> choices;
    // Empty when the search text is empty or finds nothing.
    std::vector<Result> results;

    // `resolved` is the hub's place now; `timeZone` the system's zone now.
    static BarPlaceOptionsModel make(const BarPlace &chosen,
        const std::optional<BarResolvedPlace> &resolved, LocationAuthorization status,
        std::string_view search, std::string_view timeZone);
    // Gives the resolved name only when the current location is both authorised and chosen;
    // otherwise one of the fixed texts above.
    static std::string locationText(LocationAuthorization status, const BarPlace &chosen,
        const std::optional<BarResolvedPlace> &resolved);

    // Compares rows and results by value, so a caller can tell whether a newly made model differs.
    friend bool operator==(const BarPlaceOptionsModel &, const BarPlaceOptionsModel &) = default;
};

} // namespace tarnwick
