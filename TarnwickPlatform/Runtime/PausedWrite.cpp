/*
 * Runs two timers on the main queue, and whichever fires first cancels both and writes.
 */
#include <TarnwickPlatform/Runtime/PausedWrite.h>

#include <TarnwickPlatform/Runtime/Queue.h>

#include <utility>

namespace tarnwick {

PausedWrite::PausedWrite(double pause, std::function<void()> write, double longestWait)
    : m_pause(pause)
    , m_longestWait(longestWait)
    , m_write(std::move(write))
{
}

PausedWrite::~PausedWrite()
{
    cancel();
}

void PausedWrite::changed()
{
    if (m_pauseTimer)
        m_pauseTimer->cancel();
    m_pauseTimer = Queue::main().asyncAfter(m_pause, [this] { fire(); });
    // Not restarted by later changes: with a pause of 0.2 and a longest wait of 1, changes every
    // 0.1 seconds are still written after 1.
    if (!m_longestTimer)
        m_longestTimer = Queue::main().asyncAfter(m_longestWait, [this] { fire(); });
}

void PausedWrite::cancel()
{
    for (auto *timer : { &m_pauseTimer, &m_longestTimer }) {
        if (*timer)
            (*timer)->cancel();
        timer->reset();
    }
}

void PausedWrite::fire()
{
    // Cleared before the write, so a change made during it starts new timers.
    cancel();
    m_write();
}

} // namespace tarnwick
