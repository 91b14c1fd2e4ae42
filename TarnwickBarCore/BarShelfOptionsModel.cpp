/*
 * Supplies the shelf options with the restart setting, a label for the items and whether there are
 * any.
 */
#include <TarnwickBarCore/BarShelfOptionsModel.h>

#include <TarnwickBarCore/BarEveryday.h>
#include <TarnwickBarCore/BarEverydayListTexts.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <algorithm>

namespace tarnwick {

BarShelfOptionsModel BarShelfOptionsModel::make(
    const std::vector<SharedShelf::Item> &items, const BarShelfEngine *engine)
{
    // Without an engine to ask, the restart setting reads as on.
    return { engine ? engine->keepsAfterRestart() : true, BarShelfText::label(items),
        !items.empty() };
}

} // namespace tarnwick
