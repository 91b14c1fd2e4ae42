#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/ThreadLoop.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tarnwick {

namespace {

std::atomic<EventLoop *> boundMainLoop { nullptr };

class MainQueue final : public Queue
{
public:
    MainQueue() : Queue("main") { }

protected:
    EventLoop &loop() override
    {
        EventLoop *loop = boundMainLoop.load();
        if (!loop) {
            std::fputs("tarnwick: work sent to the main queue before a main loop was bound\n",
                       stderr);
            std::abort();
        }
        return *loop;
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
