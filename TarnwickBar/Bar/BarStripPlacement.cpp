#include <TarnwickBar/Bar/BarStripPlacement.h>

#include <TarnwickBar/Bar/BarLayerShellStrip.h>
#include <TarnwickBar/Bar/BarStrip.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtDebug>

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
// compositor, so next to a layer surface the panel window bypasses the window manager (an
// override-redirect utility window, which sway shows where it asks and never gives the
// keyboard). Such a compositor lets an XWayland window take the keyboard only from a window of
// the same program, so the keyboard comes to a panel through the strip's own surface instead,
// and the strip's keyboard focus, not the X server's, tells when another program became active.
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
    layerStrip()->lendKeyboardTo(*panel.windowHandle());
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
        return {};
    return [](std::function<void(bool active)> observer) {
        return layerStrip()->observeKeyboardFocus(std::move(observer));
    };
}

} // namespace tarnwick
