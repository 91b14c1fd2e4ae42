/*
 * Runs two token counters against real SQLite files under the test home and checks the weekly
 * totals they report. The fixtures seed rows through Writer, then call count by way of their week
 * helper, passing either no path set, which asks for everything afresh, or a set naming the
 * database as changed. One counter object lives through a whole test, so later calls also check
 * what it kept from earlier ones. Row times hang on a fixed now rather than the system clock.
 */
#include <TarnwickKit/AIUsage/CopilotTokenCounter.h>
#include <TarnwickKit/AIUsage/OpenCodeTokenCounter.h>

#include "Support/TestEnvironment.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

constexpr double now = 1.8e9;
constexpr int64_t nowMs = int64_t(now * 1000);
constexpr int64_t minuteMs = 60000;

struct Writer
{
    // The connection stays open for the Writer's lifetime. A temporary Writer therefore closes the
    // database at the end of its statement, while the one held by the OpenCode fixture can keep a
    // transaction open across counts.
    sqlite3 *db = nullptr;
    explicit Writer(const fs::path &path)
    {
        fs::create_directories(path.parent_path());
        sqlite3_open(path.c_str(), &db);
    }
    ~Writer() { sqlite3_close(db); }
    void exec(const std::string &sql) const
    {
        // A fatal assertion needs a void function and leaves only exec, so the calling test
        // carries on after a failed statement. The SQL is printed to identify it.
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
};

// The arguments are pasted between single quotes, so none may contain one. Reusing an id replaces
// the earlier row.
std::string openCodeMessage(const std::string &id, const std::string &session, int64_t createdMs,
    const std::string &data)
{
    return "INSERT OR REPLACE INTO message VALUES ('" + id + "', '" + session + "', "
        + std::to_string(createdMs) + ", '" + data + "');";
}

std::string session(const std::string &id, int64_t updatedMs)
{
    return "INSERT OR REPLACE INTO session VALUES ('" + id + "', " + std::to_string(updatedMs) + ");";
}

// The parts are distinct powers of two, 1 + 2 + 4 + 8 + 16 = 31, so a part left out or counted
// twice changes the sum recognisably.
const std::string fullTokens
    = R"({"role":"assistant","tokens":{"input":1,"output":2,"reasoning":4,"cache":{"read":8,"write":16}}})";

} // namespace

class OpenCodeTokenCounterTest : public ::testing::Test
{
protected:
    // Must stay the first member: the counter, the writer and the changed set are all initialised
    // from it, in declaration order.
    fs::path path = test::testHome() / ".local" / "share" / "opencode" / "opencode.db";
    AIUsageOpenCodeCounter counter { path.string() };
    Writer writer { path };
    std::set<std::string> changed { path.string() };

    void SetUp() override
    {
        writer.exec("CREATE TABLE session (id TEXT PRIMARY KEY, time_updated INTEGER);"
                    "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_created "
                    "INTEGER, data TEXT);");
        // Only m1 with 31 and m2 with 100 + 200 should count, giving 331. The 1000 tokens of u1
        // belong to a user message and would stand out in the total.
        writer.exec(session("s1", nowMs) + openCodeMessage("m1", "s1", nowMs - minuteMs, fullTokens)
            + openCodeMessage("m2", "s1", nowMs - minuteMs,
                R"({"role":"assistant","tokens":{"input":100,"output":200}})")
            + openCodeMessage("u1", "s1", nowMs - minuteMs,
                R"({"role":"user","tokens":{"input":1000}})"));
    }

    int64_t week(double at, const std::optional<std::set<std::string>> &paths)
    {
        return counter.count(paths, Date { at }).week;
    }
};

TEST_F(OpenCodeTokenCounterTest, SumsAssistantMessagesWithMissingPartsAsZero)
{
    EXPECT_EQ(week(now, std::nullopt), 31 + 300);
}

TEST_F(OpenCodeTokenCounterTest, IncrementalQueriesReadRecentSessionsOnceEach)
{
    EXPECT_EQ(week(now, changed), 331);
    // m2 is rewritten from 300 to 350 tokens under the same id, and m3 arrives in a new session.
    // The total must become 31 + 350 + 7 = 388; adding the new m2 to the old one would give 688.
    writer.exec(openCodeMessage("m2", "s1", nowMs - minuteMs,
                    R"({"role":"assistant","tokens":{"input":100,"output":250}})")
        + session("s2", nowMs - 5 * minuteMs)
        + openCodeMessage("m3", "s2", nowMs - 20 * minuteMs,
            R"({"role":"assistant","tokens":{"output":7}})"));
    EXPECT_EQ(week(now + 60, changed), 31 + 350 + 7);
    EXPECT_EQ(week(now + 120, std::nullopt), 31 + 350 + 7);
}

TEST_F(OpenCodeTokenCounterTest, BusyOrMissingDatabaseKeepsWhatWasRead)
{
    EXPECT_EQ(week(now, std::nullopt), 331);
    // The exclusive transaction locks the counter's own connection out, and the deletion is not
    // committed, so the earlier 331 has to survive the failed read.
    writer.exec("BEGIN EXCLUSIVE; DELETE FROM message;");
    EXPECT_EQ(week(now + 60, std::nullopt), 331);
    writer.exec("ROLLBACK");
    fs::remove(path);
    EXPECT_EQ(week(now + 120, changed), 331);
    // Until here the total outlives even the removed file. Once forgotten, there is nothing to
    // read it back from, hence 0.
    counter.forget();
    EXPECT_EQ(week(now + 120, changed), 0);
}

class CopilotTokenCounterTest : public ::testing::Test
{
protected:
    fs::path path = test::testHome() / ".copilot" / "session-store.db";
    AIUsageCopilotCounter counter { path.string() };
    std::set<std::string> changed { path.string() };

    static void makeEvents(const fs::path &at)
    {
        Writer(at).exec("CREATE TABLE assistant_usage_events (id INTEGER PRIMARY KEY, created_at "
                        "TEXT, input_tokens INTEGER, output_tokens INTEGER);");
    }
    // Token values are SQL text rather than numbers, which lets a test pass NULL.
    static void addEvent(const fs::path &at, const std::string &input, const std::string &output)
    {
        Writer(at).exec("INSERT INTO assistant_usage_events (created_at, input_tokens, "
                        "output_tokens) VALUES (datetime("
            + std::to_string(int64_t(now) - 60) + ", 'unixepoch'), " + input + ", " + output + ");");
    }
    int64_t week(const std::optional<std::set<std::string>> &paths)
    {
        return counter.count(paths, Date { now }).week;
    }
};

TEST_F(CopilotTokenCounterTest, MissingTableGivesNothing)
{
    Writer(path).exec("CREATE TABLE other (x)");
    EXPECT_EQ(week(std::nullopt), 0);
}

TEST_F(CopilotTokenCounterTest, CountsNewRowsOnceAndStartsOverWhenAsked)
{
    makeEvents(path);
    addEvent(path, "10", "NULL");
    addEvent(path, "NULL", "NULL");
    EXPECT_EQ(week(std::nullopt), 10);
    // The new row adds 1 + 2 to the earlier 10. The repeated incremental count must not add it
    // again, and the final full count must replace the 13, not double it.
    addEvent(path, "1", "2");
    EXPECT_EQ(week(changed), 13);
    EXPECT_EQ(week(changed), 13);
    EXPECT_EQ(week(std::nullopt), 13);
}

TEST_F(CopilotTokenCounterTest, RecreatedDatabaseIsCountedAfresh)
{
    makeEvents(path);
    for (int i = 0; i < 3; ++i)
        addEvent(path, "10", "0");
    EXPECT_EQ(week(changed), 30);
    // Made aside and moved in, so it is a new file even where inode numbers are reused.
    const auto fresh = path.parent_path() / "fresh.db";
    // The replacement holds ids 1 and 2 where 3 was already read. Asking only for ids above 3
    // would find nothing and leave the total at 30.
    makeEvents(fresh);
    addEvent(fresh, "5", "0");
    addEvent(fresh, "5", "0");
    fs::rename(fresh, path);
    EXPECT_EQ(week(changed), 10);
    Writer(path).exec("DELETE FROM assistant_usage_events");
    addEvent(path, "7", "0"); // gets id 1 again in the same file
    EXPECT_EQ(week(changed), 7);
}
