/*
 * Builds the shelf's options model from its items and an optional engine; without an engine the
 * restart setting counts as true, and the last flag tells whether items exist.
 */
#include <TarnwickBarCore/Settings/BarShelfOptionsModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <algorithm>

namespace tarnwick {

BarShelfOptionsModel BarShelfOptionsModel::make(
    const std::vector<SharedShelf::Item> &items, const BarShelfEngine *engine)
{
    return { engine ? engine->keepsAfterRestart() : true, BarShelfText::label(items),
        !items.empty() };
}

} // namespace tarnwick
