#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/ThreadLoop.h>

#include <atomic>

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

SerialQueue::SerialQueue(std::string label)
    : Queue(std::move(label))
    , m_loop(std::make_unique<ThreadLoop>())
    , m_thread([loop = m_loop.get()] { loop->run(); })
{
}

SerialQueue::~SerialQueue()
{
    m_loop->stop();
    m_thread.join();
}

EventLoop &SerialQueue::loop()
{
    return *m_loop;
}

} // namespace tarnwick
