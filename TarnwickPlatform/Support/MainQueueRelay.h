#pragma once

#include <TarnwickPlatform/Runtime/Signal.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarnwick {

// Hands a call from another thread (a bus or a device watcher) to the main queue. Once
// cancelled, on the main thread, nothing still queued reaches the handler.
class MainQueueRelay
{
public:
    explicit MainQueueRelay(std::function<void()> handler);

    void post() const;
    void cancel();

private:
    struct State
    {
        std::function<void()> handler;
        bool cancelled = false;
    };

    std::shared_ptr<State> m_state;
};

// One subscription that cancels all of these, in order.
Subscription joinedSubscription(std::vector<Subscription> parts);

} // namespace tarnwick
