/*
 * Turns city ids into the rows of the clocks panel. Ids are looked up in the order given and
 * unknown ones dropped; the cities found then feed both the count in the title and the rows, which
 * stop at the row limit. A row's caption and time are worked out from the same moment, so the
 * panel holds still until the model is made again.
 */
#include <TarnwickBarCore/Panels/BarClocksPanelModel.h>

#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Day/WorldCity.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Clock.h>

namespace tarnwick {

namespace {

constexpr std::string_view today = "Today";

BarClocksPanelModel::Row row(
    const WorldCity &city, Date now, std::string_view locale, const std::string &localZone)
{
    const std::string day = BarClockText::dayText(city, now, localZone);
    const std::string offset = BarClockText::offsetText(city, now, localZone);
    // The day is named only when it differs from the local one, which relies on dayText spelling
    // that case exactly as `today`; otherwise the offset stands alone.
    return { city.id(), BarClockText::isDaytime(city, now) ? "sun.max" : "moon", city.name,
        day == today ? offset : day + ", " + offset, BarClockText::timeText(city, now, locale) };
}

} // namespace

BarClocksPanelModel BarClocksPanelModel::make(const std::vector<std::string> &cityIDs, Date now,
    std::string_view locale, std::string_view localZone)
{
    // Resolved once, before the loop, so the rows are all measured against the same local zone.
    const std::string zone = localZone.empty() ? TimeZones::current() : std::string(localZone);
    std::vector<WorldCity> cities;
    for (const auto &id : cityIDs) {
        if (auto city = WorldCities::city(id))
            cities.push_back(std::move(*city));
    }
    BarClocksPanelModel model;
    // Counted before the row limit applies: nine cities found read "9 cities" above eight rows.
    if (cities.size() == 1)
        model.detail = "1 city";
    else if (!cities.empty())
        model.detail = std::to_string(cities.size()) + " cities";
    for (std::size_t index = 0; index < cities.size() && index < rowLimit; ++index)
        model.rows.push_back(row(cities[index], now, locale, zone));
    return model;
}

} // namespace tarnwick
