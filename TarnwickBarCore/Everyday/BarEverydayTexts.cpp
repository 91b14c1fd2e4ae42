/*
 * Words and picks symbols for the appearance, colour, countdown, date, device battery and eject
 * modules. Item texts and labels of one module draw on the same selection, such as latest or
 * headline, so that they speak of the same colour, countdown or device. The functions keep no
 * state: the moment, calendar and locale are handed in. Countdowns run from display order to
 * target date to a number of days, and only then become text. Week numbers come from one function,
 * so the item, its label and the month grid agree.
 */
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>

#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickKit/Documents/RecentColours.h>
#include <TarnwickKit/Foundation/NumberText.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickKit/System/MacBattery.h>
#include <TarnwickPlatform/Support/JoinedText.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tarnwick {

namespace {

// Used only when the calendar cannot add a day; days are not all this long.
constexpr double secondsPerDay = 86400;

std::string plainDigits(std::int64_t value)
{
    return std::to_string(value);
}

} // namespace

std::string withPlainSpaces(std::string text)
{
    // Locale data can put a narrow no-break or a no-break space into dates and times, for instance
    // before AM or PM. Both become ordinary spaces.
    text = replacingAll(text, "\u202F", " ");
    text = replacingAll(text, "\u00A0", " ");
    return text;
}

namespace BarAppearanceText {

std::string symbol(bool dark)
{
    return dark ? "moon" : "sun.max";
}

std::string label(bool dark, bool denied)
{
    // A denied permission outranks the mode, since a click could not switch anything.
    if (denied)
        return std::string(platformText<"Appearance: ", PlatformWords::theSystem, " doesn't let Tarnwick Pennant switch it">);
    return dark ? "Dark mode, click for light mode" : "Light mode, click for dark mode";
}

// The argument is the mode to set, while label and symbol take the mode that is on. A switch
// therefore passes the opposite of the present mode.
std::string script(bool dark)
{
    return std::string("tell application \"System Events\" to tell appearance preferences to set "
                       "dark mode to ")
        + (dark ? "true" : "false");
}

} // namespace BarAppearanceText

namespace BarColourText {

namespace {

int channel(double fraction)
{
    // Written as a negation so that a NaN, for which every comparison is false, also gives 0.
    // Fractions above 1 are capped below, and 0.5 gives 127.5, rounded to 128.
    if (!(fraction > 0))
        return 0;
    return static_cast<int>(std::round(std::min(fraction, 1.0) * 255));
}

} // namespace

std::string hex(double red, double green, double blue)
{
    // Room for the number sign, six digits and the closing zero. It suffices because channel stays
    // within 0 to 255, so each part takes exactly two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", channel(red), channel(green), channel(blue));
    return text;
}

std::optional<Components> components(std::string_view text)
{
    const auto normalized = SharedColors::hex(text);
    if (!normalized)
        return std::nullopt;
    unsigned long value = 0;
    // Leaves out the leading number sign, which from_chars would not accept.
    const auto digits = std::string_view(*normalized).substr(1);
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value, 16).ec != std::errc())
        return std::nullopt;
    // Each shift brings one byte to the bottom: FF8000 splits into 255, 128 and 0, which become
    // 1.0, about 0.502 and 0.
    return Components { ((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0,
        (value & 0xFF) / 255.0 };
}

std::optional<std::string> latest(const std::vector<std::string> &colours)
{
    if (colours.empty())
        return std::nullopt;
    // Only the first entry, the newest, is tried. If it is no valid colour the result is nothing,
    // even when older ones are valid.
    return SharedColors::hex(colours.front());
}

std::string label(const std::vector<std::string> &colours)
{
    const auto colour = latest(colours);
    return colour ? "Colours, the latest " + *colour : "Colours, pick one from the screen";
}

} // namespace BarColourText

namespace BarCountdownText {

namespace {

std::vector<SharedCountdown> displayOrder(
    const std::vector<SharedCountdown> &countdowns, Date now, const IcuCalendar &calendar)
{
    // Both the rows and the headline take their order from here, so the headline is the first row
    // that is not past.
    return SharedCountdowns(countdowns, {}).ordered(now, calendar);
}

} // namespace

std::vector<std::pair<SharedCountdown, std::string>> rows(
    const std::vector<SharedCountdown> &countdowns, Date now, const IcuCalendar &calendar,
    std::string_view locale)
{
    std::vector<std::pair<SharedCountdown, std::string>> result;
    for (const auto &countdown : displayOrder(countdowns, now, calendar)) {
        const auto next = countdown.target(now, calendar);
        // A countdown without a target date gets no row. One whose day is past keeps its row,
        // unlike in headline.
        if (!next)
            continue;
        const auto days = CountdownCalendar::days(now, *next, calendar);
        result.emplace_back(countdown, CountdownCalendar::distance(days, locale));
    }
    return result;
}

std::string dateText(const SharedCountdown &countdown, Date now, const IcuCalendar &calendar,
    std::string_view locale)
{
    const auto next = countdown.target(now, calendar);
    // Without a target date the stored day text is shown as it is.
    return next ? calendar.format(*next, "yMMMd", locale) : countdown.day;
}

Target headline(
    const std::vector<SharedCountdown> &countdowns, Date now, const IcuCalendar &calendar)
{
    for (const auto &countdown : displayOrder(countdowns, now, calendar)) {
        const auto next = countdown.target(now, calendar);
        if (!next)
            continue;
        const auto days = CountdownCalendar::days(now, *next, calendar);
        // Zero days, meaning today, still counts. With days of -3, 0 and 5 in display order the
        // second countdown is chosen.
        if (days >= 0)
            return { countdown.title, days, false };
    }
    const auto newYear = CountdownCalendar::newYear(now, calendar);
    return { std::string(newYearTitle), CountdownCalendar::days(now, newYear, calendar), true };
}

std::string daysText(std::int64_t days, std::string_view locale)
{
    // Negative days read as today too, so past days have to be sorted out before the call, as
    // headline does for its countdowns.
    if (days < 1)
        return "Today";
    if (days == 1)
        return "1 day";
    return NumberText::integer(days, locale) + " days";
}

std::string label(std::string_view title, std::int64_t days, std::string_view locale)
{
    if (days < 1)
        return std::string(title) + " is today";
    if (days == 1)
        return std::string(title) + " is tomorrow";
    return std::string(title) + " in " + NumberText::integer(days, locale) + " days";
}

} // namespace BarCountdownText

namespace BarDateText {

std::string itemText(Date date, bool showsWeekday, bool showsWeek, std::string_view locale,
    const IcuCalendar &calendar)
{
    auto text = withPlainSpaces(calendar.format(date, showsWeekday ? "dMMMEEE" : "dMMM", locale));
    if (showsWeek)
        text += " \u00B7 " + weekText(date, calendar);
    return text;
}

std::string label(Date date, bool showsWeek, std::string_view locale, const IcuCalendar &calendar)
{
    auto text = calendar.format(date, "EEEEdMMMM", locale);
    if (showsWeek)
        text += ", week " + plainDigits(weekNumber(date, calendar));
    return text;
}

std::string weekText(Date date, const IcuCalendar &calendar)
{
    return "Week " + plainDigits(weekNumber(date, calendar));
}

std::int64_t weekNumber(Date date, const IcuCalendar &calendar)
{
    // The calendar passed in decides on which day a week starts and which week is the first.
    return calendar.fields(date).weekOfYear;
}

Date nextMidnight(Date date, const IcuCalendar &calendar)
{
    // Adding the day to the start of the day lands on midnight even when a clock change makes the
    // day 23 or 25 hours long. The fallback is 24 hours after the given moment, so it keeps the
    // time of day.
    return calendar.adding(CalendarUnit::day, 1, calendar.startOfDay(date))
        .value_or(date.adding(secondsPerDay));
}

std::pair<CalendarMonthGrid, std::vector<std::int64_t>> weekNumbers(
    Date date, std::int64_t monthOffset, const IcuCalendar &calendar)
{
    auto grid = CalendarMonthGrid(date, calendar).adding(monthOffset, calendar);
    std::vector<std::int64_t> numbers;
    for (const auto &week : grid.weeks) {
        const auto firstDay
            = std::ranges::find_if(week, [](const auto &day) { return day.has_value(); });
        // A week of the grid can have empty places, so the first real day gives the number. A week
        // without any day gets 0 instead of being skipped, which keeps the numbers at the same
        // positions as the grid's weeks.
        numbers.push_back(firstDay == week.end() ? 0 : weekNumber((*firstDay)->date, calendar));
    }
    return { std::move(grid), std::move(numbers) };
}

std::string monthTitle(Date date, std::string_view locale, const IcuCalendar &calendar)
{
    return calendar.format(date, "yMMMM", locale);
}

} // namespace BarDateText

namespace BarDeviceBatteryText {

namespace {

// A device without a readable battery sorts after every readable one.
constexpr std::int64_t unreadablePercent = 101;

std::string percentText(std::int64_t percent)
{
    return plainDigits(percent) + "%";
}

} // namespace

std::optional<AccessoryBattery> headline(const std::vector<AccessoryBattery> &devices)
{
    std::optional<AccessoryBattery> lowest;
    std::int64_t lowestPercent = 0;
    for (const auto &device : devices) {
        // Devices without a readable part are passed over, so a result from here always has one;
        // item and label rely on that when they read the part unchecked.
        const auto part = device.headlinePart();
        if (!part)
            continue;
        // The strict comparison keeps the first device on a tie: of 80, 35 and 35 percent the
        // second wins. The starting 0 is never compared, as the first readable device is taken in
        // any case.
        if (!lowest || part->percent < lowestPercent) {
            lowest = device;
            lowestPercent = part->percent;
        }
    }
    return lowest;
}

BarSymbolAndText item(const std::vector<AccessoryBattery> &devices)
{
    const auto device = headline(devices);
    if (!device)
        return { "battery.100percent.circle", std::nullopt };
    return { std::string(device->symbolName()), percentText(device->headlinePart()->percent) };
}

std::string label(const std::vector<AccessoryBattery> &devices)
{
    const auto device = headline(devices);
    if (!device)
        return "Device Batteries, none connected";
    const auto part = *device->headlinePart();
    return device->name + " " + percentText(part.percent) + (part.isCharging ? ", charging" : "");
}

std::string levelsText(const AccessoryBattery &device)
{
    // A single part needs no role in front of its percentage; a device with no readable part gives
    // an empty text.
    if (device.parts.size() < 2) {
        const auto part = device.headlinePart();
        return part ? percentText(part->percent) : std::string();
    }
    std::string text;
    for (const auto &part : device.parts) {
        // Two spaces part the entries, while one stands between a role and its percentage. A role
        // without a label leaves just the percentage.
        if (!text.empty())
            text += "  ";
        if (const auto role = AccessoryBatteryRoles::label(part.role))
            text += std::string(*role) + " ";
        text += percentText(part.percent);
    }
    return text;
}

std::string symbol(std::int64_t percent, bool charging)
{
    // Charging hides the level: the bolt symbol is the same at 5 and at 95 percent.
    return charging ? "battery.100percent.bolt" : batteryLevelSymbol(percent);
}

std::vector<AccessoryBattery> sorted(std::vector<AccessoryBattery> devices)
{
    // The value for unreadable devices lies above 100, so they end up last without a special case
    // in the comparison.
    const auto percentOf = [](const AccessoryBattery &device) {
        const auto part = device.headlinePart();
        return part ? part->percent : unreadablePercent;
    };
    std::ranges::stable_sort(devices, [&](const AccessoryBattery &a, const AccessoryBattery &b) {
        const auto percentA = percentOf(a);
        const auto percentB = percentOf(b);
        // Equal percentages go by name, and devices that match in both keep their order. B at 40,
        // an unreadable one and A at 40 become A, B and the unreadable one.
        return percentA != percentB ? percentA < percentB : a.name < b.name;
    });
    return devices;
}

} // namespace BarDeviceBatteryText

namespace BarEjectText {

BarSymbolAndText item(const std::vector<ExternalDrive> &drives, std::string_view locale)
{
    // The number appears from two drives on; with one drive or none the symbol stands alone.
    if (drives.size() < 2)
        return { "eject", std::nullopt };
    return { "eject", NumberText::integer(static_cast<std::int64_t>(drives.size()), locale) };
}

std::string label(const std::vector<ExternalDrive> &drives)
{
    if (drives.empty())
        return "Eject, no drives";
    // One drive is called by its name, so the label says what will be ejected.
    if (drives.size() == 1)
        return "Eject " + drives.front().name;
    return "Eject, " + plainDigits(static_cast<std::int64_t>(drives.size())) + " drives";
}

std::string driveText(const ExternalDrive &drive, std::string_view locale)
{
    // A drive that reports no size gets no text, because free space of a total of zero would say
    // nothing.
    if (drive.total < 1)
        return {};
    const auto free = BarFormat::bytes(static_cast<double>(drive.free), locale).text();
    const auto total = BarFormat::bytes(static_cast<double>(drive.total), locale).text();
    return free + " free of " + total;
}

} // namespace BarEjectText

} // namespace tarnwick
