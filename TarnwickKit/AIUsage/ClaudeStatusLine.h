#pragma once

#include <TarnwickKit/AIUsage/AIUsageReport.h>

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The family's Claude status-line bridge: a script Claude Code runs as its status-line command,
// which leaves the latest limits and a "seen" marker beside it. Only read here, never written.
namespace tarnwick::AIUsageStatusLine {

// The bridge folder: "Tarnwick Jetty" in the XDG data folder.
std::filesystem::path folder();
std::filesystem::path scriptURL();
std::filesystem::path limitsURL();
std::filesystem::path seenURL();
std::filesystem::path previousURL();
std::filesystem::path previousCommandURL();
// Claude Code's settings, ~/.claude/settings.json, and where a backup of them lives.
std::filesystem::path settingsURL();
std::filesystem::path backupURL();

// The unescaped "statusLine"."command" of a settings file's bytes; the last one wins.
std::optional<std::string> command(std::string_view settings);
std::optional<std::string> configuredCommand();
// The command holds the bridge script's full path, as plain text anywhere in it.
bool isBridge(const std::optional<std::string> &command);
AIUsageStatusLineState state();
bool isWorking();
std::optional<Date> modificationDate(const std::filesystem::path &path);
// Claude's report (source `statusLine`) from the decoded limits file.
AIUsageReport readLimits(const nlohmann::json &limits, std::optional<Date> asOf);

} // namespace tarnwick::AIUsageStatusLine
