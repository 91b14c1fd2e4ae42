#pragma once

#include <TarnwickKit/Foundation/UUID.h>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// Where the weather and sun modules look: the world city of the time zone, one chosen world
// city, or the computer's current location.
class BarPlace
{
public:
    enum class Kind {
        automatic,
        city,
        currentLocation,
    };

    static BarPlace automatic() { return BarPlace(Kind::automatic, {}); }
    static BarPlace city(std::string identifier)
    {
        return BarPlace(Kind::city, std::move(identifier));
    }
    static BarPlace currentLocation() { return BarPlace(Kind::currentLocation, {}); }

    Kind kind() const { return m_kind; }
    // The world-city identifier of a city place.
    std::optional<std::string_view> cityIdentifier() const;
    // How the choice is named: "Your time zone's city", "Current location", the city's name, or
    // "A city" for an identifier the table no longer knows.
    std::string title() const;

    // Nothing when the value is not an object; any object gives a place, automatic unless it
    // names the current location or a city of the built-in table.
    static std::optional<BarPlace> fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const BarPlace &, const BarPlace &) = default;

private:
    BarPlace(Kind kind, std::string city)
        : m_kind(kind)
        , m_city(std::move(city))
    {
    }

    Kind m_kind;
    std::string m_city;
};

// What the user sets for the everyday modules.
struct BarEverydayOptions
{
    std::optional<UUID> noteID;
    std::optional<UUID> todoListID;
    BarPlace place = BarPlace::automatic();
    bool dateShowsWeekday = true;
    bool dateShowsWeek = true;
    bool remindersIncludeOverdue = true;

    // Nothing when the value is not an object; inside it every key falls back on its own.
    static std::optional<BarEverydayOptions> fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const BarEverydayOptions &, const BarEverydayOptions &) = default;
};

} // namespace tarnwick

template<> struct std::hash<tarnwick::BarPlace>
{
    std::size_t operator()(const tarnwick::BarPlace &place) const noexcept;
};
