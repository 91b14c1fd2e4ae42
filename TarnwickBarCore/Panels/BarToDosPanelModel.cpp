/*
 * Turns the shared to-do list into the rows, texts and sizes the to-dos panel draws. One pass over
 * the ordered items builds the rows, and the scroll height is then taken from their number.
 */
#include <TarnwickBarCore/Panels/BarToDosPanelModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Documents/SharedText.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

BarToDosPanelModel BarToDosPanelModel::make(
    const std::optional<SharedToDoList> &list, bool interactive)
{
    BarToDosPanelModel model;
    model.detail = BarToDoText::summary(list);
    model.isEmpty = !list || list->items.empty();
    // Stopping here leaves no rows, a height of 0 and the clear button hidden.
    if (!list)
        return model;
    for (const auto &item : list->ordered()) {
        model.rows.push_back({ item.id, item.title, item.done,
            item.done ? "Mark as not done" : "Mark as done",
            item.title + ", " + (item.done ? "done" : "not done") });
    }
    // Grows with the rows up to the visible limit: 3 rows give 102, 20 rows give 9 × 34 = 306.
    model.rowsHeight = static_cast<double>(std::min(model.rows.size(), visibleRows)) * rowHeight;
    model.showsClearDone = interactive && !list->done().empty();
    return model;
}

} // namespace tarnwick
