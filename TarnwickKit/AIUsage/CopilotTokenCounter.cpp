/*
 * Turns the rows of a SQLite events table into tokens per minute, adding to a tally kept between
 * passes. A pass first decides whether the remembered row id still fits this database, then asks
 * for the rows above it, and last drops the minutes before the cutoff. The tally and the row id
 * must be cleared together, or rows would be counted twice or missed. When the database can't be
 * opened, the pass still reports what the tally holds.
 */
#include <TarnwickKit/AIUsage/CopilotTokenCounter.h>

#include <TarnwickKit/AIUsage/AIUsageDatabase.h>
#include <TarnwickKit/AIUsage/ClaudeTranscriptCounter.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace tarnwick {

namespace {

constexpr const char *eventsTable = "assistant_usage_events";
// strftime gives text, and SQLite orders every number before text, so without the cast the test
// against ?2 would let through every row with a readable date.
constexpr const char *eventsQuery
    = "SELECT id, CAST(strftime('%s', created_at) AS INTEGER), COALESCE(input_tokens, 0) + "
      "COALESCE(output_tokens, 0)\nFROM assistant_usage_events WHERE id > ?1 AND "
      "CAST(strftime('%s', created_at) AS INTEGER) >= ?2";
constexpr const char *largestIdQuery = "SELECT COALESCE(MAX(id), 0) FROM assistant_usage_events";

} // namespace

AIUsageCopilotCounter::AIUsageCopilotCounter(std::string database, std::unique_ptr<Queue> queue)
    : m_queue(queue ? std::move(queue) : std::make_unique<SerialQueue>(queueLabel))
    , m_database(std::move(database))
{
}

std::vector<std::string> AIUsageCopilotCounter::watchedPaths() const
{
    return { std::filesystem::path(m_database).parent_path().string() };
}

bool AIUsageCopilotCounter::accepts(const std::string &path) const
{
    // In write-ahead mode SQLite commits to the -wal file first, so new events can arrive while
    // the main file stays unchanged.
    return path.ends_with("/session-store.db") || path.ends_with("/session-store.db-wal");
}

void AIUsageCopilotCounter::startOver()
{
    m_minutes.clear();
    m_lastRow = 0;
}

AIUsageTokenUse AIUsageCopilotCounter::count(
    const std::optional<std::set<std::string>> &changed, Date now)
{
    const double cutoff = AIUsageTokenUse::cutoff(now);
    if (!changed)
        startOver();
    struct stat facts {};
    const auto database = AIUsageDatabase::open(m_database);
    if (database && ::stat(m_database.c_str(), &facts) == 0 && database->tableExists(eventsTable)) {
        // A database deleted and made again, or emptied, numbers its events afresh.
        const Identity identity { uint64_t(facts.st_dev), uint64_t(facts.st_ino) };
        int64_t largest = 0;
        const bool knowsLargest = database->run(largestIdQuery, {},
            [&](const AIUsageDatabase::Row &row) { largest = row.integer(0); });
        // With 50 as the last row and 3 as the largest id, asking for rows above 50 would miss the
        // new ones. A failed query for the largest id proves nothing, so it doesn't clear the
        // tally.
        if ((m_identity && *m_identity != identity) || (knowsLargest && largest < m_lastRow))
            startOver();
        m_identity = identity;
        database->run(eventsQuery, { m_lastRow, int64_t(cutoff) },
            [&](const AIUsageDatabase::Row &row) {
                const int64_t tokens = row.integer(2);
                if (tokens > 0) {
                    auto &minute = m_minutes[row.integer(1) / 60];
                    minute = AIUsageFiles::saturatingAdd(minute, tokens);
                }
                m_lastRow = std::max(m_lastRow, row.integer(0));
            });
    }
    const auto cutoffMinute = int64_t(cutoff / 60);
    std::erase_if(m_minutes, [&](const auto &entry) { return entry.first < cutoffMinute; });
    return AIUsageTokenUse::counted(m_minutes, AIUsageTokenUse::weekStartFor(now));
}

void AIUsageCopilotCounter::forget()
{
    startOver();
    m_identity.reset();
}

} // namespace tarnwick
