#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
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
    // The system's settings at an anchor; empty where nothing may open them.
    std::function<void(const std::string &anchor)> openSystemSettings;
    // The panel's ways out (close, settings, apps); none for an options section.
    const BarPanelActions *actions = nullptr;
};

} // namespace tarnwick
