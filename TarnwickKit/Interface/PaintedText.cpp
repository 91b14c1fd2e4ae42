/*
 * Draws text with QPainter and, while a recorder is set, first describes to it what is about to be
 * drawn. The drawing functions differ in how they find the room and the shown text; all hand these
 * to record(), which works out where the line lands on the device. The recorder is the only shared
 * state, and drawing is the same with or without one.
 */
#include <TarnwickKit/Interface/PaintedText.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace tarnwick::PaintedTexts {
namespace {

// Painting happens on the main thread only.
Recorder &recorder()
{
    // Empty until setRecorder() fills it, and returned by reference so that it can be replaced in
    // place.
    static Recorder current;
    return current;
}

// The line of `shown` as drawn in `room`: where its alignment puts it across, at the room's height.
QRectF lineOf(const QPainter &painter, const QRectF &room, const QString &shown, PaintedText::Fit fit, int flags)
{
    const QFontMetricsF metrics(painter.font());
    const double width = metrics.horizontalAdvance(shown);
    // Here the room's top is the baseline, so the line starts one ascent higher: baseline 20 with
    // ascent 12 gives a top of 8.
    if (fit == PaintedText::Fit::atPoint)
        return { room.left(), room.top() - metrics.ascent(), width, metrics.height() };
    if (fit == PaintedText::Fit::wrapped)
        return room;
    // As QPainter reads it: no horizontal flag means the left, and in a right-to-left layout the
    // left and right flags trade places unless they are absolute.
    const bool mirrored = painter.layoutDirection() == Qt::RightToLeft && !(flags & Qt::AlignAbsolute);
    const bool leftFlag = (flags & Qt::AlignLeft) || !(flags & Qt::AlignHorizontal_Mask);
    const bool alignsRight = mirrored ? leftFlag : (flags & Qt::AlignRight) != 0;
    double left = room.left();
    if (alignsRight)
        left = room.right() - width;
    else if (flags & Qt::AlignHCenter)
        left = room.center().x() - width / 2;
    return { left, room.top(), width, room.height() };
}

void record(QPainter &painter, const QRectF &room, int flags, const QString &whole, const QString &shown,
    PaintedText::Fit fit)
{
    // Leaves before anything is measured, so drawing costs little more when nobody records.
    if (!recorder())
        return;
    PaintedText text;
    text.whole = whole;
    text.shown = shown;
    text.font = painter.font();
    text.room = room;
    text.fit = fit;
    text.device = painter.device();
    text.drawn = painter.combinedTransform().mapRect(lineOf(painter, room, shown, fit, flags));
    if (const auto *widget = dynamic_cast<const QWidget *>(painter.device())) {
        QRectF visible(widget->rect());
        // The clip is in the painter's coordinates and must be mapped before it can be cut with
        // the widget's rectangle. For a widget 200 wide, a clip from 50 to 300 leaves 50 to 200.
        if (painter.hasClipping())
            visible &= painter.combinedTransform().mapRect(painter.clipBoundingRect());
        text.visible = visible;
    }
    recorder()(text);
}

} // namespace

void setRecorder(Recorder next)
{
    recorder() = std::move(next);
}

void draw(QPainter &painter, const QRectF &room, int flags, const QString &text)
{
    record(painter, room, flags, text, text, (flags & Qt::TextWordWrap) ? PaintedText::Fit::wrapped : PaintedText::Fit::oneLine);
    painter.drawText(room, flags, text);
}

void drawElided(QPainter &painter, const QRectF &room, int flags, const QString &text, PaintedText::Fit fit)
{
    // Measured with the painter's own font, the one it is drawn with. A room of negative width
    // counts as zero.
    const QString shown = QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, std::max(room.width(), 0.0));
    record(painter, room, flags, text, shown, fit);
    painter.drawText(room, flags, shown);
}

void drawShortened(QPainter &painter, const QRectF &room, int flags, const QString &whole, const QString &shown,
    PaintedText::Fit fit)
{
    record(painter, room, flags, whole, shown, fit);
    painter.drawText(room, flags, shown);
}

void draw(QPainter &painter, const QPointF &baseline, const QString &text)
{
    record(painter, QRectF(baseline, QSizeF()), Qt::AlignLeft, text, text, PaintedText::Fit::atPoint);
    painter.drawText(baseline, text);
}

void draw(QPainter &painter, const QPointF &topLeft, const QStaticText &text)
{
    if (recorder()) {
        const QString plain = text.text();
        // Static text is placed by its top left corner, but record() expects a baseline. The
        // ascent added here is taken off again in lineOf(), so the recorded line starts at
        // `topLeft`.
        record(painter, QRectF(topLeft + QPointF(0, QFontMetricsF(painter.font()).ascent()), QSizeF()), Qt::AlignLeft, plain,
            plain, PaintedText::Fit::atPoint);
    }
    painter.drawStaticText(topLeft, text);
}

void drawWrapped(QPainter &painter, const QTextLayout &layout, const QPointF &at, double width)
{
    // QTextLayout draws at `at` plus its own position, so the room includes both. The layout must
    // already hold its lines, since the height comes from them.
    const QRectF room(at + layout.position(), QSizeF(width, layout.boundingRect().height()));
    record(painter, room, Qt::AlignLeft, layout.text(), layout.text(), PaintedText::Fit::wrapped);
    layout.draw(&painter, at);
}

} // namespace tarnwick::PaintedTexts
