#include <TarnwickKit/AIUsage/DroidTokenCounter.h>
#include <TarnwickKit/AIUsage/GeminiTokenCounter.h>

#include "Support/IsoTime.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

std::string message(const std::string &id, double at, const std::string &tokens,
    const std::string &type = "gemini")
{
    return R"({"id":")" + id + R"(","type":")" + type + R"(","timestamp":")" + test::isoTime(at)
        + R"(","tokens":)" + tokens + "}";
}

void write(const fs::path &path, const std::string &text, std::ios::openmode mode = std::ios::app)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, mode | std::ios::binary) << text;
}

void setModified(const fs::path &path, double seconds)
{
    const timespec times[2] = { { std::time_t(seconds), 0 }, { std::time_t(seconds), 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

int64_t sum(const AIUsageMinuteTally &tally)
{
    int64_t total = 0;
    for (const auto &[minute, tokens] : tally)
        total += tokens;
    return total;
}

constexpr double at = 1.8e9;

} // namespace

TEST(GeminiTokenCounterChat, LinesRecordModelRepliesOnce)
{
    const std::string reply = message("a", at, R"({"total":0,"input":10,"output":5,"cached":99})");
    const struct
    {
        const char *name;
        std::string line;
        int64_t tokens;
    } cases[] = {
        { "parts summed when total is 0", reply, 15 },
        { "total wins", message("a", at, R"({"total":40,"input":10})"), 40 },
        { "negative and fraction", message("a", at, R"({"input":-5,"output":12.7})"), 12 },
        { "user messages never count", message("a", at, R"({"total":40})", "user"), 0 },
        { "no id", R"({"type":"gemini","timestamp":")" + test::isoTime(at) + R"(","tokens":{"total":3}})", 0 },
        { "own and $set", "{\"$set\":{\"messages\":[" + message("b", at, R"({"total":7})") + ",3]},"
                + reply.substr(1),
            22 },
        { "$set relisting replaces", "{\"$set\":{\"messages\":[" + message("a", at, R"({"total":7})")
                + "," + message("a", at, R"({"total":9})") + "]}}",
            9 },
        { "broken own record keeps $set", "{\"$set\":{\"messages\":[" + message("b", at, R"({"total":7})")
                + "]},\"id\":\"a\",\"type\":\"gemini\",\"tokens\":{\"total\":5},\"timestamp\":\"" + test::isoTime(at),
            7 },
        { "before the cutoff", message("a", at - 10, R"({"total":40})"), 0 },
    };
    for (const auto &c : cases) {
        AIUsageReplies replies;
        AIUsageGeminiChat::readLine(c.line, at - 5, replies);
        EXPECT_EQ(sum(replies.minutes(0)), c.tokens) << c.name;
    }
}

TEST(GeminiTokenCounterChat, DocumentsReadTheirMessagesArray)
{
    AIUsageReplies replies;
    AIUsageGeminiChat::readDocument(R"( {"sessionId":"s","messages":[)"
            + message("a", at, R"({"total":4})") + "," + message("b", at, R"({"total":6})") + "]}",
        0, replies);
    EXPECT_EQ(sum(replies.minutes(0)), 10);
}

TEST(GeminiTokenCounterChat, RepliesBeforeTheCutoffMinuteAreDroppedForGood)
{
    AIUsageReplies replies;
    replies.set(1, 10, 5);
    replies.set(2, 20, 7);
    EXPECT_EQ(sum(replies.minutes(15)), 7);
    EXPECT_EQ(sum(replies.minutes(0)), 7);
}

class GeminiTokenCounterTest : public ::testing::Test
{
protected:
    fs::path root = test::testHome() / ".gemini" / "tmp";
    fs::path chat = root / "project" / "chats" / "session.jsonl";
    double start = double(std::time(nullptr));
    AIUsageGeminiCounter counter { root.string(), false };

    int64_t countNow(const std::optional<std::set<std::string>> &changed = std::nullopt)
    {
        return counter.count(changed, Date { start + 60 }).week;
    }
    std::set<std::string> changedChat() const { return { chat.string() }; }
};

TEST_F(GeminiTokenCounterTest, AppendedAndRelistedRepliesCountOnceWithTheirLatestFigure)
{
    write(chat, message("a", start, R"({"total":10})") + "\n");
    EXPECT_EQ(countNow(), 10);
    write(chat, message("a", start, R"({"total":25})") + "\n" + message("b", start, R"({"total":5})") + "\n");
    EXPECT_EQ(countNow(changedChat()), 30);
    EXPECT_EQ(countNow(std::set<std::string> {}), 30);
}

TEST_F(GeminiTokenCounterTest, HalfWrittenLineIsReadOnceComplete)
{
    const auto line = message("a", start, R"({"total":10})") + "\n";
    write(chat, line.substr(0, 20));
    EXPECT_EQ(countNow(), 0);
    write(chat, line.substr(20));
    EXPECT_EQ(countNow(changedChat()), 10);
}

TEST_F(GeminiTokenCounterTest, TruncatedFileIsReadAgainWithoutCountingTwice)
{
    write(chat, message("a", start, R"({"total":10})") + "\n" + message("b", start, R"({"total":10})") + "\n");
    EXPECT_EQ(countNow(), 20);
    write(chat, message("a", start, R"({"total":12})") + "\n", std::ios::trunc);
    EXPECT_EQ(countNow(changedChat()), 22);
}

TEST_F(GeminiTokenCounterTest, WalksDocumentsAndSkipsOldOrForeignFiles)
{
    write(root / "p" / "chats" / "c.json", "{\"messages\":[" + message("d", start, R"({"total":3})") + "]}");
    const auto old = root / "p" / "chats" / "old.jsonl";
    write(old, message("o", start, R"({"total":100})") + "\n");
    setModified(old, start - 30 * 86400);
    write(root / "p" / "other" / "x.jsonl", message("x", start, R"({"total":100})") + "\n");
    write(root / ".hidden" / "chats" / "x.jsonl", message("h", start, R"({"total":100})") + "\n");
    EXPECT_EQ(countNow(), 3);
    EXPECT_FALSE(counter.accepts((root / "p" / "other" / "x.jsonl").string()));
}

TEST(DroidTokenCounter, TotalsOfSettingsDocuments)
{
    const struct
    {
        const char *document;
        std::optional<int64_t> total;
    } cases[] = {
        { R"({"a":[1,{"b":"}"}],"tokenUsage":{"inputTokens":1,"outputTokens":2,"cacheReadTokens":3,"cacheCreationTokens":4,"thinkingTokens":50}})", 10 },
        { R"({"tokenUsage":{}})", 0 },
        { R"({"tokenUsage":"many"})", 0 },
        { R"({"model":"x"})", std::nullopt },
        { R"([1])", std::nullopt },
        { R"({"tokenUsage":{"inputTokens":1,)", std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(AIUsageDroidCounter::tokenTotal(c.document), c.total) << c.document;
}

TEST(DroidTokenCounter, BooksGrowthAtTheFilesMinute)
{
    const auto root = test::testHome() / ".factory" / "sessions";
    const auto file = root / "p" / "s.settings.json";
    const double start = double(std::time(nullptr));
    const Date now { start + 600 };
    AIUsageDroidCounter counter(root.string());
    const auto setTotal = [&](int64_t total, double modified) {
        write(file, R"({"tokenUsage":{"inputTokens":)" + std::to_string(total) + "}}", std::ios::trunc);
        setModified(file, modified);
    };
    const std::set<std::string> changed { file.string() };

    setTotal(1000, start - 30 * 86400);
    EXPECT_EQ(counter.count(std::nullopt, now).week, 0);
    const struct
    {
        int64_t total;
        int64_t week;
    } steps[] = { { 1500, 500 }, { 800, 500 }, { 900, 600 } };
    for (const auto &step : steps) {
        setTotal(step.total, start + 60);
        EXPECT_EQ(counter.count(changed, now).week, step.week) << step.total;
    }
    EXPECT_EQ(counter.count(changed, now).week, 600);
    counter.forget();
    EXPECT_EQ(counter.count(changed, now).week, 900);
}
