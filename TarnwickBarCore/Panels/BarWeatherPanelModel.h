#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Everyday/BarWeatherEngine.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the weather panel shows: the report while it is fresh (now, the next hours, the next
// days and the service's credit), else a message saying why there is none.
struct BarWeatherPanelModel
{
    static constexpr std::string_view title = "Weather";
    static constexpr std::string_view chooseCity = "Choose a City…";
    static constexpr std::string_view legal = "Legal";
    // The credit shown when the service gave none.
    static constexpr std::string_view plainCredit = " Weather";
    static constexpr double chanceThreshold = 0.2;
    static constexpr std::size_t hourLimit = 6;
    // The first upcoming day is the now row's; the lines show the ones after it.
    static constexpr std::size_t dayLimit = 4;

    struct Now
    {
        std::string symbol;
        std::string temperature;
        std::string condition;
        // "H 21°  L 12°" from the first upcoming day; none without one.
        std::optional<std::string> highLow;

        friend bool operator==(const Now &, const Now &) = default;
    };

    struct Hour
    {
        Date date;
        std::string label;
        std::string symbol;
        std::string temperature;

        friend bool operator==(const Hour &, const Hour &) = default;
    };

    struct Day
    {
        Date date;
        std::string label;
        std::string symbol;
        std::optional<std::string> chance;
        std::string low;
        std::string high;

        friend bool operator==(const Day &, const Day &) = default;
    };

    struct Foot
    {
        std::string credit;
        // The licence page behind "Legal"; none without a credit from the service.
        std::optional<std::string> legal;

        friend bool operator==(const Foot &, const Foot &) = default;
    };

    struct Report
    {
        Now now;
        std::vector<Hour> hours;
        std::vector<Day> days;
        Foot foot;

        friend bool operator==(const Report &, const Report &) = default;
    };

    struct Message
    {
        std::string title;
        std::string detail;
        bool offersCityChoice = false;

        friend bool operator==(const Message &, const Message &) = default;
    };

    // The place's name; none without a place.
    std::optional<std::string> detail;
    // Exactly one of the two.
    std::optional<Report> report;
    std::optional<Message> message;

    // Times of day in the calendar's time zone; an empty locale means the user's.
    static BarWeatherPanelModel make(const BarEverydayState &state,
        const std::optional<BarWeatherAttribution> &attribution, BarTemperatureUnit unit, Date now,
        const IcuCalendar &calendar, std::string_view locale = {});
    // "29%" from 0.29, rounded to the nearest whole percent; none below 0.2.
    static std::optional<std::string> chanceText(double chance);

    friend bool operator==(const BarWeatherPanelModel &, const BarWeatherPanelModel &) = default;
};

} // namespace tarnwick
