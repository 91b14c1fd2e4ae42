#pragma once

#include <TarnwickKit/AIUsage/AIUsageReport.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// What a person reads about one AI coding tool at one moment: the plan, one or two rows (the
// session and week windows, or one other row) and how fresh the limit figures are.
struct AIUsageToolSummary
{
    struct Row
    {
        enum class Window { shortWindow, longWindow, other };

        Window window = Window::other;
        std::string title;
        std::string value; // "45%", "1.2K tokens", "Not started" or "–"
        std::optional<double> fraction; // 0...1, only on rows that show a limit
        std::optional<AIUsageLevel> level; // present exactly when `fraction` is
        std::optional<Date> resetsAt;
        std::string caption;

        // The value and its unit ("%" or " tokens"); other values come back whole.
        std::pair<std::string_view, std::string_view> valueParts() const;

        friend bool operator==(const Row &, const Row &) = default;
    };

    AIUsageTool tool = AIUsageTool::claude;
    std::optional<std::string> plan;
    std::vector<Row> rows;
    std::optional<std::string> freshness;

    AIUsageToolSummary(AIUsageTool tool, const AIUsageSnapshot &snapshot, Date now);

    // The row with the largest fraction, the earlier of equals; none without fractions.
    std::optional<Row> fullestRow() const;
    bool hasFigures() const;

    static std::vector<AIUsageTool> installed(
        std::span<const AIUsageTool> tools, const AIUsageSnapshot &snapshot);
    // What a single-tool display shows: the fullest low or nearly gone summary, else the first
    // with figures, else the first.
    static std::optional<AIUsageToolSummary> headline(
        std::span<const AIUsageToolSummary> summaries);

    friend bool operator==(const AIUsageToolSummary &, const AIUsageToolSummary &) = default;
};

} // namespace tarnwick
