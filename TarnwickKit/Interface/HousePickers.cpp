/*
 * Draws and runs two controls that choose one of several options: a pill that opens a menu, and a
 * row of segments with a sliding marker. The views hold no selection of their own. A pick ends in
 * the subclass's choose(), and the views read the answer back through virtual index methods, both
 * when painting and in refresh(). Nothing here watches the value, so a change made elsewhere needs
 * a call to refresh(). Springs carry the motion, and their change callbacks ask for the repaints.
 */
#include <TarnwickKit/Interface/HousePickers.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tarnwick {

namespace {

constexpr double chevronGlyphWidth = 9;

int roundedUp(double value)
{
    return static_cast<int>(std::ceil(value));
}

} // namespace

QRectF SegmentPill::frame(QSizeF offered, int count, double index, double spacing)
{
    // With 3 slots 4 apart in a width of 308, a slot is (308 - 8) / 3 = 100, so index 1 starts at
    // 104 and index 1.5 at 156. The divisor is at least 1, so a count of zero does not divide by
    // zero.
    const double slot = (offered.width() - spacing * std::max(count - 1, 0)) / std::max(count, 1);
    return QRectF((spacing + slot) * index, 0, std::max(slot, 0.0), offered.height());
}

// Calling refresh() is left to the subclass constructor: it reaches the pure virtual
// selectedIndex(), which has no implementation while this base is being built.
PopupPillView::PopupPillView(QWidget *parent)
    : QWidget(parent)
    , m_hover(0, this)
    , m_titleOpacity(1, this)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_hover.setChanged([this](double) { update(); });
    m_titleOpacity.setChanged([this](double) { update(); });
}

QString PopupPillView::currentTitle() const
{
    const auto index = selectedIndex();
    return index ? titles().at(*index) : QString();
}

QFont PopupPillView::titleFont() const
{
    QFont font = this->font();
    font.setPixelSize(static_cast<int>(titleSize));
    return font;
}

double PopupPillView::chevronWidth() const
{
    return chevronGlyphWidth;
}

// The pill's module is not lifted, so it casts no shadow and needs no room around it.
QSize PopupPillView::sizeHint() const
{
    // Adds up the same parts paintEvent() lays out from left to right, so change both together. A
    // title 60 wide gives 14 + 60 + 7 + 9 + 12 = 102.
    const double width = leadingPadding + QFontMetricsF(titleFont()).horizontalAdvance(currentTitle()) + spacing + chevronWidth() + trailingPadding;
    return QSize(roundedUp(width), roundedUp(pillHeight));
}

QRectF PopupPillView::pillFrame() const
{
    // The width comes from the hint, not the widget, so the capsule keeps to its title even in a
    // wider widget. Painting, clicks and the menu's position share this frame.
    return QRectF(0, 0, sizeHint().width(), pillHeight);
}

void PopupPillView::refresh()
{
    const QString title = currentTitle();
    // Refreshing with an unchanged title leaves the fade alone. On a change the jump to 0 comes
    // first, since the spring would otherwise start from its present value. m_shownTitle starts
    // empty, so the first non-empty title fades in too.
    if (title != m_shownTitle) {
        m_shownTitle = title;
        m_titleOpacity.jumpTo(0);
        m_titleOpacity.animateTo(1, TarnwickMotion::quick);
    }
    updateGeometry();
    update();
}

QMenu *PopupPillView::makeMenu()
{
    auto *menu = new QMenu(this);
    const QStringList options = titles();
    const auto selected = selectedIndex();
    for (int index = 0; index < options.size(); ++index) {
        QAction *action = menu->addAction(options.at(index));
        action->setCheckable(true);
        // An empty selection equals no index, so nothing is ticked then. setChecked() does not
        // emit triggered, so ticking an entry cannot call choose().
        action->setChecked(selected == index);
        QObject::connect(action, &QAction::triggered, this, [this, index] { choose(index); });
    }
    return menu;
}

void PopupPillView::mousePressEvent(QMouseEvent *event)
{
    if (!HouseShape::capsule().path(pillFrame()).contains(event->position()))
        return;
    QMenu *menu = makeMenu();
    // popup() returns at once, so the menu has to outlive this method. The attribute deletes it on
    // closing, or one more menu would stay under the view after each click.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(pillFrame().bottomLeft().toPoint()));
}

void PopupPillView::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    m_hover.animateTo(1, TarnwickMotion::quick);
    QWidget::enterEvent(event);
}

void PopupPillView::leaveEvent(QEvent *event)
{
    m_hovering = false;
    m_hover.animateTo(0, TarnwickMotion::quick);
    QWidget::leaveEvent(event);
}

void PopupPillView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KitAppearance appearance = KitAppearance::of(this);
    const QRectF frame = pillFrame();
    HouseModule { HouseShape::capsule(), m_hovering, false, false }.paint(painter, frame, appearance, m_hover.value());
    const QString title = currentTitle();
    const double titleWidth = QFontMetricsF(titleFont()).horizontalAdvance(title);
    painter.save();
    painter.setOpacity(m_titleOpacity.value());
    painter.setFont(titleFont());
    painter.setPen(House::ink().resolved(appearance));
    PaintedTexts::draw(painter, QRectF(frame.left() + leadingPadding, frame.top(), titleWidth + 1, frame.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.restore();
    const QRectF chevron(frame.left() + leadingPadding + titleWidth + spacing, frame.top(), chevronWidth(), frame.height());
    HousePaint::symbol(painter, chevron, QStringLiteral("chevron.up.chevron.down"), chevronSize + 3, House::secondaryInk().resolved(appearance));
}

HouseSegmentedView::HouseSegmentedView(std::vector<SegmentOption> options, double height, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_height(height)
    , m_pillIndex(0, this)
    , m_hoverOpacity(0, this)
{
    // Without tracking, Qt sends moves only while a button is held, and the hover would not follow
    // the pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_pillIndex.setChanged([this](double) { update(); });
    m_hoverOpacity.setChanged([this](double) { update(); });
}

QRectF HouseSegmentedView::trackFrame() const
{
    const QMarginsF room = HouseModule::shadowRoom();
    // The height follows m_height, not the widget: the default 34 gives a track of 42, and the
    // insets bring the segments back to 34.
    return QRectF(room.left(), room.top(), width() - room.left() - room.right(), m_height + 2 * inset);
}

QRectF HouseSegmentedView::segmentFrame(int index) const
{
    const QRectF inner = trackFrame().adjusted(inset, inset, -inset, -inset);
    return SegmentPill::frame(inner.size(), static_cast<int>(m_options.size()), index, spacing).translated(inner.topLeft());
}

QRectF HouseSegmentedView::pillFrame() const
{
    const QRectF inner = trackFrame().adjusted(inset, inset, -inset, -inset);
    // Uses the spring's fractional index where segmentFrame() takes a whole one, so the pill
    // covers a segment exactly once the spring rests on its index.
    return SegmentPill::frame(inner.size(), static_cast<int>(m_options.size()), m_pillIndex.value(), spacing).translated(inner.topLeft());
}

std::optional<int> HouseSegmentedView::segmentAt(QPointF point) const
{
    for (int index = 0; index < static_cast<int>(m_options.size()); ++index) {
        if (HouseShape::roundedRectangle(pillRadius()).path(segmentFrame(index)).contains(point))
            return index;
    }
    return std::nullopt;
}

QFont HouseSegmentedView::titleFont(bool selected) const
{
    QFont font = this->font();
    font.setPixelSize(static_cast<int>(titleSize));
    font.setWeight(selected ? QFont::DemiBold : QFont::Medium);
    return font;
}

QSize HouseSegmentedView::sizeHint() const
{
    double widest = 0;
    for (const SegmentOption &option : m_options) {
        // Measured in the chosen segment's weight whatever is selected, so the hint does not
        // change with the selection. Side room is 2 * 4 * 3 = 24 and a symbol adds 13 + 6 = 19, so
        // a title 50 wide with a symbol needs 93.
        double width = QFontMetricsF(titleFont(true)).horizontalAdvance(option.title) + 2 * inset * 3;
        if (option.symbol)
            width += titleSize + symbolSpacing;
        widest = std::max(widest, width);
    }
    const double count = static_cast<double>(m_options.size());
    const QMarginsF room = HouseModule::shadowRoom();
    // Slots are equal, so the widest segment sizes them all: three of 93 take 279 + 8 + 8 = 295
    // before the shadow room.
    return QSize(roundedUp(widest * count + spacing * std::max(count - 1, 0.0) + 2 * inset + room.left() + room.right()),
        roundedUp(m_height + 2 * inset + room.top() + room.bottom()));
}

void HouseSegmentedView::refresh()
{
    m_pillIndex.animateTo(selectedIndex(), TarnwickMotion::standard);
    // No match and a match on the first segment both send the pill to 0, so the spring may have
    // nothing to move; the title's ink still has to be repainted.
    update();
}

void HouseSegmentedView::setHovered(std::optional<int> index)
{
    // Many moves arrive within one segment. Stopping here keeps the fade from restarting and
    // hoverChanged() from repeating.
    if (index == m_hovered)
        return;
    m_hovered = index;
    // One spring serves all segments, so the wash leaves the old segment at once and fades in on
    // the new one.
    m_hoverOpacity.jumpTo(0);
    m_hoverOpacity.animateTo(1, TarnwickMotion::quick);
    hoverChanged(index);
}

void HouseSegmentedView::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(segmentAt(event->position()));
}

void HouseSegmentedView::mouseReleaseEvent(QMouseEvent *event)
{
    // The release point decides, so a press can slide to another segment, or off them all to
    // choose nothing.
    if (auto index = segmentAt(event->position()))
        choose(*index);
}

void HouseSegmentedView::leaveEvent(QEvent *event)
{
    setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void HouseSegmentedView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KitAppearance appearance = KitAppearance::of(this);
    houseModule(trackRadius(), false, true).paint(painter, trackFrame(), appearance);
    const HouseShape segmentShape = HouseShape::roundedRectangle(pillRadius());
    const QRectF pill = pillFrame();
    HousePaint::shadow(painter, segmentShape.path(pill), House::accentShadow().resolved(appearance), pillShadowRadius, QPointF(0, pillShadowDrop));
    HousePaint::fill(painter, pill, segmentShape, House::accent().resolved(appearance));
    const auto selected = matchingIndex();
    for (int index = 0; index < static_cast<int>(m_options.size()); ++index) {
        const SegmentOption &option = m_options[static_cast<size_t>(index)];
        const QRectF frame = segmentFrame(index);
        const bool isSelected = selected == index;
        if (m_hovered == index && !isSelected) {
            QColor wash = House::hoverFill().resolved(appearance);
            // Scales the colour's own alpha: halfway through the fade, the light wash of 0.06 is
            // drawn at 0.03.
            wash.setAlphaF(static_cast<float>(wash.alphaF() * m_hoverOpacity.value()));
            HousePaint::fill(painter, frame, segmentShape, wash);
        }
        const QColor ink = isSelected ? House::white() : House::ink().resolved(appearance);
        const QFont font = titleFont(isSelected);
        const double titleWidth = QFontMetricsF(font).horizontalAdvance(option.title);
        const double symbolWidth = option.symbol ? titleSize + symbolSpacing : 0;
        // Centres symbol and title as one block. In a frame 100 wide, 60 + 19 = 79 starts 10.5
        // from the left. A title of 111 makes 130, is capped at 100 and starts at the left edge,
        // and is then elided to the 81 left beside the symbol.
        double x = frame.center().x() - std::min(titleWidth + symbolWidth, frame.width()) / 2;
        if (option.symbol) {
            HousePaint::symbol(painter, QRectF(x, frame.top(), titleSize, frame.height()), *option.symbol, titleSize, ink);
            x += symbolWidth;
        }
        painter.setFont(font);
        painter.setPen(ink);
        const QString shown = QFontMetricsF(font).elidedText(option.title, Qt::ElideRight, std::max(frame.right() - x, 0.0));
        PaintedTexts::drawShortened(painter, QRectF(x, frame.top(), frame.right() - x, frame.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, option.title, shown, PaintedText::Fit::oneLine);
    }
}

} // namespace tarnwick
