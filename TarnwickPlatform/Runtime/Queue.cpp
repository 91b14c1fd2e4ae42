#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/TimedTaskQueue.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace tarnwick {

namespace {

std::atomic<EventLoop *> boundMainLoop { nullptr };

// Stands in for the main loop while none is bound (before start-up, after shut-down): work a
// background thread sends then has nowhere to run and is dropped.
class NoLoop final : public EventLoop
{
public:
    void post(WorkItemHandle, double) override { }
};

class MainQueue final : public Queue
{
public:
    MainQueue() : Queue("main") { }

protected:
    EventLoop &loop() override
    {
        static NoLoop noLoop;
        EventLoop *loop = boundMainLoop.load();
        return loop ? *loop : noLoop;
    }
};

} // namespace

void Queue::async(std::function<void()> work)
{
    loop().post(std::make_shared<WorkItem>(std::move(work)), 0);
}

WorkItemHandle Queue::asyncAfter(double seconds, std::function<void()> work)
{
    auto item = std::make_shared<WorkItem>(std::move(work));
    loop().post(item, seconds);
    return item;
}

Queue &Queue::main()
{
    static MainQueue queue;
    return queue;
}

MainLoopBinding::MainLoopBinding(EventLoop &loop) : m_previous(boundMainLoop.exchange(&loop)) { }

MainLoopBinding::~MainLoopBinding()
{
    boundMainLoop.store(m_previous);
}

// The serial queue's loop: the same order and timing as a ThreadLoop, on a thread started on
// demand. A thread that has gone idle leaves its loop under the lock, so a later post only has
// to join it before starting the next.
class SerialQueue::Engine final : public EventLoop
{
public:
    Engine(std::string label, double idleLifetime) : m_name(threadName(label)), m_idleLifetime(idleLifetime) { }

    ~Engine() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void post(WorkItemHandle item, double delaySeconds) override
    {
        std::unique_lock lock(m_mutex);
        m_tasks.push(elapsed() + std::max(0.0, delaySeconds), std::move(item));
        if (m_running) {
            // Woken after the lock is let go, the thread finds it free instead of sleeping on it
            // once more.
            lock.unlock();
            m_wake.notify_one();
            return;
        }
        if (m_thread.joinable())
            m_thread.join();
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }

    bool hasThread()
    {
        std::lock_guard lock(m_mutex);
        return m_running;
    }

private:
    // Threads show the label's last part ("sampler" of "app.hollowmarsh.bar.sampler") in tools.
    static std::string threadName(const std::string &label)
    {
        constexpr std::size_t longestName = 15;
        const std::size_t dot = label.rfind('.');
        return label.substr(dot == std::string::npos ? 0 : dot + 1, longestName);
    }

    static double elapsed()
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

    void run()
    {
        pthread_setname_np(pthread_self(), m_name.c_str());
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (WorkItemHandle item = m_tasks.popDue(elapsed())) {
                lock.unlock();
                item->perform();
                item.reset();
                lock.lock();
                continue;
            }
            if (m_stopping)
                break;
            if (const auto due = m_tasks.nextDue()) {
                m_wake.wait_for(lock, std::chrono::duration<double>(*due - elapsed()));
                continue;
            }
            const bool woken = m_wake.wait_for(lock, std::chrono::duration<double>(m_idleLifetime),
                [this] { return m_stopping || !m_tasks.empty(); });
            if (!woken)
                break;
        }
        m_tasks.clear();
        m_running = false;
    }

    const std::string m_name;
    const double m_idleLifetime;
    TimedTaskQueue m_tasks;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_running = false;
    std::thread m_thread;
};

SerialQueue::SerialQueue(std::string label, double idleLifetime)
    : Queue(label)
    , m_engine(std::make_unique<Engine>(std::move(label), idleLifetime))
{
}

SerialQueue::~SerialQueue() = default;

bool SerialQueue::hasThread() const
{
    return m_engine->hasThread();
}

EventLoop &SerialQueue::loop()
{
    return *m_engine;
}

} // namespace tarnwick
