/*
 * Passes calls to the main queue through shared state, which each queued call also holds, so a
 * call may still run after the relay is gone.
 */
#include <TarnwickPlatform/Support/MainQueueRelay.h>

#include <TarnwickPlatform/Runtime/Queue.h>

namespace tarnwick {

MainQueueRelay::MainQueueRelay(std::function<void()> handler)
    : m_state(std::make_shared<State>(State { std::move(handler) }))
{
}

void MainQueueRelay::post() const
{
    Queue::main().async([state = m_state] {
        if (!state->cancelled)
            state->handler();
    });
}

void MainQueueRelay::cancel()
{
    m_state->cancelled = true;
}

Subscription joinedSubscription(std::vector<Subscription> parts)
{
    // Shared because std::function needs a callable it can copy, and a Subscription can only be
    // moved.
    auto held = std::make_shared<std::vector<Subscription>>(std::move(parts));
    return Subscription([held] {
        for (auto &part : *held)
            part.cancel();
    });
}

} // namespace tarnwick
