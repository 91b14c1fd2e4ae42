/*
 * Builds small SQLite databases with the tables the screen-time reader queries, and makes records
 * printable in test failures. A test constructs the fixture on a path, adds rows, normally closes
 * it, and then gives the path to the code under test. The fixture owns its one connection, and
 * folderBytes lets a test show that a read left the folder as it was.
 */
#pragma once

#include <TarnwickKit/ScreenTime/MacScreenTimeDatabase.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace tarnwick {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the record's own
// namespace.
inline void PrintTo(const MacScreenTimeRecord &record, std::ostream *out)
{
    *out << "{ \"" << record.bundleID << "\", " << record.start << ", " << record.end << " }";
}

} // namespace tarnwick

namespace tarnwick::test {

// A knowledge database made by the test: the tables and columns the reader queries, written
// through a connection of its own that the test closes (or keeps open, as the system does).
class KnowledgeFixture
{
public:
    enum class Journal { rollback, wal };
    enum class Sources { present, missing };

    explicit KnowledgeFixture(
        std::filesystem::path path, Journal journal = Journal::rollback, Sources sources = Sources::present)
        : path(std::move(path))
    {
        // The parameter of the same name has been moved from, so the body must reach the member
        // through this.
        std::filesystem::create_directories(this->path.parent_path());
        EXPECT_EQ(sqlite3_open(this->path.c_str(), &m_db), SQLITE_OK);
        if (journal == Journal::wal)
            exec("PRAGMA journal_mode = WAL");
        // The declared types matter: TIMESTAMP gives numeric affinity, so numbers are stored as
        // numbers while date strings remain TEXT.
        exec("CREATE TABLE ZOBJECT (Z_PK INTEGER PRIMARY KEY, ZSTREAMNAME VARCHAR, ZVALUESTRING "
             "VARCHAR, ZSTARTDATE TIMESTAMP, ZENDDATE TIMESTAMP, ZSOURCE INTEGER)");
        if (sources == Sources::present) {
            exec("CREATE TABLE ZSOURCE (Z_PK INTEGER PRIMARY KEY, ZDEVICEID VARCHAR)");
            // A NULL and an empty device ID stand for this machine, and a filled one for another
            // device.
            exec("INSERT INTO ZSOURCE VALUES (1, NULL), (2, ''), (3, 'remote-device')");
        }
    }
    ~KnowledgeFixture() { close(); }

    // The string may hold several statements. The connection must still be open, so this has to
    // come before close.
    void exec(const std::string &sql)
    {
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }

    // An app-usage row; the source 1 is this machine, 3 another device.
    void add(const std::string &bundleID, double start, double end, int source = 1,
        const std::string &stream = "/app/usage")
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db,
            "INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUESTRING, ZSTARTDATE, ZENDDATE, ZSOURCE) "
            "VALUES (?1, ?2, ?3, ?4, ?5)",
            -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, stream.c_str(), -1, SQLITE_TRANSIENT);
        // The length is passed explicitly, so SQLite takes exactly the string's bytes, and an
        // empty identifier is stored as empty text, not NULL.
        sqlite3_bind_text(statement, 2, bundleID.data(), static_cast<int>(bundleID.size()),
            SQLITE_TRANSIENT);
        sqlite3_bind_double(statement, 3, start);
        sqlite3_bind_double(statement, 4, end);
        sqlite3_bind_int(statement, 5, source);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }
    void add(const std::string &bundleID, Date start, Date end, int source = 1)
    {
        add(bundleID, start.referenceSeconds(), end.referenceSeconds(), source);
    }
    // A row given as SQL expressions, for values of other storage types.
    void addExpressions(const std::string &value, const std::string &start, const std::string &end)
    {
        exec("INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUESTRING, ZSTARTDATE, ZENDDATE, ZSOURCE) "
             "VALUES ('/app/usage', "
            + value + ", " + start + ", " + end + ", 1)");
    }

    // Clearing the pointer lets the destructor run after an explicit close without closing twice.
    // In WAL mode, closing the last connection also removes the side files.
    void close()
    {
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
    }

    // Every file in the database's folder with its bytes.
    std::map<std::string, std::string> folderBytes() const
    {
        std::map<std::string, std::string> files;
        // The listing does not descend into subfolders and takes in whatever else lies beside the
        // database, so a fixture needs a folder of its own for comparisons. The map sorts by name,
        // which makes them independent of directory order.
        for (const auto &entry : std::filesystem::directory_iterator(path.parent_path())) {
            std::ifstream file(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << file.rdbuf();
            files[entry.path().filename().string()] = bytes.str();
        }
        return files;
    }

    const std::filesystem::path path;

private:
    sqlite3 *m_db = nullptr;
};

} // namespace tarnwick::test
