#pragma once

#include <TarnwickBarCore/Settings/BarOptions.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the cities editor of the world-clocks page lists: the chosen cities and, while something
// is typed, the built-in cities that match it.
struct BarCitiesEditorModel
{
    static constexpr std::string_view heading = "Cities";
    static constexpr std::string_view prompt = "Add a city";
    static constexpr std::string_view inMenuBar = "In the menu bar";
    // The detail of an id that names no built-in city.
    static constexpr std::string_view unknownDetail = "Not a built-in city";
    static constexpr std::size_t cityLimit = 8;
    static constexpr std::size_t resultLimit = 6;

    struct Row
    {
        std::string id;
        std::string title;
        std::string detail;
        // A built-in city; an unknown id shows only its remove button.
        bool isKnown = true;
        // The first built-in city: bold, marked "In the menu bar", no move-to-top button.
        bool isMenuBarCity = false;

        std::string moveHelp() const { return "Show " + title + " in the menu bar"; }
        std::string removeHelp() const { return "Remove " + title; }

        friend bool operator==(const Row &, const Row &) = default;
    };

    struct Result
    {
        std::string id;
        std::string name;
        std::string country;
        // Off for a city already chosen.
        bool isEnabled = true;

        friend bool operator==(const Result &, const Result &) = default;
    };

    std::vector<Row> rows;
    std::vector<Result> results;

    // An id listed twice shows once, where it first stands.
    static BarCitiesEditorModel make(const std::vector<std::string> &cityIDs, std::string_view search);

    friend bool operator==(const BarCitiesEditorModel &, const BarCitiesEditorModel &) = default;
};

// Every copy of the id taken out, then the id put at `index` (at most the remaining count).
bool moveCity(BarOptions &options, std::string_view id, std::size_t index);
// Every copy of the id taken out.
bool removeCity(BarOptions &options, std::string_view id);
// Appended, unless listed already or eight ids (known or not) are listed.
bool addCity(BarOptions &options, std::string_view id);

} // namespace tarnwick
