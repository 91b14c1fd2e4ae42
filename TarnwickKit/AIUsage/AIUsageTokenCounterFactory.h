#pragma once

#include <TarnwickKit/AIUsage/AIUsageReport.h>
#include <TarnwickKit/AIUsage/AIUsageTokenCounter.h>

#include <filesystem>
#include <memory>

namespace tarnwick {

// The one place that decides which token counter a tool gets and where the tool keeps what it
// reads. Codex has none. Each call makes a new counter with its own queue; nothing is read yet.
namespace AIUsageTokenCounters {

std::unique_ptr<AIUsageTokenCounter> makeCounter(AIUsageTool tool);
// The same with the tools' folders below `home` in place of the user's home folder.
std::unique_ptr<AIUsageTokenCounter> makeCounter(AIUsageTool tool, const std::filesystem::path &home);

} // namespace AIUsageTokenCounters

} // namespace tarnwick
