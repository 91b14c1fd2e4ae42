/*
 * Builds the rows and search results of the place section from the chosen place, the resolved
 * place, the location permission, the search text and the time zone. make() adds the rows in a
 * fixed order, with locationText() wording the current location. The result is a snapshot, so it
 * must be made again when an input changes.
 */
#include <TarnwickBarCore/Settings/BarPlaceOptionsModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarPlace.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Day/WorldCity.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

namespace tarnwick {

namespace {

using Model = BarPlaceOptionsModel;

Model::Choice zoneCityChoice(const BarPlace &chosen, std::string_view timeZone)
{
    // Resolves the automatic place, not the chosen one, so the row names the zone's city even
    // while another place is selected.
    const auto city = BarPlaceRules::resolve(BarPlace::automatic(), timeZone);
    return { std::string(Model::zoneCityTitle), city ? city->name : std::string(Model::noZoneCity),
        chosen.kind() == BarPlace::Kind::automatic, BarPlace::automatic() };
}

// Call it only for a chosen city: it marks the row selected without looking at the kind.
Model::Choice chosenCityChoice(const BarPlace &chosen)
{
    const std::string id(chosen.cityIdentifier().value_or(""));
    const auto city = WorldCities::city(id);
    // An identifier that isn't found still gets a row, titled "A city" with no detail, and keeps
    // its place.
    return { city ? city->name : std::string(Model::unknownCity), city ? city->country : "", true,
        chosen };
}

} // namespace

BarPlaceOptionsModel BarPlaceOptionsModel::make(const BarPlace &chosen,
    const std::optional<BarResolvedPlace> &resolved, LocationAuthorization status,
    std::string_view search, std::string_view timeZone)
{
    BarPlaceOptionsModel model;
    model.choices.push_back(zoneCityChoice(chosen, timeZone));
    if (chosen.kind() == BarPlace::Kind::city)
        model.choices.push_back(chosenCityChoice(chosen));
    model.choices.push_back({ std::string(currentLocationTitle),
        locationText(status, chosen, resolved), chosen.kind() == BarPlace::Kind::currentLocation,
        BarPlace::currentLocation() });
    if (!search.empty()) {
        for (const WorldCity &city : WorldCities::search(search)) {
            // A seventh match ends the loop; the first six stay in the search's order.
            if (model.results.size() == resultLimit)
                break;
            model.results.push_back({ city.id(), city.name, city.country });
        }
    }
    return model;
}

std::string BarPlaceOptionsModel::locationText(LocationAuthorization status,
    const BarPlace &chosen, const std::optional<BarResolvedPlace> &resolved)
{
    if (status == LocationAuthorization::notDetermined)
        return std::string(asksOnce);
    if (isServiceMissing(status))
        return std::string(noService);
    if (!isAuthorized(status))
        return std::string(refused);
    // The resolved place may belong to another choice: with a city chosen, this row says "Allowed"
    // and not that city's name.
    if (chosen.kind() == BarPlace::Kind::currentLocation && resolved)
        return resolved->name;
    return std::string(allowed);
}

} // namespace tarnwick
