#include <TarnwickKit/ClaudeTranscriptCounter.h>

#include "Support/IsoTime.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

std::string reply(const std::string &id, double at, int64_t output, const std::string &request = "r")
{
    return R"({"type":"assistant","requestId":")" + request + R"(","message":{"id":")" + id
        + R"(","role":"assistant","usage":{"input_tokens":0,"output_tokens":)"
        + std::to_string(output) + R"(}},"timestamp":")" + test::isoTime(at) + "\"}\n";
}

void append(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

class ClaudeTranscriptCounterTest : public ::testing::Test
{
protected:
    fs::path folder = test::testHome() / ".claude" / "projects";
    double start = double(std::time(nullptr));
    AIUsageClaudeCounter counter { folder.string(), { .seeksOldParts = true, .paces = false } };
    AIUsageMinuteTally expected;

    void SetUp() override { fs::create_directories(folder); }

    fs::path transcript(const std::string &name = "a.jsonl") const { return folder / "p" / name; }

    // Writes the reply and records what it should add.
    void write(const fs::path &path, const std::string &id, double at, int64_t output,
        int64_t counts)
    {
        append(path, reply(id, at, output));
        expected[AIUsageTokenUse::minuteIndex(Date { at })] += counts;
    }

    AIUsageTokenUse countNow(const std::optional<std::set<std::string>> &changed = std::nullopt)
    {
        return counter.count(changed, Date { start + 120 });
    }

    AIUsageTokenUse expectedUse() const
    {
        const Date now { start + 120 };
        AIUsageMinuteTally kept;
        for (const auto &[minute, tokens] : expected)
            if (tokens != 0)
                kept[minute] = tokens;
        return AIUsageTokenUse::counted(kept, AIUsageTokenUse::weekStartFor(now));
    }
};

bool fileSystemGivesCreationTimes(const fs::path &path)
{
    struct statx facts {};
    return statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &facts) == 0
        && (facts.stx_mask & STATX_BTIME);
}

} // namespace

TEST(ClaudeTranscriptLine, ParsesOnlyCompleteAssistantReplies)
{
    const std::string stamp = "\"timestamp\":\"2026-01-02T03:04:05Z\"";
    const std::string role = "\"role\":\"assistant\"";
    const struct
    {
        std::string line;
        std::optional<int64_t> tokens;
    } cases[] = {
        { "{\"type\":\"assistant\",\"message\":{\"id\":\"m\"," + role
                + ",\"usage\":{\"input_tokens\":1,\"output_tokens\":2,\"cache_read_input_tokens\":3,"
                  "\"cache_creation_input_tokens\":4,\"other_tokens\":50}}," + stamp + "}",
            10 },
        { "{\"type\":\"assistant\",\"message\":{\"id\":\"m\"," + role
                + ",\"usage\":{\"output_tokens\":12.7}}," + stamp + "}",
            12 },
        { "{\"message\":{\"id\":\"m\"," + role + ",\"usage\":{\"output_tokens\":1}}," + stamp + "}",
            std::nullopt },
        { "{\"type\":\"user\",\"message\":{\"id\":\"m\"," + role
                + ",\"usage\":{\"output_tokens\":1}}," + stamp + "}",
            std::nullopt },
        { "{\"type\":\"assistant\",\"message\":{" + role + ",\"usage\":{\"output_tokens\":1}},"
                + stamp + "}",
            std::nullopt },
        { "{\"type\":\"assistant\",\"message\":{\"id\":\"m\"," + role + ",\"usage\":{}}," + stamp
                + "}",
            std::nullopt },
        { "{\"type\":\"assistant\",\"message\":{\"id\":\"m\"," + role
                + ",\"usage\":{\"output_tokens\":1}}}",
            std::nullopt },
        { "{\"type\":\"assistant\",\"message\":{\"id\":\"m\", \"role\": \"assistant\","
              "\"usage\":{\"output_tokens\":1}}," + stamp + "}",
            std::nullopt },
        { "{\"type\":\"assistant\",\"message\":{\"id\":\"m\"," + role
                + ",\"usage\":{\"output_tokens\":1}}," + stamp + ",\"rest\":[{\"a\":\"}\"}]}",
            1 },
        { "{\"type\":\"assistant\",\"message\":{\"id\":\"m\"," + role
                + ",\"usage\":{\"output_tokens\":99999999999999999999,\"input_tokens\":5}},"
                + stamp + "}",
            std::numeric_limits<int64_t>::max() },
    };
    for (const auto &c : cases) {
        const auto parsed = AIUsageClaudeCounter::parseLine(c.line);
        EXPECT_EQ(parsed ? std::optional(parsed->tokens) : std::nullopt, c.tokens) << c.line;
    }
}

TEST(ClaudeTranscriptLine, KeyJoinsMessageAndRequestIds)
{
    const auto key = [](const std::string &id, const std::string &request) {
        const auto line = reply(id, 1.8e9, 1, request);
        return AIUsageClaudeCounter::parseLine(line.substr(0, line.size() - 1))->key;
    };
    EXPECT_EQ(key("m1", "r1"), key("m1", "r1"));
    EXPECT_NE(key("m1", "r1"), key("m1", "r2"));
    EXPECT_NE(key("m1", "r1"), key("m2", "r1"));
}

TEST_F(ClaudeTranscriptCounterTest, CountsEachReplyOnceAtItsHighestTotal)
{
    write(transcript(), "a", start, 100, 150);
    write(transcript(), "a", start + 1, 150, 0);
    write(transcript(), "a", start + 2, 120, 0);
    write(transcript(), "b", start + 61, 7, 7);
    write(transcript(), "a", start + 62, 30, 30); // after another reply it counts again
    EXPECT_EQ(countNow(), expectedUse());
    EXPECT_GT(expectedUse().week, 0);
}

TEST_F(ClaudeTranscriptCounterTest, AppendedLinesCountOnlyOnce)
{
    write(transcript(), "a", start, 100, 100);
    countNow();
    write(transcript(), "b", start + 1, 20, 20);
    write(transcript("b.jsonl"), "c", start + 2, 3, 3);
    EXPECT_EQ(countNow(std::set { transcript().string(), transcript("b.jsonl").string() }),
        expectedUse());
    EXPECT_EQ(countNow(std::set { transcript().string() }), expectedUse());
}

TEST_F(ClaudeTranscriptCounterTest, HalfWrittenLineWaitsForItsLineFeed)
{
    write(transcript(), "a", start, 100, 100);
    const auto line = reply("b", start + 1, 40);
    append(transcript(), line.substr(0, line.size() / 2));
    EXPECT_EQ(countNow(), expectedUse());
    append(transcript(), line.substr(line.size() / 2));
    expected[AIUsageTokenUse::minuteIndex(Date { start + 1 })] += 40;
    EXPECT_EQ(countNow(std::set { transcript().string() }), expectedUse());
}

TEST_F(ClaudeTranscriptCounterTest, TruncatedFileIsReadAgainFromItsStart)
{
    write(transcript(), "a", start, 100, 100);
    write(transcript(), "b", start, 100, 100);
    countNow();
    fs::resize_file(transcript(), 0);
    write(transcript(), "c", start + 1, 5, 5);
    EXPECT_EQ(countNow(std::set { transcript().string() }), expectedUse());
}

TEST_F(ClaudeTranscriptCounterTest, ToolResultsAndHiddenFoldersAreNotCounted)
{
    write(transcript(), "a", start, 100, 100);
    append(folder / "p" / "tool-results" / "x.jsonl", reply("t", start, 9));
    append(folder / ".hidden" / "x.jsonl", reply("h", start, 9));
    append(folder / "p" / "notes.json", reply("n", start, 9));
    EXPECT_EQ(countNow(), expectedUse());
    EXPECT_FALSE(counter.accepts((folder / "p" / "tool-results" / "x.jsonl").string()));
    EXPECT_FALSE(counter.accepts((folder / "p" / "notes.json").string()));
    EXPECT_TRUE(counter.accepts(transcript().string()));
}

TEST_F(ClaudeTranscriptCounterTest, ForgetMakesTheNextPassWalkEverything)
{
    write(transcript(), "a", start, 100, 100);
    countNow();
    counter.forget();
    write(transcript("b.jsonl"), "b", start, 10, 10);
    EXPECT_EQ(countNow(std::set<std::string> {}), expectedUse());
}

TEST_F(ClaudeTranscriptCounterTest, OverlongLineIsDroppedAndReadingGoesOn)
{
    write(transcript(), "a", start, 100, 100);
    append(transcript(), std::string(AIUsageFiles::longestLine + 10, 'x') + "\n");
    write(transcript(), "b", start, 5, 5);
    EXPECT_EQ(countNow(), expectedUse());
}

TEST_F(ClaudeTranscriptCounterTest, SumsSaturate)
{
    const auto most = std::numeric_limits<int64_t>::max();
    append(transcript(), reply("a", start, most - 1));
    append(transcript(), reply("b", start, 5));
    expected[AIUsageTokenUse::minuteIndex(Date { start })] = most;
    EXPECT_EQ(countNow().week, expectedUse().week);
}

TEST_F(ClaudeTranscriptCounterTest, RepliesFromBeforeTheFileExistedDoNotCount)
{
    write(transcript(), "a", start, 100, 100);
    if (!fileSystemGivesCreationTimes(transcript()))
        GTEST_SKIP() << "this file system records no creation times";
    write(transcript(), "old", start - 600, 50, 0);
    EXPECT_EQ(countNow(), expectedUse());
}

TEST_F(ClaudeTranscriptCounterTest, LargeOldFileIsEnteredNearTheCutoff)
{
    const double later = start + 20 * 86400;
    const double old = start + 86400;
    // The reply's first line lies far before the cutoff; entered by bisection, its line near
    // the end is read as a reply of its own and counts.
    std::string text = reply("x", old, 100);
    const std::string pad(1000, 'p');
    for (int i = 0; i < 10000; ++i)
        text += R"({"timestamp":")" + test::isoTime(old) + R"(","pad":")" + pad + "\"}\n";
    text += R"({"timestamp":")" + test::isoTime(later - 60) + "\"}\n" + reply("x", later - 60, 200);
    append(transcript(), text);
    const timespec times[2] = { { std::time_t(later), 0 }, { std::time_t(later), 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, transcript().c_str(), times, 0), 0);
    EXPECT_EQ(counter.count(std::nullopt, Date { later }).week, 200);

    AIUsageClaudeCounter fromStart(folder.string(), { .seeksOldParts = false, .paces = false });
    EXPECT_EQ(fromStart.count(std::nullopt, Date { later }).week, 0);
}
