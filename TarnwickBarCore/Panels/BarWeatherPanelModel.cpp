/*
 * Builds the weather panel's content from the everyday state at a given moment. The report is
 * tried first; when the state holds no fresh weather, a message is chosen from the place and
 * weather statuses instead, so one of the two is filled and the other stays empty. Unit and locale
 * are handed down to the formatting helpers, so the figures in the now row, the hours and the days
 * agree.
 */
#include <TarnwickBarCore/Panels/BarWeatherPanelModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarWeather.h>
#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <cmath>

namespace tarnwick {

namespace {

using Model = BarWeatherPanelModel;

std::string temperature(double celsius, BarTemperatureUnit unit, std::string_view locale)
{
    return BarFormat::temperatureText(celsius, unit, locale);
}

std::optional<Model::Report> freshReport(const BarEverydayState &state,
    const std::optional<BarWeatherAttribution> &attribution, BarTemperatureUnit unit, Date now,
    const IcuCalendar &calendar, std::string_view locale)
{
    const auto report = BarWeatherRules::freshReport(state.weather, now);
    if (!report)
        return std::nullopt;
    // The hour labels take a zone by name while the day helpers take the calendar itself, so a
    // calendar without a zone is resolved to the current one here.
    const std::string zone = calendar.timeZone().empty() ? TimeZones::current() : calendar.timeZone();
    Model::Report shown;
    shown.now = { report->symbol, BarWeatherRules::temperatureText(*report, unit, locale),
        report->condition, std::nullopt };
    // Of the 4 days asked for, the first supplies the high and low of the now row, which leaves up
    // to three for the lines below.
    const auto days = BarWeatherRules::upcomingDays(*report, now, Model::dayLimit, calendar);
    if (!days.empty())
        shown.now.highLow = "H " + temperature(days.front().high, unit, locale) + "  L "
            + temperature(days.front().low, unit, locale);
    for (const auto &hour : BarWeatherRules::upcomingHours(*report, now, Model::hourLimit))
        shown.hours.push_back({ hour.date, BarWeatherRules::hourLabel(hour.date, now, locale, zone),
            hour.symbol, temperature(hour.temperature, unit, locale) });
    // Starts at 1 because day 0 is already in the now row; with no day or just one, the loop adds
    // nothing.
    for (std::size_t index = 1; index < days.size(); ++index) {
        const auto &day = days[index];
        shown.days.push_back({ day.date, BarWeatherRules::dayLabel(day.date, now, locale, calendar),
            day.symbol, Model::chanceText(day.precipitationChance),
            temperature(day.low, unit, locale), temperature(day.high, unit, locale) });
    }
    shown.foot = attribution ? Model::Foot { attribution->name, attribution->legal }
                             : Model::Foot { std::string(Model::plainCredit), std::nullopt };
    return shown;
}

// The order of the checks sets which cause is told. Place problems come before a failed fetch, so
// with location denied and the weather failed the user reads that location is off. The last field
// offers the city choice, which is true for the three place problems. A state that matches no
// check is treated as still loading.
Model::Message messageFor(const BarEverydayState &state)
{
    if (state.placeStatus == BarPlaceStatus::locationDenied)
        return { "Location is off",
            std::string(platformText<"Choose a city in Settings, or turn on location services in ",
                PlatformWords::desktopSettings, ".">),
            true };
    if (state.placeStatus == BarPlaceStatus::noLocationService)
        return { "Choose a city",
            std::string(platformText<PlatformWords::noLocationService, "; choose one in Settings.">), true };
    if (state.placeStatus == BarPlaceStatus::noCity)
        return { "Choose a city", "Your time zone has no city in the list; pick one in Settings.",
            true };
    if (state.weatherStatus == BarWeatherStatus::failed)
        return { "The weather didn't come", std::string(platformText<"It's asked again in a few minutes. Is ", PlatformWords::thisComputer, " online?">),
            false };
    const std::string place = state.place ? state.place->name : "your place";
    return { "Getting the weather…", std::string(platformText<"From ", PlatformWords::weatherService, ", for ">) + place + ".", false };
}

} // namespace

BarWeatherPanelModel BarWeatherPanelModel::make(const BarEverydayState &state,
    const std::optional<BarWeatherAttribution> &attribution, BarTemperatureUnit unit, Date now,
    const IcuCalendar &calendar, std::string_view locale)
{
    BarWeatherPanelModel model;
    if (state.place)
        model.detail = state.place->name;
    model.report = freshReport(state, attribution, unit, now, calendar, locale);
    if (!model.report)
        model.message = messageFor(state);
    return model;
}

std::optional<std::string> BarWeatherPanelModel::chanceText(double chance)
{
    // The negated comparison also turns away NaN, which a plain "less than" test would let through
    // to the rounding. The threshold applies before rounding: 0.2 reads "20%", while 0.196 gives
    // nothing although it would round to 20.
    if (!(chance >= chanceThreshold))
        return std::nullopt;
    // Rounded: 0.29 × 100 is 28.999… in floating point and must not read "28%".
    return std::to_string(std::lround(chance * 100)) + "%";
}

} // namespace tarnwick
