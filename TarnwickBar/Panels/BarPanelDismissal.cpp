/*
 * Decides when an open panel has to close, and connects the Qt and platform sources that tell it
 * so. The dismissal shares ownership of its events source and starts and stops it; the live source
 * holds only a weak pointer back, so the two do not keep each other alive. Key presses, mouse
 * presses, activation changes and session changes end in BarPanelDismissal methods that act only
 * while m_isWatching is set. Watching has already stopped when a close callback runs.
 */
#include <TarnwickBar/Panels/BarPanelDismissal.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QThread>
#include <QWindow>

#include <cassert>

#include <unistd.h>

namespace tarnwick {

namespace {

[[maybe_unused]] bool isOnMainThread()
{
    return QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

std::shared_ptr<BarPanelDismissal> BarPanelDismissal::make(Callbacks callbacks,
    std::shared_ptr<Events> events)
{
    // Shared ownership is needed because the live source calls weak_from_this(). The constructor
    // has to be public for make_shared, and the private Passkey keeps others from calling it.
    return std::make_shared<BarPanelDismissal>(Passkey {}, std::move(callbacks), std::move(events));
}

BarPanelDismissal::BarPanelDismissal(Passkey, Callbacks callbacks, std::shared_ptr<Events> events)
    : m_callbacks(std::move(callbacks))
    , m_events(std::move(events))
{
}

void BarPanelDismissal::start()
{
    if (m_isWatching)
        return;
    m_isWatching = true;
    m_events->start(*this);
}

void BarPanelDismissal::stop()
{
    if (!m_isWatching)
        return;
    m_isWatching = false;
    m_events->stop();
}

void BarPanelDismissal::stopAndClose()
{
    // Stopping first means that whatever the close callback sets off, such as a change of
    // activation, finds m_isWatching false and cannot close again.
    stop();
    if (m_callbacks.close)
        m_callbacks.close();
}

BarPanelDismissal::Delivery BarPanelDismissal::localKeyDown(int keyCode, bool commandOnly,
    const std::optional<std::string> &characters)
{
    if (!m_isWatching)
        return Delivery::letThrough;
    // Escape counts with any modifiers held and does not reach otherKey.
    if (keyCode == Qt::Key_Escape) {
        if (!m_closeForEscape) {
            stopAndClose();
            return Delivery::swallow;
        }
        // The replacement is called instead of close, but watching ends all the same; start() is
        // needed before further keys or presses count.
        stop();
        m_closeForEscape();
        return Delivery::swallow;
    }
    const bool handled = m_callbacks.otherKey && m_callbacks.otherKey(keyCode, commandOnly, characters);
    return handled ? Delivery::swallow : Delivery::letThrough;
}

void BarPanelDismissal::localMouseDown(bool inPanelWindow)
{
    if (inPanelWindow)
        return;
    // pointerIsOurs has to be set, as it is called without the test that close and otherKey get.
    // It is asked only about presses outside the panel's window.
    if (m_isWatching && !m_callbacks.pointerIsOurs())
        stopAndClose();
}

void BarPanelDismissal::applicationActivated(pid_t process)
{
    if (m_isWatching && process != m_callbacks.ownProcess)
        stopAndClose();
}

void BarPanelDismissal::sessionInterrupted()
{
    if (m_isWatching)
        stopAndClose();
}

BarLivePanelEvents::BarLivePanelEvents(QWidget *panel, std::shared_ptr<LoginSession> session,
    ActivationWatch activation, Watch desktopSwitches, Watch presses)
    : m_panel(panel)
    , m_session(std::move(session))
    , m_activation(std::move(activation))
    , m_desktopSwitches(std::move(desktopSwitches))
    , m_presses(std::move(presses))
{
}

BarLivePanelEvents::~BarLivePanelEvents()
{
    // The activation callback captures this, so it has to be cancelled before the object goes.
    stop();
}

void BarLivePanelEvents::start(BarPanelDismissal &dismissal)
{
    // Needs a dismissal owned by a shared_ptr, as make() gives; otherwise the weak pointer is
    // empty and no report gets through.
    m_dismissal = dismissal.weak_from_this();
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
    if (m_activation) {
        m_activationObservation = m_activation([this](bool active) { activationChanged(active); });
    } else if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_connections.push_back(connect(application, &QGuiApplication::applicationStateChanged,
            this, &BarLivePanelEvents::applicationStateChanged));
    }
    if (m_desktopSwitches) {
        m_switchObservation = m_desktopSwitches([weak = m_dismissal] {
            if (const auto dismissal = weak.lock())
                dismissal->sessionInterrupted();
        });
    }
    if (m_presses) {
        // A press on the program's own windows is heard here too; the pointer tells whether it
        // was on the panel's card or an item.
        m_pressObservation = m_presses([weak = m_dismissal] {
            if (const auto dismissal = weak.lock())
                dismissal->localMouseDown(false);
        });
    }
    if (m_session) {
        std::weak_ptr<BarPanelDismissal> weak = m_dismissal;
        m_sessionObservation = m_session->observe([weak](LoginSessionChange change) {
            assert(isOnMainThread());
            // Only the start of an interruption counts: sleep and locked with true, active with
            // false. Waking, unlocking and returning to the session leave the panel alone.
            const bool interrupts = (change.kind == LoginSessionChange::Kind::sleep && change.value)
                || (change.kind == LoginSessionChange::Kind::active && !change.value)
                || (change.kind == LoginSessionChange::Kind::locked && change.value);
            if (const auto dismissal = weak.lock(); dismissal && interrupts)
                dismissal->sessionInterrupted();
        });
    }
    m_installed = true;
}

void BarLivePanelEvents::stop()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
    for (const auto &connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_sessionObservation.cancel();
    m_activationObservation.cancel();
    m_switchObservation.cancel();
    m_pressObservation.cancel();
    m_installed = false;
}

bool BarLivePanelEvents::isCommandOnly(Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers shortcutModifiers
        = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;
    // Other modifiers, such as the keypad's, are masked off: Ctrl with a keypad key passes,
    // Ctrl+Shift does not.
    return (modifiers & shortcutModifiers) == commandModifier;
}

std::optional<std::string> BarLivePanelEvents::charactersIgnoringModifiers(int key)
{
    // Keys above the Unicode range (arrows, function keys, Escape) type nothing.
    if (key <= 0 || key >= Qt::Key_Escape)
        return std::nullopt;
    // Qt numbers letter keys by their capitals, so Key_A is 0x41 and comes out as "a", whether or
    // not Shift is held.
    const char32_t character = static_cast<char32_t>(key);
    return QString::fromUcs4(&character, 1).toLower().toStdString();
}

bool BarLivePanelEvents::eventFilter(QObject *watched, QEvent *event)
{
    // Every input event reaches a window first; that is where each one is seen exactly once.
    if (!watched->isWindowType())
        return false;
    // Holding this pointer through the handling keeps the dismissal alive even if its close
    // callback drops the last other owner.
    const auto dismissal = m_dismissal.lock();
    if (!dismissal)
        return false;
    assert(isOnMainThread());
    if (event->type() == QEvent::KeyPress) {
        // Keys go to a menu open over the panel: Escape there closes the menu alone.
        if (QApplication::activePopupWidget())
            return false;
        const auto &key = static_cast<const QKeyEvent &>(*event);
        return dismissal->localKeyDown(key.key(), isCommandOnly(key.modifiers()),
                   charactersIgnoringModifiers(key.key()))
            == BarPanelDismissal::Delivery::swallow;
    }
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        // Compared by window handle, since watched is a window and not a widget. Once the panel is
        // destroyed this is false, and pointerIsOurs decides.
        const bool inPanel = m_panel && m_panel->windowHandle() == watched;
        dismissal->localMouseDown(inPanel);
    }
    return false;
}

void BarLivePanelEvents::applicationStateChanged(Qt::ApplicationState state)
{
    activationChanged(state == Qt::ApplicationActive);
}

void BarLivePanelEvents::activationChanged(bool active)
{
    const auto dismissal = m_dismissal.lock();
    if (!dismissal)
        return;
    // Whatever became active instead of this application cannot be named here.
    constexpr pid_t unknownApplication = 0;
    // Gaining activation reports this process, which applicationActivated() ignores when
    // ownProcess matches; 0 differs from a real pid and so closes the panel.
    dismissal->applicationActivated(active ? getpid() : unknownApplication);
}

} // namespace tarnwick
