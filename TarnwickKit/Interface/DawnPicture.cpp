/*
 * Renders the kit's SVG text once into a recorded QPicture and replays that recording for later
 * draws. The picture and its size come from one cached result, so text that cannot be read gives a
 * null picture and an empty size together, and paintFilling then draws nothing.
 */
#include <TarnwickKit/Interface/DawnPicture.h>

#include <TarnwickKit/Day/TarnwickDawn.h>

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <memory>

namespace tarnwick::TarnwickDawn {

namespace {

struct Made
{
    std::unique_ptr<QPicture> picture;
    QSizeF size;
};

Made make()
{
    const std::string_view text = svg();
    QSvgRenderer renderer(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    if (!renderer.isValid())
        return {};
    const QSizeF size = renderer.viewBoxF().size();
    auto picture = std::make_unique<QPicture>();
    QPainter painter(picture.get());
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    // Ends the recording before the picture is handed on.
    painter.end();
    return { std::move(picture), size };
}

// Made under a one-time initialisation, safe when several threads ask at once.
const Made &made()
{
    static const Made picture = make();
    return picture;
}

} // namespace

const QPicture *image()
{
    return made().picture.get();
}

QSizeF imageSize()
{
    return made().size;
}

void paintFilling(QPainter &painter, const QRectF &frame)
{
    const QPicture *picture = image();
    const QSizeF size = imageSize();
    if (picture == nullptr || size.isEmpty())
        return;
    // The larger ratio covers the frame: 2560 × 1664 in 1000 × 1000 takes 0.601, not 0.391, and
    // about 269 units are clipped on each side.
    const double scale = std::max(frame.width() / size.width(), frame.height() / size.height());
    painter.save();
    painter.setClipRect(frame, Qt::IntersectClip);
    painter.translate(frame.center());
    painter.scale(scale, scale);
    painter.translate(-size.width() / 2, -size.height() / 2);
    painter.drawPicture(0, 0, *picture);
    painter.restore();
}

} // namespace tarnwick::TarnwickDawn
