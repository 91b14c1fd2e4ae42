#pragma once

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the date panel draws: the shown month's title, its weeks with their week numbers and
// today marked, and today's full date.
struct BarDatePanelModel
{
    static constexpr std::string_view weekHeader = "Wk";
    static constexpr std::string_view todayTitle = "Today";
    static constexpr std::string_view previousHelp = "Previous month";
    static constexpr std::string_view nextHelp = "Next month";

    struct Day
    {
        std::int64_t number = 0;
        bool isToday = false;
        bool isWeekend = false;
        // "Sunday, 13 December", and ", today" for today.
        std::string accessibilityLabel;

        friend bool operator==(const Day &, const Day &) = default;
    };

    struct Week
    {
        // Of the row's first day; 0 for a row without days.
        std::int64_t number = 0;
        // Seven slots; none is an empty cell.
        std::vector<std::optional<Day>> days;

        friend bool operator==(const Week &, const Week &) = default;
    };

    std::string title;
    // Only away from the current month.
    bool showsToday = false;
    std::vector<std::string> symbols;
    std::vector<Week> weeks;
    std::string footer;

    // The month `offset` months from the month of `now`; an empty locale means the user's.
    static BarDatePanelModel make(
        Date now, std::int64_t offset, const IcuCalendar &calendar, std::string_view locale = {});

    friend bool operator==(const BarDatePanelModel &, const BarDatePanelModel &) = default;
};

} // namespace tarnwick
