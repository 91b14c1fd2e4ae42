/*
 * Shows a choice between two looks as radio-like segments side by side on a track, with a pill
 * behind the selected one. A click only reports the look through the callback; the segments and
 * the pill stay as they are until the owner calls refresh with the new look. The switch paints the
 * track and the pill, and the segments are its children, so their titles land on top and they
 * paint no background of their own. The segments' size hints set the switch's width, their places
 * and the pill's frame alike, so a change to a segment's measure moves all three.
 */
#include <TarnwickBar/Settings/BarLookSwitch.h>

#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Settings/BarGeneralPage.h>

#include <QFontMetricsF>
#include <QPainter>

#include <array>
#include <cmath>

namespace tarnwick {

namespace {

// This order is the order of the segments from left to right.
constexpr std::array<BarWelcomeLook, 2> looks { BarWelcomeLook::symbols, BarWelcomeLook::labelled };

QFont segmentFont()
{
    return BarPainting::systemFont(BarWelcomeLookSwitch::titlePoints, QFont::Medium);
}

} // namespace

// The segment is checkable, yet its nextCheckState is empty, so a click leaves the checked state
// alone and only setSelected moves it.
BarLookSegment::BarLookSegment(BarWelcomeLook look, bool selected, std::function<void()> choose, QWidget *parent)
    : QAbstractButton(parent), m_look(look), m_selected(selected)
{
    setText(fromUTF8(title(look)));
    setCheckable(true);
    setChecked(selected);
    // One look is chosen among the others: a radio, selected while chosen.
    KitAccessibility::setTrait(this, AccessibleTrait::radio);
    KitAccessibility::setSelected(this, selected);
    // The glyph asks for its colour through the callback, so it follows the selection as the title
    // does.
    if (look == BarWelcomeLook::labelled)
        m_glyph = new BarLabelGlyph([this] { return titleColor(BarPainting::appearance()); }, this);
    QObject::connect(this, &QAbstractButton::clicked, this, [choose = std::move(choose)] { choose(); });
}

// Three records of the selection move together here: the flag that picks the title's colour, the
// button's checked state and what a screen reader is told.
void BarLookSegment::setSelected(bool selected)
{
    m_selected = selected;
    setChecked(selected);
    KitAccessibility::setSelected(this, selected);
    update();
}

QColor BarLookSegment::titleColor(const BarAppearanceState &appearance) const
{
    return (m_selected ? BarPalette::ink() : BarPalette::softInk()).color(appearance);
}

// Rounded up so that the title is not cut: a title 46.3 wide without a glyph gives 22 + 46.3 =
// 68.3, hence 69.
QSize BarLookSegment::sizeHint() const
{
    const double width = 2 * BarWelcomeLookSwitch::segmentPadding + glyphRoom()
        + QFontMetricsF(segmentFont()).horizontalAdvance(text());
    return { static_cast<int>(std::ceil(width)), static_cast<int>(BarWelcomeLookSwitch::segmentHeight) };
}

void BarLookSegment::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(segmentFont());
    painter.setPen(titleColor(BarPainting::appearance()));
    // The same padding and glyph room as in sizeHint; the two must change together or the title
    // loses its fit.
    const QRectF title(BarWelcomeLookSwitch::segmentPadding + glyphRoom(), 0,
        width() - 2 * BarWelcomeLookSwitch::segmentPadding - glyphRoom(), height());
    PaintedTexts::draw(painter, title, Qt::AlignLeft | Qt::AlignVCenter, text());
}

void BarLookSegment::resizeEvent(QResizeEvent *)
{
    if (!m_glyph)
        return;
    // Centred in height: a glyph 10 high in a segment of 24 starts at 7.
    const QSize glyph = m_glyph->sizeHint();
    m_glyph->setGeometry(static_cast<int>(BarWelcomeLookSwitch::segmentPadding), (height() - glyph.height()) / 2,
        glyph.width(), glyph.height());
}

// Zero without a glyph, so the measuring and the painting need no case of their own for the plain
// segment.
double BarLookSegment::glyphRoom() const
{
    return m_glyph ? m_glyph->sizeHint().width() + BarWelcomeLookSwitch::glyphSpacing : 0;
}

// The pill's progress starts at 1, so pillFrame answers with the selected segment's frame and
// m_pillFrom is not read before the first refresh sets it.
BarWelcomeLookSwitch::BarWelcomeLookSwitch(BarWelcomeLook look, std::function<void(BarWelcomeLook)> choose,
    QWidget *parent)
    : QWidget(parent), m_look(look), m_pill(1, [this] { update(); })
{
    setToolTip(QStringLiteral("How figures show in the menu bar"));
    KitAccessibility::setTrait(this, AccessibleTrait::group);
    KitAccessibility::setLabel(this, QStringLiteral("How the items look"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (const auto each : looks)
        m_segments.append(new BarLookSegment(each, each == look, [choose, each] { choose(each); }, this));
}

void BarWelcomeLookSwitch::refresh(BarWelcomeLook look)
{
    if (look == m_look)
        return;
    // Taken before m_look changes, since pillFrame aims at m_look. A change in the middle of a
    // slide thus starts from where the pill stands, without a jump.
    m_pillFrom = pillFrame();
    m_look = look;
    for (auto *segment : m_segments)
        segment->setSelected(segment->look() == look);
    m_pill.setImmediately(0);
    m_pill.animateTo(1, BarPanelCurve::spring(TarnwickMotion::standard));
    update();
}

QRectF BarWelcomeLookSwitch::pillFrame() const
{
    const QRectF target = segmentFrame(m_look);
    const double progress = m_pill.value();
    // Progress at or past 1 counts as arrived. Before that each edge is interpolated: from x 2 to
    // x 71 at progress 0.25 gives 2 + 69 * 0.25 = 19.25.
    if (progress >= 1)
        return target;
    const auto between = [progress](double from, double to) { return from + (to - from) * progress; };
    return { between(m_pillFrom.x(), target.x()), between(m_pillFrom.y(), target.y()),
        between(m_pillFrom.width(), target.width()), between(m_pillFrom.height(), target.height()) };
}

// Segments of 69 and 100 give 169 + 4 = 173 wide, and the height is 24 + 4 = 28.
QSize BarWelcomeLookSwitch::sizeHint() const
{
    int width = 0;
    for (auto *segment : m_segments)
        width += segment->sizeHint().width();
    return { width + static_cast<int>(2 * padding), static_cast<int>(segmentHeight + 2 * padding) };
}

void BarWelcomeLookSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto appearance = BarPainting::appearance();
    // Back to front: the track, the pill with its shadow, then the hairline inside the pill's
    // edge.
    painter.fillPath(BarPainting::roundedRect(rect(), trackRadius), BarPalette::well().color(appearance));
    const QRectF pill = pillFrame();
    QColor shadow(Qt::black);
    shadow.setAlphaF(static_cast<float>(pillShadowOpacity));
    BarPainting::fillShape(painter, BarPainting::roundedRect(pill, pillRadius), BarPalette::raised().color(appearance),
        BarShadow { shadow, pillShadowRadius, 0, 1 });
    BarPainting::strokeInside(painter, pill, pillRadius, BarPalette::hairline().color(appearance), pillBorder);
}

void BarWelcomeLookSwitch::resizeEvent(QResizeEvent *)
{
    for (auto *segment : m_segments)
        segment->setGeometry(segmentFrame(segment->look()).toRect());
}

// Adds up the widths of the segments before the wanted one: after a first segment of 69 the second
// starts at 2 + 69 = 71. A look without a segment gets an empty rectangle.
QRectF BarWelcomeLookSwitch::segmentFrame(BarWelcomeLook look) const
{
    double x = padding;
    for (auto *segment : m_segments) {
        const double width = segment->sizeHint().width();
        if (segment->look() == look)
            return { x, padding, width, segmentHeight };
        x += width;
    }
    return {};
}

} // namespace tarnwick
