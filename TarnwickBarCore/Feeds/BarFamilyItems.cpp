/*
 * Builds what a bar item draws for the modules shared with the sibling apps: a list of symbol and
 * text pieces, plus one label for the whole item. familyItem picks the builder by module, and the
 * builder reads the family state, the options and the current moment from the context it is given.
 * The choice of event, city or timer and its wording are left to the text helpers, so this code
 * decides on fallbacks, symbols and the pairing of pieces with labels. Nothing is kept between
 * calls.
 */
#include <TarnwickBarCore/Feeds/BarFamilyItems.h>

#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

namespace tarnwick::BarItemComposer {

namespace {

constexpr std::string_view pausedTimerSymbol = "pause.circle";
constexpr std::string_view keepAwakeOnSymbol = "cup.and.saucer.fill";
constexpr std::string_view keepAwakeOffSymbol = "cup.and.saucer";
constexpr std::string_view keepAwakeNotHeldSymbol = "cup.and.saucer.fill.badge.exclamationmark";
constexpr std::string_view playingSymbol = "music.note";
constexpr std::string_view pausedTrackSymbol = "pause.fill";
constexpr std::string_view nowPlayingPrefix = "Now Playing: ";
// The current time zone, as the calendar item reads it.
constexpr std::string_view currentTimeZone = "";

BarItemContent symbolItem(std::string_view symbol, std::string label)
{
    return { { BarItemContent::Symbol { std::string(symbol) } }, std::move(label) };
}

// Access is tested before the events are looked at, so events still in the state are not shown
// unless access is granted. With access but nothing running or still to start today, the item is
// the bare symbol too: at 15:00 an event at 9:00 tomorrow does not count.
BarItemContent calendarItem(BarItemStyle style, const Context &context)
{
    const auto &family = context.family;
    if (style == BarItemStyle::glyph || family.calendarAccess != AgendaAccess::granted)
        return symbolFallback(BarModuleID::calendar);
    const auto event = BarCalendarText::nextEvent(family.events, context.now, IcuCalendar());
    if (!event)
        return symbolFallback(BarModuleID::calendar);
    const std::string text = BarCalendarText::itemText(
        *event, context.options.calendarFigure, context.now, context.locale, currentTimeZone);
    return { { BarItemContent::Symbol { info(BarModuleID::calendar).symbol },
                 BarItemContent::Text { text, text } },
        "Calendar: " + text };
}

BarItemContent clocksItem(BarItemStyle style, const Context &context)
{
    const auto &cityIDs = context.options.cityIDs;
    // The empty list must be ruled out before front() is called below, which is undefined on an
    // empty vector. Just the first chosen city reaches the bar.
    if (style == BarItemStyle::glyph || cityIDs.empty())
        return symbolFallback(BarModuleID::clocks);
    const auto city = WorldCities::city(cityIDs.front());
    if (!city)
        return symbolFallback(BarModuleID::clocks);
    const std::string text = BarClockText::label(*city, context.now, context.locale);
    // The second string is a template that BarFormat derives from the text; the calendar and
    // now-playing items pass the text itself there.
    return { { BarItemContent::Text { text, BarFormat::widthTemplate(text) } }, text };
}

// The timer is chosen before the style is considered, so a glyph also shows the pause symbol and
// carries the time in its label. A finished timer keeps the module's own symbol and is labelled
// "Timer Done".
BarItemContent timersItem(BarItemStyle style, const Context &context)
{
    const auto timer = BarTimerText::shownTimer(context.family.timers, context.now);
    if (!timer)
        return symbolFallback(BarModuleID::timers);
    const std::string text = BarTimerText::text(*timer, context.now);
    const BarItemContent::Symbol symbol { timer->phase == SharedTimer::Phase::paused
            ? std::string(pausedTimerSymbol)
            : info(BarModuleID::timers).symbol };
    const std::string label = "Timer " + text;
    if (style == BarItemStyle::glyph)
        return { { symbol }, label };
    return { { symbol, BarItemContent::Text { text, BarFormat::widthTemplate(text) } }, label };
}

// Takes no style, as the item is a single symbol in all of them. The failed flag has to be tested
// before the on flag: with both set, the plain full cup would hide the warning.
BarItemContent keepAwakeItem(const Context &context)
{
    // Neither on nor off: the session is on, so a click ends it, but nothing here holds this
    // computer awake, so the full cup carries a warning.
    if (context.family.keepAwakeFailed)
        return symbolItem(keepAwakeNotHeldSymbol,
            std::string(platformText<"Keep Awake is on, but could not keep ", PlatformWords::thisComputer, " awake">));
    if (context.family.keepAwakeOn)
        return symbolItem(keepAwakeOnSymbol, "Keep Awake on");
    return symbolItem(keepAwakeOffSymbol, "Keep Awake off");
}

BarItemContent nowPlayingItem(BarItemStyle style, const Context &context)
{
    const auto &track = context.family.nowPlaying;
    if (!track)
        return symbolFallback(BarModuleID::nowPlaying);
    const std::string_view symbol = track->isPlaying ? playingSymbol : pausedTrackSymbol;
    // The glyph's label holds the whole title without the artist. The other styles use the
    // shortened text for both piece and label, so the two agree.
    if (style == BarItemStyle::glyph)
        return symbolItem(symbol, std::string(nowPlayingPrefix) + track->title);
    const std::string text = BarNowPlayingText::text(*track, context.options.nowPlayingLength);
    return { { BarItemContent::Symbol { std::string(symbol) },
                 BarItemContent::Text { text, text } },
        std::string(nowPlayingPrefix) + text };
}

} // namespace

BarItemContent familyItem(BarModuleID id, BarItemStyle style, const Context &context)
{
    switch (id) {
    case BarModuleID::calendar:
        return calendarItem(style, context);
    case BarModuleID::clocks:
        return clocksItem(style, context);
    case BarModuleID::timers:
        return timersItem(style, context);
    case BarModuleID::keepAwake:
        return keepAwakeItem(context);
    case BarModuleID::nowPlaying:
        return nowPlayingItem(style, context);
    // A module added to the family needs its own case above; without one it lands here and shows
    // just its fallback symbol.
    default:
        return symbolFallback(id);
    }
}

} // namespace tarnwick::BarItemComposer
