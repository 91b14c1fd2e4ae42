/*
 * Fills and strokes rounded, translucent surfaces. A background call picks a base colour from the
 * appearance, gives it the material's opacity and fills the rounded path; a border call strokes a
 * white line inside the same bounds. Backgrounds and borders are separate calls, so a caller can
 * draw its content between them. Both namespaces share the same fill and stroke helpers, which
 * save and restore the painter, and nothing is kept between calls.
 */
#include <TarnwickKit/Interface/GlassSurface.h>

#include <QPainter>

#include <algorithm>

namespace tarnwick {

namespace {

enum class Material {
    ultraThin,
    thin,
    regular,
};

// Our stand-ins for the platform's materials: the thinner the material, the more shows through.
QColor materialColour(Material material, KitAppearance appearance)
{
    // The appearance sets the base colour and the material sets just its opacity, so a new
    // material needs no colours of its own.
    QColor colour = appearance.isDark() ? QColor(36, 37, 44) : QColor(246, 247, 251);
    switch (material) {
    case Material::ultraThin:
        colour.setAlphaF(0.5);
        break;
    case Material::thin:
        colour.setAlphaF(0.7);
        break;
    case Material::regular:
        colour.setAlphaF(0.82);
        break;
    }
    return colour;
}

void fill(QPainter &painter, const QRectF &bounds, double cornerRadius, QColor colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(GlassSurface::shape(bounds, cornerRadius), colour);
    painter.restore();
}

} // namespace

void strokeInside(QPainter &painter, const QRectF &bounds, double cornerRadius, QColor colour,
    double lineWidth)
{
    const double half = lineWidth / 2;
    // A pen straddles its path, so the path moves in by half the line: a 1-point line on bounds
    // starting at 0 runs along 0.5 and covers 0 to 1.
    const QRectF inset = bounds.adjusted(half, half, -half, -half);
    QPen pen(colour, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks by the same half line to keep the corners concentric, 12 becoming 11.5;
    // the floor of 0 covers corners smaller than half the line.
    painter.drawPath(GlassSurface::shape(inset, std::max(0.0, cornerRadius - half)));
    painter.restore();
}

namespace GlassSurface {

QPainterPath shape(const QRectF &bounds, double cornerRadius)
{
    QPainterPath path;
    path.addRoundedRect(bounds, cornerRadius, cornerRadius);
    return path;
}

QColor material(GlassClarity clarity, KitAppearance appearance)
{
    return materialColour(clarity == GlassClarity::clear ? Material::ultraThin : Material::thin,
        appearance);
}

void paintBackground(QPainter &painter, const QRectF &bounds, double cornerRadius,
    GlassClarity clarity, KitAppearance appearance)
{
    fill(painter, bounds, cornerRadius, material(clarity, appearance));
}

void paintBorder(QPainter &painter, const QRectF &bounds, double cornerRadius)
{
    QColor white(255, 255, 255);
    white.setAlphaF(borderOpacity);
    strokeInside(painter, bounds, cornerRadius, white, borderWidth);
}

} // namespace GlassSurface

namespace CardGlass {

QColor borderColour(KitAppearance appearance)
{
    QColor white(255, 255, 255);
    white.setAlphaF(appearance.isDark() ? darkBorderOpacity : lightBorderOpacity);
    return white;
}

void paintBackground(QPainter &painter, const QRectF &bounds, double cornerRadius,
    KitAppearance appearance)
{
    fill(painter, bounds, cornerRadius, materialColour(Material::regular, appearance));
}

void paintBorder(QPainter &painter, const QRectF &bounds, double cornerRadius,
    KitAppearance appearance)
{
    strokeInside(painter, bounds, cornerRadius, borderColour(appearance), GlassSurface::borderWidth);
}

} // namespace CardGlass

} // namespace tarnwick
