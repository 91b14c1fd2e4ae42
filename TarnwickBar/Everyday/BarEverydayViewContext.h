#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Settings/BarDesktopSettingsLink.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>

#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

class BarEveryday;
class BarModuleRegistry;

// What an everyday module's panel and options section are handed: the module, the hub they
// read, the settings they read and change, and the ways out of the program they may take.
struct BarEverydayViewContext
{
    BarModuleID id;
    std::shared_ptr<BarEveryday> everyday;
    std::shared_ptr<BarModuleRegistry> registry;
    // The desktop's own settings panels; empty where nothing may open them.
    BarDesktopSettingsLink desktopSettings;
    // The panel's ways out (close, settings, apps); none for an options section.
    const BarPanelActions *actions = nullptr;
};

} // namespace tarnwick
