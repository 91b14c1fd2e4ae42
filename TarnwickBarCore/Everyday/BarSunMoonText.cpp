/*
 * Builds the symbols and words shown for a stopwatch, the sun and the moon from the values passed
 * in; no function here reads the clock itself. On the sun side, next() searches day by day through
 * solarDay(), and its result is what item() and label() expect from their caller. nextChange()
 * runs the same search to say when such an item goes out of date. Sun times are worked out and
 * written in the place's own time zone.
 */
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>
#include <TarnwickKit/Day/LunarPhase.h>

#include <cmath>
#include <numbers>

namespace tarnwick {

namespace BarStopwatchText {

namespace {

constexpr std::string_view stopwatchIDText = "B4A7E0D1-5C3F-4E6B-9A21-7F0C8D2E6B57";

// Once this has returned false the optional holds a stopwatch, which is why item() and label()
// dereference it without a further check.
bool isShownAtZero(const std::optional<SharedStopwatch> &stopwatch)
{
    return !stopwatch || stopwatch->isReset();
}

std::string elapsedText(const SharedStopwatch &stopwatch, Date now, std::string_view locale)
{
    return SharedStopwatch::text(
        stopwatch.elapsed(now), SharedStopwatch::Precision::seconds, locale);
}

} // namespace

const UUID &stopwatchID()
{
    // The parsed value is dereferenced unchecked, so the text must stay a well-formed UUID.
    static const UUID id = *UUID::fromString(stopwatchIDText);
    return id;
}

void reset(SharedStopwatch &stopwatch, Date date)
{
    // toggle() would start a paused stopwatch, so only a running one is toggled.
    if (stopwatch.isRunning())
        stopwatch.toggle(date);
    stopwatch.reset();
}

BarSymbolAndText item(
    const std::optional<SharedStopwatch> &stopwatch, Date now, std::string_view locale)
{
    if (isShownAtZero(stopwatch))
        return { "stopwatch", std::nullopt };
    return { stopwatch->isRunning() ? "stopwatch.fill" : "pause.circle",
        elapsedText(*stopwatch, now, locale) };
}

std::string label(
    const std::optional<SharedStopwatch> &stopwatch, Date now, std::string_view locale)
{
    if (isShownAtZero(stopwatch))
        return "Stopwatch, at zero";
    const auto elapsed = elapsedText(*stopwatch, now, locale);
    return stopwatch->isRunning() ? "Stopwatch running, " + elapsed
                                  : "Stopwatch paused at " + elapsed;
}

} // namespace BarStopwatchText

namespace BarSunMoonText {

namespace {

constexpr double secondsPerDay = 86400;
// Past the event itself, so the refreshed item already names the following one.
constexpr double pastEvent = 1;

IcuCalendar placeCalendar(const BarResolvedPlace &place)
{
    return IcuCalendar::gregorian(place.timeZone);
}

// With a sunrise at 06:10 and a sunset at 20:30, noon gives the sunset and 20:30 exactly gives
// none. A day lacking either event simply passes over it.
std::optional<Next> earliestAfter(const SolarDay &day, Date date)
{
    std::optional<Next> earliest;
    const auto consider = [&](Kind kind, const std::optional<Date> &at) {
        if (at && *at > date && (!earliest || *at < earliest->date))
            earliest = Next { kind, *at };
    };
    consider(Kind::sunrise, day.sunrise);
    consider(Kind::sunset, day.sunset);
    return earliest;
}

} // namespace

std::string_view toString(Kind kind)
{
    return kind == Kind::sunrise ? "sunrise" : "sunset";
}

std::string_view title(Kind kind)
{
    return kind == Kind::sunrise ? "Sunrise" : "Sunset";
}

std::optional<Next> next(Date date, const BarResolvedPlace &place, int days)
{
    const auto calendar = placeCalendar(place);
    // Offset 0 is today, so 3 days means up to four days examined. The first day with a match
    // wins, as later days only hold later events.
    for (int offset = 0; offset <= std::max(days, 0); ++offset) {
        const auto moved = calendar.adding(CalendarUnit::day, offset, date);
        if (!moved)
            continue;
        // Events are compared with the original date, not the moved one: at 21:00 tomorrow's moved
        // date is also 21:00, which would skip tomorrow's 06:10 sunrise.
        if (auto event = earliestAfter(solarDay(*moved, place), date))
            return event;
    }
    return std::nullopt;
}

BarSymbolAndText item(const std::optional<Next> &next, const std::optional<BarResolvedPlace> &place,
    Date now, std::string_view locale)
{
    if (!place)
        return { "sunrise", std::nullopt };
    if (next)
        return { std::string(toString(next->kind)), timeText(next->date, *place, locale) };
    // With no event in reach the sun stays up or down; every kind of day but polar night gets the
    // sun.
    const bool polarNight = solarDay(now, *place).kind == SolarDay::Kind::polarNight;
    return { polarNight ? "moon.stars" : "sun.max", std::nullopt };
}

std::optional<Date> nextChange(
    Date now, const std::optional<BarResolvedPlace> &place, const IcuCalendar &calendar)
{
    if (!place)
        return std::nullopt;
    if (const auto event = next(now, *place, itemSearchDays))
        return event->date.adding(pastEvent);
    // A calendar day can last 23 or 25 hours when the clocks change, so the calendar finds the
    // next midnight; the fixed 86400 seconds serve only when it gives no date.
    return calendar.adding(CalendarUnit::day, 1, calendar.startOfDay(now))
        .value_or(now.adding(secondsPerDay));
}

std::string label(const std::optional<Next> &next, const std::optional<BarResolvedPlace> &place,
    std::string_view locale)
{
    if (!place)
        return "Sun and Moon";
    if (!next)
        return "Sun and Moon, " + place->name;
    return std::string(title(next->kind)) + " at " + timeText(next->date, *place, locale) + ", "
        + place->name;
}

SolarDay solarDay(Date date, const BarResolvedPlace &place)
{
    return SolarCalculator::day(date, place.latitude, place.longitude, place.timeZone);
}

std::string timeText(Date date, const BarResolvedPlace &place, std::string_view locale)
{
    return withPlainSpaces(placeCalendar(place).formatShortTime(date, locale));
}

Moon moon(Date date)
{
    const LunarPhase phase(date);
    // The angle is in degrees: 0 gives 0%, 90 gives 50%, 120 gives (1 + 0.5) / 2 = 75% and 180
    // gives 100%. Waxing and waning look alike, as 270 gives 50% again.
    const double lit = (1 - std::cos(phase.angle * std::numbers::pi / 180)) / 2 * 100;
    return { std::string(phase.symbolName()), std::string(phase.name()),
        std::to_string(static_cast<long long>(std::round(lit))) + "% lit" };
}

std::string nextFullMoonText(Date date, std::string_view timeZone, std::string_view locale)
{
    const auto fullMoon = LunarPhase::nextEvent(LunarPhase::Event::fullMoon, date);
    return IcuCalendar::gregorian(timeZone).format(fullMoon, "MMMEd", locale);
}

} // namespace BarSunMoonText

} // namespace tarnwick
