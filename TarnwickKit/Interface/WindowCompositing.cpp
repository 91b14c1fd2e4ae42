/*
 * Answers whether windows are composited and cuts window masks from outlines, through one
 * installed service that the static functions share. With no service, windows count as composited
 * and observers get an empty subscription. Shaping sets a mask in points first, then offers the
 * service a finer one.
 */
#include <TarnwickKit/Interface/WindowCompositing.h>

#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <QWidget>

namespace tarnwick {

namespace {

// Returns a reference to the pointer, so install() can assign through it; the service is not owned
// or deleted here.
WindowCompositing *&installedCompositing()
{
    static WindowCompositing *compositing = nullptr;
    return compositing;
}

} // namespace

WindowCompositing *WindowCompositing::installed()
{
    return installedCompositing();
}

void WindowCompositing::install(WindowCompositing *compositing)
{
    installedCompositing() = compositing;
}

bool WindowCompositing::windowsAreComposited()
{
    const WindowCompositing *compositing = installed();
    return !compositing || compositing->isComposited();
}

Subscription WindowCompositing::observe(std::function<void()> changed)
{
    WindowCompositing *compositing = installed();
    return compositing ? compositing->subscribeToChanges(std::move(changed)) : Subscription();
}

QColor WindowCompositing::opaqueGround(KitAppearance appearance)
{
    return appearance.isDark() ? QColor(38, 39, 46) : QColor(236, 237, 241);
}

QRegion WindowCompositing::shapeOf(const QPainterPath &outline, QSize windowSize)
{
    QImage pixels(windowSize, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    QPainter painter(&pixels);
    // Without smoothing a pixel is filled exactly when its centre is inside the outline.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillPath(outline, Qt::black);
    painter.end();
    // Only the alpha matters: painted pixels become the region, clear ones stay outside it.
    return QRegion(QBitmap::fromImage(pixels.createAlphaMask()));
}

QRegion WindowCompositing::deviceShapeOf(const QPainterPath &outline, QSize windowSize, double ratio)
{
    QTransform toPixels;
    toPixels.scale(ratio, ratio);
    // At a ratio of 2, a 432 by 560 window is cut as 864 by 1120 pixels; fractional sizes are
    // rounded.
    return shapeOf(toPixels.map(outline), (QSizeF(windowSize) * ratio).toSize());
}

void WindowCompositing::shapeWindow(QWidget &window, const QPainterPath &outline, QSize size)
{
    window.setMask(shapeOf(outline, size));
    const double ratio = window.devicePixelRatioF();
    WindowCompositing *compositing = installed();
    // At a ratio of 1 the mask in points is already exact, and before the native window is created
    // there is nothing to shape.
    if (ratio == 1 || !compositing || !window.testAttribute(Qt::WA_WState_Created))
        return;
    compositing->shapeInDevicePixels(window, deviceShapeOf(outline, size, ratio));
}

// A service that does not override this leaves the mask in points standing.
bool WindowCompositing::shapeInDevicePixels(QWidget &, const QRegion &)
{
    return false;
}

} // namespace tarnwick
