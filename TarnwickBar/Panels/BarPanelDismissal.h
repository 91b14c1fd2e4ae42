#pragma once

#include <TarnwickPlatform/Power/LoginSession.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// While a panel is open, closes it on a press outside the panel's card and the status items,
// on Escape, when another application becomes active, and when the machine sleeps, the session
// is switched away or the screen locks; hands the Ctrl shortcuts to the panel controller.
// The decisions live here; an events source installs and removes what feeds them.
// Main thread only.
class BarPanelDismissal : public std::enable_shared_from_this<BarPanelDismissal>
{
    struct Passkey
    {
        explicit Passkey() = default;
    };

public:
    class Events
    {
    public:
        virtual ~Events() = default;
        // Installs the watch; its callbacks reach the dismissal only while it lives.
        virtual void start(BarPanelDismissal &dismissal) = 0;
        // Removes everything installed.
        virtual void stop() = 0;
    };

    enum class Delivery {
        letThrough,
        swallow,
    };

    using OtherKey = std::function<bool(int keyCode, bool commandOnly,
        const std::optional<std::string> &characters)>;

    struct Callbacks
    {
        std::function<bool()> pointerIsOurs;
        pid_t ownProcess = 0;
        std::function<void()> close;
        OtherKey otherKey; // true: handled, and the key is swallowed
    };

    static std::shared_ptr<BarPanelDismissal> make(Callbacks callbacks,
        std::shared_ptr<Events> events);
    BarPanelDismissal(Passkey, Callbacks callbacks, std::shared_ptr<Events> events);
    BarPanelDismissal(const BarPanelDismissal &) = delete;
    BarPanelDismissal &operator=(const BarPanelDismissal &) = delete;

    bool isWatching() const { return m_isWatching; }
    // Closes the panel for its Escape in place of `close`.
    void setCloseForEscape(std::function<void()> close) { m_closeForEscape = std::move(close); }
    Events &events() const { return *m_events; }

    void start();
    void stop();

    // A key pressed in this application.
    Delivery localKeyDown(int keyCode, bool commandOnly,
        const std::optional<std::string> &characters);
    // A press of any mouse button in this application, or anywhere on the screen where that can
    // be heard; it always goes on to its window.
    void localMouseDown(bool inPanelWindow);
    // Process 0: an application that could not be told.
    void applicationActivated(pid_t process);
    // The space changed, the machine or its displays go to sleep, the session was switched
    // away from, or the screen locked.
    void sessionInterrupted();

private:
    void stopAndClose();

    Callbacks m_callbacks;
    std::function<void()> m_closeForEscape;
    std::shared_ptr<Events> m_events;
    bool m_isWatching = false;
};

// The live events: the application's own mouse presses and key presses, its activation
// changing, the user going to another desktop, and the login session. Qt sees no presses in other
// applications; a press there activates that application, which deactivates this one and is taken
// as another application becoming active. Display sleep has no source here.
class BarLivePanelEvents final : public QObject, public BarPanelDismissal::Events
{
public:
    // The shortcuts take Ctrl, the key a Linux desktop uses for them.
    static constexpr Qt::KeyboardModifiers commandModifier = Qt::ControlModifier;

    // Whether the application has the keyboard, as it changes, where the application's own
    // state cannot tell it (the keyboard comes to its panel through another connection).
    using ActivationWatch = std::function<Subscription(std::function<void(bool active)> observer)>;
    // Tells of each time something happens, while the subscription lives.
    using Watch = std::function<Subscription(std::function<void()> told)>;

    // A null session: nothing is heard from it. Without an activation watch, the application's
    // state tells when it stops being active. `desktopSwitches` tells when the user goes to
    // another desktop (workspace), `presses` of a press anywhere on the screen; without them,
    // neither is heard.
    BarLivePanelEvents(QWidget *panel, std::shared_ptr<LoginSession> session,
        ActivationWatch activation = {}, Watch desktopSwitches = {}, Watch presses = {});
    ~BarLivePanelEvents() override;

    void start(BarPanelDismissal &dismissal) override;
    void stop() override;
    bool isInstalled() const { return m_installed; }

    // Whether only Ctrl is held of the modifiers that make shortcuts.
    static bool isCommandOnly(Qt::KeyboardModifiers modifiers);
    // What the key types with no modifier held; nothing for keys that type nothing.
    static std::optional<std::string> charactersIgnoringModifiers(int key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applicationStateChanged(Qt::ApplicationState state);
    void activationChanged(bool active);

    QPointer<QWidget> m_panel;
    std::shared_ptr<LoginSession> m_session;
    std::weak_ptr<BarPanelDismissal> m_dismissal;
    std::vector<QMetaObject::Connection> m_connections;
    Subscription m_sessionObservation;
    ActivationWatch m_activation;
    Subscription m_activationObservation;
    Watch m_desktopSwitches;
    Subscription m_switchObservation;
    Watch m_presses;
    Subscription m_pressObservation;
    bool m_installed = false;
};

} // namespace tarnwick
