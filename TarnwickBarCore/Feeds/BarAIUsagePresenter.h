#pragma once

#include <TarnwickBarCore/Feeds/BarDeveloperState.h>
#include <TarnwickBarCore/Items/BarComposerContext.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The AI usage module: the most used plan limit in the item, one row per installed tool for the
// panel and settings page. Pure: reads a snapshot and a time.
namespace tarnwick::BarAIUsageModule {

// One tool's line; identified by the tool's raw value.
struct Row
{
    AIUsageTool tool = AIUsageTool::claude;
    std::string value;
    std::optional<double> fraction;
    std::optional<AIUsageLevel> level;
    std::string caption;

    std::string_view id() const { return AIUsageTools::id(tool); }

    friend bool operator==(const Row &, const Row &) = default;
};

// A tool with the limit that stands for it.
using Headline = std::pair<AIUsageTool, AIUsageLimit>;

// In the order of the installed tools: every limit tool, and the token tools in use at `now`.
std::vector<Row> rows(const AIUsageSnapshot &snapshot, Date now);

BarItemContent content(BarModuleID id, BarItemStyle style, const BarItemComposer::Context &context);

// "AI Usage: Codex, 42% of 5 hours used".
std::string accessibilityText(const Headline &headline, const std::string &valueText);

} // namespace tarnwick::BarAIUsageModule
