/*
 * Checks how a screen-time database is located, probed for access and read, using small files the
 * tests build themselves. Access tests write raw bytes or change permissions; read tests fill a
 * KnowledgeFixture, close it unless an open writer is part of the case, and hand its path to the
 * Database functions with a time window and a fixed clock. An engaged optional, even around an
 * empty vector, means a completed read, while an empty optional means a failed one. Several tests
 * also compare the folder's bytes before and after, because reading must leave neither a changed
 * database nor a new side file.
 */
#include "ScreenTimeFixture.h"

#include <Support/TestEnvironment.h>
#include <TarnwickKit/ScreenTime/MacScreenTimeDatabase.h>
#include <TarnwickPlatform/Runtime/ManualLoop.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <unistd.h>

namespace tarnwick {

namespace {

namespace Database = MacScreenTimeDatabase;

std::filesystem::path writeFile(const std::string &name, const std::string &bytes)
{
    // The name is relative to the test home, and opening the stream this way truncates an earlier
    // file of the same name. The temporary stream is destroyed at the end of the statement, so the
    // bytes are flushed before the path is returned.
    const auto path = test::testHome() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A clock standing at a fixed moment; the reader's future limit counts from it.
class ScreenTimeFixedClock final : public Clock
{
public:
    explicit ScreenTimeFixedClock(Date now) : m_now(now) { }
    Date now() const override { return m_now; }

private:
    Date m_now;
};

// The fixed clock and the expected values share this moment, so limits that lie relative to now
// can be tested to the second.
const Date screenTimeNow = ManualLoop::defaultStart;
const double nowSeconds = screenTimeNow.referenceSeconds();

class ScreenTimeDatabaseTest : public testing::Test
{
protected:
    // The default window from 1 to 1e12 overlaps rows that start at 0 or -5 and end at 100. Such
    // rows are therefore missing from a result because their start is refused, not because the
    // window leaves them out.
    std::optional<std::vector<MacScreenTimeRecord>> read(
        const std::filesystem::path &path, double from = 1, double to = 1e12)
    {
        // The snapshot must come before the read: a journal or WAL side file left behind would
        // then show up as an extra map entry, and a changed page as different bytes.
        const auto before = fixture.folderBytes();
        auto records = Database::readRecords(path, from, to, clock);
        EXPECT_EQ(fixture.folderBytes(), before) << "the read changed or added a file";
        return records;
    }

    ScreenTimeFixedClock clock { screenTimeNow };
    test::KnowledgeFixture fixture { test::testHome() / "Knowledge/knowledgeC.db" };
};

} // namespace

TEST(ScreenTimeAccess, TheFileHeaderDecides)
{
    // The explicit length keeps the closing NUL, which makes 16 bytes. Built from the literal
    // alone, the string would stop after 15.
    const std::string header("SQLite format 3\0", 16);
    EXPECT_EQ(Database::testAccess(writeFile("full", header + "more")), MacScreenTimeAccess::granted);
    EXPECT_EQ(Database::testAccess(writeFile("exact", header)), MacScreenTimeAccess::granted);
    // This literal converts without its NUL, so the file holds 15 bytes that all match and is
    // still one byte too short.
    EXPECT_EQ(Database::testAccess(writeFile("short", "SQLite format 3")),
        MacScreenTimeAccess::unavailable);
    EXPECT_EQ(Database::testAccess(writeFile("empty", "")), MacScreenTimeAccess::unavailable);
    // Here the length is right at 16 bytes, and the digit alone differs, so the content has to be
    // compared too.
    EXPECT_EQ(Database::testAccess(writeFile("other", "SQLite format 4" + std::string(1, '\0'))),
        MacScreenTimeAccess::unavailable);
    EXPECT_EQ(Database::testAccess(test::testHome() / "missing"), MacScreenTimeAccess::unavailable);
    // A folder exists but has no header to read, and it must give the same answer as a missing
    // file.
    EXPECT_EQ(Database::testAccess(test::testHome()), MacScreenTimeAccess::unavailable);
}

TEST(ScreenTimeAccess, OnlyARefusalAsksForAccess)
{
    // The error numbers are passed in directly because a failure such as EIO is hard to provoke
    // with a real file. The two permission errors map to the answer that asks the user for access;
    // the other two would not be cured by granting it.
    EXPECT_EQ(Database::accessForOpenError(EACCES), MacScreenTimeAccess::needsFullDiskAccess);
    EXPECT_EQ(Database::accessForOpenError(EPERM), MacScreenTimeAccess::needsFullDiskAccess);
    EXPECT_EQ(Database::accessForOpenError(ENOENT), MacScreenTimeAccess::unavailable);
    EXPECT_EQ(Database::accessForOpenError(EIO), MacScreenTimeAccess::unavailable);
}

TEST(ScreenTimeAccess, AFileTheUserCannotReadNeedsAccess)
{
    const auto path = writeFile("locked", std::string("SQLite format 3\0", 16));
    std::filesystem::permissions(path, std::filesystem::perms::none);
    // Root can read a file whose permission bits are all cleared, so the refusal has to be
    // confirmed before testing for it.
    if (::access(path.c_str(), R_OK) == 0)
        GTEST_SKIP() << "running with privileges that read any file (root): no refusal to see";
    EXPECT_EQ(Database::testAccess(path), MacScreenTimeAccess::needsFullDiskAccess);
}

TEST(ScreenTimeAccess, TheDatabaseLiesUnderTheHomeFolder)
{
    EXPECT_EQ(Database::path("/home/ada"),
        "/home/ada/Library/Application Support/Knowledge/knowledgeC.db");
    // The name is a URI whose query carries the open options, so a space in the path must become
    // %20. The first suffix asks for read-only shared memory as well as a read-only database; the
    // second asks for the read-only database alone.
    EXPECT_EQ(Database::connectionName("/tmp/a b/k.db", Database::connectionSuffixes[0]),
        "file:///tmp/a%20b/k.db?mode=ro&readonly_shm=1");
    EXPECT_EQ(Database::connectionName("/tmp/k.db", Database::connectionSuffixes[1]),
        "file:///tmp/k.db?mode=ro");
}

TEST_F(ScreenTimeDatabaseTest, OnlyValidRowsBecomeRecords)
{
    // 255 characters is the longest identifier accepted here; the 256-character one below is
    // skipped.
    const std::string longest(255, 'a');
    fixture.add("com.example.kept", 100, 200);
    fixture.add(longest, 100, 200);
    // An end may lie less than 86,400 seconds ahead of the clock: 86,399 is kept, and exactly
    // 86,400 is skipped further down.
    fixture.add("com.example.ahead", nowSeconds, nowSeconds + 86'399);
    // Letters outside ASCII are accepted, whereas the soft hyphen below, also outside ASCII, is
    // not.
    fixture.add("ünïcode.app", 100, 200);
    // Each of these is skipped.
    fixture.add(std::string(256, 'a'), 100, 200);
    fixture.add("", 100, 200);
    fixture.add("with space", 100, 200);
    fixture.add("with\ttab", 100, 200);
    fixture.add("with\nline", 100, 200);
    fixture.add("soft\u00ADhyphen", 100, 200);
    // The end must be later than the start, so a record of zero length is dropped.
    fixture.add("com.example.equal", 100, 100);
    fixture.add("com.example.zero", 0, 100);
    fixture.add("com.example.negative", -5, 100);
    fixture.add("com.example.dayAhead", nowSeconds, nowSeconds + 86'400);
    fixture.addExpressions("NULL", "100", "200");
    // A blob literal stays a BLOB even in a VARCHAR column, so this row tests the storage type of
    // the identifier.
    fixture.addExpressions("X'636F6D2E61'", "100", "200");
    // These dates do not look like numbers, so the column's numeric affinity leaves them as TEXT
    // and the row is skipped, although its times would be valid if parsed.
    fixture.addExpressions("'com.example.text'", "'2001-01-01 00:01:40'", "'2001-01-01 00:03:20'");
    // SQLite reads 9e999 as infinity, so this row has an end that is not finite.
    fixture.addExpressions("'com.example.nan'", "100", "9e999");
    fixture.close();

    const auto records = read(fixture.path);
    ASSERT_TRUE(records);
    // Comparing vectors also checks the order: rows come back as they were added, even though the
    // third starts far later than the fourth.
    EXPECT_EQ(*records,
        (std::vector<MacScreenTimeRecord> { { "com.example.kept", 100, 200 }, { longest, 100, 200 },
            { "com.example.ahead", nowSeconds, nowSeconds + 86'399 }, { "ünïcode.app", 100, 200 } }));
}

TEST_F(ScreenTimeDatabaseTest, OnlyThisMachinesRowsOverlappingTheWindow)
{
    // Sources 1 and 2 have a NULL and an empty device ID, and both count as this machine. Source 3
    // names a device, so its row is left out although its times fit.
    fixture.add("com.example.unset", 100, 200, 1);
    fixture.add("com.example.empty", 150, 300, 2);
    fixture.add("com.example.remote", 100, 200, 3);
    // The window below is 100 to 300. This row ends exactly at 100 and the next starts exactly at
    // 300; touching an edge is not overlapping, so both are left out. The row from 150 to 300 is
    // kept because it lies inside.
    fixture.add("com.example.before", 10, 100, 1);
    fixture.add("com.example.after", 300, 400, 1);
    fixture.add("com.example.elsewhere", 100, 200, 1, "/app/inFocus");
    fixture.close();

    const auto records = read(fixture.path, 100, 300);
    ASSERT_TRUE(records);
    EXPECT_EQ(*records,
        (std::vector<MacScreenTimeRecord> {
            { "com.example.unset", 100, 200 }, { "com.example.empty", 150, 300 } }));
    // A window that matches nothing gives an empty vector, which callers can tell from a failed
    // read.
    const auto none = read(fixture.path, 500, 600);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(ScreenTimeDatabase, WithoutSourcesEveryRowIsRead)
{
    // With no ZSOURCE table there is nothing to tell devices apart, so even the row with source 3
    // is returned.
    test::KnowledgeFixture fixture(test::testHome() / "k/knowledgeC.db",
        test::KnowledgeFixture::Journal::rollback, test::KnowledgeFixture::Sources::missing);
    fixture.add("com.example.one", 100, 200, 3);
    fixture.close();
    const auto records
        = Database::readRecords(fixture.path, 1, 1e12, ScreenTimeFixedClock(screenTimeNow));
    ASSERT_TRUE(records);
    EXPECT_EQ(*records, (std::vector<MacScreenTimeRecord> { { "com.example.one", 100, 200 } }));
}

TEST(ScreenTimeDatabase, WALDatabasesAreReadWithoutWritingBesideThem)
{
    const ScreenTimeFixedClock clock(screenTimeNow);
    test::KnowledgeFixture fixture(
        test::testHome() / "wal/knowledgeC.db", test::KnowledgeFixture::Journal::wal);
    // With the writer still open, this row sits in the write-ahead log, so a reader that ignored
    // the log would find no record.
    fixture.add("com.example.one", 100, 200);
    // While the writer is open, as the system keeps it, its side files exist.
    auto before = fixture.folderBytes();
    auto records = Database::readRecords(fixture.path, 1, 1e12, clock);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), 1u);
    auto after = fixture.folderBytes();
    // The shared-memory file is counted but its bytes are not compared, since WAL readers may
    // update their marks there. The database and the log must stay identical.
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after["knowledgeC.db"], before["knowledgeC.db"]);
    EXPECT_EQ(after["knowledgeC.db-wal"], before["knowledgeC.db-wal"]);

    // Closed by everyone, the side files are gone and no read may bring them back.
    fixture.close();
    before = fixture.folderBytes();
    // Closing the last connection moves the log into the database and removes the side files. The
    // header still says WAL, so an ordinary open could create them again.
    ASSERT_EQ(before.size(), 1u);
    records = Database::readRecords(fixture.path, 1, 1e12, clock);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), 1u);
    EXPECT_EQ(fixture.folderBytes(), before);
}

// SQLite opens a database in WAL mode by the header's read version (byte 19) alone.
TEST(ScreenTimeDatabase, AClosedWALDatabaseIsKnownByItsReadVersion)
{
    test::KnowledgeFixture fixture(
        test::testHome() / "wal-read-version/knowledgeC.db", test::KnowledgeFixture::Journal::wal);
    fixture.add("com.example.one", 100, 200);
    fixture.close();
    {
        std::fstream file(fixture.path, std::ios::binary | std::ios::in | std::ios::out);
        // Offset 18 holds the write version. Setting it to 1 while byte 19 still says WAL makes
        // the two disagree, so a check of the write version alone would take this for a rollback
        // database. Opening for both input and output keeps the rest of the file.
        file.seekp(18);
        file.put('\x01');
    }
    const auto before = fixture.folderBytes();
    ASSERT_EQ(before.size(), 1u);
    const auto records = Database::readRecords(fixture.path, 1, 1e12, ScreenTimeFixedClock(screenTimeNow));
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), 1u);
    EXPECT_EQ(fixture.folderBytes(), before);
}

// A file can be made to hold its reader: views in place of the tables, values of any size, or
// simply more work than a read may take.
TEST(ScreenTimeDatabase, WhatCouldHoldTheReaderFailsTheRead)
{
    // The recursion has no end and no row has the wanted stream name, so a limit on returned rows
    // would not stop this read.
    const std::string endlessObjects
        = "DROP TABLE ZOBJECT; CREATE VIEW ZOBJECT AS WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL "
          "SELECT i + 1 FROM r) SELECT i AS Z_PK, 'elsewhere' AS ZSTREAMNAME, 'com.example.app' AS "
          "ZVALUESTRING, i AS ZSTARTDATE, i + 1 AS ZENDDATE, 1 AS ZSOURCE FROM r";
    const std::string hugeObjects
        = "DROP TABLE ZOBJECT; CREATE VIEW ZOBJECT AS SELECT 1 AS Z_PK, '/app/usage' AS ZSTREAMNAME, "
          "printf('%.*c', 4000000, 'x') AS ZVALUESTRING, 100 AS ZSTARTDATE, 200 AS ZENDDATE, 1 AS ZSOURCE";
    // This view is cheap and its one source would count as local, yet reading records must fail
    // because it is not a table. Stream counts do not depend on sources and still succeed.
    const std::string viewedSources
        = "DROP TABLE ZSOURCE; CREATE VIEW ZSOURCE AS SELECT 1 AS Z_PK, NULL AS ZDEVICEID";
    // A 256-character identifier is skipped, but one of 2,000,000 characters fails the whole
    // record read. Counting streams still works on the same row.
    const std::string longRow = "INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUESTRING, ZSTARTDATE, ZENDDATE, "
                                "ZSOURCE) VALUES ('/app/usage', printf('%.*c', 2000000, 'x'), 100, 200, 1)";
    // These 5,000 rows serve two cases: they are readable under the default limits and fail with 0
    // milliseconds, so the time allowed is the one thing that differs.
    const std::string manyRows
        = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
          "INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUESTRING, ZSTARTDATE, ZENDDATE, ZSOURCE) "
          "SELECT '/app/usage', 'com.example.app', i, i + 1, 1 FROM n";
    // Short, so that a read the checks miss ends anyway; none of them reaches it.
    const Database::ReadLimits quick { std::chrono::milliseconds(500) };
    struct Case
    {
        const char *name;
        std::string sql;
        Database::ReadLimits limits;
        bool readable;
        bool countable;
    };
    const std::vector<Case> cases {
        { "tables", manyRows, {}, true, true },
        { "an endless view of objects", endlessObjects, quick, false, false },
        { "a view of objects with a 4 MB text", hugeObjects, quick, false, false },
        { "a view of sources", viewedSources, quick, false, true },
        { "a row longer than the longest value", longRow, quick, false, true },
        { "more work than the time allows", manyRows, { std::chrono::milliseconds(0) }, false, false },
    };
    int index = 0;
    for (const auto &c : cases) {
        // The running index gives each case its own folder, so no case opens a database altered by
        // an earlier one.
        test::KnowledgeFixture fixture(test::testHome() / ("hold-" + std::to_string(index++)) / "knowledgeC.db");
        fixture.add("com.example.one", 100, 200);
        fixture.exec(c.sql);
        fixture.close();
        const auto records
            = Database::readRecordsWithin(c.limits, fixture.path, 1, 1e12, ScreenTimeFixedClock(screenTimeNow));
        EXPECT_EQ(records.has_value(), c.readable) << c.name;
        EXPECT_EQ(Database::readStreamCountsWithin(c.limits, fixture.path).has_value(), c.countable) << c.name;
    }
}

TEST(ScreenTimeDatabase, UnreadableDatabasesGiveNothing)
{
    const ScreenTimeFixedClock clock(screenTimeNow);
    EXPECT_FALSE(Database::readRecords(test::testHome() / "missing.db", 1, 1e12, clock));
    // The text lacks the SQLite header, so this is a failed read, not an empty one.
    EXPECT_FALSE(Database::readRecords(writeFile("text.db", "not a database at all, not even close"),
        1, 1e12, clock));
    EXPECT_FALSE(Database::readStreamCounts(test::testHome() / "missing.db"));
}

// A damaged sources table fails the filtered read while it steps; reading every row instead
// would count other devices' use as this machine's.
TEST(ScreenTimeDatabase, AFailedFilteredReadIsNotRetriedUnfiltered)
{
    test::KnowledgeFixture fixture(test::testHome() / "damaged/knowledgeC.db");
    fixture.add("com.example.local", 100, 200, 1);
    fixture.add("com.example.remote", 100, 200, 3);
    fixture.close();

    sqlite3 *db = nullptr;
    // A second connection looks up where ZSOURCE is stored. Its statements are finalized and it is
    // closed before the file is overwritten, so it holds nothing open on the bytes being changed.
    sqlite3_open(fixture.path.c_str(), &db);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = 'ZSOURCE'", -1,
        &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    const int root = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    const int pageSize = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    {
        std::fstream file(fixture.path, std::ios::binary | std::ios::in | std::ios::out);
        // SQLite numbers pages from 1, so page n starts at (n - 1) times the page size: page 3
        // with 4,096-byte pages starts at byte 8,192. Overwriting just that page leaves the schema
        // readable, so the query can be prepared and fails later.
        file.seekp(static_cast<std::streamoff>(root - 1) * pageSize);
        const std::string garbage(static_cast<std::size_t>(pageSize), '\xFF');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }

    EXPECT_FALSE(Database::readRecords(fixture.path, 1, 1e12, ScreenTimeFixedClock(screenTimeNow)));
}

TEST(ScreenTimeDatabase, AtMostTheRowLimitIsRead)
{
    test::KnowledgeFixture fixture(test::testHome() / "many/knowledgeC.db");
    // The test needs more rows than Database::rowLimit. If that limit is raised to 200,001 or
    // beyond, this number must grow too, or the result no longer shows a cut.
    fixture.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200001) "
                 "INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUESTRING, ZSTARTDATE, ZENDDATE, ZSOURCE) "
                 "SELECT '/app/usage', 'com.example.app', i, i + 1, 1 FROM n");
    fixture.close();
    const auto records
        = Database::readRecords(fixture.path, 0, 1e12, ScreenTimeFixedClock(screenTimeNow));
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), static_cast<std::size_t>(Database::rowLimit));
}

TEST(ScreenTimeStreams, CountsByStreamMostFirstAtMost500)
{
    test::KnowledgeFixture fixture(test::testHome() / "streams/knowledgeC.db");
    // This makes 600 streams of one row each. With five usage rows, three NULL names and two blob
    // names, there are 603 groups, ordered 5, 3, 2 and then ones.
    fixture.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                 "INSERT INTO ZOBJECT (ZSTREAMNAME) SELECT '/stream/' || i FROM n");
    for (int index = 0; index < 5; ++index)
        fixture.add("com.example.app", 100, 200);
    fixture.exec("INSERT INTO ZOBJECT (ZSTREAMNAME) VALUES (NULL), (NULL), (NULL)");
    fixture.exec("INSERT INTO ZOBJECT (ZSTREAMNAME) VALUES (X'41'), (X'41')");
    fixture.close();

    const auto before = fixture.folderBytes();
    const auto streams = Database::readStreamCounts(fixture.path);
    EXPECT_EQ(fixture.folderBytes(), before);
    ASSERT_TRUE(streams);
    // The NULL and BLOB groups take two of the 500 places and are left out.
    ASSERT_EQ(streams->size(), 498u);
    EXPECT_EQ(streams->front(), (MacKnowledgeStream { "/app/usage", 5 }));
    // The groups of three and two rows were dropped, so the second entry is already one of the
    // single-row streams: 1 + 497 makes the 498.
    EXPECT_EQ(streams->at(1).rows, 1);
}

} // namespace tarnwick
