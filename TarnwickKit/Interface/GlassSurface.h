#pragma once

#include <TarnwickKit/Interface/HousePalette.h>

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace tarnwick {

enum class GlassClarity {
    regular,
    clear,
};

// A rounded, translucent surface behind a view. The platform's materials are translucent fills of
// the appearance's colour, thin for regular clarity, ultra-thin for clear; where the compositor
// blurs behind windows, a window's glass asks for it (SystemGlass.h).
namespace GlassSurface {

inline constexpr double borderWidth = 1;
inline constexpr double borderOpacity = 0.18;

// The rounded rectangle every glass piece is shaped as.
QPainterPath shape(const QRectF &bounds, double cornerRadius);
QColor material(GlassClarity clarity, KitAppearance appearance);
// The material, painted behind the view.
void paintBackground(QPainter &painter, const QRectF &bounds, double cornerRadius,
    GlassClarity clarity, KitAppearance appearance);
// A 1-pt white border at 18 % just inside the shape, painted over the view.
void paintBorder(QPainter &painter, const QRectF &bounds, double cornerRadius);

} // namespace GlassSurface

// A card's glass: the regular material with a border tinted for the colour scheme.
namespace CardGlass {

inline constexpr double darkBorderOpacity = 0.12;
inline constexpr double lightBorderOpacity = 0.4;

QColor borderColour(KitAppearance appearance);
void paintBackground(QPainter &painter, const QRectF &bounds, double cornerRadius,
    KitAppearance appearance);
void paintBorder(QPainter &painter, const QRectF &bounds, double cornerRadius,
    KitAppearance appearance);

} // namespace CardGlass

// Strokes the shape's border inside `bounds` (inset by half the line), butt caps, miter joins.
void strokeInside(QPainter &painter, const QRectF &bounds, double cornerRadius, QColor colour,
    double lineWidth);

} // namespace tarnwick
