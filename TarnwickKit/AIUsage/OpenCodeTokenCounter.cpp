/*
 * Reads assistant messages from a SQLite database into a set of replies keyed by id, then sums
 * that set by minute. The first pass, or one without a list of changes, queries everything since
 * the cutoff; the others query only sessions updated since shortly before the last completed
 * query. The changed paths themselves are not looked at, only whether there is a list. If the
 * database can't be opened, the replies already held are still reported.
 */
#include <TarnwickKit/AIUsage/OpenCodeTokenCounter.h>

#include <TarnwickKit/AIUsage/AIUsageDatabase.h>
#include <TarnwickKit/AIUsage/ClaudeTranscriptCounter.h>

#include <filesystem>

namespace tarnwick {

namespace {

constexpr const char *selectHead = "SELECT id, time_created, ";
// Each part has its own COALESCE because in SQL a single NULL would turn the whole sum into NULL.
constexpr const char *tokenSum
    = "COALESCE(json_extract(data, '$.tokens.input'), 0) + COALESCE(json_extract(data, "
      "'$.tokens.output'), 0)\n+ COALESCE(json_extract(data, '$.tokens.reasoning'), 0) + "
      "COALESCE(json_extract(data, '$.tokens.cache.read'), 0)\n+ COALESCE(json_extract(data, "
      "'$.tokens.cache.write'), 0)";
constexpr const char *fullTail = " FROM message WHERE time_created >= ?1 AND ";
constexpr const char *incrementalTail = " FROM message\nWHERE session_id IN (SELECT id FROM "
                                        "session WHERE time_updated >= ?2) AND time_created >= ?1 AND ";
constexpr const char *assistantOnly = "json_extract(data, '$.role') = 'assistant'";

std::string statement(const char *tail)
{
    return std::string(selectHead) + tokenSum + tail + assistantOnly;
}

// Sets a reply per row; true when every row was read.
bool readReplies(const AIUsageDatabase &database, const std::string &sql,
    const std::vector<AIUsageDatabase::Parameter> &parameters, AIUsageReplies &replies)
{
    // The time is in milliseconds, so 125000 becomes minute 2. The key is a hash of the id, so a
    // message read again replaces its earlier figure.
    return database.run(sql, parameters, [&](const AIUsageDatabase::Row &row) {
        const auto id = row.text(0);
        const int64_t tokens = row.integer(2);
        if (id && tokens > 0)
            replies.set(int64_t(AIUsageFiles::hashBytes(*id)), row.integer(1) / 60000, tokens);
    });
}

} // namespace

AIUsageOpenCodeCounter::AIUsageOpenCodeCounter(std::string database, std::unique_ptr<Queue> queue)
    : m_queue(queue ? std::move(queue) : std::make_unique<SerialQueue>(queueLabel))
    , m_database(std::move(database))
{
}

std::vector<std::string> AIUsageOpenCodeCounter::watchedPaths() const
{
    return { std::filesystem::path(m_database).parent_path().string() };
}

bool AIUsageOpenCodeCounter::accepts(const std::string &path) const
{
    return path.ends_with("/opencode.db") || path.ends_with("/opencode.db-wal");
}

AIUsageTokenUse AIUsageOpenCodeCounter::count(
    const std::optional<std::set<std::string>> &changed, Date now)
{
    const double cutoff = AIUsageTokenUse::cutoff(now);
    // Uses the pass's own start time, so a session updated while the query runs still falls in the
    // next pass's span.
    const auto asked = int64_t(now.secondsSince1970 * 1000);
    const auto cutoffMilliseconds = int64_t(cutoff * 1000);
    if (const auto database = AIUsageDatabase::open(m_database)) {
        if (!m_lastAsked || !changed) {
            // Read into a fresh set so that a busy or broken run never empties what is shown.
            AIUsageReplies fresh;
            const bool completed
                = readReplies(*database, statement(fullTail), { cutoffMilliseconds }, fresh);
            // A completed full read replaces the set, so messages deleted from the database vanish
            // from the count. A partial one is only merged in, and `m_lastAsked` stays as it was,
            // so the next pass covers the same ground again.
            if (completed) {
                m_replies = std::move(fresh);
                m_lastAsked = asked;
            } else
                for (const auto &[key, reply] : fresh.replies)
                    m_replies.replies.insert_or_assign(key, reply);
        } else if (readReplies(*database, statement(incrementalTail),
                       { cutoffMilliseconds, *m_lastAsked - overlapMilliseconds }, m_replies))
            m_lastAsked = asked;
    }
    return AIUsageTokenUse::counted(
        m_replies.minutes(int64_t(cutoff / 60)), AIUsageTokenUse::weekStartFor(now));
}

void AIUsageOpenCodeCounter::forget()
{
    // Both go together: with `m_lastAsked` kept, the next pass could ask only for recent sessions
    // and leave the emptied set without the older ones.
    m_replies = {};
    m_lastAsked.reset();
}

} // namespace tarnwick
