#pragma once

#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <functional>

namespace tarnwick {

// Runs a write once changes pause, so a burst of changes is one write, yet never later than
// `longestWait` after the first change it has not written, so steady changes are saved too.
// Main queue only; nothing runs after it is destroyed.
class PausedWrite
{
public:
    // How long any writer that waits for a pause may hold an unwritten change.
    static constexpr double defaultLongestWait = 1;

    PausedWrite(double pause, std::function<void()> write, double longestWait = defaultLongestWait);
    ~PausedWrite();
    PausedWrite(const PausedWrite &) = delete;
    PausedWrite &operator=(const PausedWrite &) = delete;

    // A change: the write waits for a pause again, within the longest wait since the first one.
    void changed();
    // Forgets the change waiting, for one written by other means.
    void cancel();
    bool isPending() const { return static_cast<bool>(m_pauseTimer); }

private:
    void fire();

    double m_pause;
    double m_longestWait;
    std::function<void()> m_write;
    WorkItemHandle m_pauseTimer;
    WorkItemHandle m_longestTimer;
};

} // namespace tarnwick
