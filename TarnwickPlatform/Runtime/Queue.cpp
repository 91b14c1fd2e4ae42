#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Quitting.h>
#include <TarnwickPlatform/Runtime/TimedTaskQueue.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>
#include <utility>

#include <pthread.h>

namespace tarnwick {

namespace {

// The main loop and its lock: held shared while work is handed to the loop, and whole while a loop
// is bound or unbound, so a loop is never unbound, and then destroyed, under a thread still
// handing it work (the folder watch's inotify thread, a lock wait's thread). Work sent while none
// is bound (before start-up, after shut-down) has nowhere to run and is freed.
struct MainBinding
{
    std::shared_mutex mutex;
    EventLoop *loop = nullptr;
};

MainBinding &mainBinding()
{
    static auto *const binding = new MainBinding;
    return *binding;
}

class MainQueue final : public Queue
{
public:
    MainQueue() : Queue("main") { }

protected:
    void send(WorkItemHandle item, double delaySeconds) override
    {
        std::shared_lock lock(mainBinding().mutex);
        if (EventLoop *loop = mainBinding().loop)
            loop->post(item, delaySeconds);
        // Freed below, outside the lock, when no loop took it: its captures may send work again.
        lock.unlock();
    }
};

} // namespace

void Queue::async(std::function<void()> work)
{
    send(std::make_shared<WorkItem>(std::move(work)), 0);
}

WorkItemHandle Queue::asyncAfter(double seconds, std::function<void()> work)
{
    auto item = std::make_shared<WorkItem>(std::move(work));
    send(item, seconds);
    return item;
}

Queue &Queue::main()
{
    static MainQueue queue;
    return queue;
}

MainLoopBinding::MainLoopBinding(EventLoop &loop)
{
    std::lock_guard lock(mainBinding().mutex);
    m_previous = std::exchange(mainBinding().loop, &loop);
}

MainLoopBinding::~MainLoopBinding()
{
    std::lock_guard lock(mainBinding().mutex);
    mainBinding().loop = m_previous;
}

// The serial queue's loop: the same order and timing as a ThreadLoop, on a thread started on
// demand. A thread that has gone idle leaves its loop under the lock, so a later post only has
// to join it before starting the next. The thread shares the engine, so a thread left behind at
// the program's end never runs on a destroyed one.
class SerialQueue::Engine final : public EventLoop, public std::enable_shared_from_this<Engine>
{
public:
    Engine(std::string label, double idleLifetime) : m_name(threadName(label)), m_idleLifetime(idleLifetime)
    {
        std::lock_guard lock(all().mutex);
        all().engines.insert(this);
    }

    ~Engine() override
    {
        {
            std::lock_guard lock(all().mutex);
            all().engines.erase(this);
        }
        // Only a thread left behind by stop() gets here with a thread of its own, on that thread.
        if (m_thread.joinable())
            m_thread.detach();
    }

    // The work already due still runs; the owner waits for it, unless the program is ending.
    void stop()
    {
        std::thread thread;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            thread = std::move(m_thread);
        }
        m_wake.notify_all();
        if (!thread.joinable())
            return;
        if (Quitting::hasBegun())
            thread.detach();
        else
            thread.join();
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
        m_thread = std::thread([self = shared_from_this()] { self->run(); });
    }

    bool hasThread()
    {
        std::lock_guard lock(m_mutex);
        return m_running;
    }

    // Whether every engine of the process is at rest: nothing running, nothing due.
    static bool allAtRest()
    {
        std::lock_guard lock(all().mutex);
        return std::none_of(all().engines.begin(), all().engines.end(),
            [](Engine *engine) { return engine->hasWorkInHand(); });
    }

private:
    // Never destroyed: threads left behind at the program's end still leave it.
    struct Registry
    {
        std::mutex mutex;
        std::set<Engine *> engines;
    };

    static Registry &all()
    {
        static auto *const registry = new Registry;
        return *registry;
    }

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

    bool hasWorkInHand()
    {
        std::lock_guard lock(m_mutex);
        const auto due = m_tasks.nextDue();
        return m_performing || (due && *due <= elapsed());
    }

    void run()
    {
        pthread_setname_np(pthread_self(), m_name.c_str());
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (WorkItemHandle item = m_tasks.popDue(elapsed())) {
                m_performing = true;
                lock.unlock();
                item->perform();
                item.reset();
                lock.lock();
                m_performing = false;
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
        dropUnrun(m_tasks, lock);
        m_running = false;
    }

    const std::string m_name;
    const double m_idleLifetime;
    TimedTaskQueue m_tasks;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_running = false;
    bool m_performing = false;
    std::thread m_thread;
};

SerialQueue::SerialQueue(std::string label, double idleLifetime)
    : Queue(label)
    , m_engine(std::make_shared<Engine>(std::move(label), idleLifetime))
{
}

SerialQueue::~SerialQueue()
{
    m_engine->stop();
}

bool SerialQueue::hasThread() const
{
    return m_engine->hasThread();
}

bool SerialQueue::settleAll(std::chrono::steady_clock::time_point deadline)
{
    constexpr auto lookAgain = std::chrono::milliseconds(5);
    while (!Engine::allAtRest()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(lookAgain, deadline - now));
    }
    return true;
}

void SerialQueue::send(WorkItemHandle item, double delaySeconds)
{
    m_engine->post(std::move(item), delaySeconds);
}

} // namespace tarnwick
