#pragma once

#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickPlatform/Calendar/EventStore.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace tarnwick {

// The panel window's content for an everyday module: the module's own panel, redrawn whenever
// the hub publishes its state or its clock stamp.
namespace BarEverydayPanel {

// Builds a module's panel, always interactive; `now` is the moment the panel shows as today.
using Factory = std::function<BarModulePanelView *(const BarEverydayViewContext &, Date now)>;

enum class Choice {
    ownPanel,
    // The standard frame with the module's catalogue title: appearance, stopwatch, and any id
    // that is not an everyday module.
    titleOnly,
    // The module's panel is not in this program yet: nothing opens.
    none,
};

// The one place module panels join: one line per module.
const std::map<BarModuleID, Factory> &panels();
Choice choice(BarModuleID id);
// The factory of the panel root's everyday entry; nullptr when the choice is `none`.
BarModulePanelView *make(const BarPanelContext &context);

} // namespace BarEverydayPanel

// The options section at the top of an everyday module's settings page.
namespace BarEverydayOptionsView {

using Factory = std::function<QWidget *(const BarEverydayViewContext &)>;

// The one place module options sections join: one line per module. Device batteries and eject
// have none.
const std::map<BarModuleID, Factory> &sections();
// nullptr when the module has no section.
QWidget *make(const BarEverydayViewContext &context);

} // namespace BarEverydayOptionsView

// The footnote at the bottom of an everyday module's settings page.
namespace BarEverydayNote {

// The reminders' note tells what the desktop's calendar service, in the state given, does with them.
std::optional<std::string_view> text(BarModuleID id, CalendarServiceState calendarService);
// A footnote with the module's note, read with the service's present state; nullptr when it has none.
QWidget *make(BarModuleID id);

} // namespace BarEverydayNote

} // namespace tarnwick
