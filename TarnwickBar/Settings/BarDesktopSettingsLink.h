#pragma once

#include <TarnwickPlatform/Desktop/DesktopSettingsPanels.h>

#include <functional>

namespace tarnwick {

// How a view reaches the desktop's own settings: whether this desktop has a panel for a purpose,
// and opening it. A view offers the way there only where the panel exists.
struct BarDesktopSettingsLink
{
    std::function<bool(DesktopSettingsPanel)> hasPanel;
    std::function<void(DesktopSettingsPanel)> openPanel;

    bool offers(DesktopSettingsPanel panel) const { return hasPanel && openPanel && hasPanel(panel); }
};

} // namespace tarnwick
