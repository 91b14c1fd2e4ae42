#include <TarnwickBar/Bar/BarStripPlacement.h>

#include <TarnwickBar/Bar/BarLayerShellStrip.h>
#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBar/Bar/BarX11.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtDebug>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tarnwick {

namespace {

// Lives as long as the process, like the strip it shows: its timers and socket notifier must not
// outlive the application object in the statics' tear-down.
BarLayerShellStrip *&layerStrip()
{
    static BarLayerShellStrip *strip = nullptr;
    return strip;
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

} // namespace

// The one place that decides where the strip lives:
// - Wayland with the layer shell (wlroots compositors, KWin): a layer surface on the top layer,
//   whose exclusive zone keeps windows below it. Compositors of that kind ignore X11 struts.
// - Wayland without it (Mutter): the X11 dock through XWayland, whose strut Mutter honours.
// - X11: the X11 dock.
// Qt stays on X11 (XWayland) in every case, so panels, settings and welcome remain X11 windows.
// A panel is placed by screen coordinates under its item, and XWayland's screen coordinates are
// the compositor's layout coordinates; a tool window would be floated and centred by a tiling
// compositor, so the panel window bypasses the window manager there (an override-redirect
// window of the normal type, which sway shows where it asks and gives the keyboard while it is
// mapped). Measured under sway 1.7: a panel opened while one of our windows has the keyboard
// mostly takes it (its focus and the X server's still race); opened while another program has
// the keyboard, it loses it at once and the dismissal closes it.
BarStripPlacement::Kind BarStripPlacement::show(BarStrip &strip, QScreen *screen)
{
    const QRect area = screen ? screen->geometry() : QRect();
    if (isWaylandSession() && layerShellAllowed()) {
        strip.setGeometry(area.x(), area.y(), area.width(), BarStrip::itemHeight);
        layerStrip() = BarLayerShellStrip::connect(strip, area).release();
        if (layerStrip()) {
            strip.showThrough(*layerStrip());
            qInfo("The bar holds the top edge as a layer surface of the Wayland compositor");
            return Kind::layerShell;
        }
    }
    strip.placeOnScreen(screen);
    strip.show();
    qInfo(isWaylandSession()
            ? "The bar holds the top edge as an X11 dock window through XWayland (the compositor offers no layer shell)"
            : "The bar holds the top edge as an X11 dock window");
    return Kind::x11Dock;
}

void BarStripPlacement::preparePanel(QWidget &panel)
{
    if (!layerStrip() || !panel.windowHandle())
        return;
    panel.windowHandle()->setFlag(Qt::X11BypassWindowManagerHint);
    // Such a compositor gives the keyboard to a window past it only when the window is no
    // utility window, as Qt names a tool window; the panel must take the keys.
    if (const auto display = BarX11Display::current()) {
        const std::array<uint32_t, 1> normal { display->atom("_NET_WM_WINDOW_TYPE_NORMAL") };
        display->replaceProperty(static_cast<xcb_window_t>(panel.winId()), "_NET_WM_WINDOW_TYPE",
            XCB_ATOM_ATOM, normal);
        display->flush();
    }
}

Qt::MouseButtons BarStripPlacement::mouseButtons()
{
    if (layerStrip())
        return layerStrip()->buttons();
    return QGuiApplication::mouseButtons();
}

} // namespace tarnwick
