/*
 * Chooses a token counter by tool and gives it the path of the records it counts: a folder for
 * Claude, Gemini and Droid, a single `.db` file for OpenCode and Copilot. The one-argument form
 * looks up the user's home folder and delegates, so both forms share one table of paths.
 */
#include <TarnwickKit/AIUsage/AIUsageTokenCounterFactory.h>

#include <TarnwickKit/AIUsage/ClaudeTranscriptCounter.h>
#include <TarnwickKit/AIUsage/CopilotTokenCounter.h>
#include <TarnwickKit/AIUsage/DroidTokenCounter.h>
#include <TarnwickKit/AIUsage/GeminiTokenCounter.h>
#include <TarnwickKit/AIUsage/OpenCodeTokenCounter.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

namespace tarnwick::AIUsageTokenCounters {

std::unique_ptr<AIUsageTokenCounter> makeCounter(AIUsageTool tool)
{
    return makeCounter(tool, XdgPaths::home());
}

std::unique_ptr<AIUsageTokenCounter> makeCounter(AIUsageTool tool, const std::filesystem::path &home)
{
    switch (tool) {
    case AIUsageTool::claude:
        return std::make_unique<AIUsageClaudeCounter>((home / ".claude/projects").string());
    case AIUsageTool::codex:
        // Null is an ordinary answer, so callers must test for it before building a `TokenSlot`,
        // which dereferences its counter unchecked.
        return nullptr;
    case AIUsageTool::gemini:
        return std::make_unique<AIUsageGeminiCounter>((home / ".gemini/tmp").string());
    case AIUsageTool::opencode:
        return std::make_unique<AIUsageOpenCodeCounter>(
            (home / ".local/share/opencode/opencode.db").string());
    case AIUsageTool::copilot:
        return std::make_unique<AIUsageCopilotCounter>((home / ".copilot/session-store.db").string());
    case AIUsageTool::droid:
        return std::make_unique<AIUsageDroidCounter>((home / ".factory/sessions").string());
    }
    return nullptr;
}

} // namespace tarnwick::AIUsageTokenCounters
