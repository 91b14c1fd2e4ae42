/*
 * Builds a shelf row for each item and sizes the list that holds them. The rows are not capped;
 * only the height is, and the rest is reached by scrolling.
 */
#include <TarnwickBarCore/Panels/BarShelfPanelModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <algorithm>

namespace tarnwick {

BarShelfPanelModel BarShelfPanelModel::make(
    const std::vector<SharedShelf::Item> &items, const BarShelfEngine *engine, bool interactive)
{
    BarShelfPanelModel model;
    model.detail = BarShelfText::countText(items);
    for (const auto &item : items) {
        // Without an engine no location can be resolved, so the row still appears but its tooltip
        // says the file can't be found.
        Row row { item.id, item.name, engine ? engine->url(item) : std::nullopt, {},
            "Take " + item.name + " off the shelf" };
        row.toolTip = row.url ? "Drag " + item.name + " out" : item.name + " can't be found just now";
        model.rows.push_back(std::move(row));
    }
    // Three items give 138, while seven or more give 322.
    model.listHeight
        = static_cast<double>(std::min(items.size(), rowsWithoutScrolling)) * rowHeight;
    model.showsClearLink = interactive && !items.empty();
    return model;
}

} // namespace tarnwick
