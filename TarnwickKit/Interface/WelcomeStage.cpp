/*
 * Draws a welcome window's surfaces and lays out its layers. The glass and the card always fill
 * the stage, while the content may be larger than it, so that a window changing size uncovers or
 * covers content instead of reflowing it. Both setHeldSize() and resizeEvent() lead to layOut(),
 * which places every layer from the stage's current size and the held size, then cuts the whole to
 * a rounded outline.
 */
#include <TarnwickKit/Interface/WelcomeStage.h>

#include <TarnwickKit/Interface/HouseComponents.h>
#include <TarnwickKit/Interface/HousePalette.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cmath>

namespace tarnwick {

namespace {

constexpr double rimWidth = 0.5;

QPainterPath roundedPath(const QRectF &rect, double radius)
{
    return HouseShape::roundedRectangle(radius).path(rect);
}

} // namespace

HouseWelcomeGlass::HouseWelcomeGlass(WelcomeGlassMaterial material, QWidget *parent)
    : QWidget(parent)
    , m_material(material)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HouseWelcomeGlass::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF bounds = QRectF(rect());
    QPainterPath whole;
    // The frost fills the full rectangle, square corners included; the stage's mask rounds them.
    whole.addRect(bounds);
    HouseFrost().paint(painter, bounds, whole, KitAppearance::of(this));
}

HouseWelcomeCard::HouseWelcomeCard(double cornerRadius, QWidget *parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HouseWelcomeCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const HouseShape shape = HouseShape::roundedRectangle(m_cornerRadius);
    // Each layer paints over the one before: the tint must follow the base, and the rim comes last
    // so that nothing covers it.
    HousePaint::fill(painter, bounds, shape, House::glassBase().resolved(this));
    HousePaint::fill(painter, bounds, shape, House::glassTint().resolved(this));
    TopEdgeHighlight { shape, House::highlight().resolved(this) }.paint(painter, bounds);
    HousePaint::border(painter, bounds, shape, House::rim().resolved(this), rimWidth);
}

namespace HouseWelcomeStageLayout {

QRectF contentFrame(const QSizeF &bounds, const QSizeF &heldSize)
{
    // A stage of 432 by 400 holding 500 by 450 gives x = -34 and y = 0: 34 points hang over on
    // either side and 50 below. A held size of 0 by 0 leaves the content as large as the stage.
    const QSizeF size(std::max(heldSize.width(), bounds.width()), std::max(heldSize.height(), bounds.height()));
    // std::round takes halves away from zero, so an odd overhang of one point lands at x = -1.
    return { std::round((bounds.width() - size.width()) / 2), 0, size.width(), size.height() };
}

} // namespace HouseWelcomeStageLayout

HouseWelcomeStage::HouseWelcomeStage(Parts parts, QWidget *parent)
    : QWidget(parent)
    , m_cornerRadius(parts.cornerRadius)
    , m_card(parts.card)
    , m_content(parts.content)
    , m_accessory(parts.accessory)
    , m_accessorySize(parts.accessorySize)
{
    if (parts.material)
        m_glass = new HouseWelcomeGlass(*parts.material, this);
    // Reparenting hands ownership to the stage and has to come before raise(), which orders a
    // widget among its siblings only.
    for (QWidget *part : { m_card.data(), m_content.data(), m_accessory.data() })
        if (part)
            part->setParent(this);
    // Back to front in the order made: glass, card, content, accessory.
    for (QWidget *part : { static_cast<QWidget *>(m_glass.data()), m_card.data(), m_content.data(), m_accessory.data() })
        if (part)
            part->raise();
    resize(initialSize);
    // Qt holds back the resize event of a widget not yet shown, so the first layout is asked for
    // here.
    layOut();
}

HouseWelcomeStage *HouseWelcomeStage::make(QWidget *content, QWidget *parent)
{
    return new HouseWelcomeStage({ content, new HouseWelcomeCard(HouseWelcomeMetrics::cornerRadius),
                                   WelcomeGlassMaterial::popover, nullptr, HouseWelcomeMetrics::cornerRadius,
                                   QSizeF(96, HouseWelcomeMetrics::headerHeight) },
                                 parent);
}

void HouseWelcomeStage::setHeldSize(const QSizeF &size)
{
    m_heldSize = size;
    // A new held size does not resize the stage, so no resize event would bring the layout up to
    // date.
    layOut();
}

void HouseWelcomeStage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void HouseWelcomeStage::layOut()
{
    const QSizeF bounds = QSizeF(size());
    for (QWidget *surface : { static_cast<QWidget *>(m_glass.data()), m_card.data() })
        if (surface)
            surface->setGeometry(rect());
    if (m_content) {
        const QRect frame = HouseWelcomeStageLayout::contentFrame(bounds, m_heldSize).toRect();
        // While the stage grows from 432 to 500 wide with 500 held, the content keeps its size and
        // only its x moves, from -34 to 0.
        if (m_content->geometry() != frame)
            m_content->setGeometry(frame);
    }
    if (m_accessory)
        m_accessory->setGeometry(QRectF(QPointF(0, 0), m_accessorySize).toRect()); // the top-left corner
    const QPainterPath mask = roundedPath(QRectF(rect()), m_cornerRadius);
    // The region is made of whole pixels and fits one size only, so it is rebuilt on each layout.
    // It also clips the content's overhang at the corners and keeps mouse events to the visible
    // part.
    setMask(QRegion(mask.toFillPolygon().toPolygon()));
}

} // namespace tarnwick
