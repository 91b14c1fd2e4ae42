#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace tarnwick {

// Watches a file descriptor on a thread of its own and calls `onReadable` there whenever it can
// be read; the call must drain what is waiting. Destroying the watcher stops the thread and
// waits for it; the descriptor stays open, it belongs to the caller.
class DescriptorWatcher
{
public:
    // None when the thread's own wake-up descriptor cannot be made.
    static std::unique_ptr<DescriptorWatcher> start(int fd, std::function<void()> onReadable);
    ~DescriptorWatcher();
    DescriptorWatcher(const DescriptorWatcher &) = delete;
    DescriptorWatcher &operator=(const DescriptorWatcher &) = delete;

private:
    DescriptorWatcher(int fd, int wakeFd, std::function<void()> onReadable);
    void run();

    int m_fd;
    int m_wakeFd;
    std::function<void()> m_onReadable;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

} // namespace tarnwick
