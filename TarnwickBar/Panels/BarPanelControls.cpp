/*
 * Draws the panels' text capsules and round symbol buttons and decides which clicks land on them.
 * Both take their pressed and hover state from BarPanelPressable, which also receives the action.
 * To paint, each picks the colours of its unhovered and its hovered look and blends them by
 * hoverAmount(). takesClick() follows the painted shape, so the corners of the widget take no
 * clicks.
 */
#include <TarnwickBar/Panels/BarPanelControls.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

int ceilToInt(double value)
{
    return static_cast<int>(std::ceil(value));
}

const BarColor &whiteLabel()
{
    static const BarColor made { Qt::white, Qt::white, std::nullopt, std::nullopt };
    return made;
}

QColor clearOf(QColor color)
{
    color.setAlpha(0);
    return color;
}

QPainterPath capsule(const QRectF &bounds)
{
    // Half the shorter side rounds the ends fully: 80 by 30 gets a radius of 15, and a square
    // becomes a circle.
    const double radius = std::min(bounds.width(), bounds.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

} // namespace

// MARK: - Capsule style

const BarColor &BarPanelButtonStyle::CapsuleBody::fill() const
{
    // Tested before hovering, so a prominent button has the same fill with or without the pointer;
    // its hover shows through the sheen instead.
    if (prominent)
        return BarPanelStyle::accentFill();
    if (hovering && enabled)
        return BarPanelStyle::fillStrong();
    return BarPanelStyle::fill();
}

bool BarPanelButtonStyle::CapsuleBody::showsSheen() const
{
    return hovering && enabled && prominent;
}

double BarPanelButtonStyle::CapsuleBody::opacity() const
{
    if (!enabled)
        return disabledOpacity;
    return isPressed ? BarPanelMetrics::pressedOpacity : 1;
}

const BarColor &BarPanelButtonStyle::CapsuleBody::labelColor() const
{
    return prominent ? whiteLabel() : BarPalette::ink();
}

double BarPanelButtonStyle::CapsuleBody::horizontalInset() const
{
    return stretches ? stretchedInset : huggingInset;
}

BarPanelButtonStyle::CapsuleBody BarPanelButtonStyle::body(QString label, bool isPressed,
    bool enabled, bool hovering) const
{
    // The values follow CapsuleBody's member order. Several are bools side by side, so a swapped
    // pair would still compile.
    return { std::move(label), isPressed, prominent, height, stretches, enabled, hovering };
}

BarPanelButton::BarPanelButton(QString label, BarPanelButtonStyle style,
    std::function<void()> action, QWidget *parent)
    : BarPanelPressable(std::move(action), parent)
    , m_label(std::move(label))
    , m_style(style)
{
    setFont(BarPanelStyle::font(BarPanelButtonStyle::labelPoints, QFont::Medium));
    setSizePolicy(style.stretches ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_label);
}

BarPanelButtonStyle::CapsuleBody BarPanelButton::body() const
{
    return m_style.body(m_label, isPressed(), isEnabled(), isHovering());
}

QSize BarPanelButton::sizeHint() const
{
    // Measured with the font paintEvent() draws with. A hugging label 50.3 wide needs 50.3 + 28 =
    // 78.3 and gets 79; rounding down would leave it too little room.
    const double label = QFontMetricsF(font(), this).horizontalAdvance(m_label);
    return { ceilToInt(label + 2 * body().horizontalInset()), ceilToInt(m_style.height) };
}

QSize BarPanelButton::minimumSizeHint() const
{
    // A stretching button may shrink to its two insets, 8 in all, with its label elided; a hugging
    // one keeps its full width.
    return m_style.stretches ? QSize(ceilToInt(2 * body().horizontalInset()), sizeHint().height())
                             : sizeHint();
}

bool BarPanelButton::takesClick(const QPointF &point) const
{
    return capsule(QRectF(rect())).contains(point);
}

void BarPanelButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    BarPanelPressable::changeEvent(event);
}

void BarPanelButton::paintEvent(QPaintEvent *)
{
    const BarAppearanceState appearance = BarPanelStyle::appearance();
    // Hover is forced off and on, as body() would give only the current state and leave nothing to
    // blend. Opacity, inset and label colour do not depend on hover, so either body can supply
    // them.
    const auto plain = m_style.body(m_label, isPressed(), isEnabled(), false);
    const auto hovered = m_style.body(m_label, isPressed(), isEnabled(), true);
    const double amount = hoverAmount();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(plain.opacity());
    const QPainterPath shape = capsule(QRectF(rect()));
    painter.fillPath(shape,
        BarPanelStyle::blend(plain.fill().color(appearance), hovered.fill().color(appearance), amount));
    // The sheen grows with the hover: half way, its alpha is 0.12 * 0.5 = 0.06. The clamp keeps it
    // within 0 to 0.12 should the amount run past either end.
    if (hovered.showsSheen())
        painter.fillPath(shape,
            QColor::fromRgbF(1, 1, 1,
                static_cast<float>(BarPanelButtonStyle::sheenOpacity * std::clamp(amount, 0.0, 1.0))));
    const double inset = plain.horizontalInset();
    const QRectF labelBox = QRectF(rect()).adjusted(inset, 0, -inset, 0);
    painter.setPen(plain.labelColor().color(appearance));
    painter.setFont(font());
    PaintedTexts::drawElided(painter, labelBox, Qt::AlignCenter, m_label, PaintedText::Fit::oneLine);
}

// MARK: - Round button

BarRoundButton::BarRoundButton(std::string symbol, QString help, std::optional<QString> label,
    Look look, std::function<void()> action, QWidget *parent)
    : BarPanelPressable(std::move(action), parent)
    , m_symbol(std::move(symbol))
    , m_look(look)
{
    setFixedSize(ceilToInt(look.size), ceilToInt(look.size));
    setToolTip(help);
    setAccessibleName(label.value_or(help));
}

// Null comes back only for an unfilled circle that is not hovered; paintEvent() relies on this
// when it reads the hovered colour untested.
const BarColor *BarRoundButton::circle(bool filled, bool hovering)
{
    if (filled)
        return hovering ? &BarPanelStyle::fillStrong() : &BarPanelStyle::fill();
    return hovering ? &BarPanelStyle::fill() : nullptr;
}

bool BarRoundButton::takesClick(const QPointF &point) const
{
    const QPointF centre = QRectF(rect()).center();
    const double dx = point.x() - centre.x();
    const double dy = point.y() - centre.y();
    // Squared distances save the root. At size 28 the limit is 196: offsets of 9 and 10 give 181
    // and count, 10 and 10 give 200 and do not.
    return dx * dx + dy * dy <= m_look.size * m_look.size / 4;
}

void BarRoundButton::paintEvent(QPaintEvent *)
{
    const BarAppearanceState appearance = BarPanelStyle::appearance();
    const BarColor *plain = circle(m_look.filled, false);
    const BarColor *hovered = circle(m_look.filled, true);
    const QColor to = hovered->color(appearance);
    // With no resting circle the fade starts from the hover colour at zero alpha, so the two ends
    // differ in alpha alone.
    const QColor from = plain ? plain->color(appearance) : clearOf(to);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isPressed() ? BarPanelMetrics::pressedOpacity : 1);
    const QRectF square(0, 0, m_look.size, m_look.size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(BarPanelStyle::blend(from, to, hoverAmount()));
    painter.drawEllipse(square);
    BarPanelSymbols::draw(painter, m_symbol, m_look.glyph, BarPalette::ink().color(appearance),
        square);
}

} // namespace tarnwick
