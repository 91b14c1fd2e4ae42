#pragma once

#include <TarnwickKit/AIUsage/AIUsageFolderWatch.h>
#include <TarnwickKit/AIUsage/AIUsageTokenCounter.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

// Drives one tool's token counter for the AI usage engine: the watch on the counter's folders,
// the gathering of changed paths, one pass at a time on the counter's queue, and the hand-over
// of each result. Main thread only, apart from the counter's own work.
class TokenSlot : public std::enable_shared_from_this<TokenSlot>
{
public:
    // The engine's side of a slot.
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual uint64_t generation() const = 0;
        virtual bool hasDemands() const = 0;
        virtual Date now() const = 0;
        // A pass begins: the engine marks the tool as counting when it is the first.
        virtual void passStarted(AIUsageTool tool) = 0;
        // A pass of the current generation ended while demands exist.
        virtual void passApplied(AIUsageTool tool, const AIUsageTokenUse &use) = 0;
    };

    static constexpr double gatherDelay = 0.5;

    TokenSlot(AIUsageTool tool, std::unique_ptr<AIUsageTokenCounter> counter, Host &host,
        AIUsageWatchStarter startWatch);

    AIUsageTool tool() const { return m_tool; }
    bool isActive() const { return m_active; }
    bool isWatching() const { return m_watch != nullptr; }
    const std::optional<AIUsageTokenUse> &use() const { return m_use; }

    // Turns counting on (watch started, everything counted at once) or off (figures kept).
    void setActive(bool wanted);
    void scheduleCount(double after);
    void handleWatchEvent(const AIUsageWatchEvent &event);
    // The next pass counts everything.
    void markAllChanged();
    // The engine's reset: figures dropped, next pass counts everything, the counter forgets.
    void reset();

private:
    void startWatch();
    void runCount();
    void applyCount(const AIUsageTokenUse &use, uint64_t generation);

    AIUsageTool m_tool;
    std::shared_ptr<AIUsageTokenCounter> m_counter;
    Host &m_host;
    AIUsageWatchStarter m_startWatch;
    bool m_active = false;
    std::unique_ptr<AIUsageSlotWatch> m_watch;
    std::optional<std::set<std::string>> m_changed = std::set<std::string> {};
    WorkItemHandle m_work;
    bool m_reading = false;
    bool m_again = false;
    std::optional<AIUsageTokenUse> m_use;
};

} // namespace tarnwick
