/*
 * Keeps work in a heap whose top is the earliest entry, with a rising sequence number to settle
 * equal due times.
 */
#include <TarnwickPlatform/Runtime/TimedTaskQueue.h>

namespace tarnwick {

void TimedTaskQueue::push(double due, WorkItemHandle item)
{
    m_heap.push(Entry { due, m_nextSequence++, std::move(item) });
}

std::optional<double> TimedTaskQueue::nextDue() const
{
    if (m_heap.empty())
        return std::nullopt;
    return m_heap.top().due;
}

WorkItemHandle TimedTaskQueue::popDue(double time)
{
    if (m_heap.empty() || m_heap.top().due > time)
        return nullptr;
    // Copied because top() gives const access only; the handle keeps the item alive past pop().
    WorkItemHandle item = m_heap.top().item;
    m_heap.pop();
    return item;
}

std::vector<WorkItemHandle> TimedTaskQueue::takeAll()
{
    std::vector<WorkItemHandle> items;
    items.reserve(m_heap.size());
    for (; !m_heap.empty(); m_heap.pop())
        items.push_back(m_heap.top().item);
    return items;
}

void dropUnrun(TimedTaskQueue &tasks, std::unique_lock<std::mutex> &lock)
{
    while (!tasks.empty()) {
        auto dropped = tasks.takeAll();
        lock.unlock();
        // Emptied here, not at the end of the scope, where the lock is held again and an item
        // whose destructor posts would deadlock.
        dropped.clear();
        lock.lock();
    }
}

} // namespace tarnwick
