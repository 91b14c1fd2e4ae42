#pragma once

#include <TarnwickPlatform/Runtime/EventLoop.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

// A serial queue of work, named by a reverse-DNS label.
class Queue
{
public:
    virtual ~Queue() = default;

    const std::string &label() const { return m_label; }

    void async(std::function<void()> work);
    // The returned item cancels the work until it starts.
    WorkItemHandle asyncAfter(double seconds, std::function<void()> work);

    // The main queue: work runs on whichever loop is bound as the main loop.
    static Queue &main();

protected:
    explicit Queue(std::string label) : m_label(std::move(label)) { }
    // Hands the work to the loop that runs it; work with nowhere to run is freed without running.
    virtual void send(WorkItemHandle item, double delaySeconds) = 0;

private:
    std::string m_label;
};

// Binds a loop as the main loop for the life of this object; the previous binding comes back after.
// Unbinding waits for work another thread is handing to the loop at that moment, so the loop may
// be destroyed right after with everything sent to it freed; what is sent later has nowhere to run.
class MainLoopBinding
{
public:
    explicit MainLoopBinding(EventLoop &loop);
    ~MainLoopBinding();
    MainLoopBinding(const MainLoopBinding &) = delete;
    MainLoopBinding &operator=(const MainLoopBinding &) = delete;

private:
    EventLoop *m_previous;
};

// A queue whose work runs on a given loop: in tests, a background queue that runs in virtual time.
class LoopQueue final : public Queue
{
public:
    LoopQueue(std::string label, EventLoop &loop) : Queue(std::move(label)), m_loop(loop) { }

protected:
    void send(WorkItemHandle item, double delaySeconds) override
    {
        m_loop.post(std::move(item), delaySeconds);
    }

private:
    EventLoop &m_loop;
};

// A queue with a thread of its own while it has work: the thread starts with the first work and
// ends once the queue has had nothing to run, nor anything waiting, for `idleLifetime` seconds, so
// a queue at rest holds no thread. Destroying it waits for the work already due, except once the
// program has begun to end: then the thread is left to finish that work on its own, as it may be
// blocked on outside input for long.
class SerialQueue final : public Queue
{
public:
    static constexpr double defaultIdleLifetime = 5;

    explicit SerialQueue(std::string label, double idleLifetime = defaultIdleLifetime);
    ~SerialQueue() override;

    bool hasThread() const;

    // Waits until no serial queue of the process has work due or running, or until the deadline;
    // whether they all came to rest.
    static bool settleAll(std::chrono::steady_clock::time_point deadline);

protected:
    void send(WorkItemHandle item, double delaySeconds) override;

private:
    class Engine;
    // Shared with its thread, which may outlive the queue at the program's end.
    std::shared_ptr<Engine> m_engine;
};

} // namespace tarnwick
