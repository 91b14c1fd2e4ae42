/*
 * Runs the app-server query against small shell scripts installed in the test home, then checks
 * both the returned report and the JSON lines the server received. The first logged line holds the
 * server's process id and the requests follow it, so a test can trace the handshake and confirm
 * that the child was reaped. The environment carries the log path and the reply mode to the child,
 * so both must be set before the query starts. A separate test covers the search path built for
 * the child.
 */
#include <TarnwickKit/AIUsage/CodexSession.h>

#include "AIUsageFixtureFiles.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>

namespace tarnwick {
namespace {

std::vector<nlohmann::json> recordedLines(const std::filesystem::path &path)
{
    std::ifstream file(path);
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// Runs the fake app-server script through zsh under a private executable name.
class CodexAppServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The check comes before anything is written, and a skip here covers the tests that need
        // plain sh as well.
        if (std::system("command -v zsh >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "zsh is needed for the fake app-server";
        const auto script
            = std::filesystem::path(TARNWICK_FIXTURES_DIR) / "aiusage" / "fake-app-server.zsh";
        // exec replaces the wrapper shell without changing the process id, so the id the server
        // logs is that of the child the query started.
        install(executable, "exec zsh '" + script.string() + "' \"$@\"\n");
        // Servers that never answer, in plain sh so that they are up well before the deadline.
        install(silent,
            "echo \"{\\\"pid\\\": $$}\" > \"$FAKE_APP_SERVER_LOG\"\ncat >> "
            "\"$FAKE_APP_SERVER_LOG\"\n");
        // An ignored signal stays ignored across exec, so this server outlives TERM and has to be
        // ended another way. It looks for the silent script beside itself, so both must stay in
        // one folder.
        install(stubborn, "trap '' TERM\nexec \"$(dirname \"$0\")/silent\"\n");
        ::setenv("FAKE_APP_SERVER_LOG", log.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("FAKE_APP_SERVER_LOG");
        ::unsetenv("FAKE_APP_SERVER_MODE");
    }

    static void install(const std::filesystem::path &path, const std::string &body)
    {
        test::writeFile(path, "#!/bin/sh\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    std::optional<AIUsageReport> ask(const char *mode, AIUsageAppServerTimes times = {})
    {
        ::setenv("FAKE_APP_SERVER_MODE", mode, 1);
        return AIUsageCodexLog::askAppServer(executable, "tarnwick-bar", "Tarnwick Pennant", times);
    }

    // The child is gone, reaped: no entry, not even a zombie's, is left in /proc.
    void expectReaped() const
    {
        const auto lines = recordedLines(log);
        // A failed ASSERT returns from this helper alone; the calling test goes on.
        ASSERT_FALSE(lines.empty());
        const auto pid = lines.front()["pid"].get<int>();
        EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << pid;
    }

    const std::filesystem::path executable = test::testHome() / "bin" / "codex";
    const std::filesystem::path silent = test::testHome() / "bin" / "silent";
    const std::filesystem::path stubborn = test::testHome() / "bin" / "stubborn";
    const std::filesystem::path log = test::testHome() / "server.log";
};

TEST_F(CodexAppServerTest, HandshakeThenRateLimits)
{
    const auto report = ask("answer");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->source, AIUsageReport::Source::live);
    EXPECT_EQ(report->plan, "Plus");
    ASSERT_EQ(report->limits.size(), 2u);
    EXPECT_EQ(
        report->limits[0], (AIUsageLimit { 25, 300, Date { 1741096800 }, std::nullopt, false }));
    EXPECT_EQ(report->limits[1].used, 60.5);
    // This reset moves with the report's own time, two hours after it, while the first window's is
    // a fixed date.
    EXPECT_EQ(report->limits[1].resetsAt, report->asOf->adding(7200));
    EXPECT_EQ(report->credits, std::nullopt);
    expectReaped();

    const auto lines = recordedLines(log);
    // One start record and three messages: initialize, initialized and the rate-limit read.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["cwd"], test::testHome().string());
    EXPECT_EQ(lines[0]["args"], nlohmann::json::array({ "app-server" }));
    const auto &info = lines[1]["params"]["clientInfo"];
    EXPECT_EQ(lines[1]["id"], 1);
    EXPECT_EQ(lines[1]["method"], "initialize");
    EXPECT_EQ(info["name"], "tarnwick-bar");
    EXPECT_EQ(info["title"], "Tarnwick Pennant");
    EXPECT_TRUE(info["version"].is_string() && !info["version"].get<std::string>().empty());
    // Comparing the whole object also proves that the notice has no id and no other key.
    EXPECT_EQ(lines[2], nlohmann::json({ { "method", "initialized" } }));
    EXPECT_EQ(lines[3],
        nlohmann::json({ { "id", 2 }, { "method", "account/rateLimits/read" },
            { "params", { { "excludeResetCreditDetails", true } } } }));
}

TEST_F(CodexAppServerTest, AnErrorReplyEndsWithNothing)
{
    EXPECT_EQ(ask("error"), std::nullopt);
    EXPECT_EQ(recordedLines(log).size(), 4u); // an error to id 1 still leads on to id 2
    expectReaped();
}

TEST_F(CodexAppServerTest, AServerThatNeverAnswersMeetsTheDeadline)
{
    // The silent script opens its log with a single >, which empties it, so the line count starts
    // afresh for the second server.
    for (const auto &server : { silent, stubborn }) {
        EXPECT_EQ(AIUsageCodexLog::askAppServer(server, "n", "t", { 0.5, 0.2 }), std::nullopt)
            << server;
        const auto lines = recordedLines(log);
        EXPECT_EQ(lines.size(), 2u) << server; // only "initialize": nothing more before id 1
        expectReaped();
    }
}

TEST_F(CodexAppServerTest, AMissingExecutableGivesNothing)
{
    EXPECT_EQ(AIUsageCodexLog::askAppServer(test::testHome() / "none", "n", "t"), std::nullopt);
}

TEST(CodexChildPathTest, SearchPathReachesWhereCodexInstalls)
{
    const std::string home = test::testHome().string();
    const char *previous = std::getenv("PATH");
    // Copied into a string because the pointer from getenv may go stale once setenv changes the
    // variable.
    const std::string saved = previous ? previous : "";
    ::setenv("PATH", "/usr/bin::/bin", 1);
    const std::string fixed = "/opt/homebrew/bin:/usr/local/bin:" + home + "/.local/bin:" + home
        + "/.volta/bin:" + home + "/.bun/bin:" + home + "/.npm-global/bin:";
    // The empty entry between the two colons is dropped, and the inherited folders come after the
    // fixed ones.
    EXPECT_EQ(AIUsageCodexLog::childPath()["PATH"], fixed + "/usr/bin:/bin");

    // Versions compare as numbers: 20.10.0 beats 20.9.0, although text order would put 20.9.0
    // higher, and 8.1.0 loses to both.
    for (const auto *version : { "18.17.0", "20.9.0", "20.10.0", "8.1.0" })
        std::filesystem::create_directories(test::testHome() / ".nvm/versions/node" / version);
    const auto environment = AIUsageCodexLog::childPath();
    EXPECT_EQ(
        environment.at("PATH"), fixed + home + "/.nvm/versions/node/20.10.0/bin:/usr/bin:/bin");
    EXPECT_EQ(environment.at("HOME"), home);

    ::unsetenv("PATH");
    // With PATH unset, a default list of system folders takes its place. The node folder made
    // above still exists, so the check covers the tail.
    EXPECT_TRUE(AIUsageCodexLog::childPath()["PATH"].ends_with(":/usr/bin:/bin:/usr/sbin:/sbin"));
    ::setenv("PATH", saved.c_str(), 1);
}

} // namespace
} // namespace tarnwick
