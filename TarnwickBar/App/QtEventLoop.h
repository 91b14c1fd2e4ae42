#pragma once

#include <TarnwickPlatform/Runtime/EventLoop.h>

#include <QObject>

#include <memory>

namespace tarnwick {

// Runs the runtime's main queue on Qt's event loop: posted work becomes a queued call on the
// thread this loop was made on, delayed work a single-shot timer there.
class QtEventLoop final : public EventLoop
{
public:
    // Made on the thread whose Qt event loop is to run the work.
    QtEventLoop();
    ~QtEventLoop() override;
    QtEventLoop(const QtEventLoop &) = delete;
    QtEventLoop &operator=(const QtEventLoop &) = delete;

    void post(WorkItemHandle item, double delaySeconds) override;

private:
    // Work still queued when the loop goes away is dropped with this object.
    std::unique_ptr<QObject> m_context;
};

} // namespace tarnwick
