#pragma once

#include <TarnwickPlatform/Power/LoginSession.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick {

// A reason why the machine is not in use right now.
enum class Pause { asleep, displaysAsleep, away, locked };

// Whether the machine is in use: the reasons why not, and handlers run when the first reason
// arises (pause) and when the last one goes (wake). Lives on the main thread; every reader and
// timer of the family holds back while a reason holds.
class TarnwickActivity
{
public:
    using Handler = std::function<void()>;

    // Part of a tick's tolerance when the owner gives none.
    static constexpr double defaultToleranceFraction = 0.2;

    // The process's monitor, following the login session; made on first use, never released.
    static TarnwickActivity &shared();

    // Follows the session's changes from now on (none: it stays active); starts locked when the
    // session's screen is locked. Must be made, and destroyed, on the main thread.
    explicit TarnwickActivity(std::shared_ptr<LoginSession> session);
    TarnwickActivity(const TarnwickActivity &) = delete;
    TarnwickActivity &operator=(const TarnwickActivity &) = delete;

    bool isActive() const { return m_pauses.empty(); }
    const std::set<Pause> &pauses() const { return m_pauses; }

    // Handlers are kept for the life of the monitor and run in the order they were added.
    void onWake(Handler handler);
    void onPause(Handler handler);

    void pause(Pause reason);
    void resume(Pause reason);
    // What a change of the session means for the reasons.
    void apply(LoginSessionChange change);

    // A repeating timer on the main queue whose ticks run the action only while the monitor
    // (the shared one unless given) is active; tolerance 0.2 x the interval unless given.
    // A tick during a pause is dropped, and nothing is replayed on wake.
    static std::unique_ptr<RepeatingTimer> scheduledTimer(double interval,
        std::optional<double> tolerance, std::function<void()> action,
        TarnwickActivity &monitor = shared());
    // The body of such a tick, for owners that make their own timers.
    static void runIfActive(const TarnwickActivity &monitor, const std::function<void()> &action);

private:
    static void runAll(std::vector<Handler> handlers);

    std::set<Pause> m_pauses;
    std::vector<Handler> m_wakeHandlers;
    std::vector<Handler> m_pauseHandlers;
    std::shared_ptr<LoginSession> m_session;
    Subscription m_observation;
};

namespace ScreenLock {

// Whether the session's screen is locked now: the login session's LockedHint; false when there
// is no session to ask.
bool isLocked();
bool isLocked(LoginSession *session);

} // namespace ScreenLock

} // namespace tarnwick
