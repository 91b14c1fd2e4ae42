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
    WorkItemHandle item = m_heap.top().item;
    m_heap.pop();
    return item;
}

} // namespace tarnwick
