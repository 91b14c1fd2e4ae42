#pragma once

#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>

#include <string_view>

namespace tarnwick {

// The sentence a module's settings page shows under its title: what the item shows and what a
// click does. Worded apart from the catalogue's shorter summary.
std::string_view blurb(BarModuleID id);

} // namespace tarnwick
