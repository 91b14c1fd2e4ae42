#include <TarnwickBar/Bar/BarStripPlacement.h>

#include <TarnwickBar/Bar/BarLayerShellStrip.h>
#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBar/Bar/BarX11Windows.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtDebug>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

namespace {

// Lives as long as the process, like the strip it shows: its timers and socket notifier must not
// outlive the application object in the statics' tear-down.
BarLayerShellStrip *&layerStrip()
{
    static BarLayerShellStrip *strip = nullptr;
    return strip;
}

// Set where panels are docks rather than tool windows (see the choice below).
bool &panelsAreDocks()
{
    static bool docks = false;
    return docks;
}

bool isWaylandSession()
{
    const char *display = std::getenv("WAYLAND_DISPLAY");
    return display && *display;
}

// Set to "off", the compositor's layer shell is left unused, as if it offered none.
bool layerShellAllowed()
{
    const char *setting = std::getenv("TARNWICK_LAYER_SHELL");
    return !setting || std::strcmp(setting, "off") != 0;
}

// The dock stays on the primary screen, as the desktops' own top bars do, as it moves or changes.
void followPrimaryScreen(BarStrip &strip)
{
    const auto replace = [&strip] { strip.placeOnScreen(QGuiApplication::primaryScreen()); };
    static QMetaObject::Connection geometry;
    const auto watchGeometry = [&strip, replace](QScreen *primary) {
        QObject::disconnect(geometry);
        if (primary)
            geometry = QObject::connect(primary, &QScreen::geometryChanged, &strip, replace);
    };
    watchGeometry(QGuiApplication::primaryScreen());
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, &strip, [replace, watchGeometry](QScreen *primary) {
        watchGeometry(primary);
        replace();
    });
}

// Under an X11 window manager, the program is active while the window manager's active window is
// one of its own. Qt's application state drops to inactive whenever the keyboard passes through
// no window on its way between two of the program's own (a panel hidden as the next one opens,
// the window manager falling back to another of them), and a panel closed on that would close
// under the user's click. Without a window manager that names its active window, none.
BarStripPlacement::ActivationWatch windowManagerActivation()
{
    BarX11Windows *windows = isWaylandSession() ? nullptr : BarX11Windows::current();
    if (!windows || !windows->supports("_NET_ACTIVE_WINDOW"))
        return {};
    return [windows](std::function<void(bool active)> observer) {
        return windows->observeActivation(BarX11Windows::isOwnWindow, std::move(observer));
    };
}

// Mutter keeps a tool window inside the work area on X11 as it does through XWayland; KWin keeps
// every window but the desktop's own kinds (docks, notifications...) inside it, as it maps the
// window and again on each request to move it; xfwm4 moves a tool window's top, shadow room and
// all, below the strip.
bool keepsToolWindowsInTheWorkArea()
{
    BarX11Windows *windows = BarX11Windows::current();
    const std::optional<std::string> name = windows ? windows->windowManagerName() : std::nullopt;
    return name && (*name == "Mutter" || name->starts_with("GNOME Shell") || *name == "KWin" || *name == "Xfwm4");
}

} // namespace

// The one place that decides where the strip lives:
// - Wayland with the layer shell (wlroots compositors, KWin): a layer surface on the top layer,
//   whose exclusive zone keeps windows below it. Compositors of that kind ignore X11 struts.
// - Wayland without it (Mutter): the X11 dock through XWayland, whose strut Mutter honours.
// - X11: the X11 dock.
// In each case on the primary output alone, as GNOME's and Plasma's own top bars are by default:
// one place for each item, under which its panel opens. The layer surface finds that output by
// the primary screen's place and size in the compositor's layout, as XWayland does not name its
// screens as the compositor names its outputs.
// Qt stays on X11 (XWayland) in every case, so panels, settings and welcome remain X11 windows.
// A panel is placed by screen coordinates under its item, and XWayland's screen coordinates are
// the compositor's layout coordinates; a tool window would be floated and centred by a tiling
// compositor, so next to a layer surface the panel window bypasses the window manager (an
// override-redirect utility window, which sway shows where it asks and never gives the
// keyboard). Such a compositor lets an XWayland window take the keyboard only from a window of
// the same program, so the keyboard comes to a panel through the strip's own surface instead,
// and the strip's keyboard focus, not the X server's, tells when another program became active.
// Beside the XWayland dock (Mutter), a tool window is kept inside the work area and on screen,
// shadow room and all, which moves the panel off its item: a panel is a dock window there too,
// which Mutter leaves where it is put, and which takes the keyboard when it asks for it; so under
// Mutter, KWin and xfwm4 on X11 too. Other X11 window managers may frame or move a panel on its way to the
// screen (i3 floats it with a title bar's offset): the panel window then asks again for its place.
BarStripPlacement::Kind BarStripPlacement::show(BarStrip &strip, QScreen *screen)
{
    const QRect area = screen ? screen->geometry() : QRect();
    if (isWaylandSession() && layerShellAllowed()) {
        strip.setGeometry(area.x(), area.y(), area.width(), BarStrip::itemHeight);
        layerStrip() = BarLayerShellStrip::connect(strip).release();
        if (layerStrip()) {
            strip.showThrough(*layerStrip());
            qInfo("The bar holds the top edge as a layer surface of the Wayland compositor");
            return Kind::layerShell;
        }
    }
    strip.placeOnScreen(screen);
    panelsAreDocks() = isWaylandSession();
    followPrimaryScreen(strip);
    // Said only where it tells the user something: under X11 a dock window is what they run.
    if (isWaylandSession())
        qInfo("The bar holds the top edge as an X11 dock window through XWayland (the compositor offers no layer shell)");
    return Kind::x11Dock;
}

bool BarStripPlacement::isLayerSurface()
{
    return layerStrip() != nullptr;
}

bool BarStripPlacement::clicksFollowInputRegions()
{
    // An XWayland server keeps its X window manager, and the program its server, to the end.
    static std::optional<bool> follow;
    if (follow || !isWaylandSession())
        return follow.value_or(true);
    BarX11Windows *windows = BarX11Windows::current();
    if (const std::optional<std::string> name
        = windows ? windows->windowManagerName() : std::nullopt)
        follow = *name != "wlroots wm";
    return follow.value_or(true);
}

void BarStripPlacement::preparePanel(QWidget &panel)
{
    if (panelsAreDocks() || keepsToolWindowsInTheWorkArea())
        panel.setAttribute(Qt::WA_X11NetWmWindowTypeDock);
    if (!layerStrip() || !panel.windowHandle())
        return;
    panel.windowHandle()->setFlag(Qt::X11BypassWindowManagerHint);
    layerStrip()->lendKeyboardTo(*panel.windowHandle());
}

// KWin gives a dock the keyboard only when a pager or taskbar asks for it, never on the program's
// own asking nor on a click; a panel that takes the keyboard asks as a pager does, which every
// window manager that keeps docks where they are put honours.
void BarStripPlacement::panelShown(QWidget &panel)
{
    BarX11Windows *windows = BarX11Windows::current();
    const QWindow *window = panel.windowHandle();
    if (!windows || layerStrip() || !window || !panel.testAttribute(Qt::WA_X11NetWmWindowTypeDock)
        || window->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        return;
    windows->activate(static_cast<xcb_window_t>(window->winId()));
    windows->flush();
}

// KWin gives a panel the keyboard (Qt then has it active) before it takes the panel for its
// active window; the panel before it, hidden in between, is still KWin's active one, and KWin
// hands the keyboard on to the window it had before that, another program's.
Subscription BarStripPlacement::whenPanelActive(QWidget &panel, std::function<void()> active)
{
    QWindow *window = panel.windowHandle();
    if (!window)
        return {};
    BarX11Windows *windows = layerStrip() || isWaylandSession() ? nullptr : BarX11Windows::current();
    if (windows && windows->supports("_NET_ACTIVE_WINDOW")) {
        const auto id = static_cast<xcb_window_t>(window->winId());
        Subscription named = windows->observeActiveWindow([id, active](std::optional<xcb_window_t> named) {
            if (named == id)
                active();
        });
        if (windows->activeWindow() == id)
            active();
        return named;
    }
    const QMetaObject::Connection connection = QObject::connect(window, &QWindow::activeChanged, window,
        [window, active] {
            if (window->isActive())
                active();
        });
    if (window->isActive())
        active();
    return Subscription([connection] { QObject::disconnect(connection); });
}

Qt::MouseButtons BarStripPlacement::mouseButtons()
{
    if (layerStrip())
        return layerStrip()->buttons();
    return QGuiApplication::mouseButtons();
}

Qt::KeyboardModifiers BarStripPlacement::keyboardModifiers()
{
    if (layerStrip())
        return layerStrip()->keyboardModifiers();
    return QGuiApplication::queryKeyboardModifiers();
}

BarStripPlacement::ActivationWatch BarStripPlacement::panelActivation()
{
    if (!layerStrip())
        return windowManagerActivation();
    return [](std::function<void(bool active)> observer) {
        return layerStrip()->observeKeyboardFocus(std::move(observer));
    };
}

} // namespace tarnwick
