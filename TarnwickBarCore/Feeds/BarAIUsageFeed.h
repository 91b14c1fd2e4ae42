#pragma once

#include <TarnwickBarCore/Feeds/BarFeeding.h>
#include <TarnwickKit/AIUsage/AIUsageEngine.h>
#include <TarnwickKit/AIUsage/AIUsageReport.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// Brings the AI coding tools' usage into the program: one demand on its engine while the module
// is wanted, the engine's visible snapshot republished on the main thread, and a tick one second
// after each moment at which the snapshot's captions change. Main thread only.
class BarAIUsageFeed final : public BarAIUsageFeeding,
                             public std::enable_shared_from_this<BarAIUsageFeed>
{
    struct Passkey
    {
        explicit Passkey() = default;
    };

public:
    // The engine as the feed uses it: the kit's engine, or a stand-in in tests.
    class Engine
    {
    public:
        virtual ~Engine() = default;
        virtual void setDemand(
            std::optional<AIUsageEngine::Demand> demand, const std::string &client)
            = 0;
        virtual void reset() = 0;
        // The demonstration snapshot when one is set, else the live one.
        virtual AIUsageSnapshot visibleSnapshot() const = 0;
        // Called at once, then on every value of the snapshot or the demonstration, on any thread.
        [[nodiscard]] virtual Subscription subscribeToChanges(std::function<void()> changed) = 0;
    };

    static constexpr std::string_view demandKey = "bar";
    static constexpr std::string_view clientName = "tarnwick-bar";
    static constexpr std::string_view clientTitle = "Tarnwick Pennant";
    // The tick comes this long after the moment the captions change.
    static constexpr double tickDelay = 1;
    static constexpr double tickTolerance = 5;

    static AIUsageEngine::Configuration engineConfiguration();
    static AIUsageEngine::Demand demand();
    static std::shared_ptr<Engine> kitEngine(std::shared_ptr<AIUsageEngine> engine);

    // The program's feed, owned by the root controller: made on first use, never released.
    static const std::shared_ptr<BarAIUsageFeed> &shared();
    // No engine: the kit's engine with the configuration above.
    static std::shared_ptr<BarAIUsageFeed> make(
        std::shared_ptr<Engine> engine = nullptr, const Clock &clock = Clock::system());
    BarAIUsageFeed(Passkey, std::shared_ptr<Engine> engine, const Clock &clock);
    BarAIUsageFeed(const BarAIUsageFeed &) = delete;
    BarAIUsageFeed &operator=(const BarAIUsageFeed &) = delete;

    void setWanted(bool wanted) override;
    AIUsageSnapshot snapshot() const override { return m_snapshot.value(); }
    Date ticked() const { return m_ticked.value(); }
    bool isWanted() const { return m_isWanted; }
    bool hasChangeTimer() const { return m_changeTimer != nullptr; }
    [[nodiscard]] Subscription subscribeToSnapshot(Published<AIUsageSnapshot>::Handler handler);
    [[nodiscard]] Subscription subscribeToTicked(Published<Date>::Handler handler);

private:
    void snapshotChanged();
    void scheduleChangeTimer();
    void changeTimerFired();

    std::shared_ptr<Engine> m_engine;
    const Clock &m_clock;
    Published<AIUsageSnapshot> m_snapshot;
    Published<Date> m_ticked;
    bool m_isWanted = false;
    Subscription m_subscription;
    WorkItemHandle m_changeTimer;
};

} // namespace tarnwick
