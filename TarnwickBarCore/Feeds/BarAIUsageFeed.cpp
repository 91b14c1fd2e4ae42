/*
 * Republishes the usage engine's visible snapshot while the module is wanted. setWanted opens and
 * closes the flow: a signal from the engine hops to the main queue, where the visible snapshot is
 * read afresh, stored if it differs and used to arm a one-shot timer for its next change. When
 * that timer fires it publishes a tick and arms the next one, so texts that depend on the time can
 * be redrawn without a new snapshot.
 */
#include <TarnwickBarCore/Feeds/BarAIUsageFeed.h>

#include <TarnwickPlatform/Runtime/Queue.h>

#include <algorithm>

namespace tarnwick {

namespace {

// The kit's engine: its snapshot and demonstration publishers combined into one change signal.
class KitEngine final : public BarAIUsageFeed::Engine
{
public:
    explicit KitEngine(std::shared_ptr<AIUsageEngine> engine)
        : m_engine(std::move(engine))
    {
    }

    void setDemand(std::optional<AIUsageEngine::Demand> demand, const std::string &client) override
    {
        m_engine->setDemand(demand, client);
    }
    void reset() override { m_engine->reset(); }
    AIUsageSnapshot visibleSnapshot() const override { return m_engine->visibleSnapshot(); }
    Subscription subscribeToChanges(std::function<void()> changed) override
    {
        // Both subscriptions sit behind shared pointers so that the one cancel closure below can
        // own them together.
        auto snapshot = std::make_shared<Subscription>(
            m_engine->subscribeToSnapshot([changed](const AIUsageSnapshot &) { changed(); }));
        auto demo = std::make_shared<Subscription>(m_engine->subscribeToDemo(
            [changed](const std::optional<AIUsageSnapshot> &) { changed(); }));
        return Subscription([snapshot, demo] {
            snapshot->cancel();
            demo->cancel();
        });
    }

private:
    std::shared_ptr<AIUsageEngine> m_engine;
};

} // namespace

AIUsageEngine::Configuration BarAIUsageFeed::engineConfiguration()
{
    return { { AIUsageTools::allCases.begin(), AIUsageTools::allCases.end() },
        std::string(clientName), std::string(clientTitle) };
}

AIUsageEngine::Demand BarAIUsageFeed::demand()
{
    return { AIUsageEngine::Demand::Tokens::whenLimitsUnknown, false };
}

std::shared_ptr<BarAIUsageFeed::Engine> BarAIUsageFeed::kitEngine(
    std::shared_ptr<AIUsageEngine> engine)
{
    return std::make_shared<KitEngine>(std::move(engine));
}

const std::shared_ptr<BarAIUsageFeed> &BarAIUsageFeed::shared()
{
    static const auto feed = make();
    return feed;
}

std::shared_ptr<BarAIUsageFeed> BarAIUsageFeed::make(
    std::shared_ptr<Engine> engine, const Clock &clock)
{
    if (!engine)
        engine = kitEngine(AIUsageEngine::make(engineConfiguration()));
    return std::make_shared<BarAIUsageFeed>(Passkey {}, std::move(engine), clock);
}

BarAIUsageFeed::BarAIUsageFeed(Passkey, std::shared_ptr<Engine> engine, const Clock &clock)
    : m_engine(std::move(engine))
    , m_clock(clock)
    , m_ticked(clock.now())
{
}

Subscription BarAIUsageFeed::subscribeToSnapshot(Published<AIUsageSnapshot>::Handler handler)
{
    return m_snapshot.subscribe(std::move(handler));
}

Subscription BarAIUsageFeed::subscribeToTicked(Published<Date>::Handler handler)
{
    return m_ticked.subscribe(std::move(handler));
}

void BarAIUsageFeed::setWanted(bool wanted)
{
    if (wanted == m_isWanted)
        return;
    m_isWanted = wanted;
    // The subscription comes before the demand, so whatever the engine publishes in answer to the
    // demand already has a listener.
    if (wanted) {
        std::weak_ptr<BarAIUsageFeed> weak = weak_from_this();
        m_subscription = m_engine->subscribeToChanges([weak] {
            // Only the hop happens on the engine's thread; a feed released before the queued call
            // runs is skipped.
            Queue::main().async([weak] {
                if (const auto feed = weak.lock())
                    feed->snapshotChanged();
            });
        });
        m_engine->setDemand(demand(), std::string(demandKey));
        return;
    }
    m_engine->setDemand(std::nullopt, std::string(demandKey));
    // Unsubscribing before the reset keeps the reset from being signalled back as a change; the
    // empty snapshot then replaces the last one shown.
    m_subscription.cancel();
    if (const auto timer = std::exchange(m_changeTimer, nullptr))
        timer->cancel();
    m_engine->reset();
    m_snapshot.setIfChanged(AIUsageSnapshot {});
}

void BarAIUsageFeed::snapshotChanged()
{
    // A signal queued before the module was turned off can still arrive here, and would refill the
    // snapshot that was just cleared.
    if (!m_isWanted)
        return;
    m_snapshot.setIfChanged(m_engine->visibleSnapshot());
    scheduleChangeTimer();
}

// The runtime's delayed work has no tolerance of its own; the tick simply comes on time.
void BarAIUsageFeed::scheduleChangeTimer()
{
    if (const auto timer = std::exchange(m_changeTimer, nullptr))
        timer->cancel();
    const Date now = m_clock.now();
    const auto next = m_snapshot.value().nextChange(now);
    if (!next)
        return;
    // A change 30 seconds ahead gives a delay of 31; one that lies 5 seconds back would give -4
    // and is raised to 0.
    const double delay = std::max(0.0, next->secondsSince(now) + tickDelay);
    std::weak_ptr<BarAIUsageFeed> weak = weak_from_this();
    m_changeTimer = Queue::main().asyncAfter(delay, [weak] {
        if (const auto feed = weak.lock())
            feed->changeTimerFired();
    });
}

void BarAIUsageFeed::changeTimerFired()
{
    // This work item has run, so its handle goes first: hasChangeTimer then tells the truth to
    // whoever hears the tick.
    m_changeTimer.reset();
    if (!m_isWanted)
        return;
    m_ticked.set(m_clock.now());
    scheduleChangeTimer();
}

} // namespace tarnwick
