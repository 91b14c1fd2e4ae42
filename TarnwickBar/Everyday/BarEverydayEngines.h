#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayEngine.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>

#include <memory>

namespace tarnwick {

// The engines the everyday hub runs in this program, over this desktop's services (its
// clipboard, its beep, its notices of the program becoming active).
namespace BarEverydayEngines {

// The module's engine; a module without one of its own runs on the clock alone.
std::shared_ptr<BarEverydayEngine> make(BarModuleID id);

} // namespace BarEverydayEngines

} // namespace tarnwick
