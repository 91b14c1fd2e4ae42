/*
 * Turns app-use records into one day's summary. Records are cut to the window, sorted once by
 * start, and fed both to a union per app and to one for the whole day; the app seconds come from
 * the former, the total and the hourly split from the latter. Two apps in use at the same moment
 * count once in the day's union, so the app seconds can add up to more than the total. The
 * remaining functions supply the identifiers to leave out, the windows to cut to and the average
 * over several days.
 */
#include <TarnwickKit/Activity/FamilyApps.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/ScreenTime/MacScreenTimeDay.h>
#include <TarnwickKit/ScreenTime/UseSpan.h>

#include <algorithm>
#include <unordered_map>

namespace tarnwick {

namespace {

constexpr std::array<std::string_view, 2> screenTimeSystemBundleIDs
    = { "com.apple.loginwindow", "com.apple.ScreenSaver.Engine" };

// A record cut to the window, with the index of its app.
struct ScreenTimeAppSpan
{
    UseSpan span;
    // Position of the app in both bundleIDs and appUnions in summarize.
    std::size_t app = 0;
};

// The two vectors run in parallel: unions[i] belongs to bundleIDs[i].
std::vector<MacScreenTimeApp> screenTimeAppsBySeconds(
    const std::vector<std::string_view> &bundleIDs, const std::vector<UseSpanUnion> &unions)
{
    std::vector<MacScreenTimeApp> apps;
    apps.reserve(bundleIDs.size());
    for (std::size_t app = 0; app < bundleIDs.size(); ++app) {
        const double seconds = UseSpans::totalSeconds(unions[app].spans());
        if (seconds > 0)
            apps.push_back({ std::string(bundleIDs[app]), seconds });
    }
    std::sort(apps.begin(), apps.end(), [](const MacScreenTimeApp &a, const MacScreenTimeApp &b) {
        // Equal seconds fall back to the identifier, so the order does not depend on the order of
        // the records.
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.bundleID < b.bundleID;
    });
    return apps;
}

} // namespace

double MacScreenTimeDay::otherSeconds(int count) const
{
    // Clamped before the cast, as a negative count would wrap to a huge index and skip every app.
    // With 300, 120 and 60 seconds, a count of 1 gives 180 and a count of 5 gives 0.
    const auto skipped = static_cast<std::size_t>(std::max(count, 0));
    double seconds = 0;
    for (std::size_t index = skipped; index < apps.size(); ++index)
        seconds += apps[index].seconds;
    return seconds;
}

const std::set<std::string> &MacScreenTimeDays::excludedBundleIDs()
{
    static const std::set<std::string> identifiers = [] {
        std::set<std::string> made;
        for (const std::string_view id : FamilyApp::ids)
            made.insert(FamilyApp::bundleIdentifier(id));
        made.insert(screenTimeSystemBundleIDs.begin(), screenTimeSystemBundleIDs.end());
        return made;
    }();
    return identifiers;
}

MacScreenTimeDay MacScreenTimeDays::summarize(const std::vector<MacScreenTimeRecord> &records,
    double from, double to, const IcuCalendar &calendar, const std::set<std::string> &excluding)
{
    // The views point into the records' own strings, which outlive this call; the identifiers are
    // copied only when the result is built.
    std::unordered_map<std::string_view, std::size_t> appIndex;
    std::vector<std::string_view> bundleIDs;
    std::vector<ScreenTimeAppSpan> spans;
    spans.reserve(records.size());
    std::optional<double> latestEnd;
    for (const MacScreenTimeRecord &record : records) {
        if (excluding.contains(record.bundleID))
            continue;
        const UseSpan cut { std::max(from, record.start), std::min(to, record.end) };
        // A record outside the window ends up with its start at or after its end. It is dropped
        // before it gets an index, so its app does not appear on its account.
        if (!(cut.start < cut.end))
            continue;
        const auto [entry, added] = appIndex.try_emplace(record.bundleID, bundleIDs.size());
        if (added)
            bundleIDs.push_back(record.bundleID);
        spans.push_back({ cut, entry->second });
        latestEnd = std::max(latestEnd.value_or(cut.end), cut.end);
    }
    // One sort serves every app's union and the day's: each sees its spans in order of start.
    // Sorting per app and again for the day cost a 200,000-record day 41.6 ms of CPU; one sort,
    // 25.0 ms (bench/ScreenTimeBenchmark).
    std::sort(spans.begin(), spans.end(), [](const ScreenTimeAppSpan &a, const ScreenTimeAppSpan &b) {
        return a.span.start < b.span.start;
    });
    std::vector<UseSpanUnion> appUnions(bundleIDs.size());
    UseSpanUnion dayUnion;
    // UseSpanUnion compares a new span only with its last one, so this must follow the sort. App A
    // from 0 to 100 and app B from 50 to 150 give 100 seconds each, but 150 for the day.
    for (const ScreenTimeAppSpan &span : spans) {
        appUnions[span.app].add(span.span);
        dayUnion.add(span.span);
    }

    MacScreenTimeDay day;
    day.day = Date::fromReferenceSeconds(from);
    day.apps = screenTimeAppsBySeconds(bundleIDs, appUnions);
    day.totalSeconds = UseSpans::totalSeconds(dayUnion.spans());
    const HourClock hours(calendar);
    for (const UseSpan &span : dayUnion.spans())
        hours.forEachPiece(span, [&](int hour, double seconds) {
            // forEachPiece passes only hours 0 to 23, so the index stays inside the array. An hour
            // repeated when the clocks go back can collect up to 7,200 seconds.
            day.hourlySeconds[static_cast<std::size_t>(hour)] += seconds;
        });
    if (latestEnd)
        day.lastRecorded = Date::fromReferenceSeconds(*latestEnd);
    return day;
}

std::vector<std::pair<Date, Date>> MacScreenTimeDays::windows(
    const std::vector<Date> &dayStarts, Date now, const IcuCalendar &calendar)
{
    std::vector<std::pair<Date, Date>> result;
    for (const Date start : dayStarts) {
        // Steps by calendar day, not by 86,400 seconds, so days of 23 or 25 hours end at the right
        // moment.
        const auto next = calendar.adding(CalendarUnit::day, 1, start);
        // The result can be shorter than dayStarts, so the two must not be paired by index.
        if (!next)
            continue;
        const Date end = std::min(now, *next);
        result.emplace_back(start, end > start ? end : start);
    }
    return result;
}

std::optional<double> MacScreenTimeDays::averageSeconds(const std::vector<MacScreenTimeDay> &days)
{
    double total = 0;
    int counted = 0;
    for (const MacScreenTimeDay &day : days) {
        // Days without apps count neither in the sum nor in the divisor: 3,600, an empty day and
        // 7,200 average to 5,400.
        if (day.isEmpty())
            continue;
        total += day.totalSeconds;
        ++counted;
    }
    if (counted == 0)
        return std::nullopt;
    return total / counted;
}

} // namespace tarnwick
