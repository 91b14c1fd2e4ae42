#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tarnwick {

class Clock;

// Whether the screen-time database can be read.
enum class MacScreenTimeAccess {
    granted, // the file opened and begins with the SQLite header
    needsFullDiskAccess, // the system refused to open it
    unavailable, // missing, too short, not SQLite, or not openable for another reason
};

// One stretch of an app's use as the knowledge database records it. Every record read satisfies
// 0 < start < end, end finite and less than a day after the read, and a bundle identifier of 1 to
// 255 UTF-8 bytes without spaces or control characters.
struct MacScreenTimeRecord
{
    std::string bundleID;
    double start = 0; // seconds since 2001-01-01 00:00 UTC
    double end = 0;

    friend bool operator==(const MacScreenTimeRecord &, const MacScreenTimeRecord &) = default;
};

// A stream of the knowledge database with its number of rows.
struct MacKnowledgeStream
{
    std::string name;
    int64_t rows = 0;

    friend bool operator==(const MacKnowledgeStream &, const MacKnowledgeStream &) = default;
};

// The bottom layer of the screen-time reader: where the knowledge database lies, whether it can be
// read, how it is opened strictly read-only, and the queries over it. Synchronous and blocking:
// callers run it off the main thread.
namespace MacScreenTimeDatabase {

inline constexpr std::string_view relativePath
    = "Library/Application Support/Knowledge/knowledgeC.db";
// Tried in this order; a WAL database that no one has open also gets "&immutable=1" (see
// withReadOnlyConnection).
inline constexpr std::array<std::string_view, 2> connectionSuffixes
    = { "?mode=ro&readonly_shm=1", "?mode=ro" };
// Only the rows recorded on this machine, whose source has no device identifier.
inline constexpr std::string_view thisDeviceStatement
    = "SELECT o.ZVALUESTRING, o.ZSTARTDATE, o.ZENDDATE\n"
      "FROM ZOBJECT o LEFT JOIN ZSOURCE s ON s.Z_PK = o.ZSOURCE\n"
      "WHERE o.ZSTREAMNAME = '/app/usage' AND o.ZSTARTDATE < ?2 AND o.ZENDDATE > ?1\n"
      "  AND (s.ZDEVICEID IS NULL OR s.ZDEVICEID = '')\n"
      "LIMIT ?3";
// Every row of the stream, for a database without the sources table.
inline constexpr std::string_view everyDeviceStatement
    = "SELECT ZVALUESTRING, ZSTARTDATE, ZENDDATE\n"
      "FROM ZOBJECT\n"
      "WHERE ZSTREAMNAME = '/app/usage' AND ZSTARTDATE < ?2 AND ZENDDATE > ?1\n"
      "LIMIT ?3";
inline constexpr std::string_view streamCountStatement
    = "SELECT ZSTREAMNAME, COUNT(*) FROM ZOBJECT GROUP BY ZSTREAMNAME ORDER BY COUNT(*) DESC "
      "LIMIT 500";
inline constexpr int64_t rowLimit = 200'000;
inline constexpr int busyTimeoutMilliseconds = 300;
// Rows ending this long or longer after the read are dropped.
inline constexpr double futureLimit = 86'400;
inline constexpr std::size_t bundleIDByteLimit = 255;
// Longer stream names are left out, like names that are not text; real ones are short paths.
inline constexpr std::size_t streamNameByteLimit = 4096;

// Bounds of one read of a file another program wrote, which may be made to hold its reader: a
// view in place of a table can run forever or build values of any size.
struct ReadLimits
{
    // For the whole read, every connection and statement; past it the read fails.
    std::chrono::milliseconds timeBudget { 10'000 };
    // SQLite's longest text, blob or row (SQLITE_LIMIT_LENGTH); a row past it fails the read.
    int longestValue = 1 << 20;
};

// The database under a home folder.
std::filesystem::path path(const std::filesystem::path &home);

// One open and one 16-byte read of the file; never goes through SQLite, so nothing is created
// beside the database.
MacScreenTimeAccess testAccess(const std::filesystem::path &database);
// What a failed open(2) means: a refusal, or anything else.
MacScreenTimeAccess accessForOpenError(int error);

// The URI a connection is opened with: the percent-escaped file URL and the suffix.
std::string connectionName(const std::filesystem::path &database, std::string_view suffix);

// Opens the database read-only with each connection suffix in turn and hands the connection to
// the work, which says whether it succeeded; the connection is closed after each try. False when
// no open or no work succeeded, or when the limits stopped it. A WAL database without its side
// files is opened immutable, since even a read-only open would create them beside it.
bool withReadOnlyConnection(const std::filesystem::path &database,
    const std::function<bool(sqlite3 *)> &work, const ReadLimits &limits = {});

// Whether the bytes make a valid bundle identifier: 1 to 255 bytes, no space and no control or
// format character. Text that is not UTF-8 is judged as repaired with U+FFFD.
bool isValidBundleID(std::string_view bytes);

// The app-usage records overlapping the window, as stored and in database order; none when the
// database cannot be read. Only rows recorded on this machine are read; every row is read only
// from a database that lacks the sources table. At most rowLimit rows are read, silently. The
// objects and the sources must be tables, not views.
std::optional<std::vector<MacScreenTimeRecord>> readRecords(
    const std::filesystem::path &database, double start, double end, const Clock &clock);
std::optional<std::vector<MacScreenTimeRecord>> readRecordsWithin(const ReadLimits &limits,
    const std::filesystem::path &database, double start, double end, const Clock &clock);

// The database's streams, most rows first, at most 500; none when the query failed on both
// connection forms or the objects are not a table.
std::optional<std::vector<MacKnowledgeStream>> readStreamCounts(
    const std::filesystem::path &database);
std::optional<std::vector<MacKnowledgeStream>> readStreamCountsWithin(
    const ReadLimits &limits, const std::filesystem::path &database);

} // namespace MacScreenTimeDatabase

} // namespace tarnwick
