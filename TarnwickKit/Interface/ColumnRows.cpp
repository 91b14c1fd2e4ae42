/*
 * Provides selectable rows for a column, the wells and symbols that stand at their leading edge,
 * and the raised module that holds content such as rows. A row keeps two animated values, hover
 * and selection, and derives its fill, shadow and text colours from them at every step. A click
 * only runs the caller's callback; the row changes its look when setSelected is called. Wells and
 * symbols carry a selected state of their own and switch without animation.
 */
#include <TarnwickKit/Interface/ColumnRows.h>

#include <TarnwickKit/Interface/HouseComponents.h>
#include <TarnwickKit/Interface/InspectorPanel.h>

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegion>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwick {

namespace {

constexpr double accentShadowRadius = 4;
constexpr double accentShadowDrop = 3;
constexpr double wellCornerShare = 0.31;
constexpr double selectedWellOpacity = 0.92;
constexpr double subtitleSize = 12;

// Scales the alpha the colour already has instead of replacing it: an alpha of 0.5 with a share of
// 0.4 becomes 0.2.
QColor faded(QColor colour, double share)
{
    colour.setAlphaF(float(colour.alphaF() * share));
    return colour;
}

} // namespace

ColumnRow::ColumnRow(const QString &title, Options options, std::function<void()> choose, QWidget *well, QWidget *parent)
    : QAbstractButton(parent)
    , m_selected(options.selected)
    , m_choose(std::move(choose))
    , m_well(well)
    , m_title(new KitTextLine(title, KitFonts::system(options.titleSize, QFont::DemiBold), std::nullopt))
    , m_hoverProgress(0, this)
    , m_selectionProgress(options.selected ? 1 : 0, this)
{
    // Checked is how the row tells assistive technology it is the selected one.
    setCheckable(true);
    // setChecked does not emit clicked, so neither this call nor the one in setSelected runs the
    // callback.
    setChecked(m_selected);
    setAccessibleName(title);
    setFixedHeight(int(std::lround(options.height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addStretch(1);
    texts->addWidget(m_title);
    // The subtitle line exists only if one was given here; setSubtitle does nothing on a row built
    // without it.
    if (options.subtitle) {
        m_subtitle = new KitTextLine(*options.subtitle, KitFonts::system(subtitleSize), std::nullopt);
        texts->addWidget(m_subtitle);
    }
    texts->addStretch(1);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(int(std::lround(options.inset)), 0, int(trailing), 0);
    row->setSpacing(int(std::lround(options.gap)));
    if (well) {
        // Presses on the well pass through to the row, so the well is part of the button.
        well->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(well, 0, Qt::AlignVCenter);
    }
    row->addLayout(texts, 1);

    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a row without a callback ignores the click.
        if (m_choose)
            m_choose();
    });
    m_hoverProgress.setChanged([this](double) { update(); });
    // Hovering changes the fill alone, so a repaint is enough for it. Selection also moves the
    // text colours, which live in the text lines and must be set again at each step.
    m_selectionProgress.setChanged([this](double) {
        applyTextColours();
        update();
    });
    applyTextColours();
}

// A call with the current value returns early and starts no animation. The flag and the checked
// state change at once, while the colours follow the spring.
void ColumnRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    setChecked(selected);
    m_selectionProgress.animateTo(selected ? 1 : 0, TarnwickMotion::standard);
}

void ColumnRow::setSubtitle(const QString &subtitle)
{
    if (m_subtitle)
        m_subtitle->crossFadeTo(subtitle);
}

QRectF ColumnRow::fillFrame() const { return QRectF(rect()).adjusted(0, fillInset, 0, -fillInset); }

// Covers the whole row and not just fillFrame, leaving out only the rounded corners.
QPainterPath ColumnRow::hitArea() const { return HouseShape::roundedRectangle(hitRadius).path(QRectF(rect())); }

// The hover wash gives way as the selection grows: at full hover and a selection of 0.25 it keeps
// 0.75 of its alpha, and on a fully selected row it is transparent.
QColor ColumnRow::fillColour(KitAppearance appearance) const
{
    const double selection = m_selectionProgress.value();
    const QColor hover = faded(House::hoverFill().resolved(appearance), m_hoverProgress.value() * (1 - selection));
    return HousePaint::mix(hover, House::accent().resolved(appearance), selection);
}

QColor ColumnRow::textColour(KitAppearance appearance) const
{
    return HousePaint::mix(House::ink().resolved(appearance), Qt::white, m_selectionProgress.value());
}

// The light and dark colours are mixed separately and passed on as an adaptive pair, so the text
// lines can follow an appearance change without another call.
void ColumnRow::applyTextColours()
{
    const double selection = m_selectionProgress.value();
    m_title->setColour(HouseColour::adaptive(HousePaint::mix(House::ink().light(), Qt::white, selection),
                                             HousePaint::mix(House::ink().dark(), Qt::white, selection)));
    if (m_subtitle)
        m_subtitle->setColour(
            HouseColour::adaptive(HousePaint::mix(House::secondaryInk().light(), Qt::white, selection),
                                  HousePaint::mix(House::secondaryInk().dark(), Qt::white, selection)));
}

void ColumnRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KitAppearance appearance = KitAppearance::of(this);
    const HouseShape shape = HouseShape::roundedRectangle(fillRadius);
    const QRectF frame = fillFrame();
    // The shadow goes first so that the fill covers its inner part. Its alpha is scaled by the
    // selection, so an unselected row casts none.
    HousePaint::shadow(painter, shape.path(frame), faded(House::accentShadow().resolved(appearance), m_selectionProgress.value()),
                       accentShadowRadius, QPointF(0, accentShadowDrop));
    HousePaint::fill(painter, frame, shape, fillColour(appearance));
}

// QAbstractButton asks this during mouse handling, so a press in a cut-off corner does not start a
// click.
bool ColumnRow::hitButton(const QPoint &position) const { return hitArea().contains(QPointF(position)); }

void ColumnRow::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void ColumnRow::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void ColumnRow::setHovering(bool hovering)
{
    m_hovering = hovering;
    m_hoverProgress.animateTo(hovering ? 1 : 0, TarnwickMotion::quick);
}

// The caller owns the selection: a click never checks the row by itself.
void ColumnRow::nextCheckState() { }

// The content is resized to fill the well and is placed by hand, without a layout; this works
// because the well's size is fixed. Content may be null.
RowWell::RowWell(bool selected, double size, bool round, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_selected(selected)
    , m_size(size)
    , m_round(round)
    , m_content(content)
{
    const int side = int(std::lround(size));
    setFixedSize(side, side);
    if (content) {
        content->setParent(this);
        content->setGeometry(0, 0, side, side);
    }
    // The mask also clips the content, which a rounded fill alone would not do. It is computed
    // once, as the side never changes.
    const QPainterPath clip = HouseShape::roundedRectangle(clipRadius()).path(QRectF(0, 0, side, side));
    setMask(QRegion(clip.toFillPolygon().toPolygon()));
}

double RowWell::cornerRadius() const { return m_size * wellCornerShare; }

// For a size of 30, a round well clips at 15, which makes a circle, and any other at 30 * 0.31 =
// 9.3, the same radius its fill uses.
double RowWell::clipRadius() const { return m_round ? m_size * 0.5 : cornerRadius(); }

QColor RowWell::fillColour(KitAppearance appearance) const
{
    return m_selected ? House::white(selectedWellOpacity) : House::wellFill().resolved(appearance);
}

// ColumnRow::setSelected does not reach the well, so code that changes a row's selection has to
// call this as well.
void RowWell::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void RowWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const HouseShape shape = m_round ? HouseShape::circle() : HouseShape::roundedRectangle(cornerRadius());
    HousePaint::fill(painter, QRectF(rect()), shape, fillColour(KitAppearance::of(this)));
}

WellSymbol::WellSymbol(const QString &symbol, std::optional<HouseColour> tint, bool selected, double size, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_tint(std::move(tint))
    , m_selected(selected)
    , m_size(size)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A given tint wins over the selected state; accent and ink are used only without one.
QColor WellSymbol::colour(KitAppearance appearance) const
{
    if (m_tint)
        return m_tint->resolved(appearance);
    return (m_selected ? House::accent() : House::ink()).resolved(appearance);
}

void WellSymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    HousePaint::symbol(painter, QRectF(rect()), m_symbol, m_size, colour(KitAppearance::of(this)));
}

RowModule::RowModule(QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    // The margins add the shadow's room to the padding. The shadow can then be painted inside the
    // widget's own bounds, where it is not cut off.
    const QMarginsF room = HouseModule::shadowRoom() + QMarginsF(padding, padding, padding, padding);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(room.toMargins());
    layout->addWidget(content);
}

// Takes away only the shadow's room, so the padding lies inside the painted surface, around the
// content.
QRectF RowModule::surfaceFrame() const { return QRectF(rect()) - HouseModule::shadowRoom(); }

void RowModule::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    houseModule(cornerRadius, false, true).paint(painter, surfaceFrame(), KitAppearance::of(this));
}

} // namespace tarnwick
