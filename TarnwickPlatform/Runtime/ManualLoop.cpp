/*
 * Keeps posted work by due time and runs it on the thread that calls advance(), which moves the
 * virtual time from item to item. One mutex guards the tasks and the elapsed time.
 */
#include <TarnwickPlatform/Runtime/ManualLoop.h>

#include <algorithm>

namespace tarnwick {

ManualLoop::ManualLoop(Date start) : m_start(start) { }

ManualLoop::~ManualLoop()
{
    std::unique_lock lock(m_mutex);
    dropUnrun(m_tasks, lock);
}

void ManualLoop::post(WorkItemHandle item, double delaySeconds)
{
    std::lock_guard lock(m_mutex);
    m_tasks.push(m_elapsed + std::max(0.0, delaySeconds), std::move(item));
}

void ManualLoop::advance(double seconds)
{
    double end;
    {
        std::lock_guard lock(m_mutex);
        end = m_elapsed + std::max(0.0, seconds);
    }
    for (;;) {
        WorkItemHandle item;
        {
            std::lock_guard lock(m_mutex);
            const auto due = m_tasks.nextDue();
            // From 10, advance(3) ends at 13 and leaves an item due at 15 queued.
            if (!due || *due > end)
                break;
            m_elapsed = std::max(m_elapsed, *due);
            item = m_tasks.popDue(m_elapsed);
        }
        // Performed without the mutex, since the item may post more work or read the clock, and
        // both lock it.
        item->perform();
    }
    std::lock_guard lock(m_mutex);
    m_elapsed = end;
}

double ManualLoop::elapsed() const
{
    std::lock_guard lock(m_mutex);
    return m_elapsed;
}

std::size_t ManualLoop::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

} // namespace tarnwick
