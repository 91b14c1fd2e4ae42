#pragma once

#include <TarnwickPlatform/Runtime/Signal.h>

#include <Qt>

#include <functional>

class QScreen;
class QWidget;

namespace tarnwick {

class BarStrip;

// Where the strip holds the top edge of the screen: decided once at start, and logged.
namespace BarStripPlacement {

enum class Kind {
    // A layer surface of a Wayland compositor that offers the layer shell.
    layerShell,
    // An X11 dock window with a strut (on Wayland, through XWayland).
    x11Dock,
};

// Places and shows the strip along the top of `screen`; answers how.
Kind show(BarStrip &strip, QScreen *screen);

// Whether the strip is a layer surface: then no window of the program may lie over it, since
// the compositor gives a click to the window under the pointer whatever region that window takes
// clicks in.
bool isLayerSurface();

// Whether the compositor gives clicks by the X input region a window sets. XWayland under a
// wlroots compositor does not: its X window manager hands no input region on, and a window takes
// the clicks over its whole rectangle, transparent pixels and all.
bool clicksFollowInputRegions();

// Readies a panel's window, before it is first shown, for where the strip is: next to a layer
// surface it is placed past the window manager (see the choice in BarStripPlacement.cpp).
void preparePanel(QWidget &panel);

// Once the window manager shows a panel: gives it the keyboard where the window manager would not.
void panelShown(QWidget &panel);

// Tells `active` once a panel has the keyboard for the one that hands it out: under an X11 window
// manager that names its active window, each time it names the panel; elsewhere each time the
// window takes the keyboard; at once when it has it already. While the subscription lives.
Subscription whenPanelActive(QWidget &panel, std::function<void()> active);

// The buttons down for a gesture on the strip, wherever it is.
Qt::MouseButtons mouseButtons();
// The modifier keys held for a gesture on the strip, wherever it is.
Qt::KeyboardModifiers keyboardModifiers();

// Whether the program has the keyboard, as it changes: told to `observer` while the
// subscription lives.
using ActivationWatch = std::function<Subscription(std::function<void(bool active)> observer)>;
// Next to a layer surface, a panel's program is active while the strip holds the keyboard for
// it; under an X11 window manager, while the window manager's active window is the program's;
// none elsewhere, where the application's own state tells.
ActivationWatch panelActivation();

} // namespace BarStripPlacement

} // namespace tarnwick
