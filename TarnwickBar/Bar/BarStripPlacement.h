#pragma once

#include <Qt>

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

// Readies a panel's window, before it is first shown, for where the strip is: next to a layer
// surface it is placed past the window manager (see the choice in BarStripPlacement.cpp).
void preparePanel(QWidget &panel);

// The buttons down for a gesture on the strip, wherever it is.
Qt::MouseButtons mouseButtons();

} // namespace BarStripPlacement

} // namespace tarnwick
