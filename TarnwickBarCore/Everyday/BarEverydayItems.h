#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Items/BarComposerContext.h>
#include <TarnwickBarCore/Items/BarItemContent.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>

namespace tarnwick {

// The status-item content of the thirteen everyday modules. The context's locale is used for
// every text and count; dates are reckoned in the current time zone.
namespace BarEverydayItems {

BarItemContent content(BarModuleID id, BarItemStyle style, const BarItemComposer::Context &context);

} // namespace BarEverydayItems

namespace BarEverydayVisibility {

// Only the eject item hides, while no drive is mounted.
bool isHidden(BarModuleID id, const BarEverydayState &state);

} // namespace BarEverydayVisibility

} // namespace tarnwick
