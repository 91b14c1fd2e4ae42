/*
 * Shows a status item's vector picture in a widget, stretched to the frame that the sizing rules
 * give. `sizeHint` and `paintEvent` both go through `BarItemImageSizing::frame`, one with the size
 * wished for and the other with the size received. Setters that can change the size also tell the
 * layout; colour and opacity only repaint. The picture is made anew at each paint, so it takes up
 * the contrast setting of that moment.
 */
#include <TarnwickBar/Bar/BarItemImage.h>

#include <TarnwickBar/Bar/BarPainting.h>

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnwick {

QSizeF BarItemImageSizing::frame(const QSizeF &natural, const QSizeF &offered) const
{
    // `scale` wins over `fitting`. When fitting, width and height are limited separately:
    // `fitting` 40 and `height` 22 in an offer of 30 by 50 give 30 by 22, whatever the natural
    // proportions.
    if (scale)
        return natural * *scale;
    if (fitting)
        return { std::min(offered.width(), *fitting), std::min(offered.height(), height) };
    return natural;
}

BarItemImageView::BarItemImageView(BarItemContent content, BarItemImageSizing sizing, QWidget *parent)
    : QWidget(parent), m_content(std::move(content)), m_sizing(sizing)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only an image that is fitted and not scaled depends on the room offered, so only that one
    // lets the layout resize it.
    setSizePolicy(m_sizing.fitting && !m_sizing.scale ? QSizePolicy::Preferred : QSizePolicy::Fixed,
        m_sizing.fitting && !m_sizing.scale ? QSizePolicy::Preferred : QSizePolicy::Fixed);
}

void BarItemImageView::setContent(BarItemContent content)
{
    m_content = std::move(content);
    updateGeometry();
    update();
}

void BarItemImageView::setForeground(BarColor foreground)
{
    m_foreground = std::move(foreground);
    update();
}

void BarItemImageView::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

BarItemImage BarItemImageView::picture() const
{
    return BarItemPicture::vectorImage(m_content, BarPainting::appearance().increasedContrast);
}

void BarItemImageView::setSizing(BarItemImageSizing sizing)
{
    m_sizing = sizing;
    updateGeometry();
    update();
}

QSizeF BarItemImageView::naturalSize() const
{
    return { BarItemPicture::contentWidth(m_content), BarItemPicture::height };
}

QSize BarItemImageView::sizeHint() const
{
    const QSizeF natural = naturalSize();
    // A fitted image asks for the most it may take, `fitting` by `height`. Rounding up keeps a
    // fraction from being cut off: 30.2 asks for 31.
    const QSizeF framed = m_sizing.frame(natural, m_sizing.fitting ? QSizeF(*m_sizing.fitting, m_sizing.height) : natural);
    return { static_cast<int>(std::ceil(framed.width())), static_cast<int>(std::ceil(framed.height())) };
}

void BarItemImageView::draw(QPainter &painter, const BarItemImage &picture, const QRectF &frame,
    const std::optional<QColor> &tint)
{
    // An empty picture size would make the stretch below divide by zero.
    if (!picture.draw || picture.size.isEmpty() || frame.isEmpty())
        return;
    const auto drawStretched = [&](QPainter &target, const QRectF &into) {
        target.save();
        target.translate(into.topLeft());
        target.scale(into.width() / picture.size.width(), into.height() / picture.size.height());
        picture.draw(target, QRectF(QPointF(0, 0), picture.size));
        target.restore();
    };
    if (!tint) {
        drawStretched(painter, frame);
        return;
    }
    // A template is only an alpha mask: draw it apart, then fill what it covers with the tint.
    const double ratio = std::max(1.0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    // Made in device pixels to stay sharp, and at least 1 by 1 so the image is valid: a frame of
    // 20 by 22 at ratio 2 takes 40 by 44.
    QImage mask((frame.size() * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(ratio);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        drawStretched(maskPainter, QRectF(QPointF(0, 0), frame.size()));
        // SourceIn keeps the tint in proportion to the alpha already there, so faint parts stay
        // faint. Done on `painter` itself, it would also act on what lies behind the picture.
        maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        maskPainter.fillRect(QRectF(QPointF(0, 0), frame.size()), *tint);
    }
    painter.drawImage(frame.topLeft(), mask);
}

void BarItemImageView::paintEvent(QPaintEvent *)
{
    const QSizeF framed = m_sizing.frame(naturalSize(), QSizeF(size()));
    // Centred in the widget; a frame larger than the widget gets a negative offset and hangs over
    // equally on both sides.
    const QRectF frame(QPointF((width() - framed.width()) / 2, (height() - framed.height()) / 2), framed);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(m_opacity);
    const std::optional<QColor> tint = isTemplate()
        ? std::optional<QColor>(m_foreground.color(BarPainting::appearance()))
        : std::nullopt;
    draw(painter, picture(), frame, tint);
}

} // namespace tarnwick
