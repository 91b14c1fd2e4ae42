#pragma once

#include <TarnwickKit/Documents/SharedToDoList.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the to-dos panel shows of the list in the state.
struct BarToDosPanelModel
{
    static constexpr std::string_view title = "To-Dos";
    static constexpr std::string_view emptyTitle = "Nothing to do";
    // In place of the empty list while the stored list cannot be read.
    static constexpr std::string_view unreadableTitle = "The list cannot be read";
    static constexpr std::string_view emptyDetail
        = "Add a task below. Your list is the same in Marram and Jetty.";
    static constexpr std::string_view addPrompt = "Add a to-do";
    static constexpr std::string_view footer = "Shared with Marram and Jetty";
    static constexpr std::string_view clearTitle = "Clear Done";
    static constexpr std::string_view clearHelp = "Take the done tasks off the list";
    static constexpr double rowHeight = 34;
    // Rows beyond these scroll.
    static constexpr std::size_t visibleRows = 9;

    struct Row
    {
        UUID id;
        std::string title;
        bool done = false;
        std::string help;
        std::string accessibilityLabel;

        friend bool operator==(const Row &, const Row &) = default;
    };

    // "3 open", "All done", or empty.
    std::string detail;
    // No list, or a list without items: the empty state stands in for the rows.
    bool isEmpty = true;
    // Open to-dos in stored order, then the done ones.
    std::vector<Row> rows;
    // The height of the rows' scroll view.
    double rowsHeight = 0;
    bool showsClearDone = false;

    static BarToDosPanelModel make(const std::optional<SharedToDoList> &list, bool interactive);

    friend bool operator==(const BarToDosPanelModel &, const BarToDosPanelModel &) = default;
};

} // namespace tarnwick
