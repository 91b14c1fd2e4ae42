#include <TarnwickKit/Interface/MenuBarPanelWindow.h>

#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QMouseEvent>
#include <QWindow>

namespace tarnwick {

namespace {

MenuBarPanelEvent describe(const QEvent &event)
{
    MenuBarPanelEvent described;
    const auto type = event.type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick
        && type != QEvent::MouseButtonRelease)
        return described;
    const auto &mouse = static_cast<const QMouseEvent &>(event);
    if (mouse.button() != Qt::LeftButton)
        return described;
    described.kind = type == QEvent::MouseButtonRelease ? MenuBarPanelEvent::Kind::leftMouseUp
                                                        : MenuBarPanelEvent::Kind::leftMouseDown;
    described.position = mouse.position();
    described.modifiers = mouse.modifiers();
    described.timestamp = mouse.timestamp();
    // Qt counts no clicks on a release; a press that continues a click is a double click.
    described.clickCount = type == QEvent::MouseButtonDblClick ? 2 : 1;
    return described;
}

} // namespace

std::vector<MenuBarPanelEvent> MenuBarPressGuard::events(const MenuBarPanelEvent &event)
{
    std::vector<MenuBarPanelEvent> delivered;
    if (event.kind == MenuBarPanelEvent::Kind::leftMouseDown)
        pressed = true;
    if (event.kind == MenuBarPanelEvent::Kind::leftMouseUp && !pressed) {
        MenuBarPanelEvent down = event;
        down.kind = MenuBarPanelEvent::Kind::leftMouseDown;
        down.clickCount = event.clickCount > 1 ? event.clickCount : 1;
        down.isSynthetic = true;
        delivered.push_back(down);
    }
    delivered.push_back(event);
    if (event.kind == MenuBarPanelEvent::Kind::leftMouseUp)
        pressed = false;
    return delivered;
}

MenuBarPanelWindow::MenuBarPanelWindow(QSize contentSize)
    : QWidget(nullptr,
          Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint
              | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A card that pops up over the desktop: a screen reader announces a dialog by its title and
    // reads the texts in it, where a plain window says its title alone.
    KitAccessibility::setTrait(this, AccessibleTrait::dialog);
    // The click on the bar that opened the panel may reach the screen reader after the panel is
    // active; the panel is then heard by what takes its keyboard, whenever the reader gets to it.
    KitAccessibility::announceByFocus(this);
    setAutoFillBackground(false);
    resize(contentSize);
    keepActiveAppearance();
    winId();
    windowHandle()->installEventFilter(this);
}

MenuBarPanelWindow::~MenuBarPanelWindow() = default;

void MenuBarPanelWindow::setTakesKey(bool takesKey)
{
    m_takesKey = takesKey;
    setAttribute(Qt::WA_ShowWithoutActivating, !takesKey);
    windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, !takesKey);
}

void MenuBarPanelWindow::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (!content)
        return;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
}

void MenuBarPanelWindow::placeAt(const QRect &geometry)
{
    m_asked = geometry;
    m_corrections = 0;
    setGeometry(geometry);
}

bool MenuBarPanelWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose)
        followExposure();
    if (watched == windowHandle() && event->type() == QEvent::Move)
        keepWhereAsked();
    if (watched == windowHandle() && event->type() == QEvent::Resize)
        Q_EMIT sizeApplied();
    if (watched == windowHandle() && !m_deliveringSynthetic)
        return guardWindowEvent(event);
    return QWidget::eventFilter(watched, event);
}

void MenuBarPanelWindow::followExposure()
{
    const bool onScreen = windowHandle()->isExposed();
    if (onScreen == m_onScreen)
        return;
    m_onScreen = onScreen;
    if (!onScreen)
        return;
    Q_EMIT cameOnScreen();
    keepWhereAsked();
}

// Where the window really is comes with the window manager's configure notice. i3 puts a
// floating window's frame, not the window, where it asked when it maps it, yet honours a later
// request exactly. A manager that will not have it there is asked no more than twice.
void MenuBarPanelWindow::keepWhereAsked()
{
    constexpr int mostCorrections = 2;
    const QPoint actual = windowHandle()->geometry().topLeft();
    if (!isVisible() || m_asked.isNull() || actual == m_asked.topLeft() || m_corrections >= mostCorrections)
        return;
    ++m_corrections;
    // The widget may still hold the asked geometry, and would take the request as no change.
    windowHandle()->setGeometry(m_asked);
}

bool MenuBarPanelWindow::guardWindowEvent(QEvent *event)
{
    const MenuBarPanelEvent described = describe(*event);
    if (described.kind == MenuBarPanelEvent::Kind::other)
        return false;
    for (const MenuBarPanelEvent &delivered : m_pressGuard.events(described)) {
        if (!delivered.isSynthetic)
            continue;
        const auto &release = static_cast<const QMouseEvent &>(*event);
        QMouseEvent down(delivered.clickCount > 1 ? QEvent::MouseButtonDblClick
                                                  : QEvent::MouseButtonPress,
            release.position(), release.scenePosition(), release.globalPosition(),
            Qt::LeftButton, Qt::LeftButton, release.modifiers(), release.pointingDevice());
        down.setTimestamp(release.timestamp());
        m_deliveringSynthetic = true;
        QCoreApplication::sendEvent(windowHandle(), &down);
        m_deliveringSynthetic = false;
    }
    // The incoming event itself goes on through Qt's own delivery.
    return false;
}

bool MenuBarPanelWindow::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        keepActiveAppearance();
    if (event->type() == QEvent::WindowActivate)
        QTimer::singleShot(0, this, [this] { holdFocusWhenNothingElseDoes(); });
    return handled;
}

// A screen reader hears of the panel by what takes its keyboard (it is never said to be the active
// window), so a panel with no control to take it takes it itself, and is read whole, name and text.
void MenuBarPanelWindow::holdFocusWhenNothingElseDoes()
{
    const QWidget *focused = QApplication::focusWidget();
    if (isActiveWindow() && (!focused || focused->window() != this))
        setFocus(Qt::ActiveWindowFocusReason);
}

void MenuBarPanelWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
}

void MenuBarPanelWindow::keepActiveAppearance()
{
    QPalette active = palette();
    bool differs = false;
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colourRole = static_cast<QPalette::ColorRole>(role);
        const QBrush &brush = active.brush(QPalette::Active, colourRole);
        if (active.brush(QPalette::Inactive, colourRole) == brush)
            continue;
        active.setBrush(QPalette::Inactive, colourRole, brush);
        differs = true;
    }
    if (differs)
        setPalette(active);
}

} // namespace tarnwick
