#pragma once

#include <TarnwickKit/AIUsage/ClaudeTranscriptCounter.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// Counts the growth of each Droid session's token total, booked at the minute its settings file
// last changed.
class AIUsageDroidCounter final : public AIUsageTokenCounter
{
public:
    static constexpr const char *queueLabel = "app.hollowmarsh.ai-usage.droid";

    explicit AIUsageDroidCounter(const std::string &root, std::unique_ptr<Queue> queue = nullptr);

    Queue &queue() override { return *m_queue; }
    std::vector<std::string> watchedPaths() const override { return { m_root }; }
    double latency() const override { return standardLatency; }
    bool accepts(const std::string &path) const override;
    AIUsageTokenUse count(const std::optional<std::set<std::string>> &changed, Date now) override;
    void forget() override;

    // The sum of a settings document's "tokenUsage" counts; none when it has no readable one.
    static std::optional<int64_t> tokenTotal(std::string_view document);

private:
    void read(const std::string &path, double cutoff);

    std::unique_ptr<Queue> m_queue;
    std::string m_root;
    std::unordered_map<std::string, int64_t> m_totals;
    AIUsageMinuteTally m_minutes;
    bool m_hasCounted = false;
};

} // namespace tarnwick
