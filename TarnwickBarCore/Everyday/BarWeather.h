#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// When weather is fetched and which report and rows are shown. Locales are ICU identifiers (empty:
// the user's); time zones are tz identifiers.
namespace BarWeatherRules {

inline constexpr double refreshInterval = 1800;
inline constexpr double retryInterval = 300;
// A report older than this is not shown in the item.
inline constexpr double maxAge = 10800;

// A due date in the past means at once. A report stamped in the future (the clock went back)
// is due at once too, so it cannot linger for hours.
Date nextFetch(const std::optional<BarWeatherReport> &report, BarWeatherStatus status,
    std::optional<Date> lastTry, Date now);
std::optional<BarWeatherReport> freshReport(
    const std::optional<BarWeatherReport> &report, Date now);
// From the hour that began less than an hour ago, earliest first.
std::vector<BarWeatherReport::Hour> upcomingHours(
    const BarWeatherReport &report, Date now, std::size_t limit);
// From today on, earliest first.
std::vector<BarWeatherReport::Day> upcomingDays(
    const BarWeatherReport &report, Date now, std::size_t limit, const IcuCalendar &calendar);
// "Now", or the hour alone: "3 PM", "15 Uhr".
std::string hourLabel(Date date, Date now, std::string_view locale, std::string_view timeZone);
// "Today", or the abbreviated weekday in the calendar's time zone.
std::string dayLabel(Date date, Date now, std::string_view locale, const IcuCalendar &calendar);
// "18°", or "–" for a temperature that is not finite.
std::string temperatureText(
    const BarWeatherReport &report, BarTemperatureUnit unit, std::string_view locale);
// "Weather, Lyon, 18°, Cloudy".
std::string accessibilityText(const std::optional<BarWeatherReport> &report,
    const std::optional<std::string> &placeName, BarTemperatureUnit unit, std::string_view locale);

} // namespace BarWeatherRules

} // namespace tarnwick
