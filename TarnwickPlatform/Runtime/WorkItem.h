#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace tarnwick {

// A unit of queued work that can be cancelled until it starts.
class WorkItem
{
public:
    explicit WorkItem(std::function<void()> work) : m_work(std::move(work)) { }

    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    void perform()
    {
        if (!isCancelled())
            m_work();
    }

private:
    std::function<void()> m_work;
    std::atomic<bool> m_cancelled { false };
};

using WorkItemHandle = std::shared_ptr<WorkItem>;

} // namespace tarnwick
