#pragma once

#include <TarnwickKit/AIUsage/ClaudeTranscriptCounter.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// Per-reply token records: a reply seen again replaces its earlier figures, so it counts once.
struct AIUsageReplies
{
    struct Reply
    {
        int64_t minute = 0;
        int64_t tokens = 0;
    };

    std::unordered_map<int64_t, Reply> replies;

    void set(int64_t key, int64_t minute, int64_t tokens) { replies[key] = { minute, tokens }; }
    // Drops for good every reply before `cutoffMinute` and sums the rest by minute.
    AIUsageMinuteTally minutes(int64_t cutoffMinute);
};

// Counts the tokens of Gemini's model replies in its chat files, line files from where the last
// pass stopped and whole-document files when they change.
class AIUsageGeminiCounter final : public AIUsageTokenCounter
{
public:
    static constexpr const char *queueLabel = "app.hollowmarsh.ai-usage.gemini";
    static constexpr double paceShare = 0.15;

    explicit AIUsageGeminiCounter(
        const std::string &root, bool paces = true, std::unique_ptr<Queue> queue = nullptr);

    Queue &queue() override { return *m_queue; }
    std::vector<std::string> watchedPaths() const override { return { m_root }; }
    double latency() const override { return standardLatency; }
    bool accepts(const std::string &path) const override;
    AIUsageTokenUse count(const std::optional<std::set<std::string>> &changed, Date now) override;
    void forget() override;

private:
    struct Mark
    {
        uint64_t offset = 0;
        uint64_t size = 0;
        std::optional<double> modified;
        double created = AIUsageFiles::distantPast;
        uint64_t inode = 0;

        static Mark freshFor(const AIUsageFiles::Facts &facts)
        {
            Mark mark;
            mark.created = facts.created;
            mark.inode = facts.inode;
            return mark;
        }
    };

    void read(const std::string &path, double cutoff);
    uint64_t readLineFile(const std::string &path, Mark &mark, const AIUsageFiles::Facts &facts,
        double cutoff);
    void readDocument(const std::string &path, double cutoff);
    void pace() const;

    std::unique_ptr<Queue> m_queue;
    std::string m_root;
    bool m_paces;
    std::unordered_map<std::string, Mark> m_marks;
    AIUsageReplies m_replies;
    std::vector<char> m_buffer;
    bool m_hasCounted = false;
    std::optional<AIUsagePace> m_pace;
};

// Walks Gemini's chat JSON in place and records its model replies.
namespace AIUsageGeminiChat {

// One chat line: its own message and any "$set" messages.
void readLine(std::string_view line, double cutoff, AIUsageReplies &replies);
// A whole chat document: the messages of its "messages" array.
void readDocument(std::string_view document, double cutoff, AIUsageReplies &replies);

} // namespace AIUsageGeminiChat

} // namespace tarnwick
