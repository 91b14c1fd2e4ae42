#pragma once

#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickKit/Activity/LaunchReason.h>

#include <string_view>

namespace tarnwick {

// What a click on a module's status item does.
enum class BarClick {
    panel,
    toggleKeepAwake,
    nothing,
    toggleStopwatch,
    resetStopwatch,
    pickColour,
    toggleAppearance,
};

namespace BarClickRules {

inline constexpr std::string_view glanceHint = "Just a glance";

// `alternate` is the second gesture: Option held, or for the stopwatch a long press.
BarClick click(BarModuleID id, bool alternate);
// The secondary (right) click, the way in to a second choice on this desktop, where the Alt-click
// is often the window manager's: the alternate click where that opens the panel, else the plain one.
BarClick secondaryClick(BarModuleID id);
std::string_view hint(BarModuleID id);
// The modules whose item is only looked at: a click does nothing.
bool isGlance(BarModuleID id);
bool opensPanel(BarModuleID id);

} // namespace BarClickRules

namespace BarLaunch {

// What reopening the running application shows.
enum class Reopen {
    welcomeInFront,
    welcome,
    settings,
};

Reopen reopen(bool welcomeShowing, const BarSettings &settings);
LaunchWindow launchWindow(
    const BarSettings &settings, bool showsWindowOnOpen, LaunchReason reason);

} // namespace BarLaunch

} // namespace tarnwick
