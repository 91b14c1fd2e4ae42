#include <TarnwickKit/Interface/LockScreenWindow.h>

#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <QVBoxLayout>
#include <QWindow>

namespace tarnwick {

namespace {

// The flags the space functions take when a window joins the space.
constexpr int32_t lockScreenAddFlags = 7;

} // namespace

LockScreenWindow::LockScreenWindow(QWidget *content, QRect frame, TarnwickActivity &activity, LockScreenSpaces &spaces)
    : m_panel(std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                                     | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint))
    , m_activity(activity)
    , m_spaces(spaces)
{
    // Never takes the focus, never animates in, clear behind its content, and lets the mouse
    // through until made interactive.
    m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
    m_panel->setAttribute(Qt::WA_TranslucentBackground);
    setInteractive(false);
    m_panel->setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    m_panel->setMouseTracking(true);
    m_panel->setGeometry(frame);
    auto *layout = new QVBoxLayout(m_panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
}

LockScreenWindow::LockScreenWindow(QWidget *content, QRect frame)
    : LockScreenWindow(content, frame, TarnwickActivity::shared())
{
}

LockScreenWindow::~LockScreenWindow() = default;

bool LockScreenWindow::isSupported()
{
    return LockScreenSpaces::system().hasFunctions();
}

int32_t LockScreenWindow::windowNumber() const
{
    return static_cast<int32_t>(m_panel->winId());
}

bool LockScreenWindow::show(QRect frame, bool showsOutsideLock)
{
    LockScreenSpace *space = nullptr;
    if (m_activity.pauses().contains(Pause::locked))
        space = m_spaces.obtainSpace();
    if (!space && !showsOutsideLock)
        return false;
    m_panel->setGeometry(frame);
    m_panel->show();
    m_panel->raise();
    if (space && !m_isOnLockScreen) {
        space->functions().addWindowsAndRemoveFromSpaces(space->connection(), space->space(), { windowNumber() },
                                                         lockScreenAddFlags);
        m_isOnLockScreen = true;
    }
    return m_isOnLockScreen;
}

void LockScreenWindow::hide()
{
    if (m_isOnLockScreen) {
        if (auto *space = m_spaces.obtainSpace())
            space->remove(windowNumber());
    }
    m_isOnLockScreen = false;
    m_panel->hide();
}

bool LockScreenWindow::isInteractive() const
{
    return !m_panel->testAttribute(Qt::WA_TransparentForMouseEvents);
}

void LockScreenWindow::setInteractive(bool interactive)
{
    m_panel->setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    // The window server must let clicks through as well; a made window changes its flag in
    // place, where changing the widget's flags would hide it.
    if (auto *window = m_panel->windowHandle())
        window->setFlag(Qt::WindowTransparentForInput, !interactive);
    else
        m_panel->setWindowFlag(Qt::WindowTransparentForInput, !interactive);
}

} // namespace tarnwick
