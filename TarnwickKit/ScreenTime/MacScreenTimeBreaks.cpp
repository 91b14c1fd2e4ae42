/*
 * Turns usage records into runs of continuous use and the breaks between them. Records are cut to
 * the window, the time after the latest recorded moment is added as one more span, and spans
 * closer together than the threshold are merged. Breaks and the present state are then read off
 * the merged runs, so they cannot disagree with them. The work is done in seconds since 2001, and
 * dates are made only for the result.
 */
#include <TarnwickKit/ScreenTime/MacScreenTimeBreaks.h>
#include <TarnwickKit/ScreenTime/UseSpan.h>

#include <algorithm>

namespace tarnwick {

namespace {

struct ScreenTimeCutSpans
{
    std::vector<UseSpan> spans;
    std::optional<double> latestEnd; // of every record in the window, excluded ones too
};

ScreenTimeCutSpans screenTimeCutSpans(const std::vector<MacScreenTimeRecord> &records, double from,
    double to, const std::set<std::string> &excluding)
{
    ScreenTimeCutSpans cut;
    for (const MacScreenTimeRecord &record : records) {
        const UseSpan span { std::max(from, record.start), std::min(to, record.end) };
        // A record outside the window comes out with its start at or past its end and is dropped
        // here, as is an empty one.
        if (!(span.start < span.end))
            continue;
        // Runs before the exclusion test, so that time recorded for an excluded app is not later
        // added as unrecorded use.
        cut.latestEnd = std::max(cut.latestEnd.value_or(span.end), span.end);
        if (excluding.empty() || !excluding.contains(record.bundleID))
            cut.spans.push_back(span);
    }
    return cut;
}

std::vector<UseSpan> screenTimeRuns(std::vector<UseSpan> spans, double threshold)
{
    // The merge compares each span with the last run only, so it needs ascending starts; the span
    // added for unrecorded time comes last in the input whatever its start.
    std::sort(spans.begin(), spans.end(),
        [](const UseSpan &a, const UseSpan &b) { return a.start < b.start; });
    std::vector<UseSpan> runs;
    for (const UseSpan &span : spans) {
        // With a threshold of 600, spans 0–100, 500–900 and 1500–1600 give runs 0–900 and
        // 1500–1600: a gap of 400 is bridged, one of exactly 600 splits.
        if (runs.empty() || span.start - runs.back().end >= threshold)
            runs.push_back(span);
        else
            runs.back().end = std::max(runs.back().end, span.end);
    }
    return runs;
}

DateInterval screenTimeInterval(double start, double end)
{
    return DateInterval { Date::fromReferenceSeconds(start), Date::fromReferenceSeconds(end) };
}

} // namespace

MacScreenTimeBreaks MacScreenTimeBreaks::make(const std::vector<MacScreenTimeRecord> &records,
    Date from, Date to, const std::set<std::string> &excluding, double idle, double threshold)
{
    // Below 0 two overlapping spans could start separate runs, with a break ending before it
    // begins; NaN counts as 0 too.
    threshold = std::max(0.0, threshold);
    const double t = to.referenceSeconds();
    const bool away = threshold <= idle;
    auto cut = screenTimeCutSpans(records, from.referenceSeconds(), t, excluding);
    if (cut.latestEnd) {
        // At t = 10000 with idle 900 and threshold 600, records ending at 8000 gain a span
        // 8000–9100, the last input; with idle 60 it would reach 10000.
        const double cutoff = away ? t - idle : t;
        if (*cut.latestEnd < cutoff)
            cut.spans.push_back({ *cut.latestEnd, cutoff });
    }
    const auto runs = screenTimeRuns(std::move(cut.spans), threshold);

    MacScreenTimeBreaks result;
    for (const UseSpan &run : runs)
        result.runs.push_back(screenTimeInterval(run.start, run.end));
    for (std::size_t index = 1; index < runs.size(); ++index)
        result.breaks.push_back(screenTimeInterval(runs[index - 1].end, runs[index].start));
    if (!runs.empty())
        result.firstUse = Date::fromReferenceSeconds(runs.front().start);
    if (!away) {
        if (!runs.empty())
            result.runStart = Date::fromReferenceSeconds(runs.back().start);
    } else {
        const double lastInput = t - idle;
        // Records can outlast the last input, as in a video left playing, so being away starts at
        // the later of the two.
        result.awaySince = Date::fromReferenceSeconds(
            runs.empty() ? lastInput : std::max(lastInput, runs.back().end));
    }
    return result;
}

std::optional<double> MacScreenTimeBreaks::longestBreak() const
{
    std::optional<double> longest;
    for (const DateInterval &pause : breaks)
        longest = std::max(longest.value_or(pause.duration()), pause.duration());
    return longest;
}

} // namespace tarnwick
