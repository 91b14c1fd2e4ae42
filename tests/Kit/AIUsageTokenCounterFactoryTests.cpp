/*
 * Checks which token counter the factory makes for a tool, which folder that counter watches and
 * which changed paths it accepts. A test home without the tools' files stands in for a computer
 * where nothing is installed, so making and running a counter must neither need nor create them.
 */
#include <TarnwickKit/AIUsage/AIUsageReader.h>
#include <TarnwickKit/AIUsage/AIUsageTokenCounterFactory.h>

#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnwick;
namespace fs = std::filesystem;

TEST(AIUsageTokenCounterFactory, EveryToolButCodexGetsACounterWatchingItsPlace)
{
    const auto home = test::testHome();
    const struct
    {
        AIUsageTool tool;
        fs::path watched;
        const char *accepted;
        const char *refused;
    } cases[] = {
        { AIUsageTool::claude, home / ".claude/projects", "/p/a.jsonl", "/p/tool-results/a.jsonl" },
        { AIUsageTool::gemini, home / ".gemini/tmp", "/p/chats/a.json", "/p/a.json" },
        { AIUsageTool::opencode, home / ".local/share/opencode", "/opencode.db-wal", "/opencode.db-shm" },
        { AIUsageTool::copilot, home / ".copilot", "/session-store.db", "/session-store.db-shm" },
        { AIUsageTool::droid, home / ".factory/sessions", "/s.settings.json", "/s.json" },
    };
    for (const auto &c : cases) {
        const auto counter = AIUsageTokenCounters::makeCounter(c.tool);
        ASSERT_TRUE(counter);
        EXPECT_EQ(counter->watchedPaths(), std::vector { c.watched.string() });
        EXPECT_EQ(counter->latency(), 4.0);
        EXPECT_TRUE(counter->accepts(c.watched.string() + c.accepted)) << c.accepted;
        EXPECT_FALSE(counter->accepts(c.watched.string() + c.refused)) << c.refused;
        // With no changed set given the counter counts everything, and a missing folder has to
        // give empty use, not a failure.
        EXPECT_TRUE(counter->count(std::nullopt, Date { 1.8e9 }).isEmpty());
    }
    EXPECT_FALSE(AIUsageTokenCounters::makeCounter(AIUsageTool::codex));
    // Counting must not leave behind a folder or database that would make its tool look installed.
    for (const auto tool : { AIUsageTool::gemini, AIUsageTool::opencode, AIUsageTool::copilot,
             AIUsageTool::droid })
        EXPECT_FALSE(AIUsageReader::isInstalled(tool));
}

TEST(AIUsageTokenCounterFactory, LinkedGeminiFolderIsWatchedWhereItPoints)
{
    const auto home = test::testHome();
    fs::create_directories(home / "elsewhere");
    fs::create_directories(home / ".gemini");
    fs::create_directory_symlink(home / "elsewhere", home / ".gemini/tmp");
    const auto counter = AIUsageTokenCounters::makeCounter(AIUsageTool::gemini);
    // The expected path is made canonical as well, since the test home may itself be reached
    // through a link.
    EXPECT_EQ(counter->watchedPaths(), std::vector { fs::canonical(home / "elsewhere").string() });
}
