#include "GitHubFakeTool.h"

#include <Support/TestEnvironment.h>

#include <TarnwickKit/GitHub/GitHubCLI.h>
#include <TarnwickKit/GitHub/GitHubPulls.h>
#include <TarnwickKit/GitHub/GitHubWeb.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarnwick;
using tarnwick::test::GitHubFakeTool;

namespace {

struct ClassificationCase
{
    const char *name;
    int32_t status;
    std::string errors;
    bool timedOut;
    GitHubAccountState expected;
};

TEST(GitHubCLI, ClassifiesFailedRuns)
{
    const std::vector<ClassificationCase> cases {
        { "timeout wins over 4 and 401", 4, "HTTP 401: Bad credentials", true, GitHubAccountState::offline() },
        { "exit 4 without text", 4, "", false, GitHubAccountState::signedOut() },
        { "401 in any case", 1, "gh: HtTp 401 (https://api.github.com/graphql)", false, GitHubAccountState::signedOut() },
        { "bad credentials", 1, "BAD CREDENTIALS", false, GitHubAccountState::signedOut() },
        { "401 beats dial tcp", 1, "http 401\ndial tcp: lookup", false, GitHubAccountState::signedOut() },
        { "no such host", 1, "lookup api.github.com: no such host", false, GitHubAccountState::offline() },
        { "i/o timeout", 2, "read: I/O timeout", false, GitHubAccountState::offline() },
        { "error connecting", 1, "error connecting to api.github.com", false, GitHubAccountState::offline() },
        { "check connection", 1, "check your internet connection", false, GitHubAccountState::offline() },
        { "unreachable", 1, "network is unreachable", false, GitHubAccountState::offline() },
        { "refused", 1, "connection refused", false, GitHubAccountState::offline() },
        { "reset", 1, "connection reset by peer", false, GitHubAccountState::offline() },
        { "tls", 1, "net/http: TLS handshake timeout", false, GitHubAccountState::offline() },
        { "awaiting", 1, "timeout awaiting response headers", false, GitHubAccountState::offline() },
        { "deadline", 1, "context deadline exceeded", false, GitHubAccountState::offline() },
        { "plain failure keeps its case", 1, "\n  gh: Could not resolve to a Repository\nmore", false,
          GitHubAccountState::failed("Could not resolve to a Repository") },
        { "blank lines", 1, "\n \t\r\n\u2028", false, GitHubAccountState::failed("GitHub CLI stopped without saying why") },
        { "empty", 0, "", false, GitHubAccountState::failed("GitHub CLI stopped without saying why") },
        { "prefix alone", 1, "gh: ", false, GitHubAccountState::failed("gh:") },
    };
    for (const auto &each : cases)
        EXPECT_EQ(GitHubCLI::accountState(each.status, each.errors, each.timedOut), each.expected) << each.name;
}

TEST(GitHubCLI, ShortensLongMessagesByUserPerceivedCharacters)
{
    const std::string family = "👨‍👩‍👧"; // one character of many bytes
    const std::string of139 = std::string(138, 'a') + family;
    EXPECT_EQ(GitHubCLI::failureMessage(of139), of139);
    EXPECT_EQ(GitHubCLI::failureMessage(of139 + "b"), of139 + "b");
    EXPECT_EQ(GitHubCLI::failureMessage("gh: " + of139 + "bc"), of139 + "…");
    EXPECT_EQ(GitHubCLI::failureMessage(of139 + family + family), of139 + "…");
}

TEST(GitHubCLI, AnEndlessLineIsCutBeforeItsCharactersAreCounted)
{
    const std::string family = "👨‍👩‍👧";
    EXPECT_EQ(GitHubCLI::failureMessage("gh: " + std::string(10 << 20, 'x') + "\nnext"),
        std::string(139, 'x') + "…");
    std::string families;
    for (int index = 0; index < 100'000; ++index)
        families += family;
    std::string shown;
    for (int index = 0; index < 139; ++index)
        shown += family;
    EXPECT_EQ(GitHubCLI::failureMessage(" \t" + families), shown + "…");
    // A line of a few long characters is shown whole.
    std::string ofFamilies;
    for (int index = 0; index < 140; ++index)
        ofFamilies += family;
    EXPECT_EQ(GitHubCLI::failureMessage(ofFamilies), ofFamilies);
}

TEST(GitHubCLI, CandidatesEndWithTheDistributionsPath)
{
    const auto paths = GitHubCLI::candidatePaths("/home/u");
    const std::vector<std::string> expected {
        "/opt/homebrew/bin/gh", "/usr/local/bin/gh", "/opt/local/bin/gh", "/home/u/.local/bin/gh",
        "/home/u/bin/gh", "/home/u/.nix-profile/bin/gh", "/run/current-system/sw/bin/gh",
        "/nix/var/nix/profiles/default/bin/gh", "/home/u/.local/share/mise/shims/gh",
        "/home/u/.asdf/shims/gh", "/usr/bin/gh",
    };
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(GitHubCLI::candidatePaths().at(3), (test::testHome() / ".local/bin/gh").string());
}

TEST(GitHubCLI, PassesOverANonExecutableCandidate)
{
    std::filesystem::create_directories(test::testHome() / ".local/bin");
    std::ofstream(test::testHome() / ".local/bin/gh") << "#!/bin/sh\n";
    std::filesystem::create_directories(test::testHome() / "bin");
    const auto later = test::testHome() / "bin/gh";
    std::ofstream(later) << "#!/bin/sh\n";
    std::filesystem::permissions(later, std::filesystem::perms::owner_all);
    const auto found = GitHubCLI::locate();
    ASSERT_TRUE(found);
    if (*found == "/opt/homebrew/bin/gh" || *found == "/usr/local/bin/gh" || *found == "/opt/local/bin/gh")
        GTEST_SKIP() << "a gh installed at " << *found << " comes first on this machine";
    EXPECT_EQ(*found, later.string());
}

TEST(GitHubCLI, EnvironmentIsQuiet)
{
    const auto environment = GitHubCLI::childEnvironment();
    EXPECT_EQ(environment.at("GH_PROMPT_DISABLED"), "1");
    EXPECT_EQ(environment.at("GH_NO_UPDATE_NOTIFIER"), "1");
    EXPECT_EQ(environment.at("NO_COLOR"), "1");
    EXPECT_NE(environment.at("PATH").find("/usr/local/bin"), std::string::npos);
}

TEST(GitHubCLI, AToolThatCannotStartFails)
{
    // Executable, but no interpreter behind the script line: the launch itself fails.
    GitHubFakeTool tool("");
    std::ofstream(GitHubFakeTool::path()) << "#!/nonexistent/interpreter\n";
    const auto reading = GitHubPullsReader::read();
    if (GitHubCLI::locate() != GitHubFakeTool::path().string())
        GTEST_SKIP() << "another gh comes first on this machine";
    EXPECT_EQ(reading.state, GitHubAccountState::failed("GitHub CLI couldn’t start"));
}

TEST(GitHubWeb, ReadsDatesWithZones)
{
    EXPECT_EQ(GitHubWeb::parseDate("2024-05-01T12:34:56Z"), Date { 1714566896 });
    EXPECT_EQ(GitHubWeb::parseDate("2024-05-01T14:34:56+02:00"), Date { 1714566896 });
    EXPECT_FALSE(GitHubWeb::parseDate("2024-05-01T12:34:56.5Z"));
    EXPECT_FALSE(GitHubWeb::parseDate("2024-05-01T12:34:56"));
    EXPECT_FALSE(GitHubWeb::parseDate("2024-02-30T12:34:56Z"));
}

TEST(GitHubWeb, TakesAddressesApart)
{
    const auto address = GitHubWebAddress::parse("https://user@Sub.github.com:8443/a/b/?q#f");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->scheme, "https");
    EXPECT_EQ(address->host, "Sub.github.com");
    EXPECT_EQ(address->pathComponents, (std::vector<std::string> { "a", "b" }));
    EXPECT_FALSE(GitHubWebAddress::parse("https://github.com/a b"));
    EXPECT_FALSE(GitHubWebAddress::parse("github.com/a"));
    EXPECT_FALSE(GitHubWebAddress::parse(""));
}

// The real tool, signed in nowhere and reaching nothing beyond the loopback. The variables it
// reads are put back as they were after each test.
class GitHubRealTool : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists("/usr/bin/gh"))
            GTEST_SKIP() << "Debian's gh is not installed (scripts/bootstrap installs it)";
        if (GitHubCLI::locate() != "/usr/bin/gh")
            GTEST_SKIP() << "another gh comes before /usr/bin/gh on this machine";
        for (const char *name : touched) {
            if (const char *value = std::getenv(name))
                saved.emplace_back(name, value);
            ::unsetenv(name);
        }
        const auto config = test::testHome() / "gh-config";
        std::filesystem::create_directories(config);
        ::setenv("GH_CONFIG_DIR", config.c_str(), 1);
    }

    void TearDown() override
    {
        for (const char *name : touched)
            ::unsetenv(name);
        for (const auto &[name, value] : saved)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

    static constexpr const char *touched[] = {
        "GH_CONFIG_DIR", "GH_TOKEN", "GITHUB_TOKEN", "GH_ENTERPRISE_TOKEN", "GITHUB_ENTERPRISE_TOKEN", "GH_HOST",
        "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy",
    };
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(GitHubRealTool, AnEmptyConfigurationIsSignedOut)
{
    EXPECT_EQ(GitHubPullsReader::read().state, GitHubAccountState::signedOut());
}

TEST_F(GitHubRealTool, ATokenBehindADeadProxyIsOffline)
{
    ::setenv("GH_TOKEN", "ghp_notarealtoken000000000000000000000000", 1);
    ::setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);
    ::setenv("https_proxy", "http://127.0.0.1:1", 1);
    EXPECT_EQ(GitHubPullsReader::read().state, GitHubAccountState::offline());
}

} // namespace
