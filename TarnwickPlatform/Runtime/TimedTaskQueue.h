#pragma once

#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <queue>
#include <vector>

namespace tarnwick {

// Work ordered by due time, then by the order it was added. Not locked: its owner locks.
class TimedTaskQueue
{
public:
    void push(double due, WorkItemHandle item);

    std::optional<double> nextDue() const;
    // The earliest item due at or before `time`, taken off the queue.
    WorkItemHandle popDue(double time);

    bool empty() const { return m_heap.empty(); }
    std::size_t size() const { return m_heap.size(); }
    // Every item, taken off the queue without running it.
    std::vector<WorkItemHandle> takeAll();

private:
    struct Entry
    {
        double due;
        std::uint64_t sequence;
        WorkItemHandle item;
    };
    struct Later
    {
        bool operator()(const Entry &a, const Entry &b) const
        {
            return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
        }
    };

    std::priority_queue<Entry, std::vector<Entry>, Later> m_heap;
    std::uint64_t m_nextSequence = 0;
};

// Frees the work a loop never ran, without running it. The loop's lock is let go while each item
// is freed, as freeing one may post more work to the same loop; that is freed in turn.
void dropUnrun(TimedTaskQueue &tasks, std::unique_lock<std::mutex> &lock);

} // namespace tarnwick
