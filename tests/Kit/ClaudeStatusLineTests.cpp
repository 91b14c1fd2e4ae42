/*
 * Checks the bridge that lets Claude's status line command pass usage limits on: where its files
 * live, whether the settings point at its script, and how its limits file becomes a report. The
 * fixture first sets up a working bridge, with an executable script and a marker file of known
 * age. Each test then varies the settings, the script or the marker and compares the resulting
 * state. Settings texts are assembled by hand so that they can also be damaged or hold repeated
 * keys.
 */
#include <TarnwickKit/AIUsage/ClaudeStatusLine.h>

#include "AIUsageFixtureFiles.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnwick {
namespace {

// Turns each "/" into "\/". The search resumes two characters on because the slash has moved one
// place: in "a/b" it goes from index 1 to 2, and a search from there would find it again without
// end.
std::string escapedSlashes(std::string text)
{
    for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 2))
        text.replace(at, 1, "\\/");
    return text;
}

// The "}" inside the hooks text is there on purpose: a scan that counted braces within strings
// would end an object too early.
std::string settingsWith(const std::string &statusLine)
{
    return R"({"model": "opus", "statusLine": )" + statusLine + R"(, "hooks": {"a": ["}"]}})";
}

// The command is inserted as it is, so quotes and backslashes must already be escaped. The
// escaped-slash case relies on this.
std::string commandObject(const std::string &command)
{
    return R"({"type": "command", "command": ")" + command + R"(", "padding": 0})";
}

class ClaudeStatusLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::writeFile(AIUsageStatusLine::scriptURL(), "#!/bin/sh\n");
        std::filesystem::permissions(
            AIUsageStatusLine::scriptURL(), std::filesystem::perms::owner_all);
        test::writeFile(AIUsageStatusLine::seenURL(), "");
        // Has to follow the write, which would otherwise reset the modification time that the
        // state reports as last seen.
        test::setModified(AIUsageStatusLine::seenURL(), seen);
    }

    // Set while the fixture is constructed, before SetUp has written the script.
    const std::string script = AIUsageStatusLine::scriptURL().string();
    const Date seen { 1741089600 };
};

TEST_F(ClaudeStatusLineTest, BridgeFilesLiveInTheDataFolder)
{
    const auto folder = test::testHome() / ".local" / "share" / "Tarnwick Jetty";
    EXPECT_EQ(AIUsageStatusLine::folder(), folder);
    EXPECT_EQ(AIUsageStatusLine::limitsURL(), folder / "claude-limits.json");
    EXPECT_EQ(AIUsageStatusLine::previousCommandURL(), folder / "claude-statusline-previous");
    EXPECT_EQ(AIUsageStatusLine::backupURL(),
        test::testHome() / ".claude" / "settings.json.tarnwick-backup");
}

TEST_F(ClaudeStatusLineTest, StateFromTheConfiguredCommand)
{
    struct Case
    {
        std::string name;
        std::optional<std::string> settings;
        AIUsageStatusLineState state;
    };
    const AIUsageStatusLineState working { true, false, seen };
    // Script and marker exist in every row, so only the settings decide. A command pointing
    // elsewhere gives the default state, without the marker's time. The path must appear in full:
    // the tilde form is not expanded. Of two command keys the later one counts.
    const Case cases[] = {
        { "no settings", std::nullopt, {} },
        { "empty settings", "", {} },
        { "plain text status line", settingsWith("\"" + script + "\""), {} },
        { "the script", settingsWith(commandObject(script)), working },
        { "interpreter and arguments", settingsWith(commandObject("/bin/bash " + script + " --x")),
            working },
        { "escaped slashes", settingsWith(commandObject(escapedSlashes(script))), working },
        { "last command wins",
            settingsWith(R"({"command": "other.sh", "command": ")" + script + "\"}"), working },
        { "another script", settingsWith(commandObject("/usr/local/bin/other.sh")), {} },
        { "tilde path",
            settingsWith(commandObject("~/.local/share/Tarnwick Jetty/claude-statusline.sh")), {} },
        { "damaged", R"({"statusLine": {"command": )" + script, {} },
    };
    for (const auto &c : cases) {
        // Clears the previous row's settings, which the "no settings" row would otherwise read.
        // Removing a file that is not there is no error.
        std::filesystem::remove(AIUsageStatusLine::settingsURL());
        if (c.settings)
            test::writeFile(AIUsageStatusLine::settingsURL(), *c.settings);
        EXPECT_EQ(AIUsageStatusLine::state(), c.state) << c.name;
    }
}

TEST_F(ClaudeStatusLineTest, ScriptWithoutExecutePermissionIsMissing)
{
    test::writeFile(AIUsageStatusLine::settingsURL(), settingsWith(commandObject(script)));
    std::filesystem::permissions(AIUsageStatusLine::scriptURL(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A script that cannot be executed counts as missing, although the settings still name it. The
    // marker's time is reported independently, until the marker itself is removed below.
    EXPECT_EQ(AIUsageStatusLine::state(), (AIUsageStatusLineState { true, true, seen }));
    EXPECT_FALSE(AIUsageStatusLine::isWorking());
    std::filesystem::remove(AIUsageStatusLine::seenURL());
    std::filesystem::remove(AIUsageStatusLine::scriptURL());
    EXPECT_EQ(AIUsageStatusLine::state(), (AIUsageStatusLineState { true, true, std::nullopt }));
}

TEST_F(ClaudeStatusLineTest, CommandIsUnescaped)
{
    EXPECT_EQ(AIUsageStatusLine::command(R"({"statusLine": {"command": "say \"a\\b\" \/x"}})"),
        "say \"a\\b\" /x");
    // An unknown escape keeps its backslash, so \q stays \q, while \/ in the same text still
    // becomes a slash.
    EXPECT_EQ(
        AIUsageStatusLine::command(R"({"statusLine": {"command": "bad \q \/x"}})"), "bad \\q /x");
    EXPECT_EQ(AIUsageStatusLine::command(R"({"statusLine": {}})"), std::nullopt);
    EXPECT_EQ(AIUsageStatusLine::command(R"({"statusLine": {"command": 5}})"), std::nullopt);
}

TEST_F(ClaudeStatusLineTest, LimitsFileBecomesAReport)
{
    struct Case
    {
        std::string_view json;
        std::vector<AIUsageLimit> limits;
    };
    const Date reset { 1741096800 };
    // Percentages may be numbers or text, and reset times seconds or ISO text; both forms here
    // mean the same moment. The spend limit has no window length and gets a label instead. Entries
    // without a usable percentage are dropped, yet a report is still made, stamped with the date
    // passed in.
    const Case cases[] = {
        { R"({"seven_day": {"used_percentage": 30, "resets_at": 1741096800}})",
            { { 30, 10080, reset, std::nullopt, false } } },
        { R"({"five_hour": {"used_percentage": "12", "resets_at": "2025-03-04T14:00:00Z"},
              "spend_limit": {"used_percentage": 3.5}})",
            { { 12, 300, reset, std::nullopt, false },
                { 3.5, std::nullopt, std::nullopt, "Spend limit", false } } },
        { R"({"five_hour": {"resets_at": 1741096800}, "seven_day": [1], "spend_limit": {}})", {} },
        { R"({"five_hour": {"used_percentage": "high"}})", {} },
        { "{}", {} },
    };
    for (const auto &c : cases) {
        const auto report = AIUsageStatusLine::readLimits(nlohmann::json::parse(c.json), seen);
        EXPECT_EQ(report,
            AIUsageReport(AIUsageTool::claude, std::nullopt, c.limits, seen,
                AIUsageReport::Source::statusLine))
            << c.json;
    }
}

} // namespace
} // namespace tarnwick
