#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QPaintDevice;
class QPainter;
class QStaticText;
class QTextLayout;

namespace tarnwick {

// A text a painter drew by hand, as the one recorder sees it.
struct PaintedText
{
    // How the text is meant to take its room.
    enum class Fit {
        // One line that must fit whole.
        oneLine,
        // One line that ends in "…" when its room is too small, as the design of its view says.
        endElidedByDesign,
        // Lines wrapped to the room's width.
        wrapped,
        // Drawn at a point, with no room of its own.
        atPoint,
    };

    // The text the painter meant to show, and what it drew of it.
    QString whole;
    QString shown;
    QFont font;
    // In the painter's coordinates when it drew.
    QRectF room;
    Fit fit = Fit::oneLine;
    // The widget or image painted on.
    const QPaintDevice *device = nullptr;
    // Where the shown text's line lies, and what of the widget painted on may be seen (its rectangle
    // within the painter's clip), both in the widget's coordinates; nothing on an image.
    QRectF drawn;
    std::optional<QRectF> visible;
};

// Every text painted by hand goes through these, so one recorder sees them all: a walk of the
// screens reads what is really drawn, with the room each text was given.
namespace PaintedTexts {

using Recorder = std::function<void(const PaintedText &)>;

// Starts recording every text drawn through this namespace; an empty recorder stops it.
void setRecorder(Recorder recorder);

// `text` in `room` aligned by `flags`: one line that must fit, or lines wrapped to the room's
// width when the flags say so.
void draw(QPainter &painter, const QRectF &room, int flags, const QString &text);
// One line shortened at its end with "…" when `room` is too narrow; recorded as cut unless `fit`
// says its view elides by design.
void drawElided(QPainter &painter, const QRectF &room, int flags, const QString &text,
    PaintedText::Fit fit = PaintedText::Fit::endElidedByDesign);
// A text whose caller already shortened it (`shown` of `whole`); it is recorded as cut unless
// `fit` says its view elides by design.
void drawShortened(QPainter &painter, const QRectF &room, int flags, const QString &whole, const QString &shown,
    PaintedText::Fit fit);
// One line at a baseline point.
void draw(QPainter &painter, const QPointF &baseline, const QString &text);
// A text laid out once and drawn from its top left corner.
void draw(QPainter &painter, const QPointF &topLeft, const QStaticText &text);
// Lines laid out by `layout`, wrapped to `width`.
void drawWrapped(QPainter &painter, const QTextLayout &layout, const QPointF &at, double width);

} // namespace PaintedTexts

} // namespace tarnwick
