#pragma once

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct FocusWeekDay;

// The value of the shared document "focus-days": minutes of focus and focus rounds per day and
// app over a window of seven days. Figures are whole-day totals merged by keeping the larger,
// so writing the same figures again changes nothing.
struct SharedFocusDays
{
    static constexpr std::string_view documentName = "focus-days";
    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::int64_t keptDays = 7;

    struct Tally
    {
        std::string day;
        std::string app;
        std::int64_t minutes = 0;
        std::int64_t rounds = 0;

        friend bool operator==(const Tally &, const Tally &) = default;
    };

    struct Total
    {
        std::int64_t minutes = 0;
        std::int64_t rounds = 0;

        static constexpr Total zero() { return {}; }

        friend bool operator==(const Total &, const Total &) = default;
    };

    std::int64_t version = currentVersion;
    std::vector<Tally> tallies;

    SharedFocusDays() = default;
    explicit SharedFocusDays(std::vector<Tally> tallies)
        : tallies(std::move(tallies))
    {
    }

    // Raises (or adds) the app's tally of the day, never below 0, then prunes around today.
    void merge(std::int64_t minutes, std::int64_t rounds, std::string_view day,
        std::string_view app, std::string_view today);
    // Keeps today, the six days before it and anything later, sorted by day then app; a today
    // that is no stamp changes nothing.
    void prune(std::string_view today);
    // Every app's figures of the day, added as stored (sums saturate at the 64-bit bounds).
    Total total(std::string_view day) const;
    // The seven days of the calendar's week that holds the date, its first weekday first; a day
    // the calendar cannot form is left out.
    std::vector<FocusWeekDay> week(Date containing, const IcuCalendar &calendar) const;

    // Any object reads: a mistyped "version" gives 1, a mistyped "tallies" none, and each tally
    // that lacks one of its four keys is dropped alone.
    static std::optional<SharedFocusDays> fromJSON(const nlohmann::json &json);
    void toJSON(nlohmann::json &json) const;

    friend bool operator==(const SharedFocusDays &, const SharedFocusDays &) = default;
};

// One day of a week strip.
struct FocusWeekDay
{
    Date date;
    std::string key;
    SharedFocusDays::Total total;
    bool isToday = false;
    bool isAhead = false;

    friend bool operator==(const FocusWeekDay &, const FocusWeekDay &) = default;
};

} // namespace tarnwick
