#pragma once

#include <TarnwickPlatform/Runtime/Queue.h>

#include <functional>
#include <memory>

namespace tarnwick {

// Fires its action every `interval` seconds on a queue (the main queue unless given), the first
// time one interval after it is made, until invalidated or destroyed. The tolerance is how late
// a tick may come so the system can group wake-ups; loops that cannot use it ignore it.
class RepeatingTimer
{
public:
    RepeatingTimer(double interval, double tolerance, std::function<void()> action,
                   Queue &queue = Queue::main());
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer &) = delete;
    RepeatingTimer &operator=(const RepeatingTimer &) = delete;

    void invalidate();
    bool isValid() const;

    double interval() const { return m_interval; }
    double tolerance() const { return m_tolerance; }

private:
    struct State;

    static void scheduleNext(const std::shared_ptr<State> &state);

    double m_interval;
    double m_tolerance;
    std::shared_ptr<State> m_state;
};

} // namespace tarnwick
