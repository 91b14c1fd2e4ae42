/*
 * Draws the brand glyph as vector strokes and wraps it, or another glyph, in an image that can be
 * drawn at several pixel densities. An image stores a drawing closure; `rendered` prepares a pixel
 * buffer and runs it. The closure goes through `TarnwickMark::render`, which moves the painter
 * into the glyph's own space before calling its procedure. Ink and line width are painter state,
 * so the order of calls decides how each stroke looks.
 */
#include <TarnwickKit/Interface/BrandMark.h>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

void setInk(QPainter &painter, QColor colour)
{
    // The present pen is copied and recoloured, because `setPen` with a bare colour would reset
    // its width and caps.
    QPen pen = painter.pen();
    pen.setColor(colour);
    painter.setPen(pen);
    painter.setBrush(colour);
}

void setLineWidth(QPainter &painter, double width)
{
    QPen pen = painter.pen();
    pen.setWidthF(width);
    painter.setPen(pen);
}

// One wave of three cubic segments across the glyph, from its trough at `low` (y downward, so
// lower on the image) up to a crest at `high`, down again and up to end on a crest.
QPainterPath wave(double low, double high)
{
    QPainterPath path(QPointF(4.0, low));
    path.cubicTo(QPointF(7.6, low), QPointF(7.6, high), QPointF(11.3, high));
    path.cubicTo(QPointF(15.0, high), QPointF(15.0, low), QPointF(18.6, low));
    // The last segment's controls are 22.2 and 22.3 apart, as the mark was drawn.
    path.cubicTo(QPointF(22.2, low), QPointF(22.3, high), QPointF(26.0, high));
    return path;
}

void strokePath(QPainter &painter, const QPainterPath &path)
{
    painter.save();
    // The ink functions also set a brush, which would fill the open curve; restoring gives that
    // brush back to the caller.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void drawMark(QPainter &painter)
{
    // The upper wave uses the full ink and round caps that `render` has set; soft ink must come
    // after it.
    setLineWidth(painter, TarnwickMark::strokeWidth);
    strokePath(painter, wave(17.0, 12.5));
    TarnwickMark::softInk(painter);
    setLineWidth(painter, TarnwickMark::secondStrokeWidth);
    strokePath(painter, wave(23.5, 20.1));
}

TarnwickGlyphImage glyphImage(const TarnwickGlyph &glyph, QSizeF size, double scale)
{
    return {
        size,
        true,
        glyph.name,
        [glyph, scale](QPainter *painter, const QRectF &rect) {
            // The closure holds its own copies of glyph and scale, so the image may outlive the
            // glyph it was made from.
            return TarnwickMark::render(painter, rect, glyph, scale);
        },
    };
}

} // namespace

QImage TarnwickGlyphImage::rendered(double scale) const
{
    // Rounded up so that no part is cut off: 22.3 points at scale 1.5 are 33.45, hence 34 pixels.
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so that drawing is measured in points and the frame below
    // is `size`, not `pixels`.
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(&painter, QRectF(QPointF(0, 0), size));
    return picture;
}

QIcon TarnwickGlyphImage::icon(double scale) const
{
    QIcon made(QPixmap::fromImage(rendered(scale)));
    made.setIsMask(isTemplate);
    return made;
}

TarnwickGlyphImage TarnwickGlyph::menuBarImage(double height) const
{
    // For the mark at height 22, the share gives 11.44 and the cap 9.5; the scale is 9.5 / 14.3,
    // about 0.664, the drawn width 17.007 rounds up to 18, and the padding makes 20.
    const double glyphHeight
        = std::min(height * TarnwickMark::menuBarHeightShare, TarnwickMark::menuBarGlyphMaxHeight);
    // Scaled by the mark's own height, also for other glyphs, so they match the mark's size.
    const double scale = glyphHeight / TarnwickMark::glyph().bounds.height();
    const double drawnWidth = std::ceil(scale * bounds.width());
    return glyphImage(*this, { drawnWidth + TarnwickMark::menuBarImagePadding, height }, scale);
}

TarnwickGlyphImage TarnwickGlyph::image(double width) const
{
    const double scale = width / bounds.width();
    return glyphImage(*this, { width, std::ceil(bounds.height() * scale) }, scale);
}

namespace TarnwickMark {

const TarnwickGlyph &glyph()
{
    // The bounds leave room for half a stroke: the upper crest at 12.5 less 1.6 reaches 10.9, just
    // inside the top at 10.7.
    static const TarnwickGlyph mark { "Tarnwick", QRectF(2.2, 10.7, 25.6, 14.3), drawMark };
    return mark;
}

TarnwickGlyphImage menuBarImage(double height)
{
    return glyph().menuBarImage(height);
}

TarnwickGlyphImage image(double width)
{
    return glyph().image(width);
}

bool render(QPainter *painter, const QRectF &rect, const TarnwickGlyph &glyph, double scale)
{
    if (!painter || !painter->isActive())
        return false;
    // Centring is in the units of `rect` and so precedes the scaling; the shift by the bounds'
    // origin is in glyph units and so follows it.
    painter->translate((rect.width() - scale * glyph.bounds.width()) * 0.5,
        (rect.height() - scale * glyph.bounds.height()) * 0.5);
    painter->scale(scale, scale);
    painter->translate(-glyph.bounds.x(), -glyph.bounds.y());
    QPen pen = painter->pen();
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    fullInk(*painter);
    glyph.draw(*painter);
    return true;
}

void fullInk(QPainter &painter)
{
    setInk(painter, QColor(0, 0, 0));
}

void softInk(QPainter &painter)
{
    QColor soft(0, 0, 0);
    soft.setAlphaF(softInkAlpha);
    setInk(painter, soft);
}

void drawRule(QPainter &painter, double y)
{
    softInk(painter);
    setLineWidth(painter, secondStrokeWidth);
    // With round caps the rule reaches 1.3 further at each end, from 3.0 to 27.7, which still fits
    // the mark's bounds.
    painter.drawLine(QPointF(4.3, y), QPointF(26.4, y));
    fullInk(painter);
}

} // namespace TarnwickMark

} // namespace tarnwick
