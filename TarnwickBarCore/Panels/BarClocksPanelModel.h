#pragma once

#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the world clocks panel shows: the chosen cities found among the built-in ones, each with
// day or night, how its day and clock relate to this machine's, and its time.
struct BarClocksPanelModel
{
    static constexpr std::size_t rowLimit = 8;
    static constexpr std::string_view title = "World Clocks";
    static constexpr std::string_view emptyTitle = "No cities yet";
    static constexpr std::string_view emptyDetail = "Add the cities you'd like to keep an eye on.";
    static constexpr std::string_view addCities = "Add Cities…";

    struct Row
    {
        std::string id;
        std::string symbol;
        std::string name;
        std::string caption;
        std::string time;

        friend bool operator==(const Row &, const Row &) = default;
    };

    // "1 city", "9 cities"; none without cities. Counts every city found.
    std::optional<std::string> detail;
    std::vector<Row> rows;

    bool isEmpty() const { return rows.empty(); }

    // Unknown ids are skipped. An empty locale or zone means the current one.
    static BarClocksPanelModel make(const std::vector<std::string> &cityIDs, Date now,
        std::string_view locale = {}, std::string_view localZone = {});
};

} // namespace tarnwick
