#pragma once

#include <TarnwickPlatform/Runtime/EventLoop.h>
#include <TarnwickPlatform/Runtime/TimedTaskQueue.h>

#include <condition_variable>
#include <mutex>

namespace tarnwick {

// A plain loop in real time, run by whichever thread calls run(): the main loop of command-line
// tools and headless runs, and the engine of every serial queue.
class ThreadLoop final : public EventLoop
{
public:
    ThreadLoop() = default;
    // Frees the work still queued, without running it.
    ~ThreadLoop() override;
    ThreadLoop(const ThreadLoop &) = delete;
    ThreadLoop &operator=(const ThreadLoop &) = delete;

    void post(WorkItemHandle item, double delaySeconds) override;

    // Runs work as it falls due until stop(); what is already due when stop() is called still
    // runs, later work is dropped.
    void run();
    void stop();

private:
    double elapsed() const;

    TimedTaskQueue m_tasks;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

} // namespace tarnwick
