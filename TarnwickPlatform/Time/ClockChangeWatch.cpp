/*
 * Turns a set of the system's real-time clock into a signal for subscribers. A clock set cancels
 * the armed timer, which wakes the descriptor watcher; drainTimer() then calls clockWasSet(),
 * which posts to the relay, and the relay's callback emits m_changed. Calling clockWasSet()
 * directly takes the same path without a timer.
 */
#include <TarnwickPlatform/Time/ClockChangeWatch.h>

#include <TarnwickPlatform/Support/DescriptorWatcher.h>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>

namespace tarnwick {

namespace {

// Armed for the end of time, so the timer itself never fires: only a clock set wakes it.
bool armCancelOnSet(int fd)
{
    itimerspec spec {};
    spec.it_value.tv_sec = std::numeric_limits<time_t>::max();
    return ::timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

} // namespace

ClockChangeWatch &ClockChangeWatch::shared()
{
    static const auto watch = watchingSystemClock();
    return *watch;
}

std::unique_ptr<ClockChangeWatch> ClockChangeWatch::watchingSystemClock()
{
    auto watch = std::make_unique<ClockChangeWatch>();
    watch->startWatchingSystemClock();
    return watch;
}

ClockChangeWatch::ClockChangeWatch()
    : m_relay([this] { m_changed.emit(); })
{
}

ClockChangeWatch::~ClockChangeWatch()
{
    // The watcher goes first because its callback reads m_timerFd and posts to m_relay; the
    // descriptor is closed only once nothing reads it.
    m_watcher.reset();
    m_relay.cancel();
    if (m_timerFd >= 0)
        ::close(m_timerFd);
}

bool ClockChangeWatch::startWatchingSystemClock()
{
    m_timerFd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timerFd < 0)
        return false;
    if (armCancelOnSet(m_timerFd))
        m_watcher = DescriptorWatcher::start(m_timerFd, [this] { drainTimer(); });
    // Null both when arming failed and when the watcher did not start, so either way the
    // descriptor is given back.
    if (m_watcher)
        return true;
    ::close(m_timerFd);
    m_timerFd = -1;
    return false;
}

Subscription ClockChangeWatch::subscribe(std::function<void()> handler)
{
    return m_changed.subscribe(std::move(handler));
}

void ClockChangeWatch::clockWasSet() const
{
    m_relay.post();
}

void ClockChangeWatch::drainTimer() const
{
    bool wasSet = false;
    std::uint64_t expirations = 0;
    // A cancelled timer fails one read with ECANCELED, is armed again, and the next read normally
    // ends the loop with EAGAIN.
    while (::read(m_timerFd, &expirations, sizeof expirations) < 0 && errno != EAGAIN) {
        if (errno != ECANCELED)
            break;
        wasSet = true;
        // Armed again at once, so the next set is heard too.
        armCancelOnSet(m_timerFd);
    }
    if (wasSet)
        clockWasSet();
}

} // namespace tarnwick
