#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

namespace tarnwick {

// Where a strip that is not a window of its own sends its pixels (a compositor's layer surface).
// The strip paints each shown item into pixels of its own and hands them over; the surface
// keeps the whole strip's picture and sends only what changed.
class BarStripSurface
{
public:
    virtual ~BarStripSurface() = default;

    // Device pixels per strip point.
    virtual double scale() const = 0;
    // Whether the strip is on screen: while no item shows it is not, and holds no room.
    virtual void setShown(bool shown) = 0;
    // The whole strip shows `background` until the items are shown again.
    virtual void clear(const QColor &background) = 0;
    // `pixels` (QImage::Format_RGB32, at the scale) fill `box`, in the strip's coordinates.
    virtual void showItem(const QRect &box, const QImage &pixels) = 0;
    // While held, the surface takes the keyboard and hands the strip its keys; let go, it gives
    // the keyboard back to the window that had it.
    virtual void holdKeyboard(bool) { }
};

} // namespace tarnwick
