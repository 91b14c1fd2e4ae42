#pragma once

#include <TarnwickBar/Controls/BarPalette.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <string>
#include <string_view>

namespace tarnwick {

// The clock of a mock menu bar: the abbreviated weekday, day and month in the locale's order with
// its plain commas removed, one space, then the short time. The calendar gives the time zone; an
// empty locale is the user's current one.
std::string welcomeClockText(Date date, const IcuCalendar &calendar = IcuCalendar(),
    std::string_view locale = {});

// The light-and-dark colours the welcome views share.
namespace BarWelcomeInk {

// Black at `black` under a light appearance, white at `white` under a dark one.
BarColor tint(double black, double white);
// White; a faint white veil under a dark appearance.
const BarColor &card();
const BarColor &shade();

} // namespace BarWelcomeInk

} // namespace tarnwick
