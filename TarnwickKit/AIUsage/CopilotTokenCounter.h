#pragma once

#include <TarnwickKit/AIUsage/AIUsageTokenCounter.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Sums the tokens of Copilot CLI's assistant usage events from its SQLite database, reading
// only events with ids above the highest one seen while the database stays the same file.
class AIUsageCopilotCounter final : public AIUsageTokenCounter
{
public:
    static constexpr const char *queueLabel = "app.hollowmarsh.ai-usage.copilot";

    explicit AIUsageCopilotCounter(std::string database, std::unique_ptr<Queue> queue = nullptr);

    Queue &queue() override { return *m_queue; }
    std::vector<std::string> watchedPaths() const override;
    double latency() const override { return standardLatency; }
    bool accepts(const std::string &path) const override;
    AIUsageTokenUse count(const std::optional<std::set<std::string>> &changed, Date now) override;
    void forget() override;

private:
    struct Identity
    {
        uint64_t device = 0;
        uint64_t inode = 0;
        friend bool operator==(const Identity &, const Identity &) = default;
    };

    void startOver();

    std::unique_ptr<Queue> m_queue;
    std::string m_database;
    AIUsageMinuteTally m_minutes;
    int64_t m_lastRow = 0;
    std::optional<Identity> m_identity; // of the file `m_lastRow` belongs to
};

} // namespace tarnwick
