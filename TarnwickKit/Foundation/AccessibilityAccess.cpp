/*
 * Answers whether the accessibility permission is granted, here with a constant yes, and watches a
 * given check for changes of its answer. In the watcher, start() subscribes to the two signals,
 * and these, the delayed repeats and the poll timer all end in refresh(). That asks the check,
 * lets GrantWatch compare the answer with the last one, adjusts polling and tells subscribers only
 * of a difference. The callbacks hold weak pointers, so none of them keeps a watcher alive.
 */
#include <TarnwickKit/Foundation/AccessibilityAccess.h>

namespace tarnwick {

namespace AccessibilityAccess {

bool isTrusted()
{
    return true;
}

bool requestTrust()
{
    return isTrusted();
}

void openSettings() { }

// One signal for the whole process, built on first call, so emitters and subscribers meet at the
// same object.
Signal<> &changedNotification()
{
    static Signal<> notification;
    return notification;
}

Signal<> &applicationDidBecomeActive()
{
    static Signal<> notification;
    return notification;
}

std::optional<GrantWatch::Change> GrantWatch::update(bool granted)
{
    // The old answer is read before it is overwritten: false then true gives granted, true then
    // true gives nothing.
    const bool before = isGranted;
    isGranted = granted;
    if (granted == before)
        return std::nullopt;
    return granted ? Change::granted : Change::revoked;
}

std::string_view toString(GrantWatch::Change change)
{
    return change == GrantWatch::Change::granted ? "granted" : "revoked";
}

} // namespace AccessibilityAccess

AccessibilityWatcher &AccessibilityWatcher::shared()
{
    static const std::shared_ptr<AccessibilityWatcher> watcher
        = make(AccessibilityAccess::isTrusted, defaultPollInterval, defaultSettleDelays(),
            AccessibilityAccess::changedNotification(),
            AccessibilityAccess::applicationDidBecomeActive());
    return *watcher;
}

std::shared_ptr<AccessibilityWatcher> AccessibilityWatcher::make(std::function<bool()> check,
    double pollInterval, std::vector<double> settleDelays, Signal<> &systemCenter,
    Signal<> &appCenter)
{
    // std::make_shared cannot reach the private constructor; shared ownership is needed for
    // weak_from_this() to work.
    return std::shared_ptr<AccessibilityWatcher>(new AccessibilityWatcher(
        std::move(check), pollInterval, std::move(settleDelays), systemCenter, appCenter));
}

AccessibilityWatcher::AccessibilityWatcher(std::function<bool()> check, double pollInterval,
    std::vector<double> settleDelays, Signal<> &systemCenter, Signal<> &appCenter)
    : m_check(std::move(check))
    , m_pollInterval(pollInterval)
    , m_settleDelays(std::move(settleDelays))
    , m_systemCenter(systemCenter)
    , m_appCenter(appCenter)
    , m_watch { m_check() }
    , m_isGranted(m_watch.isGranted)
{
}

void AccessibilityWatcher::start()
{
    if (m_isWatching)
        return;
    // Set before refresh(), because applyPollingRule() reads it.
    m_isWatching = true;
    const std::weak_ptr<AccessibilityWatcher> weak = weak_from_this();
    m_observers.insert(m_systemCenter.subscribe([weak] {
        if (const auto watcher = weak.lock())
            watcher->systemAnswerMayHaveChanged();
    }));
    m_observers.insert(m_appCenter.subscribe([weak] {
        if (const auto watcher = weak.lock())
            watcher->refresh();
    }));
    // Catches a change that came while nobody was watching.
    refresh();
    applyPollingRule();
}

void AccessibilityWatcher::stop()
{
    if (!m_isWatching)
        return;
    m_isWatching = false;
    m_observers.clear();
    applyPollingRule();
}

std::optional<AccessibilityWatcher::Change> AccessibilityWatcher::refresh()
{
    const bool granted = m_check();
    const auto change = m_watch.update(granted);
    // Polling and the published value are brought up to date before m_changed is emitted, so its
    // handlers see a consistent watcher.
    applyPollingRule();
    if (!change)
        return std::nullopt;
    m_isGranted.set(granted);
    m_changed.emit(granted);
    return change;
}

Subscription AccessibilityWatcher::subscribeToIsGranted(Published<bool>::Handler handler)
{
    return m_isGranted.subscribe(std::move(handler));
}

Subscription AccessibilityWatcher::subscribeToChanged(Signal<bool>::Handler handler)
{
    return m_changed.subscribe(std::move(handler));
}

// The system's answer settles only some time after its notification: ask now and again later.
void AccessibilityWatcher::systemAnswerMayHaveChanged()
{
    refresh();
    const std::weak_ptr<AccessibilityWatcher> weak = weak_from_this();
    // With delays of 0.5 and 1.5 s, an answer that turns at 0.3 s is found by the first repeat,
    // and the second reports nothing.
    for (const double delay : m_settleDelays) {
        Queue::main().asyncAfter(delay, [weak] {
            if (const auto watcher = weak.lock())
                watcher->refresh();
        });
    }
}

// Poll exactly while watching without the permission.
void AccessibilityWatcher::applyPollingRule()
{
    if (!m_isWatching || !m_watch.needsPolling()) {
        if (m_poll) {
            m_poll->invalidate();
            m_poll.reset();
        }
        return;
    }
    // refresh() comes here on each tick, so a running timer is kept rather than restarted.
    if (m_poll)
        return;
    const std::weak_ptr<AccessibilityWatcher> weak = weak_from_this();
    // The tolerance scales with the interval: 0.25 of 2 s allows 0.5 s.
    m_poll = std::make_unique<RepeatingTimer>(
        m_pollInterval, pollToleranceFraction * m_pollInterval, [weak] {
            if (const auto watcher = weak.lock())
                watcher->refresh();
        });
}

} // namespace tarnwick
