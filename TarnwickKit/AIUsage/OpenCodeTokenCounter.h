#pragma once

#include <TarnwickKit/AIUsage/AIUsageTokenCounter.h>
#include <TarnwickKit/AIUsage/GeminiTokenCounter.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Sums the tokens of OpenCode's assistant messages from its SQLite database; after a completed
// query it reads only sessions updated since shortly before that query began.
class AIUsageOpenCodeCounter final : public AIUsageTokenCounter
{
public:
    static constexpr const char *queueLabel = "app.hollowmarsh.ai-usage.opencode";
    // Sessions updated this long before the last completed query are read again.
    static constexpr int64_t overlapMilliseconds = 600000;

    explicit AIUsageOpenCodeCounter(std::string database, std::unique_ptr<Queue> queue = nullptr);

    Queue &queue() override { return *m_queue; }
    std::vector<std::string> watchedPaths() const override;
    double latency() const override { return standardLatency; }
    bool accepts(const std::string &path) const override;
    AIUsageTokenUse count(const std::optional<std::set<std::string>> &changed, Date now) override;
    void forget() override;

private:
    std::unique_ptr<Queue> m_queue;
    std::string m_database;
    AIUsageReplies m_replies;
    std::optional<int64_t> m_lastAsked;
};

} // namespace tarnwick
