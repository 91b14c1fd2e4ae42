#pragma once

#include <TarnwickKit/AIUsage/AIUsageReport.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the AI usage page's tool list shows, from the feed's snapshot at one moment.
struct BarAIUsageSettingsModel
{
    static constexpr std::string_view toolsHeading = platformText<"Tools on ", PlatformWords::thisComputer>;
    static constexpr std::string_view barHeading = "In the menu bar";
    static constexpr std::string_view lookingTitle = "Looking for your AI tools…";
    static constexpr std::string_view noneTitle = "None of the AI tools yet";
    static constexpr std::string_view noneDetail = platformText<"Claude Code, Codex, Gemini CLI, OpenCode, "
        "Copilot CLI and Droid show here once one is on ", PlatformWords::thisComputer, ".">;
    static constexpr std::string_view followsTitle = "The figure follows";
    static constexpr std::string_view followsValue = "The nearest limit";
    static constexpr std::string_view unusedCaption = "Not used this week, so not in the panel";
    static constexpr std::string_view noFigure = "—";
    static constexpr std::string_view note
        = "Only numbers and times are read, never what was said or a sign-in. Nothing goes online: "
          "Codex is read from its session files, so its limits can be a little behind.";

    static constexpr double barWidth = 84;
    static constexpr double minimumFill = 6;
    static constexpr double unusedOpacity = 0.55;

    enum class Body { looking, noTools, tools };

    struct ToolRow
    {
        AIUsageTool tool = AIUsageTool::claude;
        std::string name;
        std::string badge;
        std::string caption;
        std::string figure;
        // A tool without a row this week is drawn faded, with no bar.
        bool hasRow = false;
        // The bar's fill width, none without a known limit.
        std::optional<double> fill;
        bool nearlyGone = false;

        friend bool operator==(const ToolRow &, const ToolRow &) = default;
    };

    Body body = Body::looking;
    std::vector<ToolRow> tools;

    static BarAIUsageSettingsModel make(const AIUsageSnapshot &snapshot, Date now);
    // The bar's fill for a share of the limit used: at least a sliver, at most the whole track.
    static double fillWidth(double fraction);

    friend bool operator==(const BarAIUsageSettingsModel &, const BarAIUsageSettingsModel &) = default;
};

} // namespace tarnwick
