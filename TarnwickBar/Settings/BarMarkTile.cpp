/*
 * Paints the brand mark in white, centred on a rounded tile in the accent colour, and hands out
 * the program's short version as a string. The tile's size is fixed at construction, and the
 * corner radius and the mark are shares of it.
 */
#include <TarnwickBar/Settings/BarMarkTile.h>

#include <TarnwickKit/Interface/KitAccessibility.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickKit/Activity/AppVersion.h>
#include <TarnwickKit/Interface/BrandMark.h>

#include <QPainter>

#include <cmath>

namespace tarnwick {

std::string bundleShortVersion()
{
    return std::string(AppVersion::shortVersion());
}

BarMarkTile::BarMarkTile(double size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks go to whatever lies beneath the tile.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The program's name stands beside it wherever it is shown.
    KitAccessibility::hide(this);
}

// A fractional size is rounded up so that the tile is not clipped: 20.5 gives 21.
QSize BarMarkTile::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_size));
    return { side, side };
}

void BarMarkTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, m_size, m_size);
    BarPainting::fillShape(painter, BarPainting::roundedRect(tile, m_size * cornerShare),
        BarPalette::accent().color(BarPainting::appearance()));
    // The mark is a template image: its shape tinted white on the tile.
    const auto image = TarnwickMark::image(m_size * markShare);
    // Rendered at the screen's pixel ratio to stay sharp, while image.size below stays in points.
    QImage mark = image.rendered(devicePixelRatioF());
    QPainter tint(&mark);
    // SourceIn keeps the mark's alpha and replaces its colour, so the white fill takes the mark's
    // shape.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(mark.rect(), Qt::white);
    tint.end();
    const QRectF place(QPointF((m_size - image.size.width()) / 2, (m_size - image.size.height()) / 2),
        image.size);
    painter.drawImage(place, mark);
}

} // namespace tarnwick
