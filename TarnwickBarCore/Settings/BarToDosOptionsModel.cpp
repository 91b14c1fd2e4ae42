/*
 * Builds the picker's choices from the shared lists, in document order, then asks
 * BarToDoText::list which one is selected.
 */
#include <TarnwickBarCore/Settings/BarToDosOptionsModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Documents/SharedText.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

BarToDosOptionsModel BarToDosOptionsModel::make(
    const SharedToDos *todos, const std::optional<UUID> &chosen)
{
    BarToDosOptionsModel model;
    if (!todos)
        return model;
    for (std::size_t index = 0; index < todos->lists.size(); ++index) {
        const auto &list = todos->lists[index];
        // An empty list has no first title to borrow, so its position counted from 1 names it: an
        // empty list at index 2 becomes "List 3".
        model.choices.push_back({ list.id,
            list.items.empty() ? "List " + std::to_string(index + 1)
                               : shortenedText(list.items.front().title, titleLimit) });
    }
    // If the lookup finds no list, selection stays empty.
    if (const auto shown = BarToDoText::list(*todos, chosen))
        model.selection = shown->id;
    return model;
}

} // namespace tarnwick
