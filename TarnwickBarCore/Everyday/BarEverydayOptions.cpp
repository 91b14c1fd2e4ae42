/*
 * Reads and writes the everyday modules' settings as JSON, with the weather place as an object
 * nested inside them. Reading starts from the default options and replaces only what it can
 * understand, so one bad value does not cost the user the rest. Writing uses the same key and kind
 * names, which is what lets saved settings be read back. A place also gives its display title and
 * a hash, both based on its kind and city identifier.
 */
#include <TarnwickBarCore/Everyday/BarEverydayOptions.h>
#include <TarnwickBarCore/Settings/BarJSON.h>
#include <TarnwickKit/Day/WorldCity.h>

#include <nlohmann/json.hpp>

namespace tarnwick {

namespace {

// These names are the stored format. After a change to one, settings saved earlier would read as
// if that value were missing.
constexpr const char *kindKey = "kind";
constexpr const char *cityKey = "city";
constexpr std::string_view cityKind = "city";
constexpr std::string_view automaticKind = "automatic";
constexpr std::string_view locationKind = "location";

constexpr const char *noteIDKey = "noteID";
constexpr const char *todoListIDKey = "todoListID";
constexpr const char *placeKey = "place";
constexpr const char *dateShowsWeekdayKey = "dateShowsWeekday";
constexpr const char *dateShowsWeekKey = "dateShowsWeek";
constexpr const char *remindersIncludeOverdueKey = "remindersIncludeOverdue";

std::optional<UUID> readUUID(const BarJSON::Value &json, const char *key)
{
    // A missing key, a value that is not text and a text that is no UUID all end as no id.
    const auto text = BarJSON::text(BarJSON::member(json, key));
    return text ? UUID::fromString(*text) : std::nullopt;
}

std::optional<BarPlace> readPlace(const BarJSON::Value &json)
{
    const auto *value = BarJSON::member(json, placeKey);
    return value ? BarPlace::fromJSON(*value) : std::nullopt;
}

void readSwitch(const BarJSON::Value &json, const char *key, bool &target)
{
    // The target holds its default on entry and keeps it when the key is missing or is not a
    // boolean.
    target = BarJSON::boolean(BarJSON::member(json, key)).value_or(target);
}

} // namespace

std::optional<std::string_view> BarPlace::cityIdentifier() const
{
    if (m_kind != Kind::city)
        return std::nullopt;
    // The view points into this place's own string, so it must not outlive the place.
    return m_city;
}

std::string BarPlace::title() const
{
    switch (m_kind) {
    case Kind::automatic:
        return "Your time zone's city";
    case Kind::currentLocation:
        return "Current location";
    case Kind::city:
        break;
    }
    const auto city = WorldCities::city(m_city);
    return city ? city->name : "A city";
}

std::optional<BarPlace> BarPlace::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto kind = BarJSON::text(BarJSON::member(json, kindKey));
    // A missing kind equals none of the names and so ends as automatic. A city that fails the
    // inner test also runs on to that last return, since its kind is not the location one.
    if (kind == cityKind) {
        const auto city = BarJSON::text(BarJSON::member(json, cityKey));
        // A city that has left the table falls back rather than naming a place nobody can find.
        if (city && WorldCities::city(*city))
            return BarPlace::city(std::string(*city));
    }
    if (kind == locationKind)
        return BarPlace::currentLocation();
    return BarPlace::automatic();
}

nlohmann::ordered_json BarPlace::toJSON() const
{
    // The ordered type writes keys in the order they are set here, so equal places give equal
    // text. The city key is written only for a city.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    switch (m_kind) {
    case Kind::automatic:
        json[kindKey] = automaticKind;
        break;
    case Kind::city:
        json[kindKey] = cityKind;
        json[cityKey] = m_city;
        break;
    case Kind::currentLocation:
        json[kindKey] = locationKind;
        break;
    }
    return json;
}

std::optional<BarEverydayOptions> BarEverydayOptions::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    BarEverydayOptions options;
    options.noteID = readUUID(json, noteIDKey);
    options.todoListID = readUUID(json, todoListIDKey);
    // Without a readable object the default, automatic, stays.
    if (auto place = readPlace(json))
        options.place = std::move(*place);
    readSwitch(json, dateShowsWeekdayKey, options.dateShowsWeekday);
    readSwitch(json, dateShowsWeekKey, options.dateShowsWeek);
    readSwitch(json, remindersIncludeOverdueKey, options.remindersIncludeOverdue);
    return options;
}

nlohmann::ordered_json BarEverydayOptions::toJSON() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // An unset id is left out instead of written as null; reading a missing key gives no id again,
    // so the options survive a round trip.
    if (noteID)
        json[noteIDKey] = noteID->uuidString();
    if (todoListID)
        json[todoListIDKey] = todoListID->uuidString();
    json[placeKey] = place.toJSON();
    json[dateShowsWeekdayKey] = dateShowsWeekday;
    json[dateShowsWeekKey] = dateShowsWeek;
    json[remindersIncludeOverdueKey] = remindersIncludeOverdue;
    return json;
}

} // namespace tarnwick

std::size_t std::hash<tarnwick::BarPlace>::operator()(
    const tarnwick::BarPlace &place) const noexcept
{
    // Mixes the kind with the city identifier, the two things equality compares, so equal places
    // always hash alike. A member added to the hash must take part in equality too.
    const auto kind = std::hash<int>()(static_cast<int>(place.kind()));
    return kind ^ (std::hash<std::string_view>()(place.cityIdentifier().value_or("")) << 1);
}
