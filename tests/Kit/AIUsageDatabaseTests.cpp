/*
 * Checks the read-only database wrapper against real SQLite files in the test home. makeDatabase
 * fills a file through a separate writable connection and closes it before the wrapper opens the
 * path. The tests then cover opening, table lookup, reading rows and the cases that must fail: a
 * missing file, a folder, bad SQL, a write and a lock held by another connection.
 */
#include <TarnwickKit/AIUsage/AIUsageDatabase.h>

#include "Support/TestEnvironment.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

// A writable connection of the test's own, standing in for the tool that owns the database.
struct Writer
{
    // Owned by the struct and closed in its destructor, which also ends a lock the connection
    // still holds.
    sqlite3 *db = nullptr;
    explicit Writer(const fs::path &path) { sqlite3_open(path.c_str(), &db); }
    ~Writer() { sqlite3_close(db); }
    // The ASSERT returns from exec alone, so after a failed statement the caller carries on with
    // the test marked as failed.
    void exec(const std::string &sql) const
    {
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
};

fs::path makeDatabase(const std::string &name)
{
    const auto path = test::testHome() / name;
    Writer writer(path);
    // Holds a table whose name has a quote in it, a view, and three rows: plain text, NULL, and
    // six bytes with a NUL in the middle.
    writer.exec("CREATE TABLE message (id INTEGER PRIMARY KEY, data TEXT);"
                "CREATE TABLE \"we'ird\" (x);"
                "CREATE VIEW recent AS SELECT * FROM message;"
                "INSERT INTO message (data) VALUES ('one'), (NULL), ('thr' || char(0) || 'ee');");
    return path;
}

} // namespace

TEST(AIUsageDatabase, OpensPathsThatNeedEscaping)
{
    // The characters #, ? and % have meanings of their own in a SQLite URI filename, so unescaped
    // they would lead to another path.
    for (const auto *name : { "plain.db", "with space.db", "naïve#?%.db" }) {
        const auto path = makeDatabase(name);
        auto database = AIUsageDatabase::open(path.string());
        ASSERT_TRUE(database) << name;
        EXPECT_TRUE(database->tableExists("message")) << name;
    }
}

TEST(AIUsageDatabase, MissingFileFailsWithoutCreatingOne)
{
    const auto path = test::testHome() / "absent.db";
    EXPECT_FALSE(AIUsageDatabase::open(path.string()));
    // Opening with SQLite's default flags would create the file, so its absence is checked as
    // well.
    EXPECT_FALSE(fs::exists(path));
}

TEST(AIUsageDatabase, FolderFailsToOpen)
{
    EXPECT_FALSE(AIUsageDatabase::open(test::testHome().string()));
}

// SQLite takes a file of zero bytes as a database without tables. The size staying at 0 shows that
// opening and looking wrote nothing.
TEST(AIUsageDatabase, EmptyFileOpensWithNoTables)
{
    const auto path = test::testHome() / "empty.db";
    std::ofstream(path).close();
    auto database = AIUsageDatabase::open(path.string());
    ASSERT_TRUE(database);
    EXPECT_FALSE(database->tableExists("message"));
    EXPECT_EQ(fs::file_size(path), 0u);
}

// The view isn't a table, so it counts as absent. The two names with quotes show that the name is
// bound: pasted into the SQL, the first would break the statement and the other could match each
// table.
TEST(AIUsageDatabase, TableTestCountsOnlyTablesAndBindsTheName)
{
    auto database = AIUsageDatabase::open(makeDatabase("tables.db").string());
    ASSERT_TRUE(database);
    const struct
    {
        const char *name;
        bool exists;
    } cases[] = {
        { "message", true },
        { "we'ird", true },
        { "recent", false },
        { "message' OR '1'='1", false },
        { "absent", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(database->tableExists(c.name), c.exists) << c.name;
}

TEST(AIUsageDatabase, RunReadsRowsWithBoundParametersAndRawText)
{
    auto database = AIUsageDatabase::open(makeDatabase("rows.db").string());
    ASSERT_TRUE(database);
    std::vector<std::pair<int64_t, std::optional<std::string>>> rows;
    const bool completed = database->run("SELECT id, data FROM message WHERE id >= ?1 ORDER BY id",
        { int64_t(1) }, [&](const AIUsageDatabase::Row &row) {
            // Copied within the callback, because SQLite's column text lasts only until the next
            // step.
            const auto text = row.text(1);
            rows.emplace_back(row.integer(0), text ? std::optional(std::string(*text)) : std::nullopt);
        });
    EXPECT_TRUE(completed);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].second, "one");
    EXPECT_EQ(rows[1].second, std::nullopt);
    // The length is given because the literal would otherwise end at its NUL; "thr", NUL and "ee"
    // make six bytes.
    EXPECT_EQ(rows[2].second, std::string("thr\0ee", 6));
}

TEST(AIUsageDatabase, FailedPrepareReadsNothing)
{
    auto database = AIUsageDatabase::open(makeDatabase("bad.db").string());
    ASSERT_TRUE(database);
    int rows = 0;
    EXPECT_FALSE(database->run("SELECT * FROM absent", {}, [&](const auto &) { ++rows; }));
    EXPECT_EQ(rows, 0);
}

// The refused insert is checked twice, by its result and by counting rows over a second
// connection: still the three from makeDatabase.
TEST(AIUsageDatabase, NeverWrites)
{
    const auto path = makeDatabase("readonly.db");
    auto database = AIUsageDatabase::open(path.string());
    ASSERT_TRUE(database);
    EXPECT_FALSE(database->run("INSERT INTO message (data) VALUES ('x')", {}, [](const auto &) { }));
    Writer reader(path);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(reader.db, "SELECT count(*) FROM message", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(statement, 0), 3);
    sqlite3_finalize(statement);
}

// The exclusive transaction keeps readers out, so run must report false and not pass the empty
// result off as complete. After the rollback the same open database must work again.
TEST(AIUsageDatabase, LockedDatabaseRunsDoNotComplete)
{
    const auto path = makeDatabase("locked.db");
    auto database = AIUsageDatabase::open(path.string());
    ASSERT_TRUE(database);
    {
        Writer writer(path);
        writer.exec("BEGIN EXCLUSIVE; INSERT INTO message (data) VALUES ('held');");
        int rows = 0;
        EXPECT_FALSE(database->run("SELECT id FROM message", {}, [&](const auto &) { ++rows; }));
        EXPECT_EQ(rows, 0);
        writer.exec("ROLLBACK");
    }
    EXPECT_TRUE(database->run("SELECT id FROM message", {}, [](const auto &) { }));
}
