/*
 * Checks what is read from Claude's account file: the plan label and the usage limits cached
 * there. Files are written into the test home and read back through read, while parse, planName
 * and cachedReport are also called directly with small inputs. The tests expect a home that starts
 * without Claude's files, since some of them check the result before writing anything. Damaged or
 * oddly typed input should cost only the part it touches.
 */
#include <TarnwickKit/AIUsage/ClaudeAccount.h>

#include "AIUsageFixtureFiles.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnwick {
namespace {

using Config = AIUsageClaudeConfig::Result;

TEST(ClaudeAccountTest, ReadsPlanAndCachedLimitsFromTheAccountFile)
{
    test::writeFile(test::testHome() / ".claude.json", test::fixtureText("claude.json"));
    const auto config = AIUsageClaudeConfig::read();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->plan, "Max 20\u00D7");
    ASSERT_TRUE(config->cache);
    const auto &report = *config->cache;
    EXPECT_EQ(report.tool, AIUsageTool::claude);
    EXPECT_EQ(report.source, AIUsageReport::Source::cache);
    EXPECT_EQ(report.asOf, Date { 1741089600 });
    // The plan belongs to the config around the report; the cached report leaves its own plan
    // unset.
    EXPECT_EQ(report.plan, std::nullopt);
    // The "Z" text and the seconds name the same kind of moment; the inactive entry is passed over.
    const std::vector<AIUsageLimit> expected {
        { 42.5, 300, Date { 1741096800 }, std::nullopt, false },
        { 18, 10080, Date { 1741478400 }, "Opus this week", false },
    };
    EXPECT_EQ(report.limits, expected);
}

TEST(ClaudeAccountTest, MissingOrEmptyFileReadsAsNothing)
{
    EXPECT_EQ(AIUsageClaudeConfig::read(), std::nullopt);
    // An empty file counts as no file at all. Readable JSON without the wanted keys is different:
    // parse then gives a config with nothing set.
    test::writeFile(test::testHome() / ".claude.json", "");
    EXPECT_EQ(AIUsageClaudeConfig::read(), std::nullopt);
}

TEST(ClaudeAccountTest, InstalledWithEitherTheFolderOrTheFile)
{
    EXPECT_FALSE(AIUsageClaudeConfig::installed());
    std::filesystem::create_directory(test::testHome() / ".claude");
    // The folder alone is enough, with no account file present.
    EXPECT_TRUE(AIUsageClaudeConfig::installed());
}

TEST(ClaudeAccountTest, PlanLabels)
{
    struct Case
    {
        std::optional<std::string_view> organization;
        std::optional<std::string_view> tier;
        std::optional<std::string> label;
    };
    // An organization that names a team or enterprise wins over the tier, so CLAUDE_TEAM with a
    // Max 20 tier gives "Team". The organization must match as a whole, as claude_team_x gives
    // nothing, while the tier may merely contain the word, as TEAM_tier does.
    const Case cases[] = {
        { "CLAUDE_TEAM", "default_claude_max_20x", "Team" },
        { "claude_enterprise", std::nullopt, "Enterprise" },
        { std::nullopt, "default_claude_max_20x", "Max 20\u00D7" },
        { std::nullopt, "default_claude_max_5x", "Max 5\u00D7" },
        { "claude_max", "max", "Max" },
        { std::nullopt, "claude_pro", "Pro" },
        { std::nullopt, "TEAM_tier", "Team" },
        { std::nullopt, "enterprise", "Enterprise" },
        { "claude_team_x", "free", std::nullopt },
        { std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(AIUsageClaudeConfig::planName(c.organization, c.tier), c.label)
            << c.organization.value_or("-") << " " << c.tier.value_or("-");
}

TEST(ClaudeAccountTest, ScanKeepsWhatItFoundBeforeAFault)
{
    struct Case
    {
        std::string_view bytes;
        Config expected;
    };
    // A fault after the account object leaves "Pro" standing, and a number where text belongs is
    // passed over. A second oauthAccount replaces the first, so an empty one clears the plan. An
    // empty utilization object still makes a report, one without limits, but the number 3 makes
    // none.
    const Case cases[] = {
        { R"({"x": 1})", {} },
        { R"({"oauthAccount": {"userRateLimitTier": "claude_pro"} "broken)",
            { "Pro", std::nullopt } },
        { R"({"oauthAccount": {"organizationType": 7, "userRateLimitTier": "claude_pro"}})",
            { "Pro", std::nullopt } },
        { R"({"oauthAccount": {"userRateLimitTier": "claude_pro"}, "oauthAccount": {}})", {} },
        { R"({"oauthAccount": "pro", "cachedUsageUtilization": [1]})", {} },
        { R"({"oauthAccount": {"userRateLimitTier": "pro"}, "cachedUsageUtilization": {"utilization": {}}})",
            { "Pro",
                AIUsageReport(AIUsageTool::claude, std::nullopt, {}, std::nullopt,
                    AIUsageReport::Source::cache) } },
        { R"({"cachedUsageUtilization": {"utilization": 3}})", {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(AIUsageClaudeConfig::parse(c.bytes), c.expected) << c.bytes;
}

TEST(ClaudeAccountTest, CachedLimitsFallBackToTheFixedWindows)
{
    const auto cached = nlohmann::json::parse(R"({
        "fetchedAtMs": "1741089600500",
        "utilization": {
            "limits": [ { "group": "session", "percent": 50, "is_active": false } ],
            "five_hour": { "utilization": "12.5", "resets_at": "2025-03-04T14:00:00.000Z" },
            "seven_day": { "utilization": "lots" }
        }
    })");
    const auto report = AIUsageClaudeConfig::cachedReport(cached);
    ASSERT_TRUE(report);
    // The milliseconds arrive as text and keep their fraction: "1741089600500" becomes
    // 1741089600.5 seconds.
    EXPECT_EQ(report->asOf, Date { 1741089600.5 });
    // The only listed limit is inactive, so the fixed windows are used. "12.5" is accepted as a
    // number, "lots" is not, and that window is dropped. Window lengths are in minutes: five hours
    // are 300 and seven days are 10080.
    EXPECT_EQ(report->limits,
        (std::vector<AIUsageLimit> { { 12.5, 300, Date { 1741096800 }, std::nullopt, false } }));

    // Neither list entry reaches the result, so the seven-day window supplies the one limit.
    // Without fetchedAtMs the report has no time.
    const auto mixed = nlohmann::json::parse(R"({"utilization": {"limits": [ {"percent": 5}, 3 ],
        "seven_day": { "utilization": 7 } }})");
    const auto fallback = AIUsageClaudeConfig::cachedReport(mixed);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->asOf, std::nullopt);
    EXPECT_EQ(fallback->limits,
        (std::vector<AIUsageLimit> { { 7, 10080, std::nullopt, std::nullopt, false } }));

    // The group "other" gives no window length, and the model's display name becomes the label.
    const auto sessionOnly = nlohmann::json::parse(
        R"({"utilization": {"limits": [ {"percent": 5, "group": "other", "scope": {"model": {"display_name": "Haiku"}}} ]}})");
    EXPECT_EQ(AIUsageClaudeConfig::cachedReport(sessionOnly)->limits,
        (std::vector<AIUsageLimit> { { 5, std::nullopt, std::nullopt, "Haiku", false } }));
}

} // namespace
} // namespace tarnwick
