#pragma once

#include <TarnwickKit/AIUsage/AIUsageReport.h>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The time limits of one live ask of the Codex app-server; tests shorten them.
struct AIUsageAppServerTimes
{
    double deadline = 20; // from the start until the child is asked to end
    double killGrace = 2; // from that request until it is killed and its output given up
};

// Follows the newest Codex session log, reading only what was appended since the last look, and
// keeps the newest rate-limit record as a report. Also finds the codex executable and asks its
// app-server live. A plain value owned by the limits reader; only its queue scans.
struct AIUsageCodexLog
{
    using AppServerTimes = AIUsageAppServerTimes;

    std::optional<std::string> path;
    uint64_t offset = 0; // whole lines of `path` consumed so far
    std::optional<AIUsageReport> report; // kept across changes of `path`

    static std::filesystem::path sessionsFolder();
    static std::optional<std::filesystem::path> codexPath();
    static bool isInstalled();
    static std::optional<std::filesystem::path> newestLog();
    // A hint counts when it is a ".jsonl" path inside the sessions folder.
    void scanNewestLog(const std::optional<std::string> &hint);
    // The report of a rate-limits object, in the app-server's camelCase form or the log's form.
    static AIUsageReport parseLimits(const nlohmann::json &rateLimits, std::optional<Date> asOf,
        AIUsageReport::Source source, bool appServerForm);
    static std::optional<std::string> planName(std::string_view plan);

    // Starts "codex app-server", reads its rate limits over JSON-RPC lines and ends it; none on
    // any failure. Blocks the calling thread, never the main one.
    static std::optional<AIUsageReport> askAppServer(const std::filesystem::path &executable,
        std::string_view clientName, std::string_view clientTitle, AppServerTimes times = {});
    // The child's environment: this process's, with a PATH that reaches where codex installs.
    static std::map<std::string, std::string> childPath();

    friend bool operator==(const AIUsageCodexLog &, const AIUsageCodexLog &) = default;
};

} // namespace tarnwick
