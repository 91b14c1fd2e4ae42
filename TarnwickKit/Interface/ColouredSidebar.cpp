/*
 * Paints a sidebar's coloured parts: symbol tiles, page entries, a status module with a dot, and
 * column rows. Entries and rows keep their selection both as a plain value and as a spring between
 * 0 and 1; setters and the pointer's coming and going start the springs, whose changes ask for a
 * repaint, and painting blends by their values. Colours are resolved for the widget's appearance
 * while painting, and text labels are recoloured there once that appearance differs from the one
 * last applied. Clicks only call the given callback; the selection changes through `setSelected`.
 */
#include <TarnwickKit/Interface/ColouredSidebar.h>

#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickKit/Interface/SettingRows.h>

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace tarnwick {

namespace {

// Levels between black at 0 and white at 1, for the tile of something that is off.
constexpr double offGreyLight = 0.78;
constexpr double offGreyDark = 0.32;

QColor grey(double level)
{
    QColor colour;
    colour.setRgbF(static_cast<float>(level), static_cast<float>(level), static_cast<float>(level));
    return colour;
}

QColor srgb(double red, double green, double blue)
{
    QColor colour;
    colour.setRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
    return colour;
}

QFont pixelFont(const QFont &base, double size, QFont::Weight weight)
{
    QFont font = base;
    // Qt takes whole pixel sizes, so the size is rounded to the nearest: 12.5 becomes 13.
    font.setPixelSize(static_cast<int>(std::lround(size)));
    font.setWeight(weight);
    return font;
}

// One line: longer texts end in an ellipsis instead of widening the view.
QLabel *oneLineLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // With `Ignored` the layout disregards the text's own width, so a long text takes the room
    // there is and demands no more.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The dot at a status tile's corner, filled with a mix of its off and on colours. Its spring
// starts at the value of the initial state, so a new dot appears settled, and only `setOn` makes
// it move. It takes no mouse events, as it lies over the tile.
class StatusDot : public QWidget
{
public:
    explicit StatusDot(bool isOn, QWidget *parent)
        : QWidget(parent)
        , m_isOn(isOn)
        , m_progress(isOn ? 1 : 0, this)
    {
        setFixedSize(static_cast<int>(SidebarStatusModule::dotSide), static_cast<int>(SidebarStatusModule::dotSide));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_progress.setChanged([this](double) { update(); });
    }

    void setOn(bool isOn)
    {
        m_isOn = isOn;
        m_progress.animateTo(isOn ? 1 : 0, TarnwickMotion::standard);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const KitAppearance appearance = KitAppearance::of(this);
        const QRectF frame(0, 0, SidebarStatusModule::dotSide, SidebarStatusModule::dotSide);
        const QColor fill = HousePaint::mix(SidebarStatusModule::dotFill(false).resolved(appearance),
            SidebarStatusModule::dotFill(true).resolved(appearance), m_progress.value());
        HousePaint::fill(painter, frame, HouseShape::circle(), fill);
        // Drawn after the fill, so that the ring stays visible where the two overlap.
        HousePaint::border(painter, frame, HouseShape::circle(), SidebarStatusModule::dotRing().resolved(appearance), SidebarStatusModule::dotRingWidth);
    }

private:
    bool m_isOn;
    KitSpring m_progress;
};

} // namespace

ColourTile::ColourTile(QString symbol, HouseColour color, double size, bool isOn, QWidget *parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_color(std::move(color))
    , m_size(size)
    , m_isOn(isOn)
{
    // A fractional size gets the next whole widget size, 28.5 becoming 29, while painting still
    // uses the exact `m_size`.
    setFixedSize(static_cast<int>(std::ceil(size)), static_cast<int>(std::ceil(size)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    KitAccessibility::hide(this);
}

HouseColour ColourTile::offGrey()
{
    return House::dynamic(grey(offGreyLight), grey(offGreyDark));
}

QColor ColourTile::fill(const HouseColour &color, bool isOn, KitAppearance appearance)
{
    // An off tile ignores its own colour altogether, so all off tiles share one grey.
    return isOn ? color.resolved(appearance) : offGrey().resolved(appearance);
}

void ColourTile::setOn(bool isOn)
{
    m_isOn = isOn;
    update();
}

// Corner radius and symbol size follow from the frame's width, so a tile can be painted at other
// sizes and without a widget. The layers build upwards: fill, highlight along the edge, then the
// symbol on top.
void ColourTile::paint(QPainter &painter, const QRectF &frame, const QString &symbol, QColor fill)
{
    const HouseShape shape = HouseShape::roundedRectangle(cornerRadius(frame.width()));
    HousePaint::fill(painter, frame, shape, fill);
    TopEdgeHighlight { shape, House::white(highlightOpacity) }.paint(painter, frame);
    HousePaint::symbol(painter, frame, symbol, symbolSize(frame.width()), House::white());
}

void ColourTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(0, 0, m_size, m_size), m_symbol, fill(m_color, m_isOn, KitAppearance::of(this)));
}

ColourSidebarItem::ColourSidebarItem(const QString &title, QString symbol, HouseColour color, bool selected, std::function<void()> choose,
    QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_color(std::move(color))
    , m_selected(selected)
    , m_selection(selected ? 1 : 0, this)
    , m_hover(0, this)
{
    // Kept as the button's text, which `sizeHint` measures and `paintEvent` draws.
    setText(title);
    KitAccessibility::combine(this);
    // The page shown is chosen among the others: a radio, selected while shown.
    KitAccessibility::setTrait(this, AccessibleTrait::radio);
    KitAccessibility::setSelected(this, selected);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_selection.setChanged([this](double) { update(); });
    m_hover.setChanged([this](double) { update(); });
    // `clicked` comes from mouse and keyboard alike, so keys need no handling of their own. The
    // entry does not mark itself as chosen here; that is left to `setSelected`.
    QObject::connect(this, &QAbstractButton::clicked, this, [choose = std::move(choose)] {
        if (choose)
            choose();
    });
}

void ColourSidebarItem::setSelected(bool selected)
{
    m_selected = selected;
    KitAccessibility::setSelected(this, selected);
    m_selection.animateTo(selected ? 1 : 0, TarnwickMotion::standard);
    // The title's weight follows `m_selected` at once rather than the spring, so a repaint is due
    // without waiting for an animation step.
    update();
}

// The widget is larger than the visible entry by the margins of `room`. Painting and hit testing
// share this inner frame, so a click in the margins chooses nothing.
QRectF ColourSidebarItem::entryFrame() const
{
    const QMarginsF room = this->room();
    return QRectF(room.left(), room.top(), width() - room.left() - room.right(), entryHeight);
}

QFont ColourSidebarItem::titleFont() const
{
    QFont font = this->font();
    font.setPixelSize(static_cast<int>(std::lround(titleSize)));
    font.setWeight(m_selected ? QFont::DemiBold : QFont::Medium);
    return font;
}

// Adds up the parts in the order in which `paintEvent` lays them out, so a change to one needs the
// same change in the other. The text is measured in its present weight, which differs between a
// chosen entry and the rest.
QSize ColourSidebarItem::sizeHint() const
{
    const QMarginsF room = this->room();
    const double width = leadingPadding + badgeSide + spacing + QFontMetricsF(titleFont()).horizontalAdvance(text()) + trailingPadding;
    return QSize(static_cast<int>(std::ceil(width + room.left() + room.right())), static_cast<int>(entryHeight + room.top() + room.bottom()));
}

bool ColourSidebarItem::hitButton(const QPoint &position) const
{
    // The rounded path is tested, not its rectangle, so the cut-off corners do not react either.
    return HouseShape::roundedRectangle(cornerRadius).path(entryFrame()).contains(position);
}

void ColourSidebarItem::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    m_hover.animateTo(1, TarnwickMotion::quick);
    QAbstractButton::enterEvent(event);
}

void ColourSidebarItem::leaveEvent(QEvent *event)
{
    m_hovering = false;
    m_hover.animateTo(0, TarnwickMotion::quick);
    QAbstractButton::leaveEvent(event);
}

void ColourSidebarItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KitAppearance appearance = KitAppearance::of(this);
    const QRectF frame = entryFrame();
    const HouseShape shape = HouseShape::roundedRectangle(cornerRadius);
    const double selection = m_selection.value();
    // The surface of a chosen entry fades in through the painter's opacity; the save and restore
    // keep that opacity away from the badge and title.
    if (selection > 0) {
        painter.save();
        painter.setOpacity(selection);
        houseModule(cornerRadius, false, true).paint(painter, frame, appearance);
        painter.restore();
    }
    // The wash shows only on an entry that is not chosen.
    if (m_hover.value() > 0 && selection < 1) {
        // The wash gives way as the selection comes in: with hover at 1 and selection at 0.25 it
        // keeps 0.75 of its own alpha.
        QColor wash = House::hoverFill().resolved(appearance);
        wash.setAlphaF(static_cast<float>(wash.alphaF() * m_hover.value() * (1 - selection)));
        HousePaint::fill(painter, frame, shape, wash);
    }
    const QRectF badge(frame.left() + leadingPadding, frame.center().y() - badgeSide / 2, badgeSide, badgeSide);
    HousePaint::fill(painter, badge, HouseShape::circle(), m_color.resolved(appearance));
    TopEdgeHighlight { HouseShape::circle(), House::white(ColourTile::highlightOpacity) }.paint(painter, badge);
    HousePaint::symbol(painter, badge, m_symbol, badgeSymbolSize, House::white());
    const double titleLeft = badge.right() + spacing;
    // The title gets what is left between the badge and the trailing padding, and is shortened to
    // fit that width.
    const QRectF titleFrame(titleLeft, frame.top(), frame.right() - trailingPadding - titleLeft, frame.height());
    painter.setFont(titleFont());
    painter.setPen(House::ink().resolved(appearance));
    PaintedTexts::drawElided(painter, titleFrame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text(),
        PaintedText::Fit::oneLine);
}

// The tile comes from a builder that is called with this module during construction. It must
// return a widget, since the row takes it in and its events are watched from here on.
SidebarStatusModule::SidebarStatusModule(const QString &title, const QString &status, bool isOn, const TileBuilder &tile, QWidget *parent)
    : QWidget(parent)
    , m_tile(tile(this))
    , m_dot(new StatusDot(isOn, this))
    , m_title(oneLineLabel(title, pixelFont(font(), 13, QFont::DemiBold), this))
    , m_status(new FadingLabel(status, this))
{
    const QMarginsF room = HouseModule::shadowRoom();
    auto *row = new QHBoxLayout(this);
    // The margins hold the shadow's room plus the inner padding, because `surfaceFrame` draws the
    // surface inset by that same room.
    row->setContentsMargins(static_cast<int>(room.left() + 10), static_cast<int>(room.top() + 10), static_cast<int>(room.right() + 8),
        static_cast<int>(room.bottom() + 10));
    row->setSpacing(static_cast<int>(spacing));
    row->addWidget(m_tile, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(1);
    m_status->label().setFont(pixelFont(font(), 12, QFont::Normal));
    m_status->label().setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_title);
    texts->addWidget(m_status);
    row->addLayout(texts, 1);
    // The dot belongs to no layout. It is placed by hand whenever the layout moves or resizes the
    // tile, which this filter observes, and raised so that it stays in front of the tile.
    m_tile->installEventFilter(this);
    m_dot->raise();
    // One element: its title and status are read together.
    KitAccessibility::combine(this);
    // Also records the appearance, so that `paintEvent` has a real value to compare with.
    applyTextColours(KitAppearance::of(this));
}

HouseColour SidebarStatusModule::dotRing()
{
    return House::dynamic(srgb(0.957, 0.965, 0.984), srgb(0.169, 0.18, 0.227));
}

HouseColour SidebarStatusModule::dotFill(bool isOn)
{
    // The platform's system green and its secondary colour, as the desktop draws them.
    if (isOn)
        return House::dynamic(House::rgb(0x34C759), House::rgb(0x30D158));
    return House::dynamic(House::black(0.5), House::white(0.55));
}

QRectF SidebarStatusModule::dotFrame(const QRectF &tileFrame)
{
    // The offset pushes the dot past the tile's corner. For a tile from 0 to 32, an offset of 2
    // and a side of 10 would put the dot from 24 to 34 on both axes.
    const QPointF corner = tileFrame.bottomRight() + QPointF(dotOffset, dotOffset);
    return QRectF(corner.x() - dotSide, corner.y() - dotSide, dotSide, dotSide);
}

void SidebarStatusModule::setOn(bool isOn)
{
    // The cast holds because the constructor makes `m_dot` as a `StatusDot`.
    static_cast<StatusDot *>(m_dot)->setOn(isOn);
}

void SidebarStatusModule::setStatus(const QString &status)
{
    m_status->setText(status);
}

QRectF SidebarStatusModule::surfaceFrame() const
{
    return QRectF(rect()).marginsRemoved(HouseModule::shadowRoom());
}

void SidebarStatusModule::placeDot()
{
    // A widget stands on whole pixels, so the computed corner is rounded to the nearest.
    m_dot->move(dotFrame(QRectF(m_tile->geometry())).topLeft().toPoint());
}

bool SidebarStatusModule::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends both events after the geometry has changed, so `placeDot` reads the new one. The
    // event is only observed here and goes on to the base class.
    if (watched == m_tile && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeDot();
    return QWidget::eventFilter(watched, event);
}

void SidebarStatusModule::applyTextColours(KitAppearance appearance)
{
    m_textAppearance = appearance;
    House::setTextColour(*m_title, House::ink().resolved(appearance));
    House::setTextColour(m_status->label(), House::secondaryInk().resolved(appearance));
}

void SidebarStatusModule::paintEvent(QPaintEvent *)
{
    const KitAppearance appearance = KitAppearance::of(this);
    // Labels keep the colour they were given, unlike colours resolved on each paint, so a change
    // between light and dark must be passed on to them. The comparison avoids setting them again
    // at every repaint.
    if (appearance != m_textAppearance)
        applyTextColours(appearance);
    QPainter painter(this);
    houseModule(cornerRadius, false, true).paint(painter, surfaceFrame(), appearance);
}

// Members are initialised in the order of their declaration: `m_color` and `m_button` must be
// declared before `m_tile`, which uses both, and `m_button` before `m_title`. The tile takes
// `m_color` because `color` has been moved from by then.
ColourColumnRow::ColourColumnRow(const QString &symbol, HouseColour color, const QString &title, std::optional<QString> subtitle,
    bool selected, bool isOn, std::function<void()> choose, const TrailingBuilder &trailing, QWidget *parent)
    : QWidget(parent)
    , m_color(std::move(color))
    , m_selected(selected)
    , m_isOn(isOn)
    , m_choose(std::move(choose))
    , m_button(new QWidget(this))
    , m_tile(new ColourTile(symbol, m_color, tileSize, isOn, m_button))
    , m_title(oneLineLabel(title, pixelFont(font(), titleSize, QFont::DemiBold), m_button))
    , m_selection(selected ? 1 : 0, this)
    , m_hover(0, this)
{
    // The tile and texts are one button, read as its title and subtitle; the trailing view is a
    // control beside it. One choice among the column's: a radio, selected while chosen. The row
    // takes the clicks, so that its hover covers the trailing view as well.
    KitAccessibility::setPress(m_button, [this] {
        // A press from assistive technology arrives here without mouse events; it ends in the same
        // callback as a click on the row.
        if (m_choose)
            m_choose();
    });
    KitAccessibility::combine(m_button);
    KitAccessibility::setTrait(m_button, AccessibleTrait::radio);
    KitAccessibility::setSelected(m_button, selected);
    m_button->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(static_cast<int>(rowHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_selection.setChanged([this](double) { update(); });
    m_hover.setChanged([this](double) { update(); });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(static_cast<int>(leadingPadding), 0, static_cast<int>(trailingPadding), 0);
    row->setSpacing(static_cast<int>(spacing));
    auto *label = new QHBoxLayout(m_button);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(static_cast<int>(labelSpacing));
    label->addWidget(m_tile, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(1);
    // This stretch and its twin below keep the texts centred vertically, with or without a
    // subtitle.
    texts->addStretch();
    texts->addWidget(m_title);
    if (subtitle) {
        m_subtitle = new FadingLabel(*subtitle, m_button);
        m_subtitle->label().setFont(pixelFont(font(), subtitleSize, QFont::Normal));
        m_subtitle->label().setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(m_subtitle);
    }
    texts->addStretch();
    label->addLayout(texts, 1);
    row->addWidget(m_button, 1);
    if (trailing) {
        // Built for the row and not for `m_button`, whose children let mouse events pass; a
        // control placed there could not be clicked.
        m_trailing = trailing(this);
        row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    }
    applyTextColours(KitAppearance::of(this));
}

// A plain row: it counts as on, so tile and title show in full colour, and it has no trailing
// view.
ColourColumnRow::ColourColumnRow(const QString &symbol, HouseColour color, const QString &title, std::optional<QString> subtitle,
    bool selected, std::function<void()> choose, QWidget *parent)
    : ColourColumnRow(symbol, std::move(color), title, std::move(subtitle), selected, true, std::move(choose), {}, parent)
{
}

void ColourColumnRow::setSelected(bool selected)
{
    m_selected = selected;
    KitAccessibility::setSelected(m_button, selected);
    // Painting reads the spring, not `m_selected`, and the spring's callback asks for the repaint,
    // so no `update` is needed.
    m_selection.animateTo(selected ? 1 : 0, TarnwickMotion::standard);
}

void ColourColumnRow::setSubtitle(const QString &subtitle)
{
    // A row built without a subtitle has no label for it; the call then does nothing and adds
    // none.
    if (m_subtitle != nullptr)
        m_subtitle->setText(subtitle);
}

QRectF ColourColumnRow::highlightFrame() const
{
    // Inset only at top and bottom: the highlight spans the full width, and two touching rows show
    // a gap of twice the inset between their highlights.
    return QRectF(rect()).adjusted(0, highlightInset, 0, -highlightInset);
}

QRectF ColourColumnRow::buttonFrame() const
{
    // The area that chooses ends one spacing before the trailing view, or at the trailing padding
    // when there is none. With a view starting at 200 and a spacing of 8, it would end at 192. The
    // geometry is read on each call, so it follows the layout.
    const double end = m_trailing != nullptr ? m_trailing->geometry().left() - spacing : width() - trailingPadding;
    return QRectF(leadingPadding, 0, end - leadingPadding, rowHeight);
}

QColor ColourColumnRow::highlight(const HouseColour &color, bool selected, bool hovering, KitAppearance appearance)
{
    // Selection wins over hover. The colour's alpha is scaled, not replaced, so a translucent
    // colour stays fainter than an opaque one.
    if (selected) {
        QColor tint = color.resolved(appearance);
        tint.setAlphaF(static_cast<float>(tint.alphaF() * selectedOpacity));
        return tint;
    }
    return hovering ? House::hoverFill().resolved(appearance) : QColor(Qt::transparent);
}

void ColourColumnRow::mousePressEvent(QMouseEvent *event)
{
    // Assigned on each press, so pressing another button clears an earlier mark. The base handler
    // is left out because it would ignore the event and let it pass to the parent.
    m_pressedInButton = event->button() == Qt::LeftButton && buttonFrame().contains(event->position());
}

// A click is a press and a release both on the row's button: a press begun elsewhere (on the
// trailing control, or outside the row) and released here chooses nothing.
void ColourColumnRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The mark is taken and cleared before the position is tested, so a release outside the button
    // uses it up too.
    const bool clicked = std::exchange(m_pressedInButton, false) && buttonFrame().contains(event->position());
    if (clicked && m_choose)
        m_choose();
}

void ColourColumnRow::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    m_hover.animateTo(1, TarnwickMotion::quick);
    QWidget::enterEvent(event);
}

void ColourColumnRow::leaveEvent(QEvent *event)
{
    // Qt sends no leave event while the pointer moves onto a child, so the wash stays when it
    // reaches the trailing view.
    m_hovering = false;
    m_hover.animateTo(0, TarnwickMotion::quick);
    QWidget::leaveEvent(event);
}

void ColourColumnRow::applyTextColours(KitAppearance appearance)
{
    m_textAppearance = appearance;
    // A row that is off shows its title in the subtitle's fainter ink.
    House::setTextColour(*m_title, (m_isOn ? House::ink() : House::secondaryInk()).resolved(appearance));
    if (m_subtitle != nullptr)
        House::setTextColour(m_subtitle->label(), House::secondaryInk().resolved(appearance));
}

void ColourColumnRow::paintEvent(QPaintEvent *)
{
    const KitAppearance appearance = KitAppearance::of(this);
    if (appearance != m_textAppearance)
        applyTextColours(appearance);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor hovered = highlight(m_color, false, true, appearance);
    QColor wash = highlight(m_color, false, false, appearance);
    // Hover fades in from full transparency.
    if (m_hover.value() > 0)
        wash = HousePaint::mix(QColor(0, 0, 0, 0), hovered, m_hover.value());
    // The selection is mixed in last, over whatever wash there is, so once its spring reaches 1
    // the hover no longer shows. A row that is half selected under the pointer shows a blend of
    // both.
    const QColor fill = HousePaint::mix(wash, highlight(m_color, true, false, appearance), m_selection.value());
    HousePaint::fill(painter, highlightFrame(), HouseShape::roundedRectangle(cornerRadius), fill);
}

} // namespace tarnwick
