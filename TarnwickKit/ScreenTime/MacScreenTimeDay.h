#pragma once

#include <TarnwickKit/ScreenTime/MacScreenTimeDatabase.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

class IcuCalendar;

// One app's time in use during a day, its own overlapping records counted once.
struct MacScreenTimeApp
{
    std::string bundleID;
    double seconds = 0;

    friend bool operator==(const MacScreenTimeApp &, const MacScreenTimeApp &) = default;
};

// A day's screen time: how long any counted app was in use, per app, and per wall-clock hour.
struct MacScreenTimeDay
{
    Date day; // local midnight in the calendar of the read
    double totalSeconds = 0; // time in which at least one counted app was in use
    std::vector<MacScreenTimeApp> apps; // most seconds first, then by bundle identifier
    std::array<double, 24> hourlySeconds {};
    std::optional<Date> lastRecorded; // the latest end of counted use within the day

    bool isEmpty() const { return apps.empty(); }
    // The seconds of every app after the first `count` (a negative count counts as 0).
    double otherSeconds(int count) const;

    friend bool operator==(const MacScreenTimeDay &, const MacScreenTimeDay &) = default;
};

namespace MacScreenTimeDays {

// The apps never counted: the family's own, the login window and the screen saver.
const std::set<std::string> &excludedBundleIDs();

// The day of the window from `from` to `to` (reference seconds), with records cut to it.
MacScreenTimeDay summarize(const std::vector<MacScreenTimeRecord> &records, double from, double to,
    const IcuCalendar &calendar, const std::set<std::string> &excluding);

// The windows of the days that start at the given moments, each ending at the next day's start or
// at now, whichever is earlier; a day that has not begun is an empty window. A day the calendar
// cannot step past is left out.
std::vector<std::pair<Date, Date>> windows(
    const std::vector<Date> &dayStarts, Date now, const IcuCalendar &calendar);

// The mean total of the days that have any app; none when no day has one.
std::optional<double> averageSeconds(const std::vector<MacScreenTimeDay> &days);

} // namespace MacScreenTimeDays

} // namespace tarnwick
