#pragma once

#include <TarnwickKit/Day/MonthGrid.h>
#include <TarnwickKit/Documents/SharedCountdown.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/System/AccessoryBattery.h>
#include <TarnwickKit/System/ExternalDrives.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The words and symbols of the appearance, colours, countdown, date, device batteries and eject
// items. Locales are ICU identifiers (empty: the user's); counts in items use the locale's
// grouping, counts in spoken labels plain digits.
namespace tarnwick {

// What an item shows: a symbol, and a figure beside it or none.
struct BarSymbolAndText
{
    std::string symbol;
    std::optional<std::string> text;

    friend bool operator==(const BarSymbolAndText &, const BarSymbolAndText &) = default;
};

// Narrow and plain no-break spaces become blanks, so times read the same in every item.
std::string withPlainSpaces(std::string text);

namespace BarAppearanceText {
std::string symbol(bool dark);
std::string label(bool dark, bool denied);
// The one-line script that asks the desktop to switch to dark (or light) mode.
std::string script(bool dark);
} // namespace BarAppearanceText

namespace BarColourText {
using Components = std::array<double, 3>;
// "#FF8000": each fraction capped to 0...1, times 255, halves away from zero.
std::string hex(double red, double green, double blue);
// The fractions of a colour text, or none when it is no colour.
std::optional<Components> components(std::string_view text);
std::optional<std::string> latest(const std::vector<std::string> &colours);
std::string label(const std::vector<std::string> &colours);
} // namespace BarColourText

namespace BarCountdownText {

// The countdown the item shows.
struct Target
{
    std::string title;
    std::int64_t days = 0;
    bool isNewYear = false;

    friend bool operator==(const Target &, const Target &) = default;
};

inline constexpr std::string_view newYearTitle = "New Year";

// In display order, each with its relative day ("Tomorrow", "3 days to go").
std::vector<std::pair<SharedCountdown, std::string>> rows(
    const std::vector<SharedCountdown> &countdowns, Date now, const IcuCalendar &calendar,
    std::string_view locale = {});
std::string dateText(const SharedCountdown &countdown, Date now, const IcuCalendar &calendar,
    std::string_view locale = {});
// The soonest upcoming countdown, else the coming New Year: there is always a target.
Target headline(
    const std::vector<SharedCountdown> &countdowns, Date now, const IcuCalendar &calendar);
std::string daysText(std::int64_t days, std::string_view locale = {});
std::string label(std::string_view title, std::int64_t days, std::string_view locale = {});

} // namespace BarCountdownText

namespace BarDateText {
// "13 Dec Sun · Week 50" as the locale orders the day, month and weekday.
std::string itemText(Date date, bool showsWeekday, bool showsWeek, std::string_view locale,
    const IcuCalendar &calendar);
std::string label(Date date, bool showsWeek, std::string_view locale, const IcuCalendar &calendar);
std::string weekText(Date date, const IcuCalendar &calendar);
std::int64_t weekNumber(Date date, const IcuCalendar &calendar);
Date nextMidnight(Date date, const IcuCalendar &calendar);
// The month `monthOffset` months from the date's, with each row's week of the year (0 for a
// row without days).
std::pair<CalendarMonthGrid, std::vector<std::int64_t>> weekNumbers(
    Date date, std::int64_t monthOffset, const IcuCalendar &calendar);
std::string monthTitle(Date date, std::string_view locale, const IcuCalendar &calendar);
} // namespace BarDateText

namespace BarDeviceBatteryText {
// The device with the lowest headline battery, the first on ties.
std::optional<AccessoryBattery> headline(const std::vector<AccessoryBattery> &devices);
BarSymbolAndText item(const std::vector<AccessoryBattery> &devices);
std::string label(const std::vector<AccessoryBattery> &devices);
// "Left 80%  Right 75%  Case 50%".
std::string levelsText(const AccessoryBattery &device);
std::string symbol(std::int64_t percent, bool charging);
// By headline percent (unreadable devices last), then by name; stable.
std::vector<AccessoryBattery> sorted(std::vector<AccessoryBattery> devices);
} // namespace BarDeviceBatteryText

namespace BarEjectText {
BarSymbolAndText item(const std::vector<ExternalDrive> &drives, std::string_view locale = {});
std::string label(const std::vector<ExternalDrive> &drives);
// "12.3 GB free of 64 GB"; empty for a drive without capacity.
std::string driveText(const ExternalDrive &drive, std::string_view locale);
} // namespace BarEjectText

} // namespace tarnwick
