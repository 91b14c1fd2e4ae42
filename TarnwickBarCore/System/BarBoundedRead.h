#pragma once

#include <TarnwickPlatform/Runtime/Queue.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Runs a read that may stall on a queue of its own, one at a time, waits for it only up to a
// limit, and answers with the value of the most recent read that finished. A late value is kept
// for the next call. A read that has run for `staleAfter` seconds or more is taken to be stuck:
// the value it holds up is then stale, and `isStale` says so.
template<typename Value>
class BarBoundedRead
{
public:
    using SecondsClock = std::function<double()>;

    BarBoundedRead(std::string label, std::function<Value()> work,
        double staleAfter = std::numeric_limits<double>::infinity(), SecondsClock clock = steadySeconds)
        : m_work(std::move(work))
        , m_clock(std::move(clock))
        , m_staleAfter(staleAfter)
        , m_queue(std::make_unique<SerialQueue>(std::move(label)))
    {
    }

    // A queue whose read never returns cannot be joined: it is let go with its thread parked, so
    // that releasing the reader never hangs.
    ~BarBoundedRead()
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->inFlight)
            park(std::move(m_queue));
    }

    BarBoundedRead(const BarBoundedRead &) = delete;
    BarBoundedRead &operator=(const BarBoundedRead &) = delete;

    // Never waits longer than `limit` seconds; nothing until a first read has finished.
    std::optional<Value> value(double limit)
    {
        std::unique_lock lock(m_state->lock);
        if (m_state->inFlight)
            return m_state->last;
        m_state->inFlight = true;
        m_state->startedAt = m_clock();
        lock.unlock();

        // The task shares only the state, never the reader, so the queue is never destroyed on
        // its own thread.
        m_queue->async([state = m_state, work = m_work] {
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

    // Whether the running read started `staleAfter` seconds ago or more.
    bool isStale() const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->inFlight && m_clock() - m_state->startedAt >= m_staleAfter;
    }

    static double steadySeconds()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

private:
    // A let-go queue stays reachable from here for the life of the process rather than being
    // dropped on the floor: its thread may never return, so it can never be destroyed.
    static void park(std::unique_ptr<SerialQueue> queue)
    {
        static auto *const lock = new std::mutex;
        static auto *const parked = new std::vector<std::unique_ptr<SerialQueue>>;
        std::lock_guard guard(*lock);
        parked->push_back(std::move(queue));
    }

    struct State
    {
        std::mutex lock;
        std::condition_variable finished;
        std::optional<Value> last;
        bool inFlight = false;
        double startedAt = 0;
    };

    std::function<Value()> m_work;
    SecondsClock m_clock;
    double m_staleAfter;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace tarnwick
