/*
 * Turns folder events into counting passes: accepted paths gather in a set, a delayed main-queue
 * item takes that set, the counter reads on its own queue, and the result returns to the main
 * queue to be stored and handed to the host. Queued closures hold the slot weakly and the counter
 * strongly, so a slot may go away during a pass. A `shared_ptr` must own the slot before it is
 * activated, or those weak pointers are empty and the callbacks do nothing.
 */
#include <TarnwickKit/AIUsage/AIUsageTokenSlots.h>

#include <utility>

namespace tarnwick {

TokenSlot::TokenSlot(AIUsageTool tool, std::unique_ptr<AIUsageTokenCounter> counter, Host &host,
    AIUsageWatchStarter startWatch)
    : m_tool(tool)
    , m_counter(std::move(counter))
    , m_host(host)
    , m_startWatch(std::move(startWatch))
{
}

void TokenSlot::setActive(bool wanted)
{
    if (!wanted && m_active) {
        m_active = false;
        if (m_watch)
            m_watch->stop();
        m_watch.reset();
        if (m_work)
            m_work->cancel();
    } else if (wanted && !m_active) {
        m_active = true;
        startWatch();
        // Nothing watched the folders while the slot was off, so only a full count can be right.
        m_changed.reset();
        scheduleCount(0);
    }
}

void TokenSlot::startWatch()
{
    std::weak_ptr<TokenSlot> weak = weak_from_this();
    m_watch = m_startWatch(m_counter->watchedPaths(), m_counter->latency(),
        [weak](const AIUsageWatchEvent &event) {
            if (const auto slot = weak.lock())
                slot->handleWatchEvent(event);
        });
}

void TokenSlot::handleWatchEvent(const AIUsageWatchEvent &event)
{
    if (event.rescan) {
        m_changed.reset();
        scheduleCount(gatherDelay);
        return;
    }
    std::vector<std::string> accepted;
    for (const auto &path : event.paths)
        if (m_counter->accepts(path))
            accepted.push_back(path);
    if (accepted.empty())
        return;
    // Without a set a full count is already due, so single paths need no recording.
    if (m_changed)
        m_changed->insert(accepted.begin(), accepted.end());
    scheduleCount(gatherDelay);
}

void TokenSlot::scheduleCount(double after)
{
    if (!m_active)
        return;
    // Replacing the pending item merges a burst: events at 0, 0.2 and 0.4 seconds give one pass at
    // about 0.9.
    if (m_work)
        m_work->cancel();
    std::weak_ptr<TokenSlot> weak = weak_from_this();
    m_work = Queue::main().asyncAfter(after, [weak] {
        if (const auto slot = weak.lock())
            slot->runCount();
    });
}

void TokenSlot::runCount()
{
    if (!m_active)
        return;
    // `m_changed` stays untouched here, so the follow-up pass scheduled by `applyCount` still
    // finds the gathered paths.
    if (m_reading) {
        m_again = true;
        return;
    }
    // A folder that did not exist when counting began may exist now.
    if (!m_watch)
        startWatch();
    m_reading = true;
    // An empty set is left behind so that paths arriving during this pass gather for the next;
    // leaving no set would make that one a full count.
    auto changed = std::exchange(m_changed, std::set<std::string> {});
    m_host.passStarted(m_tool);
    const uint64_t generation = m_host.generation();
    const Date now = m_host.now();
    std::weak_ptr<TokenSlot> weak = weak_from_this();
    m_counter->queue().async([weak, counter = m_counter, changed = std::move(changed), now,
                                 generation]() mutable {
        const auto use = counter->count(changed, now);
        // The counter is let go on the main thread: its queue must never end on its own thread.
        Queue::main().async([weak, use, generation, counter = std::move(counter)] {
            if (const auto slot = weak.lock())
                slot->applyCount(use, generation);
        });
    });
}

void TokenSlot::applyCount(const AIUsageTokenUse &use, uint64_t generation)
{
    m_reading = false;
    // A result whose generation has since moved on is dropped, but `m_again` is still honoured
    // below.
    if (generation == m_host.generation() && m_host.hasDemands()) {
        m_use = use;
        m_host.passApplied(m_tool, use);
    }
    if (m_again) {
        m_again = false;
        scheduleCount(0);
    }
}

void TokenSlot::markAllChanged()
{
    m_changed.reset();
}

void TokenSlot::reset()
{
    m_use.reset();
    markAllChanged();
    m_counter->queue().async([counter = m_counter]() mutable {
        counter->forget();
        Queue::main().async([counter = std::move(counter)] { });
    });
}

} // namespace tarnwick
