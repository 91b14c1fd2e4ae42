#pragma once

#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>

namespace tarnwick {

// The catalogue records of the thirteen everyday modules.
namespace BarEverydayCatalogue {

// Any other identifier gets a placeholder record named after its raw value.
BarModuleInfo info(BarModuleID id);

} // namespace BarEverydayCatalogue

} // namespace tarnwick
