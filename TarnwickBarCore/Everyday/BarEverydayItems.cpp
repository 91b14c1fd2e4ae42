/*
 * Turns the everyday state, the options, the time and the locale into what a bar item shows and
 * the label that describes it. content() picks the function for the module; that function reads
 * its part of the context, asks a text helper for the words, and mostly ends in symbolOnly() or
 * symbolAndText(). The state is only read here. What outlives a call are two caches per thread,
 * one for the calendar and one for the date item, each remade when a value it was made from
 * changes. isHidden() decides separately whether an item is left out.
 */
#include <TarnwickBarCore/Everyday/BarEverydayCatalogue.h>
#include <TarnwickBarCore/Everyday/BarEverydayItems.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>
#include <TarnwickBarCore/Everyday/BarWeather.h>
#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickKit/Documents/RecentColours.h>
#include <TarnwickKit/Foundation/NotSavedWords.h>
#include <TarnwickKit/Foundation/NumberText.h>

#include <cmath>

namespace tarnwick::BarEverydayItems {

namespace {

using Context = BarItemComposer::Context;
using Symbol = BarItemContent::Symbol;
using Text = BarItemContent::Text;

// The widest text of a weather item without a temperature.
constexpr std::string_view weatherReserve = "88\u00B0";

std::string catalogueSymbol(BarModuleID id)
{
    return BarEverydayCatalogue::info(id).symbol;
}

BarItemContent symbolOnly(std::string symbol, std::string label)
{
    return { { Symbol { std::move(symbol) } }, std::move(label) };
}

// The symbol alone for the glyph style or without a text, else the symbol and the text.
BarItemContent symbolAndText(const BarSymbolAndText &figure, BarItemStyle style, std::string label)
{
    // A missing text overrides the style: an item set to show its value still falls back to the
    // symbol when there is no value.
    if (style == BarItemStyle::glyph || !figure.text)
        return symbolOnly(figure.symbol, std::move(label));
    // The second string of a Text is the widest one to leave room for, made here from the text
    // itself.
    return { { Symbol { figure.symbol },
                 Text { *figure.text, BarFormat::widthTemplate(*figure.text) } },
        std::move(label) };
}

// The user's calendar, with the context's locale deciding its week rules. Making one loads the
// locale's and the zone's rules, and the date item asks every second: the last one made is kept
// while the locale and the zone stay.
IcuCalendar currentCalendar(const Context &context)
{
    struct Kept
    {
        std::string locale;
        std::string timeZone;
        IcuCalendar calendar;
    };
    // One per thread, so the calendar kept here needs no lock.
    thread_local std::optional<Kept> kept;
    // Asked on every call, so a changed time zone is noticed at the next composition without any
    // notice from outside.
    std::string timeZone = TimeZones::current();
    if (!kept || kept->locale != context.locale || kept->timeZone != timeZone) {
        IcuCalendar::Setup setup;
        setup.locale = context.locale;
        setup.timeZone = timeZone;
        // The zone can be moved into the key because the setup already holds its own copy for the
        // calendar.
        kept = Kept { context.locale, std::move(timeZone), IcuCalendar(setup) };
    }
    return kept->calendar;
}

BarItemContent deviceBatteries(BarItemStyle style, const Context &context)
{
    const auto &devices = context.everyday.devices;
    return symbolAndText(
        BarDeviceBatteryText::item(devices), style, BarDeviceBatteryText::label(devices));
}

BarItemContent eject(BarItemStyle style, const Context &context)
{
    const auto &drives = context.everyday.drives;
    return symbolAndText(
        BarEjectText::item(drives, context.locale), style, BarEjectText::label(drives));
}

BarItemContent appearance(const Context &context)
{
    // A denied change of appearance reaches only the label; the symbol keeps following the current
    // mode.
    const auto &state = context.everyday;
    return symbolOnly(BarAppearanceText::symbol(state.isDark),
        BarAppearanceText::label(state.isDark, state.appearanceDenied));
}

// The date's texts change at midnight while the item is composed with every redraw: they are
// kept from when they were made until the next midnight. Formatting them costs a millisecond or
// more at rest, where everything is cold, so keeping them only for the minute cost the bar more
// each second than the rest of the date item.
BarItemContent date(const Context &context)
{
    // Holds the finished item together with everything it was made from. A new option that alters
    // the date's texts has to be added here and to the comparison below, or the old texts stay
    // until midnight.
    struct Kept
    {
        Date made;
        Date midnight;
        bool showsWeekday;
        bool showsWeek;
        std::string locale;
        std::string timeZone;
        BarItemContent content;
    };
    thread_local std::optional<Kept> kept;
    const auto &options = context.options.everyday;
    // Fetched before the cache is checked, because its time zone is part of the comparison.
    const auto calendar = currentCalendar(context);
    const Date now = context.now;
    // A clock set back before the texts were made may have crossed a midnight too.
    if (kept && kept->made <= now && now < kept->midnight
        && kept->showsWeekday == options.dateShowsWeekday
        && kept->showsWeek == options.dateShowsWeek && kept->locale == context.locale
        && kept->timeZone == calendar.timeZone())
        return kept->content;
    const auto text = BarDateText::itemText(
        now, options.dateShowsWeekday, options.dateShowsWeek, context.locale, calendar);
    BarItemContent content { { Text { text, BarFormat::widthTemplate(text) } },
        BarDateText::label(now, options.dateShowsWeek, context.locale, calendar) };
    // Texts made at 10:00 are reused at 10:00:01. At midnight itself `now < kept->midnight` no
    // longer holds, so the new day's texts are made then. The end is computed from the same time
    // and calendar as the texts, so the two can't disagree.
    kept = Kept { now, BarDateText::nextMidnight(now, calendar), options.dateShowsWeekday,
        options.dateShowsWeek, context.locale, calendar.timeZone(), content };
    return content;
}

BarItemContent weather(BarItemStyle style, const Context &context)
{
    const auto report = BarWeatherRules::freshReport(context.everyday.weather, context.now);
    // With no report, or none that still counts as fresh, the item keeps its place with the
    // catalogue's symbol instead of showing an old temperature.
    if (!report)
        return symbolOnly(catalogueSymbol(BarModuleID::weather), "Weather");
    const auto &place = context.everyday.place;
    // Made before the style is checked, so the glyph alone carries the same full description as
    // the symbol with its text. The place's name is passed only when a place is known.
    const auto label = BarWeatherRules::accessibilityText(report,
        place ? std::optional(place->name) : std::nullopt, context.temperatureUnit, context.locale);
    if (style == BarItemStyle::glyph)
        return symbolOnly(report->symbol, label);
    const auto text
        = BarWeatherRules::temperatureText(*report, context.temperatureUnit, context.locale);
    // A placeholder says nothing about how wide a temperature will be, so room for two digits and
    // the degree sign is kept. A real temperature sets its own width.
    const auto widest = text.starts_with(BarFormat::placeholder) ? std::string(weatherReserve)
                                                                 : BarFormat::widthTemplate(text);
    return { { Symbol { report->symbol }, Text { text, widest } }, label };
}

BarItemContent sunMoon(BarItemStyle style, const Context &context)
{
    const auto &place = context.everyday.place;
    // The next event depends on a position, so without a place there is none, and the text helpers
    // receive both empty values. With a place, the search ends after itemSearchDays.
    const auto next = place
        ? BarSunMoonText::next(context.now, *place, BarSunMoonText::itemSearchDays)
        : std::nullopt;
    return symbolAndText(BarSunMoonText::item(next, place, context.now, context.locale), style,
        BarSunMoonText::label(next, place, context.locale));
}

BarItemContent notes(const Context &context)
{
    // The note chosen in the options wins over the one in the state. With note A in the options
    // and B in the state, A is looked up; with neither, the lookup gets no identifier.
    const auto id = context.options.everyday.noteID ? context.options.everyday.noteID
                                                    : context.everyday.noteID;
    const auto note = BarNoteText::note(context.everyday.notes, id);
    return symbolOnly(catalogueSymbol(BarModuleID::notes), BarNoteText::label(note));
}

BarItemContent todos(BarItemStyle style, const Context &context)
{
    const auto &list = context.everyday.todoList;
    const auto count = BarToDoText::countText(list, context.locale);
    // No count means the checked symbol, and symbolAndText() then shows it alone in either style.
    const auto symbol = count ? "checklist" : "checklist.checked";
    return symbolAndText({ symbol, count }, style, BarToDoText::label(list));
}

BarItemContent reminders(BarItemStyle style, const Context &context)
{
    const auto &state = context.everyday;
    const auto symbol = catalogueSymbol(BarModuleID::reminders);
    // Checked before the list is read, so reminders left in the state are neither shown nor
    // counted while access is missing.
    if (state.remindersAccess != AgendaAccess::granted)
        return symbolOnly(symbol, "Reminders");
    // The count is taken after filtering, so the number in the bar follows the overdue option and
    // the user's calendar day, not the length of the stored list.
    const auto shown = BarReminderText::visible(state.reminders, context.now,
        context.options.everyday.remindersIncludeOverdue, currentCalendar(context));
    const auto count = static_cast<std::int64_t>(shown.size());
    return symbolAndText({ symbol, BarReminderText::countText(count, context.locale) }, style,
        BarReminderText::label(count));
}

BarItemContent countdown(BarItemStyle style, const Context &context)
{
    // Days are counted in a Gregorian calendar in the current time zone, whatever calendar the
    // user has set.
    const auto target = BarCountdownText::headline(
        context.everyday.countdowns, context.now, IcuCalendar::gregorian(TimeZones::current()));
    return symbolAndText({ catalogueSymbol(BarModuleID::countdown),
                             BarCountdownText::daysText(target.days, context.locale) },
        style, BarCountdownText::label(target.title, target.days, context.locale));
}

BarItemContent stopwatch(BarItemStyle style, const Context &context)
{
    const auto &watch = context.everyday.stopwatch;
    auto label = BarStopwatchText::label(watch, context.now, context.locale);
    // A failed save is told only in the label, as a further sentence after the usual one; the time
    // in the bar stays as it is.
    if (const auto notSaved = context.everyday.stopwatchNotSaved)
        label += ". " + NotSavedWords::line(*notSaved);
    return symbolAndText(BarStopwatchText::item(watch, context.now, context.locale), style, label);
}

BarItemContent shelf(BarItemStyle style, const Context &context)
{
    const auto &items = context.everyday.shelf;
    return symbolAndText(
        BarShelfText::item(items, context.locale), style, BarShelfText::label(items));
}

BarItemContent colours(BarItemStyle style, const Context &context)
{
    const auto &picked = context.everyday.colours;
    const auto label = BarColourText::label(picked);
    const auto latest = BarColourText::latest(picked);
    // The value style shows the latest colour as a swatch, without symbol or text, so this can't
    // go through symbolAndText(). With nothing picked yet there is no swatch to draw, and the
    // catalogue's symbol takes its place.
    if (style == BarItemStyle::glyph || !latest)
        return symbolOnly(catalogueSymbol(BarModuleID::colours), label);
    return { { BarItemContent::Swatch { *latest } }, label };
}

} // namespace

// The style has no effect on appearance, date and notes, whose functions don't take it. A new
// everyday module needs a case here as well as a catalogue record, or it shows only a symbol and
// its title.
BarItemContent content(BarModuleID id, BarItemStyle style, const Context &context)
{
    switch (id) {
    case BarModuleID::deviceBatteries:
        return deviceBatteries(style, context);
    case BarModuleID::eject:
        return eject(style, context);
    case BarModuleID::appearance:
        return appearance(context);
    case BarModuleID::date:
        return date(context);
    case BarModuleID::weather:
        return weather(style, context);
    case BarModuleID::sunMoon:
        return sunMoon(style, context);
    case BarModuleID::notes:
        return notes(context);
    case BarModuleID::todos:
        return todos(style, context);
    case BarModuleID::reminders:
        return reminders(style, context);
    case BarModuleID::countdown:
        return countdown(style, context);
    case BarModuleID::stopwatch:
        return stopwatch(style, context);
    case BarModuleID::shelf:
        return shelf(style, context);
    case BarModuleID::colours:
        return colours(style, context);
    default:
        return symbolOnly(info(id).symbol, info(id).title);
    }
}

} // namespace tarnwick::BarEverydayItems

namespace tarnwick::BarEverydayVisibility {

bool isHidden(BarModuleID id, const BarEverydayState &state)
{
    // Eject is the only item that disappears when it has nothing to offer. The others stay in the
    // bar, such as weather without a report or colours before the first pick.
    return id == BarModuleID::eject && state.drives.empty();
}

} // namespace tarnwick::BarEverydayVisibility
