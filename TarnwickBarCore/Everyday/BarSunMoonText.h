#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickKit/Day/SolarDay.h>
#include <TarnwickKit/Documents/SharedStopwatches.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/UUID.h>

#include <optional>
#include <string>
#include <string_view>

// The words and symbols of the two clock-driven everyday items. Locales are ICU identifiers
// (empty: the user's).
namespace tarnwick {

namespace BarStopwatchText {
// The menu bar's own entry in the shared stopwatches document.
const UUID &stopwatchID();
// A press held at least this long (seconds) resets instead of starting or pausing.
inline constexpr double holdToReset = 0.5;

// Pauses a running stopwatch at the date first, so its time is banked before it is cleared.
void reset(SharedStopwatch &stopwatch, Date date);
BarSymbolAndText item(
    const std::optional<SharedStopwatch> &stopwatch, Date now, std::string_view locale = {});
std::string label(
    const std::optional<SharedStopwatch> &stopwatch, Date now, std::string_view locale = {});
} // namespace BarStopwatchText

namespace BarSunMoonText {

enum class Kind { sunrise, sunset };
std::string_view toString(Kind kind);
// "Sunrise", "Sunset".
std::string_view title(Kind kind);

struct Next
{
    Kind kind = Kind::sunrise;
    Date date;

    friend bool operator==(const Next &, const Next &) = default;
};

// How many days after today the items look for a sun event.
inline constexpr int itemSearchDays = 3;

// The first sunrise or sunset strictly after the date, today and up to `days` days later (a
// negative count is 0); none when those days hold no later event, so with 0 days none once
// today's last event has passed.
std::optional<Next> next(Date date, const BarResolvedPlace &place, int days);
BarSymbolAndText item(const std::optional<Next> &next, const std::optional<BarResolvedPlace> &place,
    Date now, std::string_view locale);
// Just after the next sun event; else the next midnight of the calendar. None without a place.
std::optional<Date> nextChange(
    Date now, const std::optional<BarResolvedPlace> &place, const IcuCalendar &calendar);
std::string label(const std::optional<Next> &next, const std::optional<BarResolvedPlace> &place,
    std::string_view locale);
SolarDay solarDay(Date date, const BarResolvedPlace &place);
// The short time of day at the place.
std::string timeText(Date date, const BarResolvedPlace &place, std::string_view locale);

struct Moon
{
    std::string symbol;
    std::string name;
    // "73% lit".
    std::string lit;

    friend bool operator==(const Moon &, const Moon &) = default;
};
Moon moon(Date date);
// "Fri 19 Dec": the next full moon's day in the zone.
std::string nextFullMoonText(Date date, std::string_view timeZone, std::string_view locale);

} // namespace BarSunMoonText

} // namespace tarnwick
