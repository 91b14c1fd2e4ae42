/*
 * Both layers are driven from outside: a caller sets a number, the layer schedules a repaint, and
 * the paint handler applies the number to a stored pixmap or to the surface colour.
 */
#include <TarnwickBar/Controls/BarFadeLayers.h>

#include <TarnwickBar/Bar/BarPainting.h>

#include <QEvent>
#include <QPainter>

namespace tarnwick {

BarLeavingPicture::BarLeavingPicture(QWidget &view)
    : QWidget(view.parentWidget())
    , m_picture(view.grab())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Parent coordinates fit here because this widget shares the view's parent; the cover, a
    // child, takes the view's rect instead.
    setGeometry(view.geometry());
    show();
    raise();
}

void BarLeavingPicture::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void BarLeavingPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.drawPixmap(0, 0, m_picture);
}

BarArrivingCover::BarArrivingCover(QWidget &view, BarColor surface)
    : QWidget(&view)
    , m_surface(std::move(surface))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(view.rect());
    view.installEventFilter(this);
    show();
    raise();
}

void BarArrivingCover::setCoverage(double coverage)
{
    m_coverage = coverage;
    // Children added to the view since would draw over the cover.
    raise();
    update();
}

bool BarArrivingCover::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == parentWidget())
        setGeometry(parentWidget()->rect());
    // The resize must still reach the view itself.
    return false;
}

void BarArrivingCover::paintEvent(QPaintEvent *)
{
    QColor fill = m_surface.color(BarPainting::appearance());
    // Scaling keeps a translucent surface's own alpha: 0.5 at coverage 0.5 paints at 0.25.
    fill.setAlphaF(static_cast<float>(fill.alphaF() * m_coverage));
    QPainter painter(this);
    painter.fillRect(rect(), fill);
}

} // namespace tarnwick
