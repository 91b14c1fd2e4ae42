#pragma once

#include <TarnwickKit/AIUsage/AIUsageReport.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the AI usage panel shows: how fresh the figures are, and one block per tool with its
// figure, its usage bar and a caption line that speaks of the same window.
struct BarAIUsagePanelModel
{
    static constexpr std::string_view title = "AI Usage";
    static constexpr std::string_view looking = "Looking for your AI tools…";
    static constexpr std::string_view emptyTitle = "No AI tools found";
    static constexpr std::string_view emptyDetail
        = platformText<"Claude Code's and Codex's limits, and Gemini CLI's, OpenCode's, Copilot CLI's and "
            "Droid's tokens, show here once one is on ", PlatformWords::thisComputer, ".">;
    static constexpr std::string_view footer = platformText<"Read from the tools’ files on ", PlatformWords::thisComputer>;

    enum class Body { looking, blocks, empty };
    enum class Tone { ink, secondary, orange };

    struct Block
    {
        AIUsageTool tool = AIUsageTool::claude;
        std::string name;
        std::string figure;
        Tone figureTone = Tone::ink;
        double figurePoints = 15;
        std::optional<double> fraction;
        bool hot = false;
        std::string leftCaption;
        std::optional<std::string> rightCaption;

        friend bool operator==(const Block &, const Block &) = default;
    };

    std::optional<std::string> freshness;
    Body body = Body::looking;
    std::vector<Block> blocks;

    // An empty locale or zone means the current one.
    static BarAIUsagePanelModel make(const AIUsageSnapshot &snapshot, Date now,
        std::string_view locale = {}, std::string_view timeZone = {});
    static std::string_view toolName(AIUsageTool tool);
    // How old the newest figures are; none before the first look or without dated figures.
    static std::optional<std::string> freshnessText(const AIUsageSnapshot &snapshot, Date now,
        std::string_view locale = {}, std::string_view timeZone = {});
    static std::string resetText(
        Date reset, Date now, std::string_view locale = {}, std::string_view timeZone = {});

    friend bool operator==(const BarAIUsagePanelModel &, const BarAIUsagePanelModel &) = default;
};

} // namespace tarnwick
