#pragma once

#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

class QPainter;

namespace tarnwick {

// A template image that draws itself at whatever scale it is shown: its colour is only its
// shape (the desktop tints it), its size is in points.
struct TarnwickGlyphImage
{
    using DrawingHandler = std::function<bool(QPainter *painter, const QRectF &rect)>;

    QSizeF size;
    bool isTemplate = true;
    QString accessibilityDescription;
    DrawingHandler draw;

    // Pixels at `scale` per point, transparent where nothing is drawn.
    QImage rendered(double scale) const;
    // A mask icon at `scale`.
    QIcon icon(double scale) const;
};

// A drawable glyph: a name (its images' accessibility description), the part of its own
// drawing space (y downward) the images show, and the procedure that strokes it there.
struct TarnwickGlyph
{
    QString name;
    QRectF bounds;
    std::function<void(QPainter &)> draw;

    // At a height suited to a menu-bar item.
    TarnwickGlyphImage menuBarImage(double height) const;
    TarnwickGlyphImage image(double width) const;
};

// The brand mark: a bold wave above a thinner, lighter one.
namespace TarnwickMark {

inline constexpr double strokeWidth = 3.2;
inline constexpr double secondStrokeWidth = 2.6;
inline constexpr double softInkAlpha = 0.6;
// Of the item's height, the glyph's share, and its largest height in points.
inline constexpr double menuBarHeightShare = 0.52;
inline constexpr double menuBarGlyphMaxHeight = 9.5;
// Added to the drawn width of a menu-bar image.
inline constexpr double menuBarImagePadding = 2;

const TarnwickGlyph &glyph();

TarnwickGlyphImage menuBarImage(double height);
TarnwickGlyphImage image(double width);

// Draws the glyph centred in `rect` at `scale`; false when there is no painter to draw with.
bool render(QPainter *painter, const QRectF &rect, const TarnwickGlyph &glyph, double scale);
// Set the colour of the painter's lines and fills, keeping their width and caps.
void fullInk(QPainter &painter);
void softInk(QPainter &painter);
// A horizontal rule at `y` in the mark's drawing space, in soft ink; leaves full ink set.
void drawRule(QPainter &painter, double y);

} // namespace TarnwickMark

} // namespace tarnwick
