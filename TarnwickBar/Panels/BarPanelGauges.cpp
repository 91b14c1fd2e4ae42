/*
 * Draws small read-only gauges for a panel: a battery, a progress ring, a tick box and a usage
 * bar. Static helpers turn a percent or fraction into geometry without touching a widget, and the
 * paint handlers use their results. Raw values are kept as given and brought into range by those
 * helpers. Setters store the new state and request a repaint, while colours are resolved at each
 * paint, so a repaint is enough to follow a change of appearance. Clicks pass through to whatever
 * lies beneath.
 */
#include <TarnwickBar/Panels/BarPanelGauges.h>

#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// Rounds up, so a widget sized from a fractional measure never cuts off the last part of its
// drawing.
int ceilToInt(double value)
{
    return static_cast<int>(std::ceil(value));
}

QPainterPath roundedRect(const QRectF &bounds, double radius)
{
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

// The battery's measures beyond its public ones.
constexpr double outlineRadius = 3.5;
constexpr double chargeRadius = 1.5;
constexpr double nubWidth = 2;
constexpr double nubHeight = 4;
constexpr double nubRadius = 1;
// The nub is moved this far towards the trailing side from the body's trailing edge.
constexpr double nubShift = 3;
constexpr double fullPercent = 100;

} // namespace

// MARK: - Battery

BarBatteryGlyph::BarBatteryGlyph(int percent, bool low, QWidget *parent)
    : QWidget(parent)
    , m_percent(percent)
    , m_low(low)
{
    // Decoration: the texts beside it say what it shows.
    KitAccessibility::hide(this);
    // The nub lies outside the body, so its right edge sets the width: 26 - 2 + 3 + 2 = 29, by 12
    // high.
    setFixedSize(ceilToInt(nubRect().right()), ceilToInt(bodyHeight));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The caller decides what counts as low; it isn't derived from the percent.
void BarBatteryGlyph::setCharge(int percent, bool low)
{
    if (percent == m_percent && low == m_low)
        return;
    m_percent = percent;
    m_low = low;
    update();
}

double BarBatteryGlyph::chargeWidth(int percent)
{
    // Clamping comes first, which also keeps the product below within 0 to 2200 whatever percent
    // is passed.
    const int clamped = std::clamp(percent, 0, static_cast<int>(fullPercent));
    const int scaled = clamped * static_cast<int>(fullCharge);
    // fullPercent is a double, so the division keeps fractions: 33 percent gives 726 / 100 = 7.26.
    // At 6 percent, 1.32 is raised to 1.5, and an empty battery shows that same sliver.
    return std::max(scaled / fullPercent, minimumCharge);
}

QRectF BarBatteryGlyph::chargeRect(int percent)
{
    return { chargeInset, chargeInset, chargeWidth(percent), bodyHeight - 2 * chargeInset };
}

QRectF BarBatteryGlyph::nubRect()
{
    // The nub starts at x = 27, leaving a gap of 1 after the body, and is centred vertically from
    // 4 to 8.
    return { bodyWidth - nubWidth + nubShift, (bodyHeight - nubHeight) / 2, nubWidth, nubHeight };
}

const BarColor &BarBatteryGlyph::chargeColor() const
{
    return m_low ? BarPalette::panelOrange() : BarPalette::ink();
}

void BarBatteryGlyph::paintEvent(QPaintEvent *)
{
    const BarAppearanceState appearance = BarPanelStyle::appearance();
    const QColor outline = BarPalette::gaugeOutline().color(appearance);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double half = 0.5;
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    // A pen of width 1 straddles its path, so the path is moved in by half and its radius reduced
    // to match; the stroke's outer edge then falls on the body's bounds with the full radius.
    painter.drawPath(roundedRect(QRectF(0, 0, bodyWidth, bodyHeight).adjusted(half, half, -half, -half),
        outlineRadius - half));
    painter.fillPath(roundedRect(chargeRect(m_percent), chargeRadius),
        chargeColor().color(appearance));

    const QRectF nub = nubRect();
    QPainterPath path;
    // Only the trailing corners are rounded, with the corner itself as the curve's control point;
    // the side facing the body stays square.
    path.moveTo(nub.topLeft());
    path.lineTo(nub.right() - nubRadius, nub.top());
    path.quadTo(nub.topRight(), { nub.right(), nub.top() + nubRadius });
    path.lineTo(nub.right(), nub.bottom() - nubRadius);
    path.quadTo(nub.bottomRight(), { nub.right() - nubRadius, nub.bottom() });
    path.lineTo(nub.bottomLeft());
    path.closeSubpath();
    painter.fillPath(path, outline);
}

// MARK: - Timer ring

BarTimerRing::BarTimerRing(double fraction, const BarColor &color, QWidget *parent)
    : QWidget(parent)
    , m_fraction(fraction)
    , m_color(&color)
{
    // Decoration: the texts beside it say what it shows.
    KitAccessibility::hide(this);
    setFixedSize(ceilToInt(frame), ceilToInt(frame));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double BarTimerRing::shownFraction(double fraction)
{
    // Tested before the clamp, which would let a NaN through, as every comparison with it is
    // false.
    if (std::isnan(fraction))
        return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

void BarTimerRing::setFraction(double fraction)
{
    // Compares what would be drawn, so going from 1 to 1.5 repaints nothing, and fraction() then
    // still returns the earlier 1.
    if (sweepDegrees(fraction) == sweepDegrees(m_fraction))
        return;
    m_fraction = fraction;
    update();
}

double BarTimerRing::sweepDegrees(double fraction)
{
    constexpr double fullTurn = 360;
    return shownFraction(fraction) * fullTurn;
}

void BarTimerRing::paintEvent(QPaintEvent *)
{
    // The ring holds only a pointer to the colour it was given, so that colour must outlive it.
    const QColor color = m_color->current();
    QColor track = color;
    // Scales the colour's own alpha instead of replacing it, so a half-transparent colour gets a
    // track at 0.1.
    track.setAlphaF(static_cast<float>(color.alphaF() * trackOpacity));
    // Centres the circle with a margin of 3; half the line width reaches 1.5 into it, so the
    // stroke stays inside the frame.
    const double offset = (frame - diameter) / 2;
    const QRectF circle(offset, offset, diameter, diameter);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(track, lineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);
    const double sweep = sweepDegrees(m_fraction);
    if (sweep <= 0)
        return;
    // Qt counts angles anticlockwise from 3 o'clock, in sixteenths of a degree.
    constexpr int sixteenths = 16;
    constexpr int twelveOClock = 90 * sixteenths;
    painter.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::RoundCap));
    // A negative span runs clockwise: a fraction of 0.25 sweeps 90 degrees, passed as -1440.
    painter.drawArc(circle, twelveOClock, -static_cast<int>(std::lround(sweep * sixteenths)));
}

// MARK: - Tick box

BarTickBox::BarTickBox(bool done, QWidget *parent)
    : QWidget(parent)
    , m_done(done)
{
    // Decoration: the texts beside it say what it shows.
    KitAccessibility::hide(this);
    setFixedSize(ceilToInt(side), ceilToInt(side));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BarTickBox::setDone(bool done)
{
    m_done = done;
    update();
}

void BarTickBox::paintEvent(QPaintEvent *)
{
    const BarAppearanceState appearance = BarPanelStyle::appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, side, side);
    if (m_done) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(BarPalette::green().color(appearance));
        painter.drawEllipse(square);
        BarPanelSymbols::draw(painter, "checkmark", tickPoints, Qt::white, square);
        return;
    }
    // The ring is moved in by half its stroke, so its outer edge matches the size of the filled
    // disc.
    const double half = outlineWidth / 2;
    painter.setPen(QPen(BarPalette::tickOutline().color(appearance), outlineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(square.adjusted(half, half, -half, -half));
}

// MARK: - Limit bar

BarLimitBar::BarLimitBar(double fraction, bool hot, QWidget *parent)
    : QWidget(parent)
    , m_fraction(fraction)
    , m_hot(hot)
{
    // Decoration: the texts beside it say what it shows.
    KitAccessibility::hide(this);
    setFixedHeight(ceilToInt(height));
    // Takes the width the layout offers; only the height is fixed.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double BarLimitBar::usedWidth(double fraction, double width)
{
    if (std::isnan(fraction) || fraction <= 0)
        return 0;
    // Anything above 1, infinity included, fills the bar. In a bar 300 wide, 0.5 gives 150, while
    // 0.01 gives 3 and is raised to 6, the least width at which both rounded ends keep their full
    // radius.
    if (fraction > 1)
        return std::max(width, height);
    return std::max(fraction * width, height);
}

const BarColor &BarLimitBar::usedColor() const
{
    return m_hot ? BarPalette::panelOrange() : BarPanelStyle::accentFill();
}

void BarLimitBar::paintEvent(QPaintEvent *)
{
    const BarAppearanceState appearance = BarPanelStyle::appearance();
    // Here height is the class's constant, which hides QWidget::height().
    const double radius = height / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRect(QRectF(0, 0, width(), height), radius),
        BarPalette::gaugeTrack().color(appearance));
    const double used = usedWidth(m_fraction, width());
    if (used > 0)
        painter.fillPath(roundedRect(QRectF(0, 0, used, height), radius),
            usedColor().color(appearance));
}

} // namespace tarnwick
