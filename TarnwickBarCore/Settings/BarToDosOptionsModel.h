#pragma once

#include <TarnwickKit/Documents/SharedToDoList.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The list picker of the to-dos settings section: one choice per shared list, shown only when
// there are two or more.
struct BarToDosOptionsModel
{
    static constexpr std::string_view heading = "List";
    static constexpr std::string_view rowTitle = "List";
    static constexpr std::string_view rowDetail = "Which of your lists shows";
    static constexpr std::int64_t titleLimit = 28;

    struct Choice
    {
        UUID id;
        std::string title;

        friend bool operator==(const Choice &, const Choice &) = default;
    };

    std::vector<Choice> choices;
    // The list the panel and the item show: the chosen one while it exists, else the first.
    std::optional<UUID> selection;

    bool showsSection() const { return choices.size() >= 2; }

    friend bool operator==(const BarToDosOptionsModel &, const BarToDosOptionsModel &) = default;

    // Without a document (the module is off) there is nothing to choose.
    static BarToDosOptionsModel make(const SharedToDos *todos, const std::optional<UUID> &chosen);
};

} // namespace tarnwick
