/*
 * Reads the knowledge database through short-lived SQLite connections that are opened read-only.
 * Both readers go through withReadOnlyConnection, which builds the URI, sets the limits, lends the
 * connection to a work function and closes it again. The work checks the schema, prepares a
 * statement and steps it to its end. A row that breaks the rules is left out on its own, while a
 * failed step discards the whole result. The access test stands apart and uses plain file calls.
 * No connection or result is kept between calls.
 */
#include <TarnwickKit/AIUsage/AIUsageDatabase.h>
#include <TarnwickKit/ScreenTime/MacScreenTimeDatabase.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwick::MacScreenTimeDatabase {

namespace {

// SQLite's own connection mutex can be left out because a connection is opened, used and closed
// within one call and never shared between threads.
constexpr int screenTimeOpenFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
// Handed to SQLite through data() without a length, which works only because a literal ends in a
// zero byte.
constexpr std::string_view screenTimeQueryOnly = "PRAGMA query_only = 1";
constexpr std::string_view screenTimeModeSuffix = "?mode=ro";
// Begins with an ampersand because it follows a suffix that has already opened the query part of
// the URI.
constexpr std::string_view screenTimeImmutable = "&immutable=1";
constexpr std::array<char, 16> screenTimeSQLiteHeader
    = { 'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0' };
// SQLite takes a database for WAL when the header's read format version is 2, whatever the
// write version beside it says.
constexpr std::size_t screenTimeReadVersionOffset = 19;
constexpr char screenTimeWALFormat = 2;
constexpr std::string_view screenTimeObjectsTable = "ZOBJECT";
constexpr std::string_view screenTimeSourcesTable = "ZSOURCE";
constexpr std::string_view screenTimeSchemaStatement
    = "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE AND type IN ('table', 'view')";
// How many virtual-machine steps pass between looks at the clock.
constexpr int screenTimeStepsBetweenChecks = 1000;

// A WAL database whose side files are gone is closed by everyone; opening it even read-only
// would create them beside another program's database, so it is read as immutable instead.
bool isQuiescentWAL(const std::filesystem::path &database)
{
    // With an error code, exists returns false on failure instead of throwing, and the header byte
    // then decides.
    std::error_code error;
    if (std::filesystem::exists(database.string() + "-wal", error)
        || std::filesystem::exists(database.string() + "-shm", error))
        return false;
    // O_NONBLOCK keeps the open from hanging when the path names a FIFO.
    const int descriptor = ::open(database.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    char readVersion = 0;
    const bool read
        = ::pread(descriptor, &readVersion, 1, static_cast<off_t>(screenTimeReadVersionOffset)) == 1;
    ::close(descriptor);
    // A file shorter than 20 bytes yields no byte at offset 19 and counts as not WAL.
    return read && readVersion == screenTimeWALFormat;
}

// Ends a statement's work once the read's time is up.
int screenTimePastDeadline(void *deadline)
{
    // A non-zero answer makes SQLite interrupt the running statement, so its step returns an error
    // and the read ends as failed.
    return std::chrono::steady_clock::now() >= *static_cast<std::chrono::steady_clock::time_point *>(deadline);
}

// Finalizes the statement however the work ends.
struct ScreenTimeStatement
{
    sqlite3_stmt *statement = nullptr;
    ~ScreenTimeStatement() { sqlite3_finalize(statement); }

    bool prepare(sqlite3 *connection, std::string_view sql)
    {
        // SQLite reports success with a null statement for empty SQL, hence the second test. The
        // length of -1 reads up to the zero byte, so the text must be terminated.
        return sqlite3_prepare_v2(connection, sql.data(), -1, &statement, nullptr) == SQLITE_OK
            && statement;
    }
};

enum class SchemaObject { absent, table, other };

// What the name stands for in the database: a view in place of a table could run without end.
std::optional<SchemaObject> schemaObject(sqlite3 *connection, std::string_view name)
{
    ScreenTimeStatement query;
    if (!query.prepare(connection, screenTimeSchemaStatement))
        return std::nullopt;
    // SQLITE_STATIC means SQLite keeps the pointer without copying, so the name must outlive the
    // query; the callers here pass constants.
    sqlite3_bind_text(query.statement, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    const int result = sqlite3_step(query.statement);
    if (result == SQLITE_DONE)
        return SchemaObject::absent;
    if (result != SQLITE_ROW)
        return std::nullopt;
    const auto *type = sqlite3_column_text(query.statement, 0);
    return type && std::string_view(reinterpret_cast<const char *>(type)) == "table" ? SchemaObject::table
                                                                                       : SchemaObject::other;
}

std::optional<double> screenTimeNumberColumn(sqlite3_stmt *statement, int column)
{
    // The type is checked first because sqlite3_column_double converts: text such as "abc" or a
    // NULL would read as 0 instead of being refused.
    const int type = sqlite3_column_type(statement, column);
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
        return std::nullopt;
    return sqlite3_column_double(statement, column);
}

// The view points into SQLite's own memory and holds only until the next step or the finalizing of
// the statement, so a caller that keeps the text must copy it.
std::optional<std::string_view> screenTimeTextColumn(sqlite3_stmt *statement, int column)
{
    if (sqlite3_column_type(statement, column) != SQLITE_TEXT)
        return std::nullopt;
    const auto *text = sqlite3_column_text(statement, column);
    if (!text)
        return std::nullopt;
    return std::string_view(reinterpret_cast<const char *>(text),
        static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

bool isScreenTimeControlOrSpace(UChar32 scalar)
{
    const auto type = static_cast<UCharCategory>(u_charType(scalar));
    // Format characters cover invisible ones such as U+200B, which would make two identifiers look
    // alike.
    return scalar == ' ' || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

std::string screenTimeRepairedUTF8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t index = 0; index < length;) {
        UChar32 scalar = 0;
        // Moves the index past at least one byte even for an ill-formed sequence, so the loop
        // ends. The bytes 61 FF 62 become 61 EF BF BD 62.
        U8_NEXT(data, index, length, scalar);
        if (scalar < 0)
            scalar = 0xFFFD;
        std::array<uint8_t, U8_MAX_LENGTH> encoded {};
        int32_t size = 0;
        U8_APPEND_UNSAFE(encoded.data(), size, scalar);
        text.append(reinterpret_cast<const char *>(encoded.data()), static_cast<std::size_t>(size));
    }
    return text;
}

std::optional<MacScreenTimeRecord> screenTimeRecordOfRow(sqlite3_stmt *statement, double limit)
{
    const auto bytes = screenTimeTextColumn(statement, 0);
    const auto start = screenTimeNumberColumn(statement, 1);
    const auto end = screenTimeNumberColumn(statement, 2);
    if (!bytes || !start || !end || !std::isfinite(*start) || !std::isfinite(*end))
        return std::nullopt;
    // Repairing never shortens the text, so a longer one can be refused before it is copied.
    if (bytes->size() > bundleIDByteLimit)
        return std::nullopt;
    // The limit itself is excluded: with the clock at 1000 the limit is 87400, so an end of 87399
    // passes and one of 87400 does not.
    if (!(*end > *start) || !(*start > 0) || !(*end < limit))
        return std::nullopt;
    std::string bundleID = screenTimeRepairedUTF8(*bytes);
    // The length is judged again on the repaired text: 255 bytes with one stray FF among ASCII
    // grow to 257 and are refused.
    if (!isValidBundleID(bundleID))
        return std::nullopt;
    return MacScreenTimeRecord { std::move(bundleID), *start, *end };
}

enum class ScreenTimeStep { done, failed };

// Steps to the end, handing each row over; a busy or damaged database ends as failed.
template<typename OnRow> ScreenTimeStep stepThrough(sqlite3_stmt *statement, OnRow &&onRow)
{
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW)
        onRow(statement);
    return result == SQLITE_DONE ? ScreenTimeStep::done : ScreenTimeStep::failed;
}

// One connection's read: the this-device statement, or the every-device one only when the
// database has no sources table to filter by. A read that fails while stepping is not retried
// unfiltered, which would count other devices' use as this machine's.
std::optional<std::vector<MacScreenTimeRecord>> readRecordsOn(
    sqlite3 *connection, double start, double end, const Clock &clock)
{
    const auto objects = schemaObject(connection, screenTimeObjectsTable);
    const auto sources = schemaObject(connection, screenTimeSourcesTable);
    // An empty optional compares unequal to table, so a failed lookup of the objects is refused
    // too. The sources may be absent, but a failed lookup of them is not taken for absence.
    if (objects != SchemaObject::table || !sources || *sources == SchemaObject::other)
        return std::nullopt;
    ScreenTimeStatement query;
    if (!query.prepare(connection, thisDeviceStatement)) {
        // Leaves the statement null before the second prepare, so the destructor finalizes only
        // what that one stores.
        sqlite3_finalize(query.statement);
        query.statement = nullptr;
        if (!query.prepare(connection, everyDeviceStatement))
            return std::nullopt;
    }
    // Both statements number their parameters alike, ?1 for the window's start, ?2 for its end and
    // ?3 for the row limit, so the same bindings serve either.
    sqlite3_bind_double(query.statement, 1, start);
    sqlite3_bind_double(query.statement, 2, end);
    sqlite3_bind_int64(query.statement, 3, rowLimit);
    // Taken once before stepping, so the rows of a read are measured against the same moment.
    const double limit = clock.now().referenceSeconds() + futureLimit;
    std::vector<MacScreenTimeRecord> records;
    const auto outcome = stepThrough(query.statement, [&](sqlite3_stmt *row) {
        // A refused row is skipped without failing the read, but it has already used up one of the
        // rows the LIMIT allows.
        if (auto record = screenTimeRecordOfRow(row, limit))
            records.push_back(std::move(*record));
    });
    if (outcome != ScreenTimeStep::done)
        return std::nullopt;
    return records;
}

std::optional<std::vector<MacKnowledgeStream>> readStreamCountsOn(sqlite3 *connection)
{
    if (schemaObject(connection, screenTimeObjectsTable) != SchemaObject::table)
        return std::nullopt;
    ScreenTimeStatement query;
    if (!query.prepare(connection, streamCountStatement))
        return std::nullopt;
    std::vector<MacKnowledgeStream> streams;
    const auto outcome = stepThrough(query.statement, [&](sqlite3_stmt *row) {
        // The name is copied at once, since the view dies with the next step. Rows without a
        // stream name form a NULL group, which is left out here.
        if (const auto name = screenTimeTextColumn(row, 0); name && name->size() <= streamNameByteLimit)
            streams.push_back({ std::string(*name), sqlite3_column_int64(row, 1) });
    });
    if (outcome != ScreenTimeStep::done)
        return std::nullopt;
    return streams;
}

} // namespace

std::filesystem::path path(const std::filesystem::path &home)
{
    return home / relativePath;
}

MacScreenTimeAccess accessForOpenError(int error)
{
    return error == EACCES || error == EPERM ? MacScreenTimeAccess::needsFullDiskAccess
                                             : MacScreenTimeAccess::unavailable;
}

MacScreenTimeAccess testAccess(const std::filesystem::path &database)
{
    const int descriptor = ::open(database.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return accessForOpenError(errno);
    std::array<char, screenTimeSQLiteHeader.size()> header {};
    const ssize_t count = ::read(descriptor, header.data(), header.size());
    ::close(descriptor);
    if (count != static_cast<ssize_t>(header.size()))
        return MacScreenTimeAccess::unavailable;
    return header == screenTimeSQLiteHeader ? MacScreenTimeAccess::granted
                                            : MacScreenTimeAccess::unavailable;
}

std::string connectionName(const std::filesystem::path &database, std::string_view suffix)
{
    // The kit's read-only URI is the escaped file URL followed by the bare read-only mode.
    std::string name = AIUsageDatabase::readOnlyURI(database.string());
    name.resize(name.size() - screenTimeModeSuffix.size());
    name += suffix;
    return name;
}

bool withReadOnlyConnection(const std::filesystem::path &database,
    const std::function<bool(sqlite3 *)> &work, const ReadLimits &limits)
{
    // Set once outside the loop, so the second connection gets only the time the first left over.
    // The progress handler holds a pointer to this local, which must therefore outlive both
    // connections.
    auto deadline = std::chrono::steady_clock::now() + limits.timeBudget;
    const bool immutable = isQuiescentWAL(database);
    for (const std::string_view suffix : connectionSuffixes) {
        std::string name = connectionName(database, suffix);
        if (immutable)
            name += screenTimeImmutable;
        sqlite3 *connection = nullptr;
        if (sqlite3_open_v2(name.c_str(), &connection, screenTimeOpenFlags, nullptr) != SQLITE_OK
            || !connection) {
            // SQLite usually hands back a connection even when the open fails, and it must still
            // be closed; closing null does nothing.
            sqlite3_close_v2(connection);
            continue;
        }
        sqlite3_busy_timeout(connection, busyTimeoutMilliseconds);
        sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, limits.longestValue);
        // Installed before the first statement, so the work's own schema lookups count against the
        // deadline as well.
        sqlite3_progress_handler(connection, screenTimeStepsBetweenChecks, screenTimePastDeadline, &deadline);
        sqlite3_exec(connection, screenTimeQueryOnly.data(), nullptr, nullptr, nullptr);
        const bool succeeded = work(connection);
        // The work must have finalized its statements by now. With one left over, sqlite3_close_v2
        // would keep the connection alive, and its handler would point to a deadline that is gone.
        sqlite3_close_v2(connection);
        if (succeeded)
            return true;
        // Past the deadline a second connection would only have its statements interrupted, so the
        // loop ends here.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    return false;
}

bool isValidBundleID(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > bundleIDByteLimit)
        return false;
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t index = 0; index < length;) {
        if (data[index] < 0x80) {
            // The common ASCII case without a table lookup: C0 controls, space and DEL.
            if (data[index] <= ' ' || data[index] == 0x7F)
                return false;
            ++index;
            continue;
        }
        UChar32 scalar = 0;
        U8_NEXT(data, index, length, scalar);
        // An ill-formed sequence gives a negative scalar and passes, as U+FFFD would, being
        // neither a control nor a format character.
        if (scalar >= 0 && isScreenTimeControlOrSpace(scalar))
            return false;
    }
    return true;
}

std::optional<std::vector<MacScreenTimeRecord>> readRecords(
    const std::filesystem::path &database, double start, double end, const Clock &clock)
{
    return readRecordsWithin(ReadLimits {}, database, start, end, clock);
}

std::optional<std::vector<MacScreenTimeRecord>> readRecordsWithin(const ReadLimits &limits,
    const std::filesystem::path &database, double start, double end, const Clock &clock)
{
    std::optional<std::vector<MacScreenTimeRecord>> result;
    withReadOnlyConnection(
        database,
        [&](sqlite3 *connection) {
            result = readRecordsOn(connection, start, end, clock);
            // Success means that there is a result, not that it has rows: an empty window returns
            // an empty list and is not tried again with the second suffix.
            return result.has_value();
        },
        limits);
    return result;
}

std::optional<std::vector<MacKnowledgeStream>> readStreamCounts(
    const std::filesystem::path &database)
{
    return readStreamCountsWithin(ReadLimits {}, database);
}

std::optional<std::vector<MacKnowledgeStream>> readStreamCountsWithin(
    const ReadLimits &limits, const std::filesystem::path &database)
{
    std::optional<std::vector<MacKnowledgeStream>> result;
    withReadOnlyConnection(
        database,
        [&](sqlite3 *connection) {
            // A failed first try leaves the result empty and the second overwrites it, so streams
            // from two connections are never mixed.
            result = readStreamCountsOn(connection);
            return result.has_value();
        },
        limits);
    return result;
}

} // namespace tarnwick::MacScreenTimeDatabase
