#pragma once

#include <TarnwickBar/Controls/BarPalette.h>

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <optional>
#include <string_view>

class QPainter;

namespace tarnwick {

// A shadow under a shape: its colour, blur radius and offset, in points (y grows down).
struct BarShadow
{
    QColor color;
    double radius = 0;
    double dx = 0;
    double dy = 0;
};

// The drawing primitives the settings controls share.
// UTF-8 text as Qt holds it.
QString fromUTF8(std::string_view text);

namespace BarPainting {

// The appearance views are drawn for now.
BarAppearanceState appearance();

// A rounded rectangle; the platform's continuous corners are drawn as circular ones.
QPainterPath roundedRect(const QRectF &rect, double radius);

// A fill with an optional shadow and an optional border drawn inside the shape's edge.
void fillShape(QPainter &painter, const QPainterPath &shape, const QColor &fill,
    const std::optional<BarShadow> &shadow = std::nullopt);
void strokeInside(QPainter &painter, const QRectF &rect, double radius, const QColor &color,
    double width);

// The system font (DejaVu, explicitly) at a size in points and a weight.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);

// `font` shrunk as far as one line of `text` needs to fit `width`, never below `minimumScale` of
// its size: a text that does not fit even then is cut where it is drawn.
QFont shrunkToFit(const QFont &font, double minimumScale, const QString &text, double width);

// A symbol of the symbol font centred in `rect`; false when the table lacks the name.
bool drawSymbol(QPainter &painter, std::string_view name, double points, const QColor &color,
    const QRectF &rect);

} // namespace BarPainting

} // namespace tarnwick
