#include <TarnwickKit/Interface/WindowCompositing.h>

#include <QBitmap>
#include <QImage>
#include <QPainter>

namespace tarnwick {

namespace {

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
    return QRegion(QBitmap::fromImage(pixels.createAlphaMask()));
}

} // namespace tarnwick
