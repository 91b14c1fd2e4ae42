/*
 * Collects usage limits from files that other tools keep on this machine. readLimits tests which
 * tools are installed, refreshes the parsed account file and bridge file when their modification
 * times moved, picks the fresher of the two reports, and lets the Codex log object scan for its
 * newest log. Parsed results stay in the members between reads, so the settle steps must run
 * before claudeReport. A tool found missing has its kept state dropped.
 */
#include <TarnwickKit/AIUsage/AIUsageReader.h>

#include <TarnwickKit/AIUsage/ClaudeStatusLine.h>
#include <TarnwickPlatform/Files/OutsideFile.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <nlohmann/json.hpp>

#include <limits>

namespace tarnwick {

namespace {

bool existsInHome(const char *relative)
{
    // The error_code form does not throw; a path that cannot be examined counts as absent.
    std::error_code error;
    return std::filesystem::exists(XdgPaths::home() / relative, error);
}

double orEarliest(const std::optional<Date> &date)
{
    // An undated report loses to every dated one, and two undated ones tie.
    return date ? date->secondsSince1970 : -std::numeric_limits<double>::infinity();
}

// The bridge writes a few hundred bytes of limits.
constexpr std::size_t bridgeFileLimit = 1024 * 1024;

std::optional<AIUsageReport> bridgeReport(const std::filesystem::path &file, Date modified)
{
    const auto bytes = OutsideFile::read(file, bridgeFileLimit);
    if (!bytes)
        return std::nullopt;
    // With exceptions off, malformed text yields a discarded value, which is no object and so
    // fails the same test as a wrong top-level type.
    const auto decoded = nlohmann::json::parse(*bytes, nullptr, false);
    if (!decoded.is_object())
        return std::nullopt;
    return AIUsageStatusLine::readLimits(decoded, modified);
}

} // namespace

AIUsageReader::AIUsageReader(std::unique_ptr<Queue> queue)
    : m_queue(queue ? std::move(queue) : std::make_unique<SerialQueue>(queueLabel))
{
}

bool AIUsageReader::isInstalled(AIUsageTool tool)
{
    switch (tool) {
    case AIUsageTool::claude:
        return AIUsageClaudeConfig::installed();
    case AIUsageTool::codex:
        return AIUsageCodexLog::isInstalled();
    case AIUsageTool::gemini:
        return existsInHome(".gemini/tmp");
    case AIUsageTool::opencode:
        return existsInHome(".local/share/opencode/opencode.db");
    case AIUsageTool::copilot:
        return existsInHome(".copilot/session-store.db");
    case AIUsageTool::droid:
        return existsInHome(".factory/sessions");
    }
    return false;
}

AIUsageReader::Limits AIUsageReader::readLimits(
    std::span<const AIUsageTool> tools, const std::optional<std::string> &codexHint)
{
    Limits result;
    for (const auto tool : tools) {
        if (isInstalled(tool))
            result.installed.insert(tool);
    }

    if (result.installed.contains(AIUsageTool::claude)) {
        settleConfig();
        result.statusLine = AIUsageStatusLine::state();
        settleBridge(result.statusLine.connected);
        result.claude = claudeReport();
    } else {
        forgetClaude();
    }

    if (result.installed.contains(AIUsageTool::codex)) {
        m_codexLog.scanNewestLog(codexHint);
        result.codex = m_codexLog.report;
        if (m_codexLog.path)
            result.codexLastActive = AIUsageStatusLine::modificationDate(*m_codexLog.path);
    } else {
        m_codexLog = {};
    }
    return result;
}

void AIUsageReader::settleConfig()
{
    // Taken before the read: if the file is rewritten in between, the stored stamp is the older
    // one and the next call reads again.
    const auto modified = AIUsageStatusLine::modificationDate(AIUsageClaudeConfig::accountFile());
    // Without a parsed config the read is tried on every call, even when the stamp has not moved.
    if (modified == m_configStamp && m_config)
        return;
    auto config = AIUsageClaudeConfig::read();
    if (config)
        m_config = std::move(config);
    else if (!modified)
        m_config.reset();
    // A file caught in the middle of a rewrite keeps the plan read before.
    m_configStamp = modified;
}

void AIUsageReader::settleBridge(bool connected)
{
    if (!connected) {
        m_bridge.reset();
        m_bridgeStamp.reset();
        return;
    }
    const auto file = AIUsageStatusLine::limitsURL();
    const auto modified = AIUsageStatusLine::modificationDate(file);
    if (modified == m_bridgeStamp)
        return;
    // Stored whatever the parse gives, so a bridge file that could not be parsed is tried again
    // only after its time moves or the stamps are dropped.
    m_bridgeStamp = modified;
    m_bridge = modified ? bridgeReport(file, *modified) : std::nullopt;
}

AIUsageReport AIUsageReader::claudeReport() const
{
    std::optional<AIUsageReport> chosen = m_bridge;
    if (m_config && m_config->cache) {
        // Strictly greater, so on equal times the bridge's report stays.
        if (!chosen || orEarliest(m_config->cache->asOf) > orEarliest(chosen->asOf))
            chosen = m_config->cache;
    }
    // An empty report stands in when neither source has one, which keeps the result present for an
    // installed tool.
    if (!chosen)
        chosen = AIUsageReport(AIUsageTool::claude);
    // The plan comes from the account file even when the limits came from the bridge.
    chosen->plan = m_config ? m_config->plan : std::nullopt;
    return *chosen;
}

void AIUsageReader::forget()
{
    forgetClaude();
    m_codexLog = {};
}

// Keeps the parsed values, so if the forced re-read of an existing account file fails, the earlier
// plan is still there to use.
void AIUsageReader::forgetStamps()
{
    m_configStamp.reset();
    m_bridgeStamp.reset();
}

void AIUsageReader::forgetClaude()
{
    m_config.reset();
    m_configStamp.reset();
    m_bridge.reset();
    m_bridgeStamp.reset();
}

} // namespace tarnwick
