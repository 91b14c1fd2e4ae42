/*
 * Finds model replies in chat JSON and keeps one token figure per reply id, from which the minutes
 * are summed afresh on each pass. A pass picks files by a full walk or from the changed paths,
 * skips those whose size and time match their mark, and hands the rest to the line reader or the
 * document reader. Both parse with one cursor and meet in the same message code, which writes to
 * the shared replies. Because a reply replaces its earlier figure, reading a file again is
 * harmless to the count; the marks only save work.
 */
#include <TarnwickKit/AIUsage/GeminiTokenCounter.h>

#include <TarnwickPlatform/Files/OutsideFile.h>

#include <unistd.h>

#include <unordered_set>

namespace tarnwick {

using namespace AIUsageFiles;

namespace {

constexpr std::string_view tokensFilter = "\"tokens\"";
// A chat saved whole; one past this is not read rather than held in memory.
constexpr std::size_t documentLimit = 256 * 1024 * 1024;
constexpr std::string_view lineExtension = ".jsonl";

// The folder test keeps out other JSON files that lie under the same root.
bool isChatPath(std::string_view path)
{
    return path.find("/chats/") != std::string_view::npos
        && (path.ends_with(lineExtension) || path.ends_with(".json"));
}

bool atOpening(AIUsageJSONCursor &cursor, char opening)
{
    cursor.skipSpace();
    return cursor.index < cursor.count && cursor.base[cursor.index] == opening;
}

// Gathers one message's members as they come, since JSON fixes no order for them; it is judged
// only once they have all been read.
struct Message
{
    bool isReply = false;
    std::optional<std::string_view> id;
    std::optional<double> time;
    std::optional<int64_t> count;
};

// A message that lacks a part, has no tokens or is older than the cutoff is passed over, so it
// can't wipe out a good figure stored earlier under the same id. A time of 125 seconds lands in
// minute 2.
void record(const Message &message, double cutoff, AIUsageReplies &replies)
{
    if (!message.isReply || !message.id || !message.time || !message.count || *message.count <= 0
        || *message.time < cutoff)
        return;
    replies.set(int64_t(hashBytes(*message.id)), int64_t(*message.time / 60), *message.count);
}

// The "total" when it is 1 or more, else the sum of the parts; none when not an object.
std::optional<int64_t> tokensCount(AIUsageJSONCursor &cursor, bool &broken)
{
    // A value of another kind is stepped over and gives none; `broken` is set only if the cursor
    // can't get past it, which lets the caller tell odd data from cut-off data.
    if (!atOpening(cursor, '{')) {
        broken = !cursor.skipValue();
        return std::nullopt;
    }
    int64_t total = 0;
    int64_t sum = 0;
    if (!cursor.enterObject())
        return 0;
    do {
        const auto key = cursor.readKey();
        if (!key) {
            broken = true;
            return std::nullopt;
        }
        const auto name = cursor.text(*key);
        if (name == "total")
            total = digitRun(cursor);
        else if (name == "input" || name == "output" || name == "thoughts" || name == "tool")
            sum = saturatingAdd(sum, digitRun(cursor));
        if (!cursor.skipValue()) {
            broken = true;
            return std::nullopt;
        }
    } while (cursor.nextMember());
    // With input 10 and output 5, a total of 20 gives 20, while a total of 0 or none gives 15.
    return total >= 1 ? total : sum;
}

// A value that isn't a string is skipped and gives none without being broken, so one odd member
// doesn't end the reading of the message.
std::optional<std::string_view> stringValue(AIUsageJSONCursor &cursor, bool &broken)
{
    if (!atOpening(cursor, '"')) {
        broken = !cursor.skipValue();
        return std::nullopt;
    }
    const auto range = cursor.readString();
    broken = !range;
    return range ? std::optional(cursor.text(*range)) : std::nullopt;
}

// Applies one member to the message; false when the bytes break off.
bool applyMember(AIUsageJSONCursor &cursor, std::string_view name, Message &message)
{
    bool broken = false;
    if (name == "id") {
        if (const auto id = stringValue(cursor, broken))
            message.id = id;
    } else if (name == "type") {
        const auto type = stringValue(cursor, broken);
        // A type that is missing or not a string compares unequal, so the message is then no
        // reply.
        message.isReply = type == "gemini";
    } else if (name == "tokens")
        message.count = tokensCount(cursor, broken);
    else if (name == "timestamp") {
        if (const auto stamp = stringValue(cursor, broken))
            message.time = AIUsageJSON::seconds(*stamp);
    } else
        broken = !cursor.skipValue();
    return !broken;
}

// The caller has already seen the opening brace. When the bytes break off, this message is dropped
// unrecorded, but those recorded before it stay.
bool readMessage(AIUsageJSONCursor &cursor, double cutoff, AIUsageReplies &replies)
{
    Message message;
    if (cursor.enterObject()) {
        do {
            const auto key = cursor.readKey();
            if (!key || !applyMember(cursor, cursor.text(*key), message))
                return false;
        } while (cursor.nextMember());
    }
    record(message, cutoff, replies);
    return true;
}

// False means that the cursor is lost and every caller must stop; a value that isn't an array, or
// is an empty one, is simply passed.
bool readMessages(AIUsageJSONCursor &cursor, double cutoff, AIUsageReplies &replies)
{
    if (!atOpening(cursor, '['))
        return cursor.skipValue();
    if (!cursor.enterArray())
        return true;
    do {
        // Elements that aren't objects are stepped over, so the messages after them are still
        // reached.
        const bool ok = atOpening(cursor, '{') ? readMessage(cursor, cutoff, replies)
                                               : cursor.skipValue();
        if (!ok)
            return false;
    } while (cursor.nextMember());
    return true;
}

// Looks only for "messages" inside the "$set" object and steps over its other members.
bool readSet(AIUsageJSONCursor &cursor, double cutoff, AIUsageReplies &replies)
{
    if (!atOpening(cursor, '{'))
        return cursor.skipValue();
    if (!cursor.enterObject())
        return true;
    do {
        const auto key = cursor.readKey();
        if (!key)
            return false;
        const bool ok = cursor.equals(*key, "messages") ? readMessages(cursor, cutoff, replies)
                                                        : cursor.skipValue();
        if (!ok)
            return false;
    } while (cursor.nextMember());
    return true;
}

} // namespace

namespace AIUsageGeminiChat {

void readLine(std::string_view line, double cutoff, AIUsageReplies &replies)
{
    AIUsageJSONCursor cursor(line);
    if (!atOpening(cursor, '{'))
        return;
    Message own;
    if (cursor.enterObject()) {
        do {
            const auto key = cursor.readKey();
            if (!key)
                return;
            const bool ok = cursor.equals(*key, "$set") ? readSet(cursor, cutoff, replies)
                                                        : applyMember(cursor, cursor.text(*key), own);
            if (!ok)
                return;
        } while (cursor.nextMember());
    }
    // Recorded last, so if a "$set" message on the same line has the same id, the line's own
    // figures win. A line that breaks off never gets here, though its "$set" messages may already
    // be recorded.
    record(own, cutoff, replies);
}

void readDocument(std::string_view document, double cutoff, AIUsageReplies &replies)
{
    AIUsageJSONCursor cursor(document);
    if (!atOpening(cursor, '{') || !cursor.enterObject())
        return;
    do {
        const auto key = cursor.readKey();
        if (!key)
            return;
        const bool ok = cursor.equals(*key, "messages") ? readMessages(cursor, cutoff, replies)
                                                        : cursor.skipValue();
        if (!ok)
            return;
    } while (cursor.nextMember());
}

} // namespace AIUsageGeminiChat

AIUsageMinuteTally AIUsageReplies::minutes(int64_t cutoffMinute)
{
    std::erase_if(replies, [&](const auto &entry) { return entry.second.minute < cutoffMinute; });
    AIUsageMinuteTally tally;
    for (const auto &[key, reply] : replies)
        tally[reply.minute] = saturatingAdd(tally[reply.minute], reply.tokens);
    return tally;
}

AIUsageGeminiCounter::AIUsageGeminiCounter(
    const std::string &root, bool paces, std::unique_ptr<Queue> queue)
    : m_queue(queue ? std::move(queue) : std::make_unique<SerialQueue>(queueLabel))
    , m_root(realFolder(root))
    , m_paces(paces)
{
}

bool AIUsageGeminiCounter::accepts(const std::string &path) const
{
    return isChatPath(path);
}

// Does nothing unless a pass with pacing is running, since `m_pace` is set at the start of count
// and cleared at its end.
void AIUsageGeminiCounter::pace() const
{
    if (m_pace)
        m_pace->pause();
}

AIUsageTokenUse AIUsageGeminiCounter::count(
    const std::optional<std::set<std::string>> &changed, Date now)
{
    if (m_paces)
        m_pace.emplace(paceShare);
    const double cutoff = AIUsageTokenUse::cutoff(now);
    // The list of changes is enough only after one full walk; before that, files that did not
    // change would never be read.
    if (changed && m_hasCounted) {
        for (const auto &path : *changed)
            if (accepts(path))
                read(path, cutoff);
    } else {
        std::unordered_set<std::string> seen;
        walk(m_root, [&](const std::filesystem::directory_entry &entry) {
            pace();
            const auto path = entry.path().string();
            if (accepts(path)) {
                seen.insert(path);
                read(path, cutoff);
            }
            return true;
        });
        // Marks of files that are gone are dropped so the map can't grow without end. Their
        // replies stay until they fall behind the cutoff.
        std::erase_if(m_marks, [&](const auto &entry) { return !seen.contains(entry.first); });
    }
    m_hasCounted = true;
    m_pace.reset();
    return AIUsageTokenUse::counted(
        m_replies.minutes(int64_t(cutoff / 60)), AIUsageTokenUse::weekStartFor(now));
}

void AIUsageGeminiCounter::forget()
{
    m_marks.clear();
    m_replies = {};
    m_buffer = {};
    m_hasCounted = false;
}

void AIUsageGeminiCounter::read(const std::string &path, double cutoff)
{
    const auto facts = factsOf(path);
    if (!facts || facts->modified < cutoff)
        return;
    auto found = m_marks.find(path);
    // A fresh mark has no modified time, so a file seen for the first time never passes for
    // unchanged, even when its size is 0.
    Mark mark = found != m_marks.end() ? found->second : Mark::freshFor(*facts);
    if (mark.modified == facts->modified && mark.size == facts->size)
        return;
    if (path.ends_with(lineExtension))
        mark.offset = readLineFile(path, mark, *facts, cutoff);
    else
        readDocument(path, cutoff);
    // These facts were taken before the reading, so if the file grows meanwhile, the next look
    // finds a difference and reads it again.
    mark.size = facts->size;
    mark.modified = facts->modified;
    m_marks[path] = mark;
}

// Returns the offset to go on from. With an offset of 800, a file now 500 long restarts at 0,
// while one now 900 long is read from 800.
uint64_t AIUsageGeminiCounter::readLineFile(
    const std::string &path, Mark &mark, const Facts &facts, double cutoff)
{
    // A replaced or shortened file is read again from its start; reply ids keep counts single.
    if (mark.created != facts.created || mark.inode != facts.inode || facts.size < mark.offset)
        mark = Mark::freshFor(facts);
    const auto file = openUncached(path);
    if (!file.isOpen())
        return mark.offset;
    const auto offset = readLines(
        file.get(), mark.offset, m_buffer,
        [&](std::string_view line) {
            // A cheap text search spares most of the parsing; a line without this key could give
            // no count and so no reply.
            if (line.find(tokensFilter) != std::string_view::npos)
                AIUsageGeminiChat::readLine(line, cutoff, m_replies);
        },
        [this] { pace(); });
    return offset;
}

// A document has no offset to resume from, so each change means reading it whole, and the reply
// ids keep its older messages from counting twice.
void AIUsageGeminiCounter::readDocument(const std::string &path, double cutoff)
{
    const auto document = OutsideFile::read(path, documentLimit);
    if (!document)
        return;
    AIUsageGeminiChat::readDocument(*document, cutoff, m_replies);
}

} // namespace tarnwick
