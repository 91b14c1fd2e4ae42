/*
 * Opens an SQLite file for reading only and runs queries on it, handing rows to a callback. An
 * object exists only for a file that opened, and it owns the connection until it is destroyed.
 * Statements live within one call, so none is left when the connection closes, which sqlite3_close
 * needs to succeed.
 */
#include <TarnwickKit/AIUsage/AIUsageDatabase.h>

#include <TarnwickKit/Foundation/PercentEncoding.h>
#include <TarnwickPlatform/Files/OutsideFile.h>

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

namespace tarnwick {

namespace {

// The URI flag makes SQLite heed the "file:" form and its mode. Without the mutex, a connection
// must not be used by two threads at once.
constexpr int readOnlyURIFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr const char *tableQuery
    = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1";

// Positions count from 1. SQLITE_TRANSIENT has SQLite copy the text, so the parameter need not
// outlive the call; the length -1 ends it at the first zero byte.
void bind(sqlite3_stmt *statement, int position, const AIUsageDatabase::Parameter &parameter)
{
    if (const auto *number = std::get_if<int64_t>(&parameter))
        sqlite3_bind_int64(statement, position, *number);
    else {
        const auto &text = std::get<std::string>(parameter);
        sqlite3_bind_text(statement, position, text.c_str(), -1, SQLITE_TRANSIENT);
    }
}

// Finalizes whatever the last step gave.
struct StatementGuard
{
    sqlite3_stmt *statement = nullptr;
    ~StatementGuard() { sqlite3_finalize(statement); }
};

} // namespace

// SQLite gives 0 for NULL, so the two cannot be told apart here.
int64_t AIUsageDatabase::Row::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

// The view is valid only until the next step or the statement's end. The length is asked for after
// the text, because fetching the text may convert the value and change its size.
std::optional<std::string_view> AIUsageDatabase::Row::text(int column) const
{
    const auto *bytes = sqlite3_column_text(m_statement, column);
    if (!bytes)
        return std::nullopt;
    const auto length = sqlite3_column_bytes(m_statement, column);
    return std::string_view(reinterpret_cast<const char *>(bytes), std::size_t(length));
}

std::string AIUsageDatabase::readOnlyURI(const std::string &path)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    const std::string full = error ? path : absolute.string();
    return "file://" + PercentEncoding::encoded(full, PercentEncoding::pathMarks) + "?mode=ro";
}

std::unique_ptr<AIUsageDatabase> AIUsageDatabase::open(const std::string &path)
{
    // SQLite's own open would wait for good on a FIFO in the database's place.
    if (!OutsideFile::open(path).isOpen())
        return nullptr;
    sqlite3 *handle = nullptr;
    const auto uri = readOnlyURI(path);
    if (sqlite3_open_v2(uri.c_str(), &handle, readOnlyURIFlags, nullptr) != SQLITE_OK) {
        // A failed open can still hand back a handle that needs closing; closing null does
        // nothing.
        sqlite3_close(handle);
        return nullptr;
    }
    sqlite3_busy_timeout(handle, busyTimeoutMilliseconds);
    return std::unique_ptr<AIUsageDatabase>(new AIUsageDatabase(handle));
}

AIUsageDatabase::~AIUsageDatabase()
{
    sqlite3_close(m_handle);
}

bool AIUsageDatabase::tableExists(const std::string &name) const
{
    StatementGuard guard;
    // False also covers a query that failed, not just a table that is not there.
    if (sqlite3_prepare_v2(m_handle, tableQuery, -1, &guard.statement, nullptr) != SQLITE_OK
        || !guard.statement)
        return false;
    sqlite3_bind_text(guard.statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(guard.statement) == SQLITE_ROW;
    if (found)
        while (sqlite3_step(guard.statement) == SQLITE_ROW) { }
    return found;
}

// Runs only the first statement in `sql`. A Row is good only inside its callback. An error midway
// returns false after earlier rows have been handed over, so a caller must be ready to discard
// them.
bool AIUsageDatabase::run(const std::string &sql, const std::vector<Parameter> &parameters,
    const std::function<void(const Row &)> &onRow) const
{
    StatementGuard guard;
    if (sqlite3_prepare_v2(m_handle, sql.c_str(), -1, &guard.statement, nullptr) != SQLITE_OK
        || !guard.statement)
        return false;
    for (std::size_t i = 0; i < parameters.size(); ++i)
        bind(guard.statement, int(i + 1), parameters[i]);
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(guard.statement)) == SQLITE_ROW)
        onRow(Row(guard.statement));
    return result == SQLITE_DONE;
}

} // namespace tarnwick
