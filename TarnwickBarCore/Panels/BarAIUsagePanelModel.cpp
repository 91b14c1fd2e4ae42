/*
 * Turns a usage snapshot into the text, tones and bar fractions of the AI usage panel. make sets
 * the freshness line, then builds one block per row that BarAIUsageModule supplies, and
 * setCaptions adds the line beneath each figure. Tools with limits are captioned from their
 * summary, those without from the row itself. Nothing is kept between calls: the moment, locale
 * and time zone are handed down from make to every text that needs them.
 */
#include <TarnwickBarCore/Panels/BarAIUsagePanelModel.h>

#include <TarnwickBarCore/Feeds/BarAIUsageFeed.h>
#include <TarnwickBarCore/Feeds/BarAIUsagePresenter.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickKit/AIUsage/AIUsageToolSummary.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr std::string_view sessionWindowTitle = "5-hour window";
constexpr std::string_view tokensSuffix = " tokens";
constexpr std::string_view tokensLeftCaption = "This week";
constexpr std::string_view tokensRightCaption = "Keeps tokens only";
// These thresholds are in seconds. resetTimeOnly is 20 hours, within which a bare clock time names
// one moment; resetWeekday is 6 days, within which a weekday cannot be mistaken for today's.
constexpr double justNow = 90;
constexpr double hour = 3600;
constexpr double day = 86400;
constexpr double resetNow = 60;
constexpr double resetTimeOnly = 72000;
constexpr double resetWeekday = 518400;
constexpr double limitFigureSize = 15;
constexpr double tokenFigureSize = 12.5;

// The day of the month and the abbreviated month, in the locale's order and form.
std::string dayAndMonth(Date date, std::string_view locale, std::string_view timeZone)
{
    return IcuCalendar::gregorian(timeZone).format(date, "dMMM", locale);
}

void setCaptions(BarAIUsagePanelModel::Block &block, const BarAIUsageModule::Row &row,
    const AIUsageSnapshot &snapshot, Date now, std::string_view locale, std::string_view timeZone)
{
    if (!AIUsageTools::hasLimits(row.tool)) {
        // The wording of the value decides the captions, so this suffix must match the text the
        // module writes. Any other value gets the row's caption and no right caption.
        if (row.value.ends_with(tokensSuffix)) {
            block.leftCaption = tokensLeftCaption;
            block.rightCaption = std::string(tokensRightCaption);
        } else {
            block.leftCaption = row.caption;
        }
        return;
    }
    const AIUsageToolSummary summary(row.tool, snapshot, now);
    // The fullest row is preferred; if there is none, the first row stands in, so a tool with rows
    // still gets a window to caption.
    auto chosen = summary.fullestRow();
    if (!chosen && !summary.rows.empty())
        chosen = summary.rows.front();
    // A summary without figures holds only a placeholder row: the module's own caption says so.
    if (!chosen || !summary.hasFigures()) {
        block.leftCaption = row.caption;
        return;
    }
    block.leftCaption = chosen->window == AIUsageToolSummary::Row::Window::shortWindow
        ? std::string(sessionWindowTitle)
        : chosen->title;
    // Without a reset time the right side falls back to the row's own caption, so both captions
    // still speak of one window.
    block.rightCaption = chosen->resetsAt
        ? BarAIUsagePanelModel::resetText(*chosen->resetsAt, now, locale, timeZone)
        : chosen->caption;
}

BarAIUsagePanelModel::Block block(const BarAIUsageModule::Row &row, const AIUsageSnapshot &snapshot,
    Date now, std::string_view locale, std::string_view timeZone)
{
    using Tone = BarAIUsagePanelModel::Tone;
    BarAIUsagePanelModel::Block block;
    block.tool = row.tool;
    block.name = BarAIUsagePanelModel::toolName(row.tool);
    block.figure = row.value;
    const bool nearlyGone = row.level == AIUsageLevel::nearlyGone;
    // Only a tool without limits and without a fraction gets the small, muted figure. A tool with
    // limits keeps the large size even when its fraction is absent.
    if (!row.fraction && !AIUsageTools::hasLimits(row.tool)) {
        block.figureTone = Tone::secondary;
        block.figurePoints = tokenFigureSize;
    } else {
        block.figureTone = nearlyGone ? Tone::orange : Tone::ink;
        block.figurePoints = limitFigureSize;
    }
    block.fraction = row.fraction;
    block.hot = nearlyGone;
    setCaptions(block, row, snapshot, now, locale, timeZone);
    return block;
}

} // namespace

std::string_view BarAIUsagePanelModel::toolName(AIUsageTool tool)
{
    switch (tool) {
    case AIUsageTool::claude:
        return "Claude Code";
    case AIUsageTool::codex:
        return "Codex";
    case AIUsageTool::gemini:
        return "Gemini CLI";
    case AIUsageTool::opencode:
        return "OpenCode";
    case AIUsageTool::copilot:
        return "Copilot CLI";
    case AIUsageTool::droid:
        return "Droid";
    }
    // Reached only by a value outside the cases above, which yields an empty name. A new tool
    // needs its own case.
    return {};
}

std::optional<std::string> BarAIUsagePanelModel::freshnessText(
    const AIUsageSnapshot &snapshot, Date now, std::string_view locale, std::string_view timeZone)
{
    if (!snapshot.looked)
        return std::nullopt;
    std::optional<Date> latest;
    // Takes the newest date over all reports and skips those without one, so one fresh tool makes
    // the whole panel read as fresh.
    for (const auto &[tool, report] : snapshot.reports) {
        if (report.asOf && (!latest || *report.asOf > *latest))
            latest = report.asOf;
    }
    if (!latest)
        return std::nullopt;
    // A report dated after now gives a negative age and reads as just updated. Later divisions
    // round down: 90 s is "1 min" and 7,199 s is "1 hr".
    const double age = now.secondsSince(*latest);
    if (age < justNow)
        return "Updated just now";
    if (age < hour)
        return "Updated " + std::to_string(std::int64_t(age / 60)) + " min ago";
    if (age < day)
        return "Updated " + std::to_string(std::int64_t(age / hour)) + " hr ago";
    return "Updated " + dayAndMonth(*latest, locale, timeZone);
}

std::string BarAIUsagePanelModel::resetText(
    Date reset, Date now, std::string_view locale, std::string_view timeZone)
{
    // A reset already past gives a negative wait and also reads "Starts over now". A wait of 7,800
    // s shows the time alone, 345,600 s adds the weekday, and 518,400 s or more shows the date
    // without a time.
    const double wait = reset.secondsSince(now);
    if (wait < resetNow)
        return "Starts over now";
    const std::string time = shortTimeText(reset, locale, timeZone);
    if (wait < resetTimeOnly)
        return "Resets " + time;
    if (wait < resetWeekday)
        return "Resets " + IcuCalendar::gregorian(timeZone).format(reset, "EEE", locale) + " "
            + time;
    return "Resets " + dayAndMonth(reset, locale, timeZone);
}

BarAIUsagePanelModel BarAIUsagePanelModel::make(
    const AIUsageSnapshot &snapshot, Date now, std::string_view locale, std::string_view timeZone)
{
    BarAIUsagePanelModel model;
    model.freshness = freshnessText(snapshot, now, locale, timeZone);
    // Before the first look the body keeps its default, looking; going on would report an empty
    // list as no tools found.
    if (!snapshot.looked)
        return model;
    for (const auto &row : BarAIUsageModule::rows(snapshot, now))
        model.blocks.push_back(block(row, snapshot, now, locale, timeZone));
    model.body = model.blocks.empty() ? Body::empty : Body::blocks;
    return model;
}

} // namespace tarnwick
