/*
 * Checks how a usage snapshot turns into panel rows and into the bar item's pieces and spoken
 * label. Small builders make limits, reports and snapshots around one fixed moment, and the tests
 * compare the module's output with tables of expected values. Rows come one per tool, in installed
 * order, while the bar item shows a single headline: the most used limit among the tools.
 */
#include <TarnwickBarCore/Feeds/BarAIUsagePresenter.h>
#include <TarnwickKit/AIUsage/AIUsageWords.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Content = BarItemContent;
using Row = BarAIUsageModule::Row;
using Tool = AIUsageTool;

// Resets and week starts are set relative to this moment, so the expected captions do not depend
// on when the tests run.
constexpr Date now { 1'800'000'000 };

AIUsageLimit limit(double used, std::optional<std::int64_t> minutes, std::optional<Date> resetsAt)
{
    AIUsageLimit result;
    result.used = used;
    result.windowMinutes = minutes;
    result.resetsAt = resetsAt;
    return result;
}

AIUsageReport limitReport(Tool tool, std::vector<AIUsageLimit> limits)
{
    return AIUsageReport(tool, std::nullopt, std::move(limits), now, AIUsageReport::Source::live);
}

AIUsageReport tokenReport(Tool tool, std::int64_t week, std::int64_t window, Date weekOf = now)
{
    // A window without tokens has no start either. `weekOf` picks the week the weekly count
    // belongs to, which lets a test make a count that is out of date.
    const std::optional<Date> windowStart
        = window > 0 ? std::optional(now.adding(-600)) : std::nullopt;
    const AIUsageTokenUse use(
        windowStart, window, AIUsageTokenUse::weekStartFor(weekOf), week, {}, std::nullopt);
    return AIUsageReport(
        tool, std::nullopt, {}, now, AIUsageReport::Source::log, std::nullopt, use);
}

AIUsageSnapshot snapshot(
    std::vector<Tool> installed, std::vector<AIUsageReport> reports, std::set<Tool> counting = {})
{
    AIUsageSnapshot result;
    result.looked = true;
    result.installed = std::move(installed);
    // Reports are keyed by their tool; the order of rows comes from `installed`, not from the
    // order here.
    for (auto &report : reports)
        result.reports.emplace(report.tool, std::move(report));
    result.counting = std::move(counting);
    return result;
}

TEST(BarAIUsageModule, RowsFollowTheInstalledToolsAndSkipIdleTokenTools)
{
    const auto taken
        = snapshot({ Tool::gemini, Tool::codex, Tool::droid, Tool::claude, Tool::opencode },
            { limitReport(
                  Tool::codex, { limit(42, 300, now.adding(30)), limit(10, 10080, std::nullopt) }),
                tokenReport(Tool::gemini, 1234, 56), tokenReport(Tool::opencode, 500, 0),
                tokenReport(Tool::droid, 900, 0, now.adding(-8 * 86400)) });
    // Droid is missing because its 900 tokens belong to the week of eight days ago. Codex shows
    // 42%, the fuller of its two limits, and its reset 30 s away reads as "Now". Claude has no
    // report but keeps a row with a dash. Opencode has no tokens in its window, so its caption
    // names no 5-hour count.
    const std::vector<Row> expected {
        { Tool::gemini, AIUsageWords::tokens(1234) + " tokens", std::nullopt, std::nullopt,
            "This week \u00B7 5 hours, 56" },
        { Tool::codex, "42%", 0.42, AIUsageLevel::plenty, "5 hours, resets Now" },
        { Tool::claude, "\u2013", std::nullopt, std::nullopt, "No figures yet" },
        { Tool::opencode, "500 tokens", std::nullopt, std::nullopt,
            "This week \u00B7 tokens only, no limit" },
    };
    EXPECT_EQ(BarAIUsageModule::rows(taken, now), expected);
    EXPECT_EQ(BarAIUsageModule::rows(taken, now).front().id(), "gemini");
    EXPECT_TRUE(BarAIUsageModule::rows(AIUsageSnapshot {}, now).empty());
    // Token tools without a report get no row, unlike Claude above.
    EXPECT_TRUE(BarAIUsageModule::rows(snapshot({ Tool::gemini, Tool::droid }, {}), now).empty());
}

TEST(BarAIUsageModule, LimitRowCaptions)
{
    AIUsageLimit named = limit(30, std::nullopt, std::nullopt);
    named.name = "Opus";
    struct Case
    {
        const char *name;
        AIUsageSnapshot snapshot;
        Row expected;
    };
    // In the first case the week wins at 95% against 20%, although the other window resets sooner.
    // The named limit has no window length, so its caption starts straight with the reset. Codex
    // without a report gets its own waiting text instead of "No figures yet".
    const std::vector<Case> cases {
        { "the fullest of two windows",
            snapshot({ Tool::claude },
                { limitReport(Tool::claude,
                    { limit(20, 300, now.adding(30)), limit(95, 10080, std::nullopt) }) }),
            { Tool::claude, "95%", 0.95, AIUsageLevel::nearlyGone,
                "This week, no reset time given" } },
        { "another window keeps its caption",
            snapshot({ Tool::claude }, { limitReport(Tool::claude, { named }) }),
            { Tool::claude, "30%", 0.3, AIUsageLevel::plenty, "No reset time given" } },
        { "codex before its first turn", snapshot({ Tool::codex }, {}),
            { Tool::codex, "\u2013", std::nullopt, std::nullopt, "Asking Codex\u2026" } },
    };
    for (const auto &row : cases)
        EXPECT_EQ(BarAIUsageModule::rows(row.snapshot, now), std::vector { row.expected })
            << row.name;
}

TEST(BarAIUsageModule, ComposesTheMostUsedLimitInEachOfferedStyle)
{
    BarItemComposer::Context context;
    context.now = now;
    context.locale = "en_US";
    // Codex at 42% beats Claude at 20%, so both the figure and the spoken label come from Codex.
    context.dev = BarDevState(snapshot({ Tool::claude, Tool::codex },
                                  { limitReport(Tool::claude, { limit(20, 10080, std::nullopt) }),
                                      limitReport(Tool::codex, { limit(42, 300, now.adding(3600)) }) }),
        {});
    const Content::Symbol symbol { info(BarModuleID::aiUsage).symbol };
    const Content::Text text { "42%", "88%" };
    const Content::Ring ring { 0.42 };
    const std::vector<std::pair<BarItemStyle, std::vector<Content::Piece>>> rows {
        { BarItemStyle::glyph, { symbol } },
        { BarItemStyle::value, { symbol, text } },
        { BarItemStyle::graph, { ring } },
        { BarItemStyle::valueAndGraph, { ring, text } },
        { BarItemStyle::labelled, { Content::Label { "LLM" }, text } },
    };
    // A style added to or dropped from the module's list fails here until the table has as many
    // rows.
    ASSERT_EQ(info(BarModuleID::aiUsage).styles.size(), rows.size());
    for (const auto &[style, pieces] : rows) {
        const auto content = BarAIUsageModule::content(BarModuleID::aiUsage, style, context);
        EXPECT_EQ(content.pieces, pieces) << toString(style);
        EXPECT_EQ(content.accessibilityLabel, "AI Usage: Codex, 42% of 5 hours used");
    }
}

TEST(BarAIUsageModule, ClampsTheFigureAndFallsBackWithoutAHeadline)
{
    BarItemComposer::Context context;
    context.now = now;
    context.locale = "en_US";
    // Each call replaces the snapshot in the shared context, so the cases do not affect one
    // another.
    auto compose = [&](std::vector<AIUsageLimit> limits) {
        context.dev = BarDevState(
            snapshot({ Tool::claude }, { limitReport(Tool::claude, std::move(limits)) }), {});
        return BarAIUsageModule::content(BarModuleID::aiUsage, BarItemStyle::valueAndGraph, context);
    };
    struct Case
    {
        std::vector<AIUsageLimit> limits;
        std::optional<double> fraction;
        Content::Text text;
        std::string label;
    };
    // 150 is held to 100% and a full ring; -5 and NaN both become 0%. A limit whose reset passed a
    // second ago no longer counts, so it gives the same as no limits at all: a ring without a
    // fraction, a dash and the bare label.
    const std::vector<Case> cases {
        { { limit(150, 300, std::nullopt) }, 1.0, { "100%", "100%" },
            "AI Usage: Claude Code, 100% of 5 hours used" },
        { { limit(-5, 10080, std::nullopt) }, 0.0, { "0%", "88%" },
            "AI Usage: Claude Code, 0% of this week used" },
        { { limit(std::numeric_limits<double>::quiet_NaN(), 300, std::nullopt) }, 0.0,
            { "0%", "88%" }, "AI Usage: Claude Code, 0% of 5 hours used" },
        { { limit(70, 300, now.adding(-1)) }, std::nullopt, { "\u2013", "88%" }, "AI Usage" },
        { {}, std::nullopt, { "\u2013", "88%" }, "AI Usage" },
    };
    for (const auto &row : cases) {
        const auto content = compose(row.limits);
        EXPECT_EQ(content.pieces,
            (std::vector<Content::Piece> { Content::Ring { row.fraction }, row.text }))
            << row.label;
        EXPECT_EQ(content.accessibilityLabel, row.label);
    }
}

} // namespace
} // namespace tarnwick
