#include <TarnwickBar/Panels/BarPanelController.h>
#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBar/Bar/BarStripPlacement.h>
#include <TarnwickBar/Bar/BarX11.h>
#include <TarnwickBar/Bar/BarX11Windows.h>
#include <TarnwickBarCore/Items/BarClickRules.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickBar/Panels/BarPanelStyle.h>
#include <TarnwickKit/Interface/GlassSurface.h>
#include <TarnwickKit/Interface/WindowCompositing.h>
#include <TarnwickKit/Interface/MenuBarIcon.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QApplication>
#include <QCursor>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace tarnwick {

namespace {

bool exceedsSmallestSize(QSizeF size)
{
    return size.width() > BarPanelController::smallestSize.width()
        && size.height() > BarPanelController::smallestSize.height();
}

// Desktop switches, where a window manager names the user's desktop; none off X11.
BarLivePanelEvents::Watch desktopSwitches()
{
    BarX11Windows *windows = BarX11Windows::current();
    if (!windows)
        return {};
    return [windows](std::function<void()> switched) { return windows->observeDesktopSwitches(std::move(switched)); };
}

// Presses anywhere on the X screen; none off X11.
BarLivePanelEvents::Watch presses()
{
    BarX11Windows *windows = BarX11Windows::current();
    if (!windows)
        return {};
    return [windows](std::function<void()> pressed) { return windows->observePresses(std::move(pressed)); };
}

// The live events are Qt objects that may be dropped from inside one of their own callbacks.
std::shared_ptr<BarPanelDismissal::Events> liveEvents(QWidget *panel)
{
    return std::shared_ptr<BarLivePanelEvents>(
        new BarLivePanelEvents(
            panel, LoginSession::system(), BarStripPlacement::panelActivation(), desktopSwitches(), presses()),
        [](BarLivePanelEvents *events) {
            events->stop();
            events->deleteLater();
        });
}

} // namespace

BarPanelController &BarPanelController::shared()
{
    static const std::shared_ptr<BarPanelController> controller = make(systemEnvironment());
    return *controller;
}

BarPanelController::Environment BarPanelController::systemEnvironment()
{
    return {
        .makeContent = {},
        .setOpenPanel = [](BarModuleID id) { BarController::shared().setOpenPanel(id); },
        .clearOpenPanel = [] { BarController::shared().clearOpenPanel(); },
        .statusItems = {},
        .showSettings = {},
        .terminate = [] { QCoreApplication::exit(0); },
        .mouseLocation = [] { return QPointF(QCursor::pos()); },
        .buttonWindowFrame = [](const BarStatusItem &item) -> std::optional<QRectF> {
            const QRectF frame = item.button()->screenFrame();
            if (frame.isNull())
                return std::nullopt;
            return frame;
        },
        .buttonScreen = [](const BarStatusItem &item) {
            return QGuiApplication::screenAt(item.button()->screenFrame().center().toPoint());
        },
        .screens = [] {
            const auto screens = QGuiApplication::screens();
            return std::vector<QScreen *>(screens.begin(), screens.end());
        },
        .mainScreen = [] { return QGuiApplication::primaryScreen(); },
        .visibleFrame = [](QScreen *screen) { return QRectF(screen->availableGeometry()); },
        .windowFrame = placedFrame,
        .screenSpaceBottom = [] {
            const QScreen *primary = QGuiApplication::primaryScreen();
            return primary ? double(primary->geometry().y() + primary->geometry().height()) : 0.0;
        },
        .makeEvents = liveEvents,
    };
}

BarPanelController::KeyboardPath BarPanelController::stripKeyboardPath()
{
    return {
        .opensFromKeyboard = [](const BarStatusItem &item) {
            const BarStrip *strip = item.button()->strip();
            return strip && strip->actionIsFromKeyboard();
        },
        .returnKeyboardTo = [](const BarStatusItem &item) {
            if (BarStrip *strip = item.button()->strip())
                strip->returnKeyboardTo(*item.button());
        },
    };
}

std::shared_ptr<BarPanelController> BarPanelController::make(Environment environment)
{
    return std::make_shared<BarPanelController>(Passkey {}, std::move(environment));
}

BarPanelController::BarPanelController(Passkey, Environment environment)
    : m_environment(std::move(environment))
{
}

BarPanelController::~BarPanelController()
{
    for (const auto &connection : m_screenObserver)
        QObject::disconnect(connection);
    if (m_dismissal)
        m_dismissal->stop();
    // Widgets cannot outlive the application object; at exit it is already gone.
    if (QCoreApplication::instance()) {
        delete m_leaving.data();
        delete m_panel.data();
    }
}

QRectF BarPanelController::frame(QSizeF size, const QRectF &anchor, const QRectF &visible,
    const QMarginsF &cardRoom)
{
    const double width = std::ceil(size.width());
    const double height = std::ceil(size.height());
    const double cardWidth = width - cardRoom.left() - cardRoom.right();
    double x = std::round(anchor.center().x() - cardWidth * 0.5);
    x = std::max(x, visible.left() + screenEdgeInset);
    // On a screen too narrow for the card the right-hand bound wins.
    x = std::min(x, visible.right() - cardWidth - screenEdgeInset);
    const double minY = anchor.y();
    return { x - cardRoom.left(), minY - gapBelowItem + cardRoom.top() - height, width, height };
}

QRectF BarPanelController::flipped(const QRectF &rect, double screenSpaceBottom)
{
    return { rect.x(), screenSpaceBottom - rect.y() - rect.height(), rect.width(), rect.height() };
}

// Qt's frame of a window adds the window manager's frame as Qt last measured it, and keeps that
// measure: taken while KWin's frame around a fresh dock is still one pixel square, it makes the
// panel one pixel, and a press on the card a press outside it.
QRectF BarPanelController::placedFrame(const QWidget &window)
{
    const auto display = BarX11Display::current();
    const QScreen *screen = window.screen();
    const std::optional<QRect> pixels
        = display && screen ? display->windowPlace(static_cast<xcb_window_t>(window.winId())) : std::nullopt;
    if (!pixels)
        return QRectF(window.geometry());
    return screenCoordinates(*pixels, screen->geometry(), screen->devicePixelRatio());
}

QRectF BarPanelController::screenCoordinates(const QRect &pixels, const QRectF &screen, double ratio)
{
    const QPointF corner = screen.topLeft();
    return { corner + (QPointF(pixels.topLeft()) - corner) / ratio, QSizeF(pixels.size()) / ratio };
}

// The panel that was open goes once the new one has the keyboard. The window manager gives the
// new one the keyboard only once it has mapped it, so on the way the keyboard may pass through no
// window or another of the program's: the dismissal heeds only another program's window becoming
// active.
void BarPanelController::open(BarStatusItem &item)
{
    MenuBarPanelWindow *previous = detach();
    show(item);
    retireOnceFollowed(previous);
}

// Mutter, KWin and xfwm4 give the keyboard, as the window that has it goes, to the window active
// before it: while the new panel is not yet active, another program's window would become active
// and close the new panel. So the old panel goes once the new one is active, which means named so
// by the window manager, not only holding the keyboard (see BarStripPlacement::whenPanelActive).
void BarPanelController::retireOnceFollowed(MenuBarPanelWindow *previous)
{
    if (!previous)
        return;
    retireLeaving();
    m_leavingFollowed.cancel();
    if (!m_panel || !m_panel->takesKey() || !m_panel->windowHandle()) {
        retire(previous);
        return;
    }
    m_leaving = previous;
    std::weak_ptr<BarPanelController> weak = weak_from_this();
    QPointer<MenuBarPanelWindow> leaving = previous;
    const auto retireIfStillLeaving = [weak, leaving] {
        const auto controller = weak.lock();
        if (controller && leaving && controller->m_leaving == leaving)
            controller->retireLeaving();
    };
    Queue::main().asyncAfter(leavingLongestSeconds, retireIfStillLeaving);
    m_leavingFollowed = BarStripPlacement::whenPanelActive(*m_panel, retireIfStillLeaving);
}

void BarPanelController::retireLeaving()
{
    retire(std::exchange(m_leaving, nullptr));
}

bool BarPanelController::openUnder(BarModuleID id)
{
    if (!m_environment.statusItems)
        return false;
    for (const auto &item : m_environment.statusItems()) {
        if (item && item->id() == id) {
            open(*item);
            return m_openID == id;
        }
    }
    return false;
}

void BarPanelController::show(BarStatusItem &item)
{
    const std::optional<QRectF> buttonFrame = m_environment.buttonWindowFrame(item);
    if (!buttonFrame || buttonFrame->width() <= 0)
        return;
    const BarModuleID module = item.id();
    m_anchor = flipped(*buttonFrame, m_environment.screenSpaceBottom());
    m_screen = m_environment.buttonScreen(item);
    MenuBarPanelWindow *window = makeWindow(module);
    if (!window)
        return;
    m_panel = window;
    followAppliedSizes(*window);
    m_item = item.weak_from_this();
    m_openID = module;
    m_openedFromKeyboard = m_keyboardPath.opensFromKeyboard && m_keyboardPath.opensFromKeyboard(item);
    // Opened by a click, the panel itself takes the keyboard and is read whole, name and text; Tab
    // goes on to its first control. A screen reader behind the events may still hold a closed
    // panel's control as the one focused last, and then says nothing of where a new control
    // stands. From the bar, the item it leaves is still there, and the first control is heard in
    // its panel.
    if (!m_openedFromKeyboard)
        window->setFocus(Qt::ActiveWindowFocusReason);
    fadeIn(*window);
    item.clicks().panelDidOpen();
    item.button()->setToolTip({});
    startDismissal(*window);
    observeScreens();
    m_environment.setOpenPanel(module);
}

MenuBarPanelWindow *BarPanelController::makeWindow(BarModuleID module)
{
    if (!m_environment.makeContent)
        return nullptr;
    auto window = std::make_unique<MenuBarPanelWindow>(initialWindowSize.toSize());
    // The name a screen reader gives the panel; the window's own title stays the program's, which
    // window managers and scripts find it by.
    KitAccessibility::setShownText(window.get(), QString::fromStdString(info(module).title));
    BarStripPlacement::preparePanel(*window);
    std::weak_ptr<BarPanelController> weak = weak_from_this();
    QPointer<MenuBarPanelWindow> weakWindow = window.get();
    QWidget *content = m_environment.makeContent(module, [weak, weakWindow](QSizeF size) {
        const auto controller = weak.lock();
        if (controller && weakWindow && weakWindow == controller->m_panel)
            controller->resize(*weakWindow, size);
    });
    if (!content)
        return nullptr;
    // A window manager copies the region into its frame only once it holds the window. The card
    // is the window's size as the server applied it: a size asked for while an earlier one is on
    // its way (the panel grows as its content arrives) is not the window's until the server says.
    for (const auto applied : { &MenuBarPanelWindow::cameOnScreen, &MenuBarPanelWindow::sizeApplied }) {
        QObject::connect(
            window.get(), applied, window.get(), [panel = window.get()] { takeClicksOnTheCardAlone(*panel); });
    }
    QObject::connect(window.get(), &MenuBarPanelWindow::cameOnScreen, window.get(),
        [panel = window.get()] { BarStripPlacement::panelShown(*panel); });
    const QSizeF fitting = content->sizeHint();
    window->setContent(content);
    const QSizeF size = exceedsSmallestSize(fitting) ? fitting : fallbackSize;
    place(*window, frame(size, m_anchor, visibleFrameUp(), BarStatusItem::panelRoom()));
    return window.release();
}

void BarPanelController::fadeIn(MenuBarPanelWindow &window)
{
    window.setWindowOpacity(0);
    window.show();
    window.raise();
    window.activateWindow();
    auto *fade = new QPropertyAnimation(&window, "windowOpacity", &window);
    fade->setDuration(fadeInMilliseconds);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void BarPanelController::startDismissal(MenuBarPanelWindow &window)
{
    std::weak_ptr<BarPanelController> weak = weak_from_this();
    m_dismissal = BarPanelDismissal::make(
        {
            .pointerIsOurs = [weak] {
                const auto controller = weak.lock();
                return controller && controller->pointerIsOurs();
            },
            .ownProcess = getpid(),
            .close = [weak] {
                if (const auto controller = weak.lock())
                    controller->close();
            },
            .otherKey = [weak](int keyCode, bool commandOnly,
                            const std::optional<std::string> &characters) {
                const auto controller = weak.lock();
                return controller && controller->otherKey(keyCode, commandOnly, characters);
            },
        },
        m_environment.makeEvents(&window));
    m_dismissal->setCloseForEscape([weak] {
        if (const auto controller = weak.lock())
            controller->closeForEscape();
    });
    m_dismissal->start();
}

void BarPanelController::observeScreens()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    std::weak_ptr<BarPanelController> weak = weak_from_this();
    const auto changed = [weak] {
        if (const auto controller = weak.lock())
            controller->screenParametersChanged();
    };
    m_screenObserver.push_back(
        QObject::connect(application, &QGuiApplication::screenAdded, application, changed));
    m_screenObserver.push_back(
        QObject::connect(application, &QGuiApplication::screenRemoved, application, changed));
    m_screenObserver.push_back(QObject::connect(
        application, &QGuiApplication::primaryScreenChanged, application, changed));
    for (QScreen *screen : QGuiApplication::screens()) {
        m_screenObserver.push_back(
            QObject::connect(screen, &QScreen::geometryChanged, application, changed));
        m_screenObserver.push_back(
            QObject::connect(screen, &QScreen::availableGeometryChanged, application, changed));
    }
}

void BarPanelController::close()
{
    retireLeaving();
    retire(detach());
}

// The item takes the keyboard before the panel goes, so that no window manager gives it to
// another window on the way.
void BarPanelController::closeForEscape()
{
    const auto item = m_item.lock();
    if (item && m_openedFromKeyboard && m_keyboardPath.returnKeyboardTo)
        m_keyboardPath.returnKeyboardTo(*item);
    close();
}

MenuBarPanelWindow *BarPanelController::detach()
{
    if (!m_panel)
        return nullptr;
    if (m_dismissal && m_dismissal->isWatching())
        m_dismissal->stop();
    m_dismissal.reset();
    m_appliedSizes.cancel();
    for (const auto &connection : m_screenObserver)
        QObject::disconnect(connection);
    m_screenObserver.clear();
    MenuBarPanelWindow *window = std::exchange(m_panel, nullptr);
    m_openID.reset();
    m_openedFromKeyboard = false;
    const auto item = m_item.lock();
    m_item.reset();
    if (item)
        item->panelDidClose();
    m_environment.clearOpenPanel();
    return window;
}

void BarPanelController::retire(MenuBarPanelWindow *window)
{
    if (!window)
        return;
    window->hide();
    window->setContent(nullptr);
    // The close may come from inside the window's own event delivery.
    window->deleteLater();
}

bool BarPanelController::pointerIsOurs() const
{
    const QPointF mouse = m_environment.mouseLocation();
    if (const auto panelFrame = openPanelFrame();
        panelFrame && MenuBarIcon::pointIsInPanel(mouse, *panelFrame, BarStatusItem::panelRoom()))
        return true;
    if (!m_environment.statusItems)
        return false;
    // A press on an item without a panel closes the open one, as a press on the bare strip does.
    for (const auto &item : m_environment.statusItems()) {
        if (!BarClickRules::opensPanel(item->id()))
            continue;
        const QRectF buttonFrame = m_environment.buttonWindowFrame(*item).value_or(QRectF());
        if (MenuBarIcon::pointIsOnIcon(mouse, buttonFrame))
            return true;
    }
    return false;
}

bool BarPanelController::otherKey(int, bool commandOnly,
    const std::optional<std::string> &characters)
{
    if (!commandOnly || !characters)
        return false;
    if (*characters == ",") {
        const std::optional<BarModuleID> module = m_openID;
        close();
        if (m_environment.showSettings)
            m_environment.showSettings(module);
        return true;
    }
    if (*characters == "q") {
        m_environment.terminate();
        return true;
    }
    return false;
}

void BarPanelController::screenParametersChanged()
{
    if (!m_panel)
        return;
    QScreen *screen = nullptr;
    if (itemLeftItsPlace(screen)) {
        close();
        return;
    }
    m_screen = screen;
    const QRectF placed = frame(m_panel->size(), m_anchor, visibleFrameUp(), BarStatusItem::panelRoom());
    if (placed != windowFrameUp(*m_panel))
        place(*m_panel, placed);
}

// Whether the item is gone, off the screen, moved, or on a screen that went away; otherwise
// `screen` is the one it is on.
bool BarPanelController::itemLeftItsPlace(QScreen *&screen) const
{
    const auto item = m_item.lock();
    if (!item)
        return true;
    const std::optional<QRectF> buttonFrame = m_environment.buttonWindowFrame(*item);
    if (!buttonFrame || flipped(*buttonFrame, m_environment.screenSpaceBottom()) != m_anchor)
        return true;
    screen = m_environment.buttonScreen(*item);
    const auto screens = m_environment.screens();
    return !screen || std::find(screens.begin(), screens.end(), screen) == screens.end();
}

void BarPanelController::resize(MenuBarPanelWindow &window, QSizeF size)
{
    if (!exceedsSmallestSize(size))
        return;
    const QRectF placed = frame(size, m_anchor, visibleFrameUp(), BarStatusItem::panelRoom());
    if (placed != windowFrameUp(window))
        place(window, placed);
}

std::optional<QRectF> BarPanelController::openPanelFrame() const
{
    if (!m_panel || !m_panel->isVisible())
        return std::nullopt;
    return m_environment.windowFrame(*m_panel);
}

QRectF BarPanelController::visibleFrameUp() const
{
    QScreen *screen = m_screen ? m_screen.data() : m_environment.mainScreen();
    if (!screen)
        return {};
    return flipped(m_environment.visibleFrame(screen), m_environment.screenSpaceBottom());
}

QRectF BarPanelController::windowFrameUp(const QWidget &window) const
{
    return flipped(QRectF(window.geometry()), m_environment.screenSpaceBottom());
}

void BarPanelController::place(MenuBarPanelWindow &window, const QRectF &frameUp)
{
    const QRect frame = flipped(frameUp, m_environment.screenSpaceBottom()).toRect();
    window.placeAt(frame);
    shapeWindow(window, frame.size());
    takeClicksOnTheCardAlone(window);
}

void BarPanelController::takeClicksOnTheCardAlone(QWidget &window)
{
    const auto display = BarX11Display::current();
    if (!display)
        return;
    if (const std::optional<QSize> pixels = display->windowSize(static_cast<xcb_window_t>(window.winId())))
        takeClicksOnTheCardAlone(window, *pixels);
}

void BarPanelController::takeClicksOnTheCardAlone(QWidget &window, QSize pixels)
{
    if (const auto display = BarX11Display::current())
        display->setInputRegion(
            static_cast<xcb_window_t>(window.winId()), clickableShape(pixels, window.devicePixelRatioF()));
}

// From the server's own reports: Qt's resize events alone can tell a card's shrinking and miss
// its growing back.
void BarPanelController::followAppliedSizes(MenuBarPanelWindow &window)
{
    BarX11Windows *windows = BarX11Windows::current();
    if (!windows)
        return;
    m_appliedSizes = windows->observeSizes(static_cast<xcb_window_t>(window.winId()),
        [panel = QPointer<MenuBarPanelWindow>(&window)](QSize pixels) {
            if (panel)
                takeClicksOnTheCardAlone(*panel, pixels);
        });
}

QPainterPath BarPanelController::cardOutline(QSize window)
{
    return GlassSurface::shape(QRectF(QPointF(), QSizeF(window)), BarPanelMetrics::cornerRadius);
}

void BarPanelController::shapeWindow(QWidget &window, QSize size)
{
    if (WindowCompositing::windowsAreComposited()) {
        window.setMask(shape(size));
        return;
    }
    // Made now, as for its input region, so the card is cut in device pixels too.
    window.winId();
    WindowCompositing::shapeWindow(window, cardOutline(size), size);
}

QRegion BarPanelController::shape(QSize window)
{
    // Nothing composites the window: it is the card alone, and shaped to it.
    if (!WindowCompositing::windowsAreComposited())
        return WindowCompositing::shapeOf(cardOutline(window), window);
    // The room above the card holds only shadow and reaches up over the bar's items; an X window
    // takes clicks on its transparent pixels too, so the window leaves that room out, and a
    // second click on the item reaches the item.
    const int top = static_cast<int>(BarStatusItem::panelRoom().top());
    return QRegion(0, top, window.width(), std::max(window.height() - top, 0));
}

QRegion BarPanelController::clickableShape(QSize pixels, double ratio)
{
    const QMarginsF room = BarStatusItem::panelRoom() * ratio;
    const QRectF card = QRectF(QPointF(), QSizeF(pixels)).marginsRemoved(room);
    return WindowCompositing::shapeOf(GlassSurface::shape(card, BarPanelMetrics::cornerRadius * ratio), pixels);
}

} // namespace tarnwick
