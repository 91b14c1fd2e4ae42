#pragma once

#include <TarnwickKit/AIUsage/AIUsageReport.h>

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Claude Code's account file, ~/.claude.json: the plan's label and the usage it cached. Read only.
namespace tarnwick::AIUsageClaudeConfig {

struct Result
{
    std::optional<std::string> plan;
    std::optional<AIUsageReport> cache; // source `cache`

    friend bool operator==(const Result &, const Result &) = default;
};

std::filesystem::path accountFile();
// ".claude" or ".claude.json" exists in the home folder.
bool installed();
// Nothing when the file cannot be read or is empty.
std::optional<Result> read();
// Scans the top level in place; only the cached-usage value is decoded as a whole.
Result parse(std::string_view bytes);
// The report of a decoded "cachedUsageUtilization" object; none without a "utilization" object.
std::optional<AIUsageReport> cachedReport(const nlohmann::json &cached);
std::optional<std::string> planName(
    std::optional<std::string_view> organizationType, std::optional<std::string_view> tier);

} // namespace tarnwick::AIUsageClaudeConfig
