/*
 * Builds the sun and moon lines for a place at a moment, or the reason there is no place. make()
 * returns early without a place; otherwise it works out one solar day and uses it for sunrise,
 * sunset and daylight alike, so the three agree. Times are formatted for the place, not for the
 * computer's own zone.
 */
#include <TarnwickBarCore/Panels/BarSunMoonPanelModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>

#include <algorithm>

namespace tarnwick {

namespace {

std::string sunTime(const std::optional<Date> &moment, const BarResolvedPlace &place,
    std::string_view locale, bool allDay, std::string_view allDayText)
{
    // An actual moment wins over the all-day wording, which is only for a day that lacks one.
    if (moment)
        return BarSunMoonText::timeText(*moment, place, locale);
    return std::string(allDay ? allDayText : "None today");
}

BarSunMoonPanelModel::Empty emptyFor(BarPlaceStatus status)
{
    using Model = BarSunMoonPanelModel;
    switch (status) {
    case BarPlaceStatus::locationDenied:
        return { std::string(Model::locationOff), std::string(Model::pickCityDetail) };
    case BarPlaceStatus::noLocationService:
        return { std::string(Model::choosePlace), std::string(Model::noServiceDetail) };
    // These statuses share the general advice to choose a place, returned after the switch.
    case BarPlaceStatus::known:
    case BarPlaceStatus::locating:
    case BarPlaceStatus::noCity:
        break;
    }
    return { std::string(Model::choosePlace), std::string(Model::pickCityDetail) };
}

} // namespace

double BarSunMoonPanelModel::daylight(const SolarDay &day)
{
    switch (day.kind) {
    case SolarDay::Kind::polarDay:
        // Measured from the day's own bounds instead of a fixed 24 hours, so a local day of 23
        // hours gives 82800 seconds.
        return day.end.secondsSince(day.start);
    case SolarDay::Kind::polarNight:
        return 0;
    case SolarDay::Kind::normal:
        break;
    }
    // A normal day may still lack one of the two moments, and then there is no span to measure.
    if (!day.sunrise || !day.sunset)
        return 0;
    return std::max(0.0, day.sunset->secondsSince(*day.sunrise));
}

BarSunMoonPanelModel BarSunMoonPanelModel::make(
    const BarEverydayState &state, Date now, std::string_view locale)
{
    BarSunMoonPanelModel model;
    // The place itself decides, not the status: `placeStatus` is read only when there is no place.
    if (!state.place) {
        model.empty = emptyFor(state.placeStatus);
        return model;
    }
    const BarResolvedPlace &place = *state.place;
    model.detail = place.name;
    const SolarDay day = BarSunMoonText::solarDay(now, place);
    // Each all-day wording belongs to one line. Lacking both moments, a polar day reads "Up all
    // day" for sunrise and "None today" for sunset, and a polar night reads "None today" and "Down
    // all day".
    model.sun = {
        { "sunrise", "Sunrise",
            sunTime(day.sunrise, place, locale, day.kind == SolarDay::Kind::polarDay, "Up all day") },
        { "sunset", "Sunset",
            sunTime(day.sunset, place, locale, day.kind == SolarDay::Kind::polarNight, "Down all day") },
        { "sun.max", "Daylight", DaylightText::duration(daylight(day)) },
    };
    // The phase depends on the moment alone; the place only lends its time zone to the full moon's
    // text.
    const auto moon = BarSunMoonText::moon(now);
    model.moon = {
        { moon.symbol, moon.name, moon.lit },
        { "moonphase.full.moon", "Full moon",
            BarSunMoonText::nextFullMoonText(now, place.timeZone, locale) },
    };
    return model;
}

} // namespace tarnwick
