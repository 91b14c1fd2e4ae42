#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <optional>
#include <string>

// The short texts of AI usage, in the user's current locale, calendar and time zone at the moment
// of the call. Whole numbers are plain ASCII digits in every locale.
namespace tarnwick::AIUsageWords {

// A figure that is missing: the en dash.
inline constexpr const char *missing = "\u2013";

// Rounded, halves away from zero, then "%": 45.5 gives "46%". Not finite: "–".
std::string percent(double used);
// "0 min", "59 min", "1 hr", "2 hr 5 min"; negative spans count as 0. Not finite: "–".
std::string duration(double seconds);
// The reset caption of a limit: "Resets 3:41 PM · in 2 hr 5 min", "Resets Tue 3:41 PM",
// "Resets Dec 12", "Starts over now" or "No reset time given".
std::string resets(std::optional<Date> resetsAt, Date now, bool about);
// When a coming moment comes: "Now", a time of day, a weekday or a day and month; "–" for none.
std::string asOf(std::optional<Date> moment, Date now);
// How old figures are: "Now", "12 min ago", "3 hr ago", "As of Dec 12".
std::string ago(Date taken, Date now);
// The compact count with one to three significant digits: "1.23K", "45.6K", "1M".
std::string tokens(int64_t count);

// The date forms the texts share.
std::string timeOfDay(Date date);
std::string abbreviatedWeekday(Date date);
std::string fullWeekday(Date date);
std::string dayAndMonth(Date date);

} // namespace tarnwick::AIUsageWords
