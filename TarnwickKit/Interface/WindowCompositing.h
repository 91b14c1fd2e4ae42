#pragma once

#include <TarnwickKit/Interface/HousePalette.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QColor>
#include <QPainterPath>
#include <QRegion>
#include <QSize>

#include <functional>

class QWidget;

namespace tarnwick {

// Whether the desktop composites windows. Without a compositor (X11 with no compositing manager)
// a window's clear pixels show black, so a window meant to float as a rounded card over the
// desktop is drawn opaque, without a shadow, and shaped to its card. The app installs its
// desktop's once, at start; with none installed (Wayland, offscreen) windows are composited.
// Main thread only.
class WindowCompositing
{
public:
    virtual ~WindowCompositing() = default;
    virtual bool isComposited() const = 0;
    // Told when a compositor starts or stops.
    [[nodiscard]] virtual Subscription subscribeToChanges(std::function<void()> changed) = 0;

    static WindowCompositing *installed();
    static void install(WindowCompositing *compositing);

    // Whether windows are composited now: yes where no service is installed.
    static bool windowsAreComposited();
    // Told when that changes; nothing where no service is installed.
    [[nodiscard]] static Subscription observe(std::function<void()> changed);

    // The opaque ground an uncomposited card is drawn on, where a compositor would show the
    // desktop through it.
    static QColor opaqueGround(KitAppearance appearance);
    // A window's shape for a card's outline: the pixels whose centres it holds.
    static QRegion shapeOf(const QPainterPath &outline, QSize windowSize);
    // The same shape in the window's device pixels, `ratio` of them to a point.
    static QRegion deviceShapeOf(const QPainterPath &outline, QSize windowSize, double ratio);
    // Shapes a top-level window `size` points large to `outline`. Qt scales a mask given in
    // points, so at a scale of 2 a rounded corner would step two pixels at a time: where the
    // installed service can, the window's shape is cut again in its device pixels.
    static void shapeWindow(QWidget &window, const QPainterPath &outline, QSize size);

protected:
    // Sets the shape of a created window in its device pixels; false where it cannot.
    virtual bool shapeInDevicePixels(QWidget &window, const QRegion &devicePixels);
};

} // namespace tarnwick
