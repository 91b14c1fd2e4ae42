#pragma once

#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the place section of a module's page shows, from the shown ids and the module's config.
struct BarModulePlaceModel
{
    struct PlaceRow
    {
        std::string detail;
        std::string leftHelp;
        std::string rightHelp;
        bool leftEnabled = false;
        bool rightEnabled = false;
        friend bool operator==(const PlaceRow &, const PlaceRow &) = default;
    };

    std::string heading;
    bool showsFigureRow = false;
    // None when the module is off or not among the shown items.
    std::optional<PlaceRow> placeRow;
    std::string clickText;

    // "First of three, on the left of your Tarnwick Pennant items." for a zero-based index.
    static std::string positionText(std::size_t index, std::size_t count, std::string_view locale = {});
    // "First" to "Tenth", then "11th", "21st", "22nd"... for a one-based position.
    static std::string ordinal(std::size_t position, std::string_view locale = {});
    // What a plain click on the module's item does, in words.
    static std::string describeClick(BarModuleID id);
    // `count` spelled out in the locale's words ("twenty-one").
    static std::string spelledOut(std::size_t count, std::string_view locale);

    // `locale` spells the count out; empty means the user's current locale.
    static BarModulePlaceModel make(BarModuleID id, bool hasFigure, bool isOn,
        const std::vector<BarModuleID> &shownIds, std::string_view locale = {});

    friend bool operator==(const BarModulePlaceModel &, const BarModulePlaceModel &) = default;
};

} // namespace tarnwick
