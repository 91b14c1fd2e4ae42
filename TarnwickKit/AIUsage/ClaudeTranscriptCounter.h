#pragma once

#include <TarnwickKit/AIUsage/AIUsageJSON.h>
#include <TarnwickKit/AIUsage/AIUsageTokenCounter.h>
#include <TarnwickPlatform/Support/UniqueDescriptor.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// File reading shared by the counters that follow other tools' growing files.
namespace AIUsageFiles {

constexpr std::size_t chunkSize = 1 << 20;
constexpr std::size_t longestLine = 16 << 20;
constexpr double distantPast = -62135596800; // year 1, for files that report no creation time

struct Facts
{
    double modified = 0;
    double created = distantPast;
    uint64_t size = 0;
    uint64_t inode = 0;
};

// A regular file's times, size and identity; none for anything else or when it cannot be read.
std::optional<Facts> factsOf(const std::string &path);
// Read-only, close-on-exec, kept out of the page cache as far as Linux allows; not open on
// failure or for anything but a regular file, which is opened without blocking.
UniqueDescriptor openUncached(const std::string &path);
// Hands every complete line from `offset` on to `onLine` (lines over `longestLine` are dropped)
// and calls `afterChunk` after each read; returns the offset just past the last line feed.
uint64_t readLines(int fd, uint64_t offset, std::vector<char> &buffer,
    const std::function<void(std::string_view)> &onLine, const std::function<void()> &afterChunk);
// Walks `root` depth first, passing over hidden entries; `visit` answers whether to descend.
// False when `root` cannot be enumerated.
bool walk(const std::string &root,
    const std::function<bool(const std::filesystem::directory_entry &)> &visit);
std::string realFolder(const std::string &folder);
// FNV-1a; pass a previous result as `seed` to hash several byte runs as one.
uint64_t hashBytes(std::string_view bytes, uint64_t seed = 14695981039346656037ull);
int64_t saturatingAdd(int64_t a, int64_t b);
// The leading decimal digits at the cursor, saturating; the rest of the value stays.
int64_t digitRun(AIUsageJSONCursor &cursor);

} // namespace AIUsageFiles

struct AIUsageClaudeCounterOptions
{
    bool seeksOldParts = true; // enter large old files near the cutoff by bisection
    bool paces = true; // keep a pass near its share of one processor
};

// Counts the tokens of Claude's replies in the ".jsonl" transcripts below one folder, reading
// each file from where the last pass stopped and parsing only lines that can hold a reply.
class AIUsageClaudeCounter final : public AIUsageTokenCounter
{
public:
    static constexpr const char *queueLabel = "app.hollowmarsh.ai-usage.claude";
    static constexpr uint64_t seekableSize = 8 << 20;
    static constexpr double paceShare = 0.15;

    using Options = AIUsageClaudeCounterOptions;

    struct ParsedLine
    {
        uint64_t key = 0;
        double timestamp = 0;
        int64_t tokens = 0;
    };

    explicit AIUsageClaudeCounter(
        const std::string &folder, Options options = {}, std::unique_ptr<Queue> queue = nullptr);

    Queue &queue() override { return *m_queue; }
    std::vector<std::string> watchedPaths() const override { return { m_folder }; }
    double latency() const override { return standardLatency; }
    bool accepts(const std::string &path) const override;
    AIUsageTokenUse count(const std::optional<std::set<std::string>> &changed, Date now) override;
    void forget() override;

    static std::optional<ParsedLine> parseLine(std::string_view line);
    // The sum of the four token counts of a usage object at the cursor; none when it is not a
    // non-empty object or cannot be walked.
    static std::optional<int64_t> usageTokens(AIUsageJSONCursor &cursor);

private:
    struct Mark
    {
        uint64_t offset = 0;
        uint64_t size = 0;
        std::optional<double> modified;
        double created = 0;
        uint64_t inode = 0;
    };

    // One reply (message id and request id) wherever its lines are: several lines of one reply,
    // and the copies a resumed session makes in a file of its own, count once, at the time of
    // its first line seen, with the highest total any line reports. A reply stamped after `now`
    // waits until its time has come.
    enum class Standing : uint8_t { beforeCutoff, ahead, counted };
    struct Reply
    {
        double timestamp = 0;
        int64_t tokens = 0;
        Standing standing = Standing::beforeCutoff;
    };

    void scanAll(double cutoff, double now);
    void scan(const std::string &path, double cutoff, double now);
    void handle(const ParsedLine &line, double cutoff, double now);
    void countRepliesThatCameDue(double now);
    void forgetRepliesBefore(int64_t cutoffMinute);
    uint64_t seekStart(const std::string &path, uint64_t size, double target);
    std::vector<char> &buffer();
    void pace() const;

    std::unique_ptr<Queue> m_queue;
    std::string m_folder;
    Options m_options;
    std::unordered_map<std::string, Mark> m_marks;
    AIUsageMinuteTally m_minutes;
    std::unordered_map<uint64_t, Reply> m_replies;
    int64_t m_repliesKeptFrom = std::numeric_limits<int64_t>::min();
    std::size_t m_repliesBeforeCutoff = 0;
    std::vector<uint64_t> m_repliesAhead;
    std::vector<char> m_buffer;
    bool m_hasCounted = false;
    std::optional<AIUsagePace> m_pace;
};

} // namespace tarnwick
