#pragma once

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/ScreenTime/MacScreenTimeDatabase.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

// The stretches of continuous use in a window of records (runs), the pauses between them
// (breaks), and whether the user is in a run now or away, and since when. The time after the
// latest recorded moment counts as use, up to now when active and up to the last input when away.
struct MacScreenTimeBreaks
{
    static constexpr double breakThreshold = 600;

    std::optional<Date> firstUse;
    std::vector<DateInterval> runs; // in time order, separated by at least the threshold
    std::vector<DateInterval> breaks; // between consecutive runs
    std::optional<Date> runStart; // while active and in a run
    std::optional<Date> awaySince; // while away

    // `idle` is the time since the last input at `to`; the user is away when it reaches the
    // threshold. A negative threshold counts as 0.
    static MacScreenTimeBreaks make(const std::vector<MacScreenTimeRecord> &records, Date from,
        Date to, const std::set<std::string> &excluding, double idle, double threshold);

    // The longest break in seconds; none without breaks.
    std::optional<double> longestBreak() const;

    friend bool operator==(const MacScreenTimeBreaks &, const MacScreenTimeBreaks &) = default;
};

} // namespace tarnwick
