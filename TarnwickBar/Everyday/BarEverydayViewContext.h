#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBarCore/BarModuleCatalogue.h>

#include <memory>

namespace tarnwick {

class BarController;
class BarEveryday;

// What an everyday module's panel and options section are handed: the module, the hub they
// read, and the root controller (its registry and its routine for the system's settings).
struct BarEverydayViewContext
{
    BarModuleID id;
    std::shared_ptr<BarEveryday> everyday;
    BarController &controller;
    // The panel's ways out (close, settings, apps); none for an options section.
    const BarPanelActions *actions = nullptr;
};

} // namespace tarnwick
