/*
 * Runs timed work on the thread that calls run(), while other threads add to it through post() and
 * end it through stop(). The mutex guards the task queue and the stopping flag, and the condition
 * variable wakes the loop when either changes.
 */
#include <TarnwickPlatform/Runtime/ThreadLoop.h>

#include <algorithm>
#include <chrono>

namespace tarnwick {

ThreadLoop::~ThreadLoop()
{
    std::unique_lock lock(m_mutex);
    dropUnrun(m_tasks, lock);
}

double ThreadLoop::elapsed() const
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void ThreadLoop::post(WorkItemHandle item, double delaySeconds)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push(elapsed() + std::max(0.0, delaySeconds), std::move(item));
    }
    m_wake.notify_one();
}

void ThreadLoop::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (WorkItemHandle item = m_tasks.popDue(elapsed())) {
            // Unlocked while the item runs, so that the item can itself call post() or stop() on
            // this loop.
            lock.unlock();
            item->perform();
            lock.lock();
            continue;
        }
        if (m_stopping)
            break;
        // A post() during the wait wakes the loop, which then works out the wait afresh, as the
        // new item may be due sooner.
        if (const auto due = m_tasks.nextDue())
            m_wake.wait_for(lock, std::chrono::duration<double>(*due - elapsed()));
        else
            m_wake.wait(lock);
    }
    dropUnrun(m_tasks, lock);
}

void ThreadLoop::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
}

} // namespace tarnwick
