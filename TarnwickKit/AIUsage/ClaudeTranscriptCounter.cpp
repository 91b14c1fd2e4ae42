/*
 * Adds up the tokens of assistant replies in .jsonl transcripts, minute by minute, and reads only
 * what a file has gained since the last count. count picks the files; scan resumes each at its
 * mark and passes complete lines through parseLine to handle, which adds a reply's growth to its
 * minute. Afterwards count adds replies whose time has come and drops what lies before the cutoff.
 * Marks, replies and minutes depend on one another, so forget clears them together.
 */
#include <TarnwickKit/AIUsage/ClaudeTranscriptCounter.h>
#include <TarnwickPlatform/Files/OutsideFile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unordered_set>

namespace tarnwick {

namespace {

// Matched byte for byte, without spaces, as a cheap test that spares other lines the JSON walk.
constexpr std::string_view roleFilter = "\"role\":\"assistant\"";
constexpr std::size_t roleFilterReach = 4096;
constexpr std::string_view timestampBytes = "\"timestamp\":\"";
// An hour of margin before the cutoff, for lines that are not strictly in time order.
constexpr double seekLookBack = 3600;
constexpr uint64_t bisectionStop = 2 << 20;
constexpr std::string_view transcriptExtension = ".jsonl";
constexpr std::string_view toolResults = "tool-results";

int64_t minuteOf(double seconds)
{
    return int64_t(seconds / 60);
}

// Paths from a change set do not pass through scanAll's folder walk, so the tool-results folder
// has to be excluded here as well.
bool isTranscriptPath(std::string_view path)
{
    return path.ends_with(transcriptExtension) && path.find("/tool-results/") == std::string::npos;
}

double secondsOf(const struct statx_timestamp &stamp)
{
    return double(stamp.tv_sec) + double(stamp.tv_nsec) / 1e9;
}

bool isTokenKey(std::string_view key)
{
    return key == "input_tokens" || key == "output_tokens" || key == "cache_read_input_tokens"
        || key == "cache_creation_input_tokens";
}

// The time of the first complete line in `bytes` that holds a timestamp, and that line's start.
std::optional<std::pair<double, std::size_t>> firstStampedLine(std::string_view bytes)
{
    // The bytes usually begin in the middle of a line, so everything up to the first newline is
    // passed over. In "ab\ncd\n" the first line considered starts at 2 + 1 = 3.
    std::size_t start = bytes.find('\n');
    if (start == std::string_view::npos)
        return std::nullopt;
    ++start;
    while (true) {
        const auto end = bytes.find('\n', start);
        // A last line without its newline may be cut off, so it is not used.
        if (end == std::string_view::npos)
            return std::nullopt;
        const auto line = bytes.substr(start, end - start);
        const auto key = line.find(timestampBytes);
        if (key != std::string_view::npos) {
            const auto open = key + timestampBytes.size();
            const auto close = line.find('"', open);
            if (close != std::string_view::npos)
                if (const auto seconds = AIUsageJSON::seconds(line.substr(open, close - open)))
                    return std::pair { *seconds, start };
        }
        start = end + 1;
    }
}

} // namespace

namespace AIUsageFiles {

int64_t saturatingAdd(int64_t a, int64_t b)
{
    int64_t sum = 0;
    // Addition can overflow only when both numbers have the same sign, so the sign of b tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// Reads the digits at the cursor and stops at the first other byte, so a value that does not start
// with a digit counts as 0.
int64_t digitRun(AIUsageJSONCursor &cursor)
{
    cursor.skipSpace();
    int64_t value = 0;
    while (cursor.index < cursor.count && cursor.base[cursor.index] >= '0'
        && cursor.base[cursor.index] <= '9') {
        const int digit = cursor.base[cursor.index] - '0';
        // The test comes before the multiplication because signed overflow is undefined. Once the
        // value has reached the maximum, further digits leave it there.
        value = value > (std::numeric_limits<int64_t>::max() - digit) / 10
            ? std::numeric_limits<int64_t>::max()
            : value * 10 + digit;
        ++cursor.index;
    }
    return value;
}

std::optional<Facts> factsOf(const std::string &path)
{
    struct statx facts {};
    if (statx(AT_FDCWD, path.c_str(), 0,
            STATX_TYPE | STATX_MTIME | STATX_SIZE | STATX_INO | STATX_BTIME, &facts)
        != 0)
        return std::nullopt;
    // statx reports in stx_mask which fields the file system filled in. A file without a known
    // type or modification time is of no use here, while a creation time or size that was not
    // supplied keeps its default.
    if (!(facts.stx_mask & STATX_TYPE) || !S_ISREG(facts.stx_mode)
        || !(facts.stx_mask & STATX_MTIME))
        return std::nullopt;
    Facts result;
    result.modified = secondsOf(facts.stx_mtime);
    if (facts.stx_mask & STATX_BTIME)
        result.created = secondsOf(facts.stx_btime);
    if (facts.stx_mask & STATX_SIZE)
        result.size = facts.stx_size;
    result.inode = facts.stx_ino;
    return result;
}

UniqueDescriptor openUncached(const std::string &path)
{
    auto file = OutsideFile::open(path);
    // Tells the kernel that the data is read once. It is only advice, so the result is not
    // checked.
    if (file.isOpen())
        posix_fadvise(file.get(), 0, 0, POSIX_FADV_NOREUSE);
    return file;
}

// Calls onLine for complete lines and returns the offset just after the last newline, so an
// unfinished tail is read again next time. From offset 100, the bytes "ab\ncd" deliver "ab" and
// return 103. The view given to onLine points into `buffer` or `carried` and holds only during
// that call.
uint64_t readLines(int fd, uint64_t offset, std::vector<char> &buffer,
    const std::function<void(std::string_view)> &onLine, const std::function<void()> &afterChunk)
{
    if (buffer.size() < chunkSize)
        buffer.resize(chunkSize);
    std::string carried;
    bool skipping = false;
    uint64_t position = offset;
    while (true) {
        const ssize_t got = pread(fd, buffer.data(), chunkSize, off_t(position));
        // A read error ends the loop just like the end of the file; the lines delivered so far
        // stay accounted for in the offset.
        if (got <= 0)
            break;
        const auto bytes = std::string_view(buffer.data(), std::size_t(got));
        std::size_t lineStart = 0;
        for (auto end = bytes.find('\n'); end != std::string_view::npos;
             end = bytes.find('\n', lineStart)) {
            const auto piece = bytes.substr(lineStart, end - lineStart);
            // This newline ends an overlong line: its remaining piece is dropped and the next line
            // is read normally.
            if (skipping)
                skipping = false;
            else if (carried.empty())
                onLine(piece);
            else {
                carried.append(piece);
                onLine(carried);
            }
            carried.clear();
            lineStart = end + 1;
            // Moves only at a newline, never at the end of a chunk, so that the returned offset is
            // a line start.
            offset = position + lineStart;
        }
        if (!skipping) {
            carried.append(bytes.substr(lineStart));
            // A line that keeps growing without a newline is given up here, which bounds the
            // memory it can take.
            if (carried.size() > longestLine) {
                carried = {};
                skipping = true;
            }
        }
        position += uint64_t(got);
        afterChunk();
    }
    return offset;
}

// False means that the root itself could not be opened; an error further in just ends the walk
// with true. Hidden entries are not shown to `visit`, and a false from `visit` keeps the walk out
// of that folder.
bool walk(const std::string &root,
    const std::function<bool(const std::filesystem::directory_entry &)> &visit)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator entries(
        root, fs::directory_options::skip_permission_denied, error);
    if (error)
        return false;
    for (; entries != fs::recursive_directory_iterator(); entries.increment(error)) {
        if (error)
            break;
        const bool hidden = entries->path().filename().string().starts_with('.');
        if (hidden || !visit(*entries))
            entries.disable_recursion_pending();
    }
    return true;
}

// Passing one result as the next seed chains several strings into one hash, and their order
// matters.
uint64_t hashBytes(std::string_view bytes, uint64_t seed)
{
    for (const unsigned char c : bytes)
        seed = (seed ^ c) * 1099511628211ull;
    return seed;
}

std::string realFolder(const std::string &folder)
{
    char *resolved = realpath(folder.c_str(), nullptr);
    // A folder that cannot be resolved, such as one that does not exist yet, keeps the path as
    // given.
    if (!resolved)
        return folder;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

} // namespace AIUsageFiles

using namespace AIUsageFiles;

AIUsageClaudeCounter::AIUsageClaudeCounter(
    const std::string &folder, Options options, std::unique_ptr<Queue> queue)
    : m_queue(queue ? std::move(queue) : std::make_unique<SerialQueue>(queueLabel))
    , m_folder(realFolder(folder))
    , m_options(options)
{
}

bool AIUsageClaudeCounter::accepts(const std::string &path) const
{
    return isTranscriptPath(path);
}

AIUsageTokenUse AIUsageClaudeCounter::count(
    const std::optional<std::set<std::string>> &changed, Date now)
{
    if (m_options.paces)
        m_pace.emplace(paceShare);
    const Date weekStart = AIUsageTokenUse::weekStartFor(now);
    const double cutoff = AIUsageTokenUse::cutoff(now);
    // Without a change set, or before the first full count, the whole folder is walked. Later,
    // only the named files are looked at.
    if (!changed || !m_hasCounted)
        scanAll(cutoff, now.secondsSince1970);
    else
        for (const auto &path : *changed)
            if (isTranscriptPath(path))
                scan(path, cutoff, now.secondsSince1970);
    // Runs before the trimming below, so a reply that came due but already lies before the cutoff
    // is removed again with its minute.
    countRepliesThatCameDue(now.secondsSince1970);
    const int64_t cutoffMinute = minuteOf(cutoff);
    // Whole minutes are dropped: with a cutoff at 605 seconds, minute 10 stays although it began
    // at 600.
    std::erase_if(m_minutes, [&](const auto &entry) { return entry.first < cutoffMinute; });
    forgetRepliesBefore(cutoffMinute);
    m_hasCounted = true;
    m_pace.reset();
    return AIUsageTokenUse::counted(m_minutes, weekStart);
}

// Returns to the state before the first count. Keeping only the marks would leave earlier tokens
// unread, and keeping only the replies would make a second reading find no growth to add.
void AIUsageClaudeCounter::forget()
{
    m_marks.clear();
    m_minutes.clear();
    m_replies.clear();
    m_repliesKeptFrom = std::numeric_limits<int64_t>::min();
    m_repliesBeforeCutoff = 0;
    m_repliesAhead.clear();
    m_hasCounted = false;
    m_buffer = {};
}

void AIUsageClaudeCounter::pace() const
{
    if (m_pace)
        m_pace->pause();
}

// One buffer serves both seekStart and readLines. That works because scan finishes seeking before
// it reads, so code called for a line must not use it.
std::vector<char> &AIUsageClaudeCounter::buffer()
{
    if (m_buffer.empty())
        m_buffer.resize(chunkSize);
    return m_buffer;
}

void AIUsageClaudeCounter::scanAll(double cutoff, double now)
{
    std::unordered_set<std::string> seen;
    walk(m_folder, [&](const std::filesystem::directory_entry &entry) {
        pace();
        const auto &path = entry.path();
        if (path.filename() == toolResults)
            return false;
        if (path.extension() == transcriptExtension) {
            seen.insert(path.string());
            scan(path.string(), cutoff, now);
        }
        return true;
    });
    // Marks of files that are gone are dropped, but their replies stay, so a file that comes back
    // and is read from its start does not count them twice.
    std::erase_if(m_marks, [&](const auto &entry) { return !seen.contains(entry.first); });
}

void AIUsageClaudeCounter::scan(const std::string &path, double cutoff, double now)
{
    const auto facts = AIUsageFiles::factsOf(path);
    // A file last changed before the cutoff is taken to hold nothing recent and is not opened.
    if (!facts || facts->modified < cutoff)
        return;
    auto found = m_marks.find(path);
    Mark mark = found != m_marks.end() ? found->second : Mark {};
    if (found == m_marks.end()) {
        mark.created = facts->created;
        mark.inode = facts->inode;
    }
    if (mark.modified == facts->modified && mark.size == facts->size)
        return;
    // A replaced or shrunk file is read again from its start.
    if (mark.created != facts->created || mark.inode != facts->inode || mark.offset > facts->size)
    {
        mark = Mark {};
        mark.created = facts->created;
        mark.inode = facts->inode;
    }
    // Seeking pays off only for a large file that is about to be read from its start and is older
    // than the cutoff; in a younger file the beginning matters too.
    if (mark.offset == 0 && m_options.seeksOldParts && facts->size >= seekableSize
        && facts->created < cutoff)
        mark.offset = seekStart(path, facts->size, cutoff - seekLookBack);
    if (const auto file = openUncached(path); file.isOpen()) {
        mark.offset = readLines(
            file.get(), mark.offset, buffer(),
            [&](std::string_view line) {
                if (const auto parsed = parseLine(line))
                    handle(*parsed, cutoff, now);
            },
            [this] { pace(); });
    }
    // Size and time come from before the reading. If the file grows meanwhile, the next facts
    // differ from the mark and the scan resumes at the stored offset.
    mark.size = facts->size;
    mark.modified = facts->modified;
    m_marks[path] = mark;
}

// A reply may appear on several lines with a rising total, so only the increase is added: 250
// after 100 adds 150, and a second 250 adds nothing. The first line met fixes the reply's time,
// and thereby its minute, for all later ones.
void AIUsageClaudeCounter::handle(const ParsedLine &line, double cutoff, double now)
{
    const auto [found, isNew] = m_replies.try_emplace(line.key);
    Reply &reply = found->second;
    if (isNew) {
        reply.timestamp = line.timestamp;
        if (line.timestamp < cutoff) {
            // Remembered although it is not counted, so a later line of the same reply is not
            // taken for a new one.
            reply.standing = Standing::beforeCutoff;
            ++m_repliesBeforeCutoff;
        } else if (line.timestamp > now) {
            reply.standing = Standing::ahead;
            m_repliesAhead.push_back(line.key);
        } else {
            reply.standing = Standing::counted;
        }
    }
    const int64_t increase = line.tokens - reply.tokens;
    if (increase <= 0)
        return;
    reply.tokens = line.tokens;
    // A reply that lies ahead keeps its total up to date here but reaches no minute until
    // countRepliesThatCameDue adds it.
    if (reply.standing == Standing::counted) {
        const int64_t minute = minuteOf(reply.timestamp);
        m_minutes[minute] = saturatingAdd(m_minutes[minute], increase);
    }
}

void AIUsageClaudeCounter::countRepliesThatCameDue(double now)
{
    std::erase_if(m_repliesAhead, [&](uint64_t key) {
        const auto found = m_replies.find(key);
        if (found == m_replies.end())
            return true;
        Reply &reply = found->second;
        if (reply.timestamp > now)
            return false;
        // From now on handle adds further growth itself, so the total so far has to be added
        // exactly once, here.
        reply.standing = Standing::counted;
        const int64_t minute = minuteOf(reply.timestamp);
        m_minutes[minute] = saturatingAdd(m_minutes[minute], reply.tokens);
        return true;
    });
}

// Replies before the cutoff are kept only while they can still be met again; checked when the
// cutoff has moved on or such replies were read.
void AIUsageClaudeCounter::forgetRepliesBefore(int64_t cutoffMinute)
{
    if (cutoffMinute <= m_repliesKeptFrom && m_repliesBeforeCutoff == 0)
        return;
    // Compares whole minutes, as the trimming of m_minutes does, so a reply leaves together with
    // its minute.
    std::erase_if(m_replies, [&](const auto &entry) { return minuteOf(entry.second.timestamp) < cutoffMinute; });
    m_repliesKeptFrom = cutoffMinute;
    m_repliesBeforeCutoff = 0;
}

// Narrows down by halves where reading may begin, taking the lines to be roughly in time order.
// `low` is either 0 or the start of a line stamped before the target, so reading can start there
// without cutting a line.
uint64_t AIUsageClaudeCounter::seekStart(const std::string &path, uint64_t size, double target)
{
    const auto file = openUncached(path);
    if (!file.isOpen())
        return 0;
    auto &chunk = buffer();
    uint64_t low = 0;
    uint64_t high = size;
    while (high - low > bisectionStop) {
        const uint64_t middle = low + (high - low) / 2;
        const ssize_t got = pread(file.get(), chunk.data(), chunk.size(), off_t(middle));
        const auto stamped = got > 0
            ? firstStampedLine(std::string_view(chunk.data(), std::size_t(got)))
            : std::nullopt;
        // Without a readable stamp the upper half is given up, which can only make the start
        // earlier, at the price of more reading.
        if (stamped && stamped->first < target)
            low = middle + stamped->second;
        else
            high = middle;
    }
    return low;
}

std::optional<int64_t> AIUsageClaudeCounter::usageTokens(AIUsageJSONCursor &cursor)
{
    if (!cursor.enterObject())
        return std::nullopt;
    int64_t sum = 0;
    do {
        const auto key = cursor.readKey();
        if (!key)
            return std::nullopt;
        // digitRun stops at the first byte that is not a digit, so skipValue below runs for
        // counted keys too and takes what is left of the value. Numbers inside nested objects are
        // not added.
        if (isTokenKey(cursor.text(*key)))
            sum = saturatingAdd(sum, digitRun(cursor));
        if (!cursor.skipValue())
            return std::nullopt;
    } while (cursor.nextMember());
    return sum;
}

// Returns a value only for an assistant line with a time, a message id and usage. The strings it
// collects are views into `line`; only their hash leaves the method.
std::optional<AIUsageClaudeCounter::ParsedLine> AIUsageClaudeCounter::parseLine(
    std::string_view line)
{
    // The role has to appear within the first 4096 bytes, which also limits the search on very
    // long lines.
    if (line.substr(0, roleFilterReach).find(roleFilter) == std::string_view::npos)
        return std::nullopt;
    AIUsageJSONCursor cursor(line);
    if (!cursor.enterObject())
        return std::nullopt;
    bool typed = false;
    std::optional<double> timestamp;
    std::optional<std::string_view> request;
    std::optional<std::string_view> id;
    std::optional<int64_t> tokens;
    do {
        const auto key = cursor.readKey();
        if (!key)
            return std::nullopt;
        const auto name = cursor.text(*key);
        if (name == "type") {
            const auto value = cursor.readStringValue();
            // Other types end the parse at once, without reading the rest of the line.
            if (!value || cursor.text(*value) != "assistant")
                return std::nullopt;
            typed = true;
        } else if (name == "message") {
            cursor.skipSpace();
            if (cursor.index < cursor.count && cursor.base[cursor.index] == '{') {
                if (cursor.enterObject()) {
                    do {
                        const auto member = cursor.readKey();
                        if (!member)
                            return std::nullopt;
                        const auto memberName = cursor.text(*member);
                        if (memberName == "id") {
                            if (const auto value = cursor.readStringValue())
                                id = cursor.text(*value);
                        } else if (memberName == "usage")
                            tokens = usageTokens(cursor);
                        else if (!cursor.skipValue())
                            return std::nullopt;
                    } while (cursor.nextMember());
                }
            } else if (!cursor.skipValue())
                return std::nullopt;
        } else if (name == "timestamp") {
            if (const auto value = cursor.readStringValue())
                timestamp = AIUsageJSON::seconds(cursor.text(*value));
        } else if (name == "requestId") {
            if (const auto value = cursor.readStringValue())
                request = cursor.text(*value);
        } else if (!cursor.skipValue())
            return std::nullopt;
        // Once all five are known the rest of the line is left unread, however long it is.
        if (typed && timestamp && request && id && tokens)
            break;
    } while (cursor.nextMember());
    if (!typed || !timestamp || !id || !tokens)
        return std::nullopt;
    // The message id is hashed first and seeds the hash of the request id. Without a request id
    // the key rests on the message id alone.
    return ParsedLine { hashBytes(request.value_or(""), hashBytes(*id)), *timestamp, *tokens };
}

} // namespace tarnwick
