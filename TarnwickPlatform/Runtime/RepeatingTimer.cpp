#include <TarnwickPlatform/Runtime/RepeatingTimer.h>

#include <algorithm>
#include <atomic>

namespace tarnwick {

struct RepeatingTimer::State
{
    // Spelled out: clang 14 cannot make an aggregate from parentheses (make_shared).
    State(double interval, std::function<void()> action, Queue &queue)
        : interval(interval)
        , action(std::move(action))
        , queue(queue)
    {
    }

    double interval;
    std::function<void()> action;
    Queue &queue;
    std::atomic<bool> valid { true };
    WorkItemHandle pending;
};

// A timer faster than this would starve its own queue.
static constexpr double shortestInterval = 0.0001;

RepeatingTimer::RepeatingTimer(double interval, double tolerance, std::function<void()> action,
                               Queue &queue)
    : m_interval(std::max(interval, shortestInterval))
    , m_tolerance(std::max(tolerance, 0.0))
    , m_state(std::make_shared<State>(m_interval, std::move(action), queue))
{
    scheduleNext(m_state);
}

RepeatingTimer::~RepeatingTimer()
{
    invalidate();
}

void RepeatingTimer::scheduleNext(const std::shared_ptr<State> &state)
{
    std::weak_ptr<State> weak = state;
    state->pending = state->queue.asyncAfter(state->interval, [weak] {
        const auto state = weak.lock();
        if (!state || !state->valid)
            return;
        // Arm the next tick first, so an action that invalidates the timer cancels it.
        scheduleNext(state);
        state->action();
    });
}

void RepeatingTimer::invalidate()
{
    if (!m_state->valid.exchange(false))
        return;
    if (m_state->pending)
        m_state->pending->cancel();
}

bool RepeatingTimer::isValid() const
{
    return m_state->valid;
}

} // namespace tarnwick
