#pragma once

#include <TarnwickBarCore/Everyday/BarShelfEngine.h>
#include <TarnwickKit/Documents/SharedShelf.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the shelf panel shows, from the hub's items and the running engine.
struct BarShelfPanelModel
{
    static constexpr std::string_view title = "Shelf";
    static constexpr std::string_view emptyTitle = "Nothing on the shelf";
    static constexpr std::string_view emptyDetail
        = "Drop files here or on the Shelf in the menu bar. They're on Orrery's and Jetty's "
          "shelf too.";
    static constexpr std::string_view footer = "Shared with Orrery and Jetty";
    static constexpr std::string_view clearLink = "Clear the shelf";
    static constexpr std::string_view clearLinkHelp
        = "Take every file off the shelf (the files stay where they are)";
    static constexpr std::string_view takeOffHelp = "Take it off the shelf";
    static constexpr double rowHeight = 46;
    static constexpr std::size_t rowsWithoutScrolling = 7;

    struct Row
    {
        UUID id;
        std::string name;
        std::optional<std::filesystem::path> url;
        std::string toolTip;
        std::string takeOffLabel;

        friend bool operator==(const Row &, const Row &) = default;
    };

    // The count text: empty for none, "1 file", "8 files".
    std::string detail;
    std::vector<Row> rows;
    // The list's height: up to seven rows show without scrolling.
    double listHeight = 0;
    bool showsClearLink = false;

    static BarShelfPanelModel make(const std::vector<SharedShelf::Item> &items,
        const BarShelfEngine *engine, bool interactive);

    friend bool operator==(const BarShelfPanelModel &, const BarShelfPanelModel &) = default;
};

} // namespace tarnwick
