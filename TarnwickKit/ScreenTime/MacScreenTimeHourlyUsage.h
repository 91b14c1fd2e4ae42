#pragma once

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/ScreenTime/MacScreenTimeDatabase.h>
#include <TarnwickKit/ScreenTime/UseSpan.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace tarnwick::MacScreenTimeHourly {

template<typename Key> using Hours = std::array<std::unordered_map<Key, double>, 24>;

// Seconds per hour of the day per key (an app, a category: whatever the key function makes of a
// bundle identifier) for the records cut to the window. Each app's overlapping records count once;
// when several keys claim the same moments, an hour's keys are scaled down in proportion so that
// they add up to the wall-clock time in which any counted app was in use.
template<typename KeyOf, typename Key = std::decay_t<std::invoke_result_t<KeyOf &, const std::string &>>>
Hours<Key> hourlyUsage(const std::vector<MacScreenTimeRecord> &records, Date from, Date to,
    const IcuCalendar &calendar, const std::set<std::string> &excluding, KeyOf &&keyOf)
{
    const HourClock hours(calendar);
    const double f = from.referenceSeconds();
    const double t = to.referenceSeconds();
    std::unordered_map<std::string_view, std::vector<UseSpan>> spansByApp;
    for (const MacScreenTimeRecord &record : records) {
        if (!excluding.empty() && excluding.contains(record.bundleID))
            continue;
        const UseSpan cut { std::max(f, record.start), std::min(t, record.end) };
        if (cut.start < cut.end)
            spansByApp[record.bundleID].push_back(cut);
    }
    Hours<Key> result;
    std::array<double, 24> unionSeconds {};
    std::vector<UseSpan> allSpans;
    for (auto &[bundleID, spans] : spansByApp) {
        const Key key = keyOf(std::string(bundleID));
        allSpans.insert(allSpans.end(), spans.begin(), spans.end());
        for (const UseSpan &span : UseSpans::mergeSpans(std::move(spans)))
            hours.forEachPiece(span, [&](int hour, double seconds) {
                result[static_cast<std::size_t>(hour)][key] += seconds;
            });
    }
    for (const UseSpan &span : UseSpans::mergeSpans(std::move(allSpans)))
        hours.forEachPiece(span, [&](int hour, double seconds) {
            unionSeconds[static_cast<std::size_t>(hour)] += seconds;
        });
    for (std::size_t hour = 0; hour < result.size(); ++hour) {
        double sum = 0;
        for (const auto &[key, seconds] : result[hour])
            sum += seconds;
        if (sum > 0 && unionSeconds[hour] < sum)
            for (auto &[key, seconds] : result[hour])
                seconds *= unionSeconds[hour] / sum;
    }
    return result;
}

} // namespace tarnwick::MacScreenTimeHourly
