/*
 * Draws filled and outlined shapes, fits text to a width and paints symbols from a font. The
 * functions keep no state of their own, and those that change the painter save and restore it, so
 * the caller's pen, brush, font and render hints survive a call. Symbols take their font size from
 * BarFont, as text does, so that equal points mean equal sizes for both.
 */
#include <TarnwickBar/Bar/BarPainting.h>

#include <TarnwickBar/Bar/BarSymbols.h>

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnwick {

QString fromUTF8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace tarnwick

namespace tarnwick::BarPainting {

BarAppearanceState appearance()
{
    return DesktopAppearance::shared().state();
}

QPainterPath roundedRect(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void fillShape(QPainter &painter, const QPainterPath &shape, const QColor &fill,
    const std::optional<BarShadow> &shadow)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (shadow && shadow->color.alpha() > 0) {
        // A blur approximated by rings of falling strength around the offset shape.
        const int steps = std::max(1, static_cast<int>(std::ceil(shadow->radius)));
        const QPainterPath moved = shape.translated(shadow->dx, shadow->dy);
        for (int step = steps; step >= 1; --step) {
            QColor ring = shadow->color;
            // Every ring has the same share of the alpha, and the strength comes from their
            // overlap: radius 3 gives three rings at a quarter of the alpha each, and a spot just
            // outside the moved shape lies under all three, one near the rim under one.
            ring.setAlphaF(static_cast<float>(shadow->color.alphaF() / (steps + 1)));
            QPainterPathStroker stroker;
            // Half of a stroke lies outside its path, hence the factor 2: for radius 3 the rings
            // reach 3, 2 and 1 points out.
            stroker.setWidth(2.0 * step * shadow->radius / steps);
            painter.setBrush(ring);
            // The stroke alone would leave the middle of a large shape without shadow; the union
            // fills it.
            painter.drawPath(stroker.createStroke(moved).united(moved));
        }
    }
    painter.setBrush(fill);
    painter.drawPath(shape);
    painter.restore();
}

void strokeInside(QPainter &painter, const QRectF &rect, double radius, const QColor &color,
    double width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width));
    // A pen is centred on its path. Moving the path in by half the width puts the line's outer
    // edge on rect, and the corner radius shrinks by as much so that the curves stay concentric.
    const double inset = width / 2;
    painter.drawPath(roundedRect(rect.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset)));
    painter.restore();
}

QFont systemFont(double points, QFont::Weight weight)
{
    return BarFont { points, weight }.font();
}

QFont shrunkToFit(const QFont &font, double minimumScale, const QString &text, double width)
{
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    // An empty text has no width and returns here, before natural becomes a divisor.
    if (natural <= width || natural <= 0)
        return font;
    const auto scaled = [&font](double scale) {
        QFont smaller = font;
        smaller.setPointSizeF(font.pointSizeF() * scale);
        return smaller;
    };
    // Glyph advances do not shrink in proportion at small sizes: step down until the text fits.
    constexpr double step = 0.01;
    // A first guess by proportion: a text 120 wide in a room of 90 starts at 0.75, or at
    // minimumScale if that is larger.
    double scale = std::max(minimumScale, width / natural);
    QFont shrunk = scaled(scale);
    while (QFontMetricsF(shrunk).horizontalAdvance(text) > width && scale - step >= minimumScale) {
        scale -= step;
        shrunk = scaled(scale);
    }
    return shrunk;
}

bool drawSymbol(QPainter &painter, std::string_view name, double points, const QColor &color,
    const QRectF &rect)
{
    const auto glyph = BarSymbols::glyph(name);
    // Checked before the painter is touched, so a false result, also given when the symbol font
    // does not load, means that nothing was drawn.
    if (!glyph || !BarSymbols::loadFont())
        return false;
    QFont font { QString::fromUtf8(BarSymbols::fontFamily.data(), static_cast<int>(BarSymbols::fontFamily.size())) };
    font.setPointSizeF(BarFont { points, QFont::Normal }.font().pointSizeF());
    painter.save();
    painter.setFont(font);
    BarSymbols::draw(painter, rect, name, color);
    painter.restore();
    return true;
}

} // namespace tarnwick::BarPainting
