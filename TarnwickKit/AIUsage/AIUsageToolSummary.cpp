/*
 * Describes one tool at a given moment as display rows, a plan name and a freshness text, all
 * taken from a usage snapshot. The constructor gathers the tool's inputs, asks for a short-window
 * and a long-window row, and falls back to one general limits row when both are absent, so a new
 * summary has at least one row. The other methods work on finished rows, splitting values from
 * units and choosing the fullest row or the summary to lead with. They tell plan limits from other
 * rows by the fraction, which only `limitRow` sets.
 */
#include <TarnwickKit/AIUsage/AIUsageToolSummary.h>

#include <TarnwickKit/AIUsage/AIUsageWords.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

using Row = AIUsageToolSummary::Row;
using Window = Row::Window;

// `tokensValue` appends this exact suffix, and `valueParts` and `hasFigures` look for it at the
// end of a value, so writing and testing must change together.
constexpr std::string_view tokensUnit = " tokens";
constexpr std::string_view percentUnit = "%";
const std::string startedOver = "Started over since it last said";
const std::string countingCaption = "Counting its sessions\u2026";
const std::string onThisComputer { platformText<" \u00B7 on ", PlatformWords::thisComputer> };

// The text gets the raw percent while the bar is clamped: 45 used gives a fraction of 0.45, 130
// gives 1.0 and -5 gives 0.0. The not-a-number test comes first because `std::clamp` would pass
// such a value through.
Row limitRow(Window window, const AIUsageLimit &limit, Date now)
{
    Row row;
    row.window = window;
    row.title = limit.title();
    row.value = AIUsageWords::percent(limit.used);
    // A percent that is not a number reads as nearly gone, so its bar is shown full.
    row.fraction = std::isnan(limit.used) ? 1.0 : std::clamp(limit.used / 100.0, 0.0, 1.0);
    row.level = limit.level();
    if (limit.notStarted) {
        row.caption = "Nothing used yet";
    } else {
        row.resetsAt = limit.resetsAt;
        row.caption = AIUsageWords::resets(limit.resetsAt, now, false);
    }
    return row;
}

Row plainRow(Window window, std::string title, std::string value, std::string caption)
{
    Row row;
    row.window = window;
    row.title = std::move(title);
    row.value = std::move(value);
    row.caption = std::move(caption);
    return row;
}

std::string tokensValue(int64_t count)
{
    return AIUsageWords::tokens(count) + std::string(tokensUnit);
}

// The result points into `limits`, so it is good only while that vector lives unchanged.
const AIUsageLimit *firstStored(
    const std::vector<AIUsageLimit> &limits, bool (*matches)(const AIUsageLimit &))
{
    const auto found = std::find_if(limits.begin(), limits.end(), matches);
    return found == limits.end() ? nullptr : &*found;
}

// `report` points into the snapshot and lasts only for the constructor. `use` is filled for Claude
// alone, already rolled forward to now, and `counting` is set only while `use` is empty.
struct Inputs
{
    const AIUsageReport *report = nullptr;
    std::optional<AIUsageTokenUse> use;
    bool counting = false;
};

// Tries the sources in order of preference: the session limit valid now, counted tokens, a count
// in progress, and last a stored session limit that `sessionLimit` did not return. That last case
// keeps the window's title but shows no old percent.
std::optional<Row> shortRow(const Inputs &in, Date now)
{
    if (in.report) {
        if (const auto session = in.report->sessionLimit(now))
            return limitRow(Window::shortWindow, *session, now);
    }
    if (in.use && in.use->windowStart)
        return plainRow(Window::shortWindow, "This session", tokensValue(in.use->window),
            "Since " + AIUsageWords::timeOfDay(*in.use->windowStart) + onThisComputer);
    // Counts without a window start mean that no five-hour window is open, which is still an
    // answer and so comes before the counting caption.
    if (in.use)
        return plainRow(
            Window::shortWindow, "5 hours", "Not started", "Starts with your next message");
    if (in.counting)
        return plainRow(Window::shortWindow, "5 hours", AIUsageWords::missing, countingCaption);
    if (in.report) {
        const auto stale = firstStored(
            in.report->limits, [](const AIUsageLimit &limit) { return limit.isSession(); });
        if (stale)
            return plainRow(
                Window::shortWindow, stale->title(), AIUsageWords::missing, startedOver);
    }
    return std::nullopt;
}

// Follows the same order as `shortRow`, but has no "not started" case because `weekStart` is
// always present. The stored fallback takes any window of at least 1440 minutes, named ones
// included.
std::optional<Row> longRow(const Inputs &in, Date now)
{
    if (in.report) {
        if (const auto week = in.report->weekLimit(now))
            return limitRow(Window::longWindow, *week, now);
    }
    if (in.use)
        return plainRow(Window::longWindow, "This week", tokensValue(in.use->week),
            "Since " + AIUsageWords::fullWeekday(in.use->weekStart) + onThisComputer);
    if (in.counting)
        return plainRow(Window::longWindow, "This week", AIUsageWords::missing, countingCaption);
    if (in.report) {
        const auto stale = firstStored(
            in.report->limits, [](const AIUsageLimit &limit) { return limit.isLong(); });
        if (stale)
            return plainRow(Window::longWindow, stale->title(), AIUsageWords::missing, startedOver);
    }
    return std::nullopt;
}

// Runs only when neither window gave a row, and shows the first current limit of whatever kind
// before settling for a caption.
Row otherRow(
    AIUsageTool tool, const AIUsageSnapshot &snapshot, const AIUsageReport *report, Date now)
{
    if (report) {
        const auto current = report->currentLimits(now);
        if (!current.empty())
            return limitRow(Window::other, current.front(), now);
    }
    std::string caption = "No figures yet";
    if (tool == AIUsageTool::codex)
        caption
            = snapshot.codexChecked ? "Its limits come with its next turn" : "Asking Codex\u2026";
    return plainRow(Window::other, "Limits", AIUsageWords::missing, std::move(caption));
}

// The age belongs to the plan limits, so a summary showing only token counts or outdated limits
// gets none.
std::optional<std::string> freshnessOf(const AIUsageReport *report, Date now)
{
    if (!report || report->currentLimits(now).empty() || !report->asOf)
        return std::nullopt;
    if (report->source == AIUsageReport::Source::live)
        return "Now";
    return AIUsageWords::ago(*report->asOf, now);
}

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

AIUsageToolSummary::AIUsageToolSummary(AIUsageTool tool, const AIUsageSnapshot &snapshot, Date now)
    : tool(tool)
{
    Inputs in;
    const auto found = snapshot.reports.find(tool);
    if (found != snapshot.reports.end()) {
        in.report = &found->second;
        plan = in.report->plan;
    }
    if (tool == AIUsageTool::claude) {
        // Stored counts stay as they were counted, so they must be rolled forward here or an ended
        // window would still show its tokens.
        if (in.report && in.report->tokens)
            in.use = in.report->tokens->current(now);
        // With figures at hand a recount goes unmentioned, so the rows do not flicker back to the
        // counting caption.
        in.counting = !in.use && snapshot.counting.contains(AIUsageTool::claude);
    }

    if (auto row = shortRow(in, now))
        rows.push_back(std::move(*row));
    if (auto row = longRow(in, now))
        rows.push_back(std::move(*row));
    if (rows.empty())
        rows.push_back(otherRow(tool, snapshot, in.report, now));
    freshness = freshnessOf(in.report, now);
}

// Both parts are views, the first into `value`, so the row must outlive them. "45%" splits into
// "45" and "%"; a value that is nothing but a unit stays whole, as does text with no known unit.
std::pair<std::string_view, std::string_view> AIUsageToolSummary::Row::valueParts() const
{
    const std::string_view text = value;
    for (const auto unit : { percentUnit, tokensUnit }) {
        if (text.size() > unit.size() && endsWith(text, unit))
            return { text.substr(0, text.size() - unit.size()), unit };
    }
    return { text, {} };
}

std::optional<AIUsageToolSummary::Row> AIUsageToolSummary::fullestRow() const
{
    const Row *fullest = nullptr;
    for (const auto &row : rows) {
        // The strict comparison lets the earlier row win a tie, so the short window goes before
        // the long one.
        if (row.fraction && (!fullest || *row.fraction > *fullest->fraction))
            fullest = &row;
    }
    if (!fullest)
        return std::nullopt;
    return *fullest;
}

// A count of zero qualifies too, since its value still ends in the tokens unit; "Not started" and
// missing values do not.
bool AIUsageToolSummary::hasFigures() const
{
    return std::any_of(rows.begin(), rows.end(),
        [](const Row &row) { return row.fraction || endsWith(row.value, tokensUnit); });
}

// The result follows the order of `tools`, not that of `snapshot.installed`.
std::vector<AIUsageTool> AIUsageToolSummary::installed(
    std::span<const AIUsageTool> tools, const AIUsageSnapshot &snapshot)
{
    std::vector<AIUsageTool> found;
    for (const auto tool : tools) {
        if (std::find(snapshot.installed.begin(), snapshot.installed.end(), tool)
            != snapshot.installed.end())
            found.push_back(tool);
    }
    return found;
}

// Leads with the fullest summary whose level is above plenty, the earlier one on a tie. Fullest
// rows at 50, 75 and 92 percent give the third. With 50 alone nothing presses, so the first
// summary with figures is taken, or else simply the first.
std::optional<AIUsageToolSummary> AIUsageToolSummary::headline(
    std::span<const AIUsageToolSummary> summaries)
{
    if (summaries.empty())
        return std::nullopt;
    const AIUsageToolSummary *pressing = nullptr;
    double pressingFraction = 0;
    for (const auto &summary : summaries) {
        const auto fullest = summary.fullestRow();
        if (!fullest || fullest->level == AIUsageLevel::plenty)
            continue;
        if (!pressing || *fullest->fraction > pressingFraction) {
            pressing = &summary;
            pressingFraction = *fullest->fraction;
        }
    }
    if (pressing)
        return *pressing;
    const auto withFigures = std::find_if(summaries.begin(), summaries.end(),
        [](const AIUsageToolSummary &summary) { return summary.hasFigures(); });
    return withFigures != summaries.end() ? *withFigures : summaries.front();
}

} // namespace tarnwick
