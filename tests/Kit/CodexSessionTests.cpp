/*
 * Tests how session logs are found, read and turned into usage reports. A scan picks the newest
 * log or a hinted one, reads what lies past a stored byte offset and keeps the newest usable
 * record, so path, offset and report carry over from one scan to the next. The fixture writes logs
 * into one dated folder with chosen modification times, which help decide between files. The last
 * tests hand JSON straight to the parser to check windows, credits and plan names.
 */
#include <TarnwickKit/AIUsage/CodexSession.h>

#include "AIUsageFixtureFiles.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnwick {
namespace {

using Source = AIUsageReport::Source;

const Date nine { 1741078800 }; // 2025-03-04T09:00:00Z

// Builds one complete record with its closing newline, which a scan needs before it takes a line.
// It gives a window length but no reset time.
std::string recordLine(std::string_view timestamp, double used)
{
    return R"({"timestamp":")" + std::string(timestamp)
        + R"(","type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":)"
        + std::to_string(used) + R"(,"window_minutes":300}}}})" + "\n";
}

class CodexSessionTest : public ::testing::Test
{
protected:
    const std::filesystem::path sessions = AIUsageCodexLog::sessionsFolder();
    const std::filesystem::path day = sessions / "2025" / "03" / "04";

    std::filesystem::path log(std::string_view name, std::string_view bytes, Date modified)
    {
        const auto path = day / name;
        test::writeFile(path, bytes);
        // Set after the write, because writing the file would replace the time.
        test::setModified(path, modified);
        return path;
    }

    static void append(const std::filesystem::path &path, std::string_view bytes)
    {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the next scan.
        std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
    }
};

TEST_F(CodexSessionTest, TheNewestLogIsInTheGreatestFolders)
{
    EXPECT_EQ(AIUsageCodexLog::newestLog(), std::nullopt);
    const auto older = log("rollout-a.jsonl", "", nine);
    const auto newer = log("rollout-b.jsonl", "", nine.adding(60));
    // The latest file of the day, passed over because it is not a .jsonl log.
    log("notes.txt", "", nine.adding(120));
    // An earlier year with newer files, and a hidden folder, are not looked at.
    test::writeFile(sessions / "2024" / "12" / "31" / "late.jsonl", "");
    test::writeFile(sessions / ".cache" / "x" / "y" / "z.jsonl", "");
    EXPECT_EQ(AIUsageCodexLog::newestLog(), newer);

    // An empty folder for the 5th hides the logs of the 4th, as the search does not fall back to
    // an earlier day. Being installed does not depend on finding a log.
    std::filesystem::create_directories(sessions / "2025" / "03" / "05");
    EXPECT_EQ(AIUsageCodexLog::newestLog(), std::nullopt);
    EXPECT_TRUE(AIUsageCodexLog::isInstalled());
}

TEST_F(CodexSessionTest, ScanTakesTheNewestUsableRecord)
{
    const auto path = log("rollout.jsonl", test::fixtureText("codex-session.jsonl"), nine);
    AIUsageCodexLog codex;
    codex.scanNewestLog(std::nullopt);
    EXPECT_EQ(codex.path, path.string());
    // The mark moves to the end of the file even though the report comes from a record before the
    // last one.
    EXPECT_EQ(codex.offset, std::filesystem::file_size(path));
    // The report carries its record's time, 09:01, and the second window resets an hour after
    // that.
    const Date asOf = nine.adding(60);
    // The 09:02 record has no usable window, so the 09:01 one stands.
    const AIUsageReport expected(AIUsageTool::codex, "Plus",
        { { 12, 300, Date { 1741096800 }, std::nullopt, false },
            { 30.5, 10080, asOf.adding(3600), std::nullopt, false } },
        asOf, Source::log, "42");
    EXPECT_EQ(codex.report, expected);
}

TEST_F(CodexSessionTest, GrowingLogsAreReadFromTheirMark)
{
    const auto path = log("rollout.jsonl", recordLine("2025-03-04T09:00:00Z", 10), nine);
    AIUsageCodexLog codex;
    codex.scanNewestLog(std::nullopt);
    ASSERT_TRUE(codex.report);
    const auto mark = codex.offset;

    const auto line = recordLine("2025-03-04T09:05:00Z", 20);
    // The first 40 bytes have no newline yet. The scan leaves both mark and report alone, so the
    // start of the line is still there to be read when the rest arrives.
    append(path, line.substr(0, 40));
    codex.scanNewestLog(std::nullopt);
    EXPECT_EQ(codex.offset, mark);
    EXPECT_EQ(codex.report->limits[0].used, 10);

    append(path, line.substr(40));
    codex.scanNewestLog(std::nullopt);
    // The mark advances by the whole line, including the 40 bytes seen earlier. Had it moved at
    // the first sight of them, the remainder would not parse as JSON.
    EXPECT_EQ(codex.offset, mark + line.size());
    EXPECT_EQ(codex.report->limits[0].used, 20);

    // An older record than the one held is dropped.
    append(path, recordLine("2025-03-04T08:00:00Z", 30));
    codex.scanNewestLog(std::nullopt);
    EXPECT_EQ(codex.report->limits[0].used, 20);

    // A log cut below the mark is read again from its start.
    test::writeFile(path, recordLine("2025-03-04T10:00:00Z", 40));
    codex.scanNewestLog(std::nullopt);
    EXPECT_EQ(codex.report->limits[0].used, 40);
    // 10:00 is 3600 seconds after nine, and later than the 09:05 record held until now, so it
    // replaces that one.
    EXPECT_EQ(codex.report->asOf, nine.adding(3600));
}

TEST_F(CodexSessionTest, AFirstLookReadsOnlyTheTail)
{
    std::string bytes = recordLine("2025-03-04T09:00:00Z", 10);
    // With its newline each filler line is 1024 bytes. They are added until the file reaches two
    // million bytes, which leaves its single record at the far front.
    const std::string filler(1023, 'x');
    while (bytes.size() < 2'000'000)
        bytes += filler + "\n";
    const auto path = log("big.jsonl", bytes, nine);
    AIUsageCodexLog codex;
    codex.scanNewestLog(std::nullopt);
    // The record lies ahead of the part that is read, so there is no report, yet the mark still
    // goes to the end of the file. The next scan therefore finds just the appended line.
    EXPECT_EQ(codex.report, std::nullopt);
    EXPECT_EQ(codex.offset, bytes.size());
    append(path, recordLine("2025-03-04T09:30:00Z", 15));
    codex.scanNewestLog(std::nullopt);
    EXPECT_EQ(codex.report->limits[0].used, 15);
}

TEST_F(CodexSessionTest, HintsInsideTheSessionsFolderOnly)
{
    const auto first = log("a.jsonl", recordLine("2025-03-04T09:00:00Z", 10), nine.adding(60));
    AIUsageCodexLog codex;
    codex.scanNewestLog(std::nullopt);
    ASSERT_EQ(codex.path, first.string());

    const auto outside = test::testHome() / "elsewhere" / "x.jsonl";
    test::writeFile(outside, recordLine("2025-03-04T09:10:00Z", 50));
    // Inside the folder and newer than the current log, so its extension is what rules it out.
    const auto notLog = log("b.txt", recordLine("2025-03-04T09:10:00Z", 50), nine.adding(600));
    for (const auto &hint : { outside, notLog }) {
        codex.scanNewestLog(hint.string());
        EXPECT_EQ(codex.path, first.string()) << hint;
    }

    // Modified at the same time as a.jsonl, so the hinted log does not have to be strictly newer
    // to be taken.
    const auto sameTime = log("c.jsonl", recordLine("2025-03-04T09:20:00Z", 60), nine.adding(60));
    codex.scanNewestLog(sameTime.string());
    EXPECT_EQ(codex.path, sameTime.string());
    EXPECT_EQ(codex.report->limits[0].used, 60);
}

TEST_F(CodexSessionTest, RateLimitsInBothForms)
{
    const auto live = nlohmann::json::parse(R"({"planType": "PRO",
        "primary": {"usedPercent": 0, "windowDurationMins": 300, "resetsAt": 1741096740},
        "secondary": {"usedPercent": "0.5", "windowDurationMins": 300, "resetsAt": 1741096740},
        "credits": {"hasCredits": true, "unlimited": true, "balance": "9"}})");
    const Date asOf { 1741078800 };
    // The last argument goes with the key style: true for camelCase names such as usedPercent,
    // false for used_percent. It is separate from the source, as the cases below pair a live
    // source with false.
    const auto report = AIUsageCodexLog::parseLimits(live, asOf, Source::live, true);
    EXPECT_EQ(report.plan, "Pro");
    EXPECT_EQ(report.credits, "Unlimited");
    ASSERT_EQ(report.limits.size(), 2u);
    // A full window would end at 1741078800 + 300 * 60 = 1741096800. Nothing is used and the reset
    // is 60 seconds short of that, so the window counts as not started. The second has the same
    // reset, but its 0.5 percent of use means it has begun.
    EXPECT_TRUE(report.limits[0].notStarted);
    EXPECT_FALSE(report.limits[1].notStarted);
    // The same figures from a log are never "not started".
    EXPECT_FALSE(AIUsageCodexLog::parseLimits(live, asOf, Source::log, true).limits[0].notStarted);

    struct Case
    {
        std::string_view window;
        // Empty when the window must be rejected as a whole.
        std::optional<AIUsageLimit> limit;
    };
    // The first case resets 130 seconds short of a full window, so it counts as started even with
    // nothing used. Numbers may come as strings, but not with a leading space or as nan. A length
    // of 299.9 is cut to 299, while 1e300 is dropped and the rest of the limit kept.
    // resets_in_seconds is added to the report's time.
    const Case cases[] = {
        { R"({"used_percent": 0, "window_minutes": 300, "resets_at": 1741096670})",
            AIUsageLimit { 0, 300, Date { 1741096670 }, std::nullopt, false } },
        { R"({"used_percent": "12.5", "window_minutes": 299.9})",
            AIUsageLimit { 12.5, 299, std::nullopt, std::nullopt, false } },
        { R"({"used_percent": " 12.5"})", std::nullopt },
        { R"({"used_percent": "nan"})", std::nullopt },
        { R"({"used_percent": 5, "window_minutes": 1e300, "resets_in_seconds": "60"})",
            AIUsageLimit { 5, std::nullopt, asOf.adding(60), std::nullopt, false } },
        { R"([5])", std::nullopt },
    };
    for (const auto &c : cases) {
        const auto object = nlohmann::json::parse(R"({"primary": )" + std::string(c.window) + "}");
        const auto parsed = AIUsageCodexLog::parseLimits(object, asOf, Source::live, false);
        EXPECT_EQ(parsed.limits,
            c.limit ? std::vector<AIUsageLimit> { *c.limit } : std::vector<AIUsageLimit> {})
            << c.window;
    }
}

TEST_F(CodexSessionTest, CreditsAndPlans)
{
    // has_credits must be a real boolean true. After that, unlimited wins over a balance, and a
    // balance counts when it is a string: "42" is kept, the number 42 is not.
    const std::pair<std::string_view, std::optional<std::string>> credits[] = {
        { R"({"has_credits": true, "unlimited": true})", "Unlimited" },
        { R"({"has_credits": true, "unlimited": false, "balance": "42"})", "42" },
        { R"({"has_credits": true, "balance": 42})", std::nullopt },
        { R"({"has_credits": false, "balance": "42"})", std::nullopt },
        { R"({"has_credits": "true", "balance": "42"})", std::nullopt },
    };
    for (const auto &[object, text] : credits) {
        const auto json = nlohmann::json::parse(R"({"credits": )" + std::string(object) + "}");
        EXPECT_EQ(
            AIUsageCodexLog::parseLimits(json, std::nullopt, Source::log, false).credits, text)
            << object;
    }

    // Matching ignores case and accepts some longer names: prolite gives Pro, ent_custom gives
    // Enterprise and self_business_x gives Business. premium resembles pro but does not contain
    // it, so it gives nothing.
    const std::pair<std::string_view, std::optional<std::string>> plans[] = {
        { "PRO", "Pro" },
        { "prolite", "Pro" },
        { "free", "Free" },
        { "go", "Go" },
        { "edu_plus", "Edu" },
        { "team", "Team" },
        { "Enterprise", "Enterprise" },
        { "ent_custom", "Enterprise" },
        { "business", "Business" },
        { "self_business_x", "Business" },
        { "unknown", std::nullopt },
        { "", std::nullopt },
        { "premium", std::nullopt },
    };
    for (const auto &[plan, label] : plans)
        EXPECT_EQ(AIUsageCodexLog::planName(plan), label) << plan;
    // A plan that is not a string gives no plan, where reading it as one would throw.
    const auto numericPlan = nlohmann::json::parse(R"({"plan_type": 3})");
    EXPECT_EQ(AIUsageCodexLog::parseLimits(numericPlan, std::nullopt, Source::log, false).plan,
        std::nullopt);
}

} // namespace
} // namespace tarnwick
