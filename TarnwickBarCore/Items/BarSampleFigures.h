#pragma once

#include <TarnwickBarCore/Feeds/BarDeveloperState.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/System/BarSnapshot.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

namespace tarnwick {

// Fixed, plausible figures for item previews before the program has read anything. Pure: each
// call builds a new value from its arguments alone and reads nothing from the machine.
namespace BarSampleFigures {

// The snapshot's history curve: 90 loads that end in a visible rise.
double historyLoad(int index);
double pingSample(int index);

BarSnapshot snapshot();
BarDevState devState(Date now);
BarFamilyState familyState(Date now, const IcuCalendar &calendar = IcuCalendar());

} // namespace BarSampleFigures

} // namespace tarnwick
