#pragma once

#include <TarnwickKit/AIUsage/AIUsageReport.h>
#include <TarnwickKit/AIUsage/ClaudeAccount.h>
#include <TarnwickKit/AIUsage/CodexSession.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace tarnwick {

// One limits read for the AI usage engine: which tools are installed, Claude's limits from the
// status-line bridge and the account file's cache, the bridge's state, and the newest Codex
// session-log record. Re-reads a Claude file only when its modification time changed. Every
// operation runs on `queue()`; the fields are touched nowhere else.
class AIUsageReader
{
public:
    struct Limits
    {
        std::set<AIUsageTool> installed;
        std::optional<AIUsageReport> claude; // present whenever claude is installed
        AIUsageStatusLineState statusLine;
        std::optional<AIUsageReport> codex;
        std::optional<Date> codexLastActive; // the followed log's modification time

        friend bool operator==(const Limits &, const Limits &) = default;
    };

    static constexpr const char *queueLabel = "app.hollowmarsh.ai-usage.limits";

    // Without a queue the reader makes its own serial queue.
    explicit AIUsageReader(std::unique_ptr<Queue> queue = nullptr);

    Queue &queue() { return *m_queue; }

    Limits readLimits(
        std::span<const AIUsageTool> tools, const std::optional<std::string> &codexHint);
    void forget();
    void forgetStamps();
    void forgetClaude();

    // The existence test that says whether a tool is on this machine.
    static bool isInstalled(AIUsageTool tool);

    const AIUsageCodexLog &codexLog() const { return m_codexLog; }

private:
    void settleConfig();
    void settleBridge(bool connected);
    AIUsageReport claudeReport() const;

    std::unique_ptr<Queue> m_queue;
    std::optional<Date> m_configStamp;
    std::optional<AIUsageClaudeConfig::Result> m_config;
    std::optional<Date> m_bridgeStamp;
    std::optional<AIUsageReport> m_bridge;
    AIUsageCodexLog m_codexLog;
};

} // namespace tarnwick
