/*
 * Checks what one AIUsageReader reports as files under a test home folder appear, change and
 * vanish. The helpers write the account, script, settings and limits files, and read() then asks
 * the reader about the whole tool list. The reader lives as long as the test, so a second read()
 * shows what it kept and which change made it look again. Modification times are therefore set by
 * hand, and several tests rewrite a file under an unchanged time on purpose.
 */
#include <TarnwickKit/AIUsage/AIUsageReader.h>
#include <TarnwickKit/AIUsage/ClaudeStatusLine.h>

#include "AIUsageFixtureFiles.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Source = AIUsageReport::Source;

const Date tenOClock { 1741082400 }; // 2025-03-04T10:00:00Z

// Builds the account JSON by hand. Seconds become whole milliseconds, so 1741082400 is written as
// 1741082400000, and std::to_string writes 10 as 10.000000, which is still a valid JSON number.
// The tier goes in unescaped, so it must hold no quotes or backslashes.
std::string accountFile(std::string_view tier, Date fetched, double used)
{
    return R"({"oauthAccount": {"userRateLimitTier": ")" + std::string(tier)
        + R"("}, "cachedUsageUtilization": {"fetchedAtMs": )"
        + std::to_string(static_cast<int64_t>(fetched.secondsSince1970 * 1000))
        + R"(, "utilization": {"five_hour": {"utilization": )" + std::to_string(used) + "}}}}";
}

class AIUsageReaderTest : public ::testing::Test
{
protected:
    AIUsageReader reader;
    const std::filesystem::path home = test::testHome();
    const std::vector<AIUsageTool> allTools { AIUsageTools::allCases.begin(),
        AIUsageTools::allCases.end() };

    AIUsageReader::Limits read() { return reader.readLimits(allTools, std::nullopt); }

    // The fetch time goes inside the JSON and the modification time on the file, so a test can
    // move one without the other.
    void writeAccount(std::string_view tier, Date fetched, double used, Date modified)
    {
        test::writeFile(home / ".claude.json", accountFile(tier, fetched, used));
        // Has to follow the write, which would otherwise leave the current time on the file.
        test::setModified(home / ".claude.json", modified);
    }

    // Puts both halves of the connection in place: an executable script, and a settings file whose
    // status line command is that script's path. The limits file is left to writeBridge().
    void connectBridge()
    {
        test::writeFile(AIUsageStatusLine::scriptURL(), "#!/bin/sh\n");
        std::filesystem::permissions(
            AIUsageStatusLine::scriptURL(), std::filesystem::perms::owner_all);
        test::writeFile(AIUsageStatusLine::settingsURL(),
            R"({"statusLine": {"command": ")" + AIUsageStatusLine::scriptURL().string() + "\"}}");
    }

    // The JSON holds no time of its own, so the file's modification time is what places this
    // reading before or after the cached one.
    void writeBridge(double used, Date modified)
    {
        test::writeFile(AIUsageStatusLine::limitsURL(),
            R"({"five_hour": {"used_percentage": )" + std::to_string(used) + "}}");
        test::setModified(AIUsageStatusLine::limitsURL(), modified);
    }
};

TEST_F(AIUsageReaderTest, InstalledToolsByTheirFiles)
{
    EXPECT_TRUE(read().installed.empty());
    // A trailing slash marks a folder to create; the other entries are files, for which empty
    // content is enough.
    const std::pair<AIUsageTool, const char *> marks[] = {
        { AIUsageTool::claude, ".claude/" },
        { AIUsageTool::codex, ".codex/sessions/" },
        { AIUsageTool::gemini, ".gemini/tmp/" },
        { AIUsageTool::opencode, ".local/share/opencode/opencode.db" },
        { AIUsageTool::copilot, ".copilot/session-store.db" },
        { AIUsageTool::droid, ".factory/sessions/" },
    };
    for (const auto &[tool, path] : marks) {
        // Checked just before the mark is made, which also proves that the marks of the tools
        // before it in the list don't count for this one.
        EXPECT_FALSE(AIUsageReader::isInstalled(tool)) << path;
        if (std::string_view(path).ends_with('/'))
            std::filesystem::create_directories(home / path);
        else
            test::writeFile(home / path, "");
        EXPECT_TRUE(AIUsageReader::isInstalled(tool)) << path;
    }
    const auto limits = read();
    EXPECT_EQ(limits.installed, std::set<AIUsageTool>(allTools.begin(), allTools.end()));
    // The .claude folder alone makes the tool installed, but with no account file its report has
    // nothing beyond the tool.
    EXPECT_EQ(limits.claude, AIUsageReport(AIUsageTool::claude));
}

TEST_F(AIUsageReaderTest, ClaudeIsForgottenWhenNotListed)
{
    writeAccount("claude_pro", tenOClock, 10, tenOClock);
    connectBridge();
    // An empty sessions folder marks codex as installed, yet with no log in it there is no codex
    // report.
    std::filesystem::create_directories(home / ".codex/sessions");
    // Claude's account and bridge files are both in place, so their absence from the result comes
    // from the list alone.
    const std::vector<AIUsageTool> codexOnly { AIUsageTool::codex };
    const auto limits = reader.readLimits(codexOnly, std::nullopt);
    EXPECT_EQ(limits.installed, std::set<AIUsageTool> { AIUsageTool::codex });
    EXPECT_EQ(limits.claude, std::nullopt);
    EXPECT_EQ(limits.statusLine, AIUsageStatusLineState {});
    EXPECT_EQ(limits.codex, std::nullopt);
}

TEST_F(AIUsageReaderTest, AccountFileChangesFollowItsModificationTime)
{
    writeAccount("claude_pro", tenOClock, 10, tenOClock);
    auto claude = read().claude;
    // The tier claude_pro becomes the plan Pro, five_hour becomes a window of 300 minutes, and the
    // report is dated by the fetch time in the JSON.
    EXPECT_EQ(claude,
        AIUsageReport(AIUsageTool::claude, "Pro",
            { { 10, 300, std::nullopt, std::nullopt, false } }, tenOClock, Source::cache));

    // Rewritten in place with the same time: not read again.
    writeAccount("default_claude_max_5x", tenOClock, 20, tenOClock);
    EXPECT_EQ(read().claude, claude);

    // Caught mid-rewrite (empty): the plan and cache read before stay.
    test::writeFile(home / ".claude.json", "");
    // The new time makes the reader look at the file again, so it is the empty content, not an
    // unchanged stamp, that leaves the old report standing.
    test::setModified(home / ".claude.json", tenOClock.adding(60));
    EXPECT_EQ(read().claude, claude);

    writeAccount("default_claude_max_5x", tenOClock.adding(120), 20, tenOClock.adding(120));
    EXPECT_EQ(read().claude->plan, "Max 5\u00D7");

    // Deleted: plan and cache go, claude stays installed by its folder with an empty report.
    std::filesystem::create_directories(home / ".claude");
    // The folder made just before keeps claude installed. Without it the report would be missing
    // instead of empty.
    std::filesystem::remove(home / ".claude.json");
    EXPECT_EQ(read().claude, AIUsageReport(AIUsageTool::claude));

    // Back again: its time differs from the missing one, so it is read.
    writeAccount("claude_pro", tenOClock, 30, tenOClock);
    EXPECT_EQ(read().claude->limits.front().used, 30);
}

TEST_F(AIUsageReaderTest, AnAccountWithoutUsageStillGivesItsPlan)
{
    test::writeFile(home / ".claude.json", R"({"oauthAccount": {"userRateLimitTier": "claude_pro"}})");
    // Comparing with a default report that has just the plan set also proves that no limits or
    // reading time were made up.
    auto expected = AIUsageReport(AIUsageTool::claude);
    expected.plan = "Pro";
    EXPECT_EQ(read().claude, expected);
}

TEST_F(AIUsageReaderTest, TheLaterOfBridgeAndCacheWinsWithTheAccountPlan)
{
    connectBridge();
    struct Case
    {
        Date bridgeTime;
        Date cacheTime;
        Source chosen;
    };
    // With equal times the status line wins; the cache has to be strictly later, here by 300
    // seconds.
    const Case cases[] = {
        { tenOClock, tenOClock.adding(300), Source::cache },
        { tenOClock, tenOClock, Source::statusLine },
        { tenOClock.adding(300), tenOClock, Source::statusLine },
    };
    for (const auto &c : cases) {
        writeBridge(50, c.bridgeTime);
        writeAccount("claude_team", c.cacheTime, 10, c.cacheTime);
        // Times repeat from one case to the next, such as ten o'clock for the bridge in the first
        // two, so the rewritten files could pass for unchanged ones.
        reader.forgetStamps();
        const auto limits = read();
        ASSERT_TRUE(limits.claude);
        EXPECT_EQ(limits.claude->source, c.chosen);
        // The bridge file names no plan, so Team comes from the account file even when the status
        // line is the chosen source.
        EXPECT_EQ(limits.claude->plan, "Team");
        EXPECT_TRUE(limits.statusLine.isWorking());
    }
}

TEST_F(AIUsageReaderTest, BridgeFollowsTheStatusLineSetting)
{
    // The cached reading is ten minutes older than the bridge's, so the cache can be chosen below
    // just when the bridge gives nothing.
    writeAccount("claude_pro", tenOClock.adding(-600), 10, tenOClock);
    connectBridge();
    writeBridge(50, tenOClock);
    EXPECT_EQ(read().claude->source, Source::statusLine);

    test::writeFile(AIUsageStatusLine::settingsURL(), "{}");
    const auto off = read();
    EXPECT_FALSE(off.statusLine.connected);
    EXPECT_EQ(off.claude->source, Source::cache);

    // On again with the limits file unchanged: it is read again.
    connectBridge();
    EXPECT_EQ(read().claude->source, Source::statusLine);

    // A limits file that is no JSON object gives no bridge report.
    test::writeFile(AIUsageStatusLine::limitsURL(), "[1, 2]");
    // The later time makes the reader look again. Unlike an emptied account file, this content
    // drops the earlier reading, and the cache takes over.
    test::setModified(AIUsageStatusLine::limitsURL(), tenOClock.adding(60));
    EXPECT_EQ(read().claude->source, Source::cache);
}

TEST_F(AIUsageReaderTest, CodexFromTheNewestLogUntilUninstalled)
{
    const auto log = home / ".codex/sessions/2025/03/04/rollout.jsonl";
    test::writeFile(log,
        R"({"timestamp":"2025-03-04T10:00:00Z","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":5}}}})"
        "\n");
    // The file's time and the timestamp in its line are the same moment, so both dates expected
    // below are ten o'clock.
    test::setModified(log, tenOClock);
    const auto first = read();
    ASSERT_TRUE(first.codex);
    EXPECT_EQ(first.codex->asOf, tenOClock);
    EXPECT_EQ(first.codexLastActive, tenOClock);
    // Reading an unchanged log again must give an equal result as a whole, not an empty one.
    EXPECT_EQ(read(), first);

    std::filesystem::remove_all(home / ".codex");
    const auto gone = read();
    EXPECT_EQ(gone.codex, std::nullopt);
    // The reader's own record of the log goes too, so nothing of it is left for a later install.
    EXPECT_EQ(reader.codexLog(), AIUsageCodexLog {});
}

TEST_F(AIUsageReaderTest, ForgetEmptiesEverything)
{
    writeAccount("claude_pro", tenOClock, 10, tenOClock);
    EXPECT_EQ(read().claude->plan, "Pro");
    // Rewritten under the same time, which alone would not be read again.
    writeAccount("default_claude_max_5x", tenOClock, 10, tenOClock);
    reader.forget();
    EXPECT_EQ(read().claude->plan, "Max 5\u00D7");
}

} // namespace
} // namespace tarnwick
