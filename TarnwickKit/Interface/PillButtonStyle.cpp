/*
 * Lays out and paints a capsule button whose geometry all follows from the label's natural width.
 * The style widens that width to its minimum and adds the paddings, and the size hint, the painted
 * frame and the click area are each derived from the result, so they agree. Enter, leave and
 * disabling set the hover flag and send a spring towards 1 or 0, whose changes schedule repaints.
 * Painting then reads the spring, the pressed state and the appearance afresh.
 */
#include <TarnwickKit/Interface/PillButtonStyle.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnwick {

double ButtonLabelFit::fittedWidth(double naturalWidth) const
{
    if (!minWidth)
        return naturalWidth;
    const double minimum = *minWidth >= 0 ? *minWidth : 0; // false for not-a-number too
    return std::max(naturalWidth, minimum);
}

ButtonLabelFit PillButtonStyle::labelFit() const
{
    if (!minWidth)
        return {};
    // The style's minimum is for the whole pill, so the label gets what the paddings leave: 52 -
    // (11 + 13) = 28. A minimum below 24 comes out negative here, which fittedWidth() counts as 0.
    return { *minWidth - (leadingPadding + trailingPadding) };
}

double PillButtonStyle::pillWidth(double labelWidth) const
{
    // With the standard minimum a label 20 wide is fitted to 28 and gives a pill of 52; one 40
    // wide keeps its width and gives 64.
    return labelFit().fittedWidth(labelWidth) + leadingPadding + trailingPadding;
}

double HouseCapsuleLook::brightness(bool pressed, bool hovering)
{
    if (pressed)
        return pressedBrightness;
    return hovering ? hoverBrightness : 0;
}

void HouseCapsuleLook::paintSurface(QPainter &painter, const QRectF &frame, bool prominent, bool hovering,
    bool pressed, double hover, KitAppearance appearance)
{
    const HouseShape capsule = HouseShape::capsule();
    if (!prominent) {
        HouseModule { capsule, hovering, pressed, true }.paint(painter, frame, appearance, hover);
        return;
    }
    // Same precedence as brightness(), but the hover part follows the spring: half-way in it is
    // 0.04 * 0.5 = 0.02. A press applies its -0.08 at once, without easing.
    const double brightness = pressed ? pressedBrightness : hoverBrightness * hover;
    // Painted from back to front: the fill has to cover the shadow, and the highlight has to lie
    // on the fill.
    HousePaint::shadow(painter, capsule.path(frame), House::accentShadow().resolved(appearance), shadowRadius,
        QPointF(0, shadowDrop));
    HousePaint::fill(painter, frame, capsule, HousePaint::brightened(House::accent().resolved(appearance), brightness));
    TopEdgeHighlight { capsule, HousePaint::brightened(House::white(highlightOpacity), brightness) }.paint(painter, frame);
}

PillButton::PillButton(const QString &title, PillButtonStyle style, QWidget *parent)
    : QAbstractButton(parent)
    , m_style(style)
    , m_hover(0, this)
{
    setText(title);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_hover.setChanged([this](double) { update(); });
}

void PillButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    // A symbol adds 12 + 6 = 18 to the label's width, so the layout must ask for the size hint
    // again; a repaint alone would keep the old size.
    updateGeometry();
    update();
}

QFont PillButton::titleFont() const
{
    QFont font = this->font();
    font.setPixelSize(static_cast<int>(PillButtonStyle::titleSize));
    font.setWeight(m_style.prominent ? QFont::DemiBold : QFont::Normal);
    return font;
}

double PillButton::labelWidth() const
{
    // Measured in the font paintEvent() draws with; another font here would put the pill's width
    // and its text out of step.
    const double title = QFontMetricsF(titleFont()).horizontalAdvance(text());
    if (m_symbol.isEmpty())
        return title;
    return PillButtonStyle::iconSize + PillButtonStyle::iconSpacing + title;
}

QSize PillButton::sizeHint() const
{
    const QMarginsF room = HouseModule::shadowRoom();
    // Rounded up, since a widget has whole pixels and rounding down could cut off a fraction of
    // the pill or its shadow.
    return QSize(static_cast<int>(std::ceil(m_style.pillWidth(labelWidth()) + room.left() + room.right())),
        static_cast<int>(std::ceil(PillButtonStyle::height + room.top() + room.bottom())));
}

QRectF PillButton::pillFrame() const
{
    const QMarginsF room = HouseModule::shadowRoom();
    const QRectF inner = QRectF(rect()).marginsRemoved(room);
    // The width comes from the style and not from the widget, so in a wider widget the pill stays
    // at the left and the spare room falls on the right.
    return QRectF(inner.left(), inner.center().y() - PillButtonStyle::height / 2, m_style.pillWidth(labelWidth()), PillButtonStyle::height);
}

bool PillButton::hitButton(const QPoint &position) const
{
    // Keeps clicks in the shadow's room and outside the rounded ends from pressing the button.
    return HouseShape::capsule().path(pillFrame()).contains(position);
}

void PillButton::setHovering(bool hovering)
{
    // A disabled button can't become hovered: asking for it stores false and sends the spring to
    // 0.
    m_hovering = hovering && isEnabled();
    m_hover.animateTo(m_hovering ? 1 : 0, TarnwickMotion::quick);
}

void PillButton::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void PillButton::leaveEvent(QEvent *event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void PillButton::changeEvent(QEvent *event)
{
    // Disabling can happen with the pointer still inside and no leave event, so the highlight is
    // taken back here.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        setHovering(false);
    QAbstractButton::changeEvent(event);
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(PillButtonStyle::opacity(isEnabled()));
    const KitAppearance appearance = KitAppearance::of(this);
    const QRectF frame = pillFrame();
    HouseCapsuleLook::paintSurface(painter, frame, m_style.prominent, m_hovering, isDown(), m_hover.value(), appearance);
    const QColor ink = m_style.prominent ? House::white() : House::ink().resolved(appearance);
    const double label = labelWidth();
    const double fitted = m_style.labelFit().fittedWidth(label);
    // Centres the label in its fitted width: 20 in 28 starts 11 + 4 = 15 from the pill's left
    // edge. At or above the minimum the extra shift is 0.
    double x = frame.left() + PillButtonStyle::leadingPadding + (fitted - label) / 2;
    if (!m_symbol.isEmpty()) {
        HousePaint::symbol(painter, QRectF(x, frame.top(), PillButtonStyle::iconSize, frame.height()), m_symbol, PillButtonStyle::iconSize, ink);
        x += PillButtonStyle::iconSize + PillButtonStyle::iconSpacing;
    }
    painter.setFont(titleFont());
    painter.setPen(ink);
    // The text's rectangle runs to the pill's edge, so the trailing padding is slack for a title
    // that draws slightly wider than measured.
    PaintedTexts::draw(painter, QRectF(x, frame.top(), frame.right() - x, frame.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

} // namespace tarnwick
