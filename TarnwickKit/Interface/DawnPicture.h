#pragma once

#include <QPicture>
#include <QRectF>

class QPainter;

namespace tarnwick::TarnwickDawn {

// The dawn picture made from the kit's SVG text, once per process; every caller gets the same
// picture. Null when the text cannot be read. It is vector data: it draws sharply at any size.
const QPicture *image();

// The picture's own size in its units (2560 × 1664).
QSizeF imageSize();

// Draws the picture filling the frame, cropped to keep its centre, as its document asks.
void paintFilling(QPainter &painter, const QRectF &frame);

} // namespace tarnwick::TarnwickDawn
