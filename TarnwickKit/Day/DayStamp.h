#pragma once

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <optional>
#include <string>
#include <string_view>

// A calendar day as text, "%04d-%02d-%02d": the days of countdowns, per-day tallies and the keys
// of month grids.
namespace tarnwick::DayStamp {

// The day-stamp calendar: Gregorian in the system's time zone as it is at this call, so a change
// of the zone applies to the next call.
IcuCalendar gregorian();

// The stamp of the day that holds the date, in the calendar and its time zone.
std::string string(Date date, const IcuCalendar &calendar);
// The first moment of the stamped day. The text is split at "-" (empty pieces dropped), pieces
// that are not decimal numbers (an optional "+" allowed) are dropped, and exactly three numbers
// must remain: any year, a month 1-12 and a day 1-31. A day past the month's end runs on into
// the next month (2023-02-31 is 3 March 2023).
std::optional<Date> date(std::string_view text, const IcuCalendar &calendar);

} // namespace tarnwick::DayStamp
