#include <TarnwickKit/Activity/TarnwickActivity.h>

namespace tarnwick {

TarnwickActivity &TarnwickActivity::shared()
{
    // Never released: bus events and timers may still refer to it while the process ends.
    static TarnwickActivity *const monitor = new TarnwickActivity(LoginSession::system());
    return *monitor;
}

TarnwickActivity::TarnwickActivity(std::shared_ptr<LoginSession> session)
    : m_session(std::move(session))
{
    if (!m_session)
        return;
    // Observing before reading the lock state means no change between the two is lost.
    m_observation = m_session->observe([this](LoginSessionChange change) { apply(change); });
    if (ScreenLock::isLocked(m_session.get()))
        m_pauses.insert(Pause::locked);
}

void TarnwickActivity::onWake(Handler handler)
{
    m_wakeHandlers.push_back(std::move(handler));
}

void TarnwickActivity::onPause(Handler handler)
{
    m_pauseHandlers.push_back(std::move(handler));
}

void TarnwickActivity::pause(Pause reason)
{
    const bool wasActive = m_pauses.empty();
    m_pauses.insert(reason);
    if (wasActive)
        runAll(m_pauseHandlers);
}

void TarnwickActivity::resume(Pause reason)
{
    if (m_pauses.erase(reason) > 0 && m_pauses.empty())
        runAll(m_wakeHandlers);
}

void TarnwickActivity::apply(LoginSessionChange change)
{
    using Kind = LoginSessionChange::Kind;
    const Pause reason = change.kind == Kind::sleep ? Pause::asleep
        : change.kind == Kind::active               ? Pause::away
                                                    : Pause::locked;
    // The session being the active one is the absence of its reason.
    const bool holds = change.kind == Kind::active ? !change.value : change.value;
    if (holds)
        pause(reason);
    else
        resume(reason);
}

// Runs a copy of the list: a handler added while they run waits for the next run.
void TarnwickActivity::runAll(std::vector<Handler> handlers)
{
    for (const auto &handler : handlers)
        handler();
}

std::unique_ptr<RepeatingTimer> TarnwickActivity::scheduledTimer(double interval,
    std::optional<double> tolerance, std::function<void()> action, TarnwickActivity &monitor)
{
    return std::make_unique<RepeatingTimer>(interval,
        tolerance.value_or(defaultToleranceFraction * interval),
        [&monitor, action = std::move(action)] { runIfActive(monitor, action); });
}

void TarnwickActivity::runIfActive(
    const TarnwickActivity &monitor, const std::function<void()> &action)
{
    if (monitor.isActive())
        action();
}

namespace ScreenLock {

bool isLocked()
{
    return isLocked(LoginSession::system().get());
}

bool isLocked(LoginSession *session)
{
    return session && session->isLocked();
}

} // namespace ScreenLock

} // namespace tarnwick
