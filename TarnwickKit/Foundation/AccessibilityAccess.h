#pragma once

#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnwick {

// The permission to read and drive other applications' interfaces. No Linux desktop (X11 or
// Wayland) asks for such a permission, so here it always counts as granted.
namespace AccessibilityAccess {

bool isTrusted();
// Asks the system to prompt for the permission where it has a prompt; answers isTrusted.
bool requestTrust();
// Opens the system's settings for the permission; there is no such place on Linux.
void openSettings();

// Posted when the system's answer may have changed; no Linux desktop posts it.
Signal<> &changedNotification();
// Posted by the application each time it becomes the active one.
Signal<> &applicationDidBecomeActive();

// The last known answer, and the change a new answer makes to it.
struct GrantWatch
{
    enum class Change { granted, revoked };

    bool isGranted = false;

    // Stores the new answer; the change when it differs from the one before.
    std::optional<Change> update(bool granted);
    bool needsPolling() const { return !isGranted; }

    friend bool operator==(const GrantWatch &, const GrantWatch &) = default;
};

std::string_view toString(GrantWatch::Change change);

} // namespace AccessibilityAccess

// A live answer to whether the permission is granted: re-checked when the system says it may
// have changed (and twice more a little later, as the answer settles only after the
// notification), when the application becomes active, and by polling while it is missing and
// someone watches. Everything runs on the main thread.
class AccessibilityWatcher : public std::enable_shared_from_this<AccessibilityWatcher>
{
public:
    using Change = AccessibilityAccess::GrantWatch::Change;

    static constexpr double defaultPollInterval = 2.0;
    static constexpr double pollToleranceFraction = 0.25;
    static std::vector<double> defaultSettleDelays() { return { 0.5, 1.5 }; }

    // The process's watcher over the system's answer and notifications, made on first use.
    static AccessibilityWatcher &shared();
    // Asks `check` once, and starts from its answer, not watching.
    static std::shared_ptr<AccessibilityWatcher> make(std::function<bool()> check,
        double pollInterval, std::vector<double> settleDelays, Signal<> &systemCenter,
        Signal<> &appCenter);

    void start();
    void stop();
    // Asks again; the change when the answer differs from the last one.
    std::optional<Change> refresh();

    bool isWatching() const { return m_isWatching; }
    bool isPolling() const { return m_poll != nullptr; }
    const AccessibilityAccess::GrantWatch &watch() const { return m_watch; }

    bool isGranted() const { return m_isGranted.value(); }
    [[nodiscard]] Subscription subscribeToIsGranted(Published<bool>::Handler handler);
    // Gets each new answer once, when it changes.
    [[nodiscard]] Subscription subscribeToChanged(Signal<bool>::Handler handler);

private:
    AccessibilityWatcher(std::function<bool()> check, double pollInterval,
        std::vector<double> settleDelays, Signal<> &systemCenter, Signal<> &appCenter);

    void systemAnswerMayHaveChanged();
    void applyPollingRule();

    std::function<bool()> m_check;
    double m_pollInterval;
    std::vector<double> m_settleDelays;
    Signal<> &m_systemCenter;
    Signal<> &m_appCenter;
    AccessibilityAccess::GrantWatch m_watch;
    Published<bool> m_isGranted;
    Signal<bool> m_changed;
    bool m_isWatching = false;
    SubscriptionSet m_observers;
    std::unique_ptr<RepeatingTimer> m_poll;
};

} // namespace tarnwick
