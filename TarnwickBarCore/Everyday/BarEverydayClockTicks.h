#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <optional>
#include <set>

namespace tarnwick {

// When the everyday items change only because time passed.
namespace BarEverydayTicks {

// The earliest of the next midnight (date, countdown, reminders) and the sun's next change
// (sun and moon); none when no wanted module changes with the clock.
std::optional<Date> nextChange(const std::set<BarModuleID> &wanted, const BarEverydayState &state,
    Date now, const IcuCalendar &calendar);
// A running stopwatch in a wanted stopwatch item changes every second.
bool needsSeconds(const std::set<BarModuleID> &wanted, const BarEverydayState &state);

} // namespace BarEverydayTicks

} // namespace tarnwick
