#pragma once

#include <TarnwickPlatform/Runtime/WorkItem.h>

namespace tarnwick {

// What a queue runs its work on: the manual loop of the tests, a plain thread loop, or Qt's loop.
class EventLoop
{
public:
    virtual ~EventLoop() = default;

    // Runs the item after the delay (seconds; 0 or less: as soon as possible), after every item
    // posted earlier that falls due at the same moment. Safe to call from any thread.
    virtual void post(WorkItemHandle item, double delaySeconds) = 0;
};

} // namespace tarnwick
