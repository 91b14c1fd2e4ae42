#pragma once

#include <TarnwickPlatform/Runtime/Queue.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwick {

// Runs a read that may stall on a queue of its own, one at a time, waits for it only up to a
// limit, and answers with the value of the most recent read that finished. A late value is kept
// for the next call.
template<typename Value>
class BarBoundedRead
{
public:
    BarBoundedRead(std::string label, std::function<Value()> work)
        : m_work(std::move(work))
        , m_queue(std::move(label))
    {
    }

    // Never waits longer than `limit` seconds; nothing until a first read has finished.
    std::optional<Value> value(double limit)
    {
        std::unique_lock lock(m_state->lock);
        if (m_state->inFlight)
            return m_state->last;
        m_state->inFlight = true;
        lock.unlock();

        // The task shares only the state, never the reader, so the queue is never destroyed on
        // its own thread.
        m_queue.async([state = m_state, work = m_work] {
            auto result = work();
            std::lock_guard guard(state->lock);
            state->last = std::move(result);
            state->inFlight = false;
            state->finished.notify_all();
        });

        lock.lock();
        m_state->finished.wait_for(lock, std::chrono::duration<double>(std::max(limit, 0.0)),
            [this] { return !m_state->inFlight; });
        return m_state->last;
    }

private:
    struct State
    {
        std::mutex lock;
        std::condition_variable finished;
        std::optional<Value> last;
        bool inFlight = false;
    };

    std::function<Value()> m_work;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    SerialQueue m_queue;
};

} // namespace tarnwick
