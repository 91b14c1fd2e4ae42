/*
 * Builds the widgets of a welcome window, from its rounded surface, wrapped texts and step dots to
 * its buttons, feature rows and choice cards, and a floating guide panel that sits over the
 * desktop's settings window. The widgets that animate keep their state at once in plain members
 * and let a spring follow it; each step of the spring asks for a repaint, and painting reads the
 * spring's value. Text is measured and painted through the same line-breaking function, so the
 * height a widget reserves matches what it draws. The guide holds the texts, a panel made on first
 * show and a repeating timer: show() stores the texts and starts the timer, each tick places or
 * hides the panel, markGranted() switches the texts, and hide() stops the timer.
 */
#include <TarnwickKit/Interface/HouseWelcome.h>

#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/NestedLoops.h>
#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickKit/Interface/WelcomePlacement.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>
#include <TarnwickPlatform/Program/RunningProgram.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>

#include <QApplication>
#include <QDrag>
#include <QEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwick {

namespace {

// The kit's fonts: the system font at a size in points (one point is one pixel here).
QFont kitFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    // The pixel size is a whole number and must be positive, so 12.5 becomes 13 and 0 becomes 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
    font.setWeight(weight);
    return font;
}

// Rounds a length up to whole pixels so that nothing measured is cut off. The small allowance
// swallows floating-point noise: 40.0000000001 stays 40, while 40.2 becomes 41.
int whole(double points)
{
    return static_cast<int>(std::ceil(points - 1e-9));
}


// The surface's rim and highlight, over the content and taking no clicks.
class SurfaceOverlay : public QWidget
{
public:
    explicit SurfaceOverlay(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const KitAppearance appearance = KitAppearance::of(this);
        const HouseShape shape = HouseShape::roundedRectangle(HouseWelcomeSurface::cornerRadius);
        TopEdgeHighlight { shape, House::highlight().resolved(appearance) }.paint(painter, QRectF(rect()));
        // The rim comes second, so it lies over the highlight where the two meet.
        HousePaint::border(painter, QRectF(rect()), shape, House::rim().resolved(appearance), HouseWelcomeSurface::rimWidth);
    }
};

// The index counts from zero and the label from one: index 0 of 4 reads "Step 1 of 4".
QString stepLabel(int index, int count)
{
    return QStringLiteral("Step %1 of %2").arg(index + 1).arg(count);
}

} // namespace

// Breaks the text at words, places each line and returns the height of the block. The font must
// already be set on the layout, which can be drawn afterwards as it stands. Spacing goes between
// lines only: three lines of height 16 with a spacing of 3 bring y to 57, and 54 is returned. With
// no lines at all, the height of one is returned.
double layOutWelcomeText(QTextLayout &layout, double width, double lineSpacing, Qt::Alignment alignment)
{
    const QFontMetricsF metrics(layout.font());
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the next line is created, since it decides how much text
        // this one takes.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += metrics.height() + lineSpacing;
        ++lines;
    }
    layout.endLayout();
    return lines == 0 ? metrics.height() : y - lineSpacing;
}

// The content fills the surface without margins, and the layout makes it a child of the surface,
// which then owns it. It must not be null.
HouseWelcomeSurface::HouseWelcomeSurface(QWidget *content, QWidget *parent)
    : QWidget(parent), m_content(content), m_overlay(nullptr)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    House::setTextColour(*content, House::ink().resolved(KitAppearance::of(this)));
    // The overlay stays out of the layout, which would stack it below the content instead of over
    // it; resizeEvent() gives it its size.
    m_overlay = new SurfaceOverlay(this);
    m_overlay->raise();
}

// Lays the tint over the base in the same rounded shape. A parent paints before its children, so
// the content and then the overlay land on top.
void HouseWelcomeSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KitAppearance appearance = KitAppearance::of(this);
    const HouseShape shape = HouseShape::roundedRectangle(cornerRadius);
    HousePaint::fill(painter, QRectF(rect()), shape, House::glassBase().resolved(appearance));
    HousePaint::fill(painter, QRectF(rect()), shape, House::glassTint().resolved(appearance));
}

void HouseWelcomeSurface::resizeEvent(QResizeEvent *event)
{
    m_overlay->setGeometry(rect());
    // Raising it again keeps the overlay above children added since it was made.
    m_overlay->raise();
    QWidget::resizeEvent(event);
}

// The surface is made without a parent, so whoever receives it has to put it in a layout or delete
// it.
HouseWelcomeSurface *houseWelcomeSurface(QWidget *content)
{
    return new HouseWelcomeSurface(content);
}

// The height depends on the width through wrapping, so the size policy says so and layouts ask
// heightForWidth(). As the text is painted by hand, the accessible name carries it for screen
// readers. Clicks pass through to the widget underneath, which lets a choice card be pressed on
// its texts.
HouseWelcomeText::HouseWelcomeText(QString text, Look look, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_look(std::move(look))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(m_text);
}

// Falls back to ink when the look names no colour. It is resolved on each call, so each repaint
// uses the widget's appearance at that moment.
QColor HouseWelcomeText::colour() const
{
    return (m_look.colour ? *m_look.colour : House::ink()).resolved(this);
}

// Lays the text out afresh for the given width, which is raised to at least 1, and never answers
// less than one line.
int HouseWelcomeText::lineCount(int width) const
{
    QTextLayout layout(m_text, m_look.font);
    layOutWelcomeText(layout, std::max(1, width), m_look.lineSpacing, Qt::AlignLeft);
    return std::max(1, layout.lineCount());
}

QSize HouseWelcomeText::sizeHint() const
{
    // The natural width is that of the text unbroken on one line, rounded up so that a lost
    // fraction of a pixel doesn't force a wrap.
    const int natural = whole(QFontMetricsF(m_look.font).horizontalAdvance(m_text));
    return { natural, heightForWidth(natural) };
}

// A minimum width of 0 lets a layout squeeze the text and wrap it, while the minimum height is the
// one needed at the natural width.
QSize HouseWelcomeText::minimumSizeHint() const
{
    return { 0, heightForWidth(sizeHint().width()) };
}

// Adds the look's top inset to the laid-out height; paintEvent() starts the text below the same
// inset. Two lines of height 16 with a spacing of 3 and no inset need 35.
int HouseWelcomeText::heightForWidth(int width) const
{
    QTextLayout layout(m_text, m_look.font);
    return whole(m_look.top + layOutWelcomeText(layout, std::max(1, width), m_look.lineSpacing, Qt::AlignLeft));
}

void HouseWelcomeText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(colour());
    QTextLayout layout(m_text, m_look.font);
    // The same width limit, spacing and alignment as in heightForWidth() have to be used here, or
    // the lines could break elsewhere than the reserved height allows for.
    layOutWelcomeText(layout, std::max(1, width()), m_look.lineSpacing, Qt::AlignLeft);
    PaintedTexts::drawWrapped(painter, layout, QPointF(0, m_look.top), std::max(1, width()));
}

HouseWelcomeText *houseWelcomeParagraph(QString text)
{
    // The braces give the font, the colour, the spacing between lines and the top inset, in that
    // order.
    return new HouseWelcomeText(std::move(text), { kitFont(13), House::secondaryInk(), 3, 0 });
}

namespace {

QFont titleFont()
{
    QFont font = kitFont(HouseStepTitle::points, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, HouseStepTitle::tracking);
    return font;
}

} // namespace

// A paragraph in bold with its own letter spacing. It names no colour, so colour() gives it ink,
// and its top inset becomes part of its height.
HouseStepTitle::HouseStepTitle(QString text, QWidget *parent)
    : HouseWelcomeText(std::move(text), { titleFont(), std::nullopt, 0, top }, parent)
{
}

// Both indices start out equal and the spring at its end, so the first paint shows the current dot
// at full width with no motion. A negative count is taken as zero.
HouseStepDots::HouseStepDots(int count, int index, QWidget *parent)
    : QWidget(parent), m_count(std::max(0, count)), m_index(index), m_previousIndex(index), m_motion(1, this)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_motion.setChanged([this](double) { update(); });
    updateLabel();
}

void HouseStepDots::setIndex(int index)
{
    if (index == m_index)
        return;
    // The old index must be kept before the new one replaces it, because currentness() blends
    // between the two.
    m_previousIndex = m_index;
    m_index = index;
    // The spring goes back to 0 before it runs to 1, so each change plays the whole move. A change
    // made in mid-move therefore starts from the last index at full width, not from the half-way
    // state.
    m_motion.jumpTo(0);
    m_motion.animateTo(1, TarnwickMotion::standard);
    updateLabel();
    updateGeometry();
    update();
}

void HouseStepDots::updateLabel()
{
    setAccessibleName(stepLabel(m_index, m_count));
}

// How far a dot is the current one, from 0 to 1 as the spring runs from 0 to 1. Moving from dot 1
// to dot 2 at a progress of 0.25 gives dot 1 a share of 0.75, dot 2 a share of 0.25 and the others
// 0. Width and colour both use this share, so they change together.
double HouseStepDots::currentness(int dot) const
{
    const double progress = m_motion.value();
    const double now = dot == m_index ? 1 : 0;
    const double before = dot == m_previousIndex ? 1 : 0;
    return before + (now - before) * progress;
}

// Places each dot after the real width of those before it, so dots between the old and the new one
// slide as the widths change. While both indices are in range their shares add up to 1, and the
// row keeps its total width during the move.
std::vector<QRectF> HouseStepDots::dotFrames() const
{
    std::vector<QRectF> frames;
    double x = 0;
    for (int dot = 0; dot < m_count; ++dot) {
        const double width = dotSide + (currentWidth - dotSide) * currentness(dot);
        frames.emplace_back(x, 0, width, dotSide);
        x += width + spacing;
    }
    return frames;
}

QColor HouseStepDots::dotColour(int dot) const
{
    const KitAppearance appearance = KitAppearance::of(this);
    return HousePaint::mix(HouseWelcomePalette::dot().resolved(appearance), House::accent().resolved(appearance),
        currentness(dot));
}

QSize HouseStepDots::sizeHint() const
{
    const auto frames = dotFrames();
    // The right edge of the last dot leaves out the spacing that follows it; without dots the
    // width is 0.
    const double width = frames.empty() ? 0 : frames.back().right();
    return { whole(width), whole(dotSide) };
}

void HouseStepDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto frames = dotFrames();
    // The frames start at the top edge, so they are shifted down to the middle when the widget is
    // taller than a dot.
    const double top = (height() - dotSide) / 2;
    for (int dot = 0; dot < m_count; ++dot)
        HousePaint::fill(painter, frames[dot].translated(0, top), HouseShape::capsule(), dotColour(dot));
}

// Dots stand at the left and buttons at the right, with a growing gap between them. The layout
// makes both children of the footer; the buttons must not be null.
HouseStepFooter::HouseStepFooter(int count, int index, QWidget *buttons, QWidget *parent)
    : QWidget(parent), m_dots(new HouseStepDots(count, index)), m_buttons(buttons)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(static_cast<int>(sidePadding), 0, static_cast<int>(sidePadding), 0);
    layout->setSpacing(static_cast<int>(spacing));
    layout->addWidget(m_dots, 0, Qt::AlignVCenter);
    // Qt leaves out the stack's spacing next to a spacer, so the spacer carries both.
    layout->addSpacerItem(new QSpacerItem(static_cast<int>(minimumGap + 2 * spacing), 0, QSizePolicy::MinimumExpanding,
        QSizePolicy::Minimum));
    layout->addWidget(m_buttons, 0, Qt::AlignVCenter);
    setFixedHeight(static_cast<int>(footerHeight));
}

// Without a minimum width the default fit is used. Otherwise the fit gets that minimum less
// labelAllowance(), and buttonWidth() adds the side padding to whatever width the fit returns.
ButtonLabelFit HouseWelcomeButtonStyle::labelFit() const
{
    if (!minWidth)
        return {};
    return { *minWidth - labelAllowance() };
}

double HouseWelcomeButtonStyle::buttonWidth(double labelWidth) const
{
    return labelFit().fittedWidth(labelWidth) + 2 * sidePadding();
}

QFont HouseWelcomeButtonStyle::titleFont() const
{
    return kitFont(titlePoints, prominent ? QFont::DemiBold : QFont::Medium);
}

// The hover spring starts at 0 and the enabled one at 1, the resting state of an enabled button
// without the pointer over it.
HouseWelcomeButton::HouseWelcomeButton(const QString &title, HouseWelcomeButtonStyle style, QWidget *parent)
    : QAbstractButton(parent), m_style(style), m_hover(0, this), m_enabled(1, this)
{
    setText(title);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_hover.setChanged([this](double) { update(); });
    m_enabled.setChanged([this](double) { update(); });
}

// The visible capsule inside the widget. A widget can't paint beyond its own rectangle, so room
// for the shadow is kept on all sides. The width comes from the title, not from the widget: given
// extra width, the capsule stays at the left and keeps its size.
QRectF HouseWelcomeButton::capsuleFrame() const
{
    const QRectF inner = QRectF(rect()).marginsRemoved(HouseModule::shadowRoom());
    const double width = m_style.buttonWidth(QFontMetricsF(m_style.titleFont()).horizontalAdvance(text()));
    return { inner.left(), inner.center().y() - HouseWelcomeButtonStyle::height / 2, width, HouseWelcomeButtonStyle::height };
}

// Adds the room that capsuleFrame() takes away, so at this size the capsule fits exactly. Both
// must measure the title in the same font.
QSize HouseWelcomeButton::sizeHint() const
{
    const QMarginsF room = HouseModule::shadowRoom();
    const double width = m_style.buttonWidth(QFontMetricsF(m_style.titleFont()).horizontalAdvance(text()));
    return { whole(width + room.left() + room.right()), whole(HouseWelcomeButtonStyle::height + room.top() + room.bottom()) };
}

// Only the capsule itself takes clicks; the shadow room and the corners outside the round ends do
// not.
bool HouseWelcomeButton::hitButton(const QPoint &position) const
{
    return HouseShape::capsule().path(capsuleFrame()).contains(QPointF(position));
}

// The flag changes at once while the spring eases after it. Painting hands both to the capsule's
// look.
void HouseWelcomeButton::setHovering(bool hovering)
{
    m_hovering = hovering;
    m_hover.animateTo(hovering ? 1 : 0, TarnwickMotion::quick);
}

void HouseWelcomeButton::enterEvent(QEnterEvent *event)
{
    // A disabled button never starts hovering.
    setHovering(isEnabled());
    QAbstractButton::enterEvent(event);
}

void HouseWelcomeButton::leaveEvent(QEvent *event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void HouseWelcomeButton::changeEvent(QEvent *event)
{
    // Qt sends this event after the state has changed, so isEnabled() already gives the new one.
    // It also arrives when a parent is enabled or disabled.
    if (event->type() == QEvent::EnabledChange)
        m_enabled.animateTo(HouseWelcomeButtonStyle::opacity(isEnabled()), TarnwickMotion::quick);
    QAbstractButton::changeEvent(event);
}

void HouseWelcomeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the surface and the title fade together.
    painter.setOpacity(opacity());
    const KitAppearance appearance = KitAppearance::of(this);
    const QRectF frame = capsuleFrame();
    HouseCapsuleLook::paintSurface(painter, frame, m_style.prominent, m_hovering, isDown(), m_hover.value(), appearance);
    painter.setFont(m_style.titleFont());
    painter.setPen(m_style.prominent ? House::white() : House::ink().resolved(appearance));
    PaintedTexts::draw(painter, frame, Qt::AlignCenter | Qt::TextSingleLine, text());
}

HouseFeatureSymbol::HouseFeatureSymbol(QString name, QWidget *parent)
    : QWidget(parent), m_name(std::move(name))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HouseFeatureSymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour comes from the palette, which leaves its choice to the widget that holds the
    // symbol.
    HousePaint::symbol(painter, QRectF(rect()), m_name, points, palette().color(QPalette::WindowText));
}

// The row takes the tile as its child and owns it from here on, so the tile must not be null. No
// layout is used: resizeEvent() places the tile and paintEvent() draws the texts.
HouseFeatureRow::HouseFeatureRow(QColor colour, QString title, QString detail, QWidget *tile, QWidget *parent)
    : QWidget(parent), m_colour(colour), m_title(std::move(title)), m_detail(std::move(detail)), m_tile(tile)
{
    m_tile->setParent(this);
    House::setTextColour(*m_tile, House::white());
    // The tile is decoration: the row reads its title and detail.
    m_tile->setAccessibleName(QString());
    setAccessibleName(m_title + QStringLiteral(", ") + m_detail);
    setFixedHeight(static_cast<int>(rowHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Wraps a symbol in a tile widget and hands it to the other constructor, so both kinds of row are
// set up in one place.
HouseFeatureRow::HouseFeatureRow(QString symbol, QColor colour, QString title, QString detail, QWidget *parent)
    : HouseFeatureRow(colour, std::move(title), std::move(detail), new HouseFeatureSymbol(std::move(symbol)), parent)
{
}

QRectF HouseFeatureRow::tileFrame() const
{
    return { padding, (rowHeight - tileSide) / 2, tileSide, tileSide };
}

// The texts take what is left between the tile and the right padding. In a row too narrow for any
// text the width is 0, not negative.
QRectF HouseFeatureRow::textFrame() const
{
    const double left = tileFrame().right() + spacing;
    return { left, 0, std::max(0.0, width() - padding - left), rowHeight };
}

// Returns the whole title when it fits, or else cuts it with an ellipsis at the end. The font has
// to match the one in paintEvent(), or the cut would come at the wrong place.
QString HouseFeatureRow::shownTitle() const
{
    return QFontMetricsF(kitFont(13, QFont::DemiBold)).elidedText(m_title, Qt::ElideRight, textFrame().width());
}

QString HouseFeatureRow::shownDetail() const
{
    return QFontMetricsF(kitFont(12)).elidedText(m_detail, Qt::ElideRight, textFrame().width());
}

// The wider of the two lines decides, measured in the fonts they are painted in. At this width
// neither has to be shortened.
QSize HouseFeatureRow::sizeHint() const
{
    const double texts = std::max(QFontMetricsF(kitFont(13, QFont::DemiBold)).horizontalAdvance(m_title),
        QFontMetricsF(kitFont(12)).horizontalAdvance(m_detail));
    return { whole(2 * padding + tileSide + spacing + texts), static_cast<int>(rowHeight) };
}

void HouseFeatureRow::resizeEvent(QResizeEvent *event)
{
    m_tile->setGeometry(tileFrame().toRect());
    QWidget::resizeEvent(event);
}

void HouseFeatureRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const KitAppearance appearance = KitAppearance::of(this);
    // The module goes first and the tile's fill over it. The tile widget is a child and paints
    // last, so its symbol lies on the coloured fill.
    houseModule(cornerRadius, false, true).paint(painter, QRectF(rect()), appearance);
    const HouseShape tileShape = HouseShape::roundedRectangle(tileRadius);
    HousePaint::fill(painter, tileFrame(), tileShape, m_colour);
    TopEdgeHighlight { tileShape, House::white(0.3) }.paint(painter, tileFrame());

    const QFont title = kitFont(13, QFont::DemiBold);
    const QFont detail = kitFont(12);
    // Title, a gap of 1 and detail form one block that is centred in the row: heights of 16 and 15
    // make a block of 32.
    const double lines = QFontMetricsF(title).height() + 1 + QFontMetricsF(detail).height();
    const QRectF texts = textFrame();
    const double top = (rowHeight - lines) / 2;
    painter.setFont(title);
    painter.setPen(palette().color(QPalette::WindowText));
    PaintedTexts::drawShortened(painter, QRectF(texts.left(), top, texts.width(), QFontMetricsF(title).height()),
        Qt::AlignLeft | Qt::AlignVCenter, m_title, shownTitle(), PaintedText::Fit::oneLine);
    painter.setFont(detail);
    painter.setPen(House::secondaryInk().resolved(appearance));
    PaintedTexts::drawShortened(painter, QRectF(texts.left(), top + QFontMetricsF(title).height() + 1, texts.width(), QFontMetricsF(detail).height()),
        Qt::AlignLeft | Qt::AlignVCenter, m_detail, shownDetail(), PaintedText::Fit::oneLine);
}

// The spring starts where the selection already is, so a mark made selected appears finished and
// doesn't play its animation.
HouseCheckMark::HouseCheckMark(bool selected, QWidget *parent)
    : QWidget(parent), m_selected(selected), m_motion(selected ? 1 : 0, this)
{
    setFixedSize(static_cast<int>(side), static_cast<int>(side));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_motion.setChanged([this](double) { update(); });
}

const HouseColour &HouseCheckMark::ring()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const HouseColour made = House::dynamic(House::black(0.25), House::white(0.32));
    return made;
}

void HouseCheckMark::setSelected(bool selected)
{
    // Without this check, setting the same state again would restart the spring for nothing.
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_motion.animateTo(selected ? 1 : 0, TarnwickMotion::quick);
}

QSize HouseCheckMark::sizeHint() const
{
    return { static_cast<int>(side), static_cast<int>(side) };
}

void HouseCheckMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KitAppearance appearance = KitAppearance::of(this);
    const QRectF frame(rect());
    const double shown = selection();
    const HouseShape circle = HouseShape::circle();
    // Ring and filled circle cross over: at 0.25 the ring has an opacity of 0.75, the fill has
    // 0.25 and the check is drawn at 0.625 of its size.
    painter.setOpacity(1 - shown);
    HousePaint::border(painter, frame, circle, ring().resolved(appearance), ringWidth);
    painter.setOpacity(shown);
    HousePaint::fill(painter, frame, circle, House::accent().resolved(appearance));
    TopEdgeHighlight { circle, House::white(0.3) }.paint(painter, frame);
    // The check scales in from half its size while fading in.
    const double scale = 0.5 + 0.5 * shown;
    // Moving the origin to the centre and back makes the check scale about its own middle. Scaling
    // alone would pull it towards the top left corner.
    painter.translate(frame.center());
    painter.scale(scale, scale);
    painter.translate(-frame.center());
    HousePaint::symbol(painter, frame, QStringLiteral("checkmark"), checkPoints, House::white());
}

// Lays out a well, a column of texts and a check mark. The well is an empty widget that only holds
// a place in the layout; paintEvent() draws the circle and the symbol at its position. The title
// and the detail are used again for the accessible name, so they are not moved into their texts.
HouseChoiceCard::HouseChoiceCard(QString symbol, QString title, QString detail, bool selected,
    std::function<void()> choose, QWidget *accessory, QWidget *parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_selected(selected), m_well(new QWidget)
    , m_detail(new HouseWelcomeText(detail, { kitFont(12), House::secondaryInk(), 0, 0 }))
    , m_checkMark(new HouseCheckMark(selected)), m_hover(0, this), m_selection(selected ? 1 : 0, this)
{
    setAttribute(Qt::WA_Hover);
    setAccessibleName(title + QStringLiteral(": ") + detail);
    m_well->setFixedSize(static_cast<int>(wellSide), static_cast<int>(wellSide));
    m_well->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleText = new HouseWelcomeText(title, { kitFont(13, QFont::DemiBold), std::nullopt, 0, 0 });
    texts->addWidget(titleText);
    texts->addWidget(m_detail);
    // The accessory is optional; when given, it goes below the detail and belongs to the card
    // through the layout.
    if (accessory != nullptr)
        texts->addWidget(accessory);
    auto *mark = new QVBoxLayout;
    mark->setContentsMargins(0, 6, 0, 0);
    mark->addWidget(m_checkMark);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(11, 11, 12, 11);
    row->setSpacing(static_cast<int>(spacing));
    row->addWidget(m_well, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    row->addLayout(mark);
    // The alignment can only be set once both inner layouts are in the row. It keeps the mark and
    // the texts at the top when a long detail makes the card taller.
    row->setAlignment(mark, Qt::AlignTop);
    row->setAlignment(texts, Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_hover.setChanged([this](double) { update(); });
    m_selection.setChanged([this](double) { update(); });
    // A click only calls the given function, which may be empty, and leaves m_selected alone. The
    // card shows as selected once setSelected() is called.
    connect(this, &QAbstractButton::clicked, this, [choose = std::move(choose)] {
        if (choose)
            choose();
    });
}

// The check mark and the card's own tint are driven to the same end with the same motion, so they
// change together. Setting the present state again does nothing.
void HouseChoiceCard::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_checkMark->setSelected(selected);
    m_selection.animateTo(selected ? 1 : 0, TarnwickMotion::quick);
}

QSize HouseChoiceCard::sizeHint() const
{
    return layout()->sizeHint();
}

// Left to the layout because the texts wrap: a narrower card needs more lines and becomes taller.
int HouseChoiceCard::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

// The corners outside the rounded shape don't take clicks.
bool HouseChoiceCard::hitButton(const QPoint &position) const
{
    return HouseShape::roundedRectangle(cornerRadius).path(QRectF(rect())).contains(QPointF(position));
}

void HouseChoiceCard::setHovering(bool hovering)
{
    // The flag is set before showsHover() is asked, and the spring follows that answer, not the
    // argument.
    m_hovering = hovering;
    m_hover.animateTo(showsHover() ? 1 : 0, TarnwickMotion::quick);
}

void HouseChoiceCard::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void HouseChoiceCard::leaveEvent(QEvent *event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void HouseChoiceCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KitAppearance appearance = KitAppearance::of(this);
    const QRectF frame(rect());
    const HouseShape shape = HouseShape::roundedRectangle(cornerRadius);
    // When no hover is to be shown the level is cut to 0 at once, even if the spring is still on
    // its way down.
    HouseModule { shape, showsHover(), false, true }.paint(painter, frame, appearance, showsHover() ? m_hover.value() : 0);
    const double selection = m_selection.value();
    if (selection > 0) {
        painter.setOpacity(selection);
        HousePaint::fill(painter, frame, shape, HouseWelcomePalette::selection().resolved(appearance));
        HousePaint::border(painter, frame, shape, House::accent().resolved(appearance), selectedBorder);
        // The well and its symbol must be drawn in full. They show the selection by mixing colours
        // instead, so at 0.5 the well is half-way between its own fill and the accent.
        painter.setOpacity(1);
    }
    const QRectF well(m_well->geometry());
    const QColor wellFill = HousePaint::mix(House::wellFill().resolved(appearance), House::accent().resolved(appearance), selection);
    HousePaint::fill(painter, well, HouseShape::circle(), wellFill);
    const QColor symbolColour = HousePaint::mix(House::ink().resolved(appearance), House::white(), selection);
    HousePaint::symbol(painter, well, m_symbol, 14, symbolColour);
}

namespace {

// Glyphs of the symbol font for the guide's two marks.
constexpr char32_t arrowUpGlyph = 0xE5D8; // arrow_upward
constexpr char32_t checkCircleGlyph = 0xE86C; // check_circle
// A replaced symbol shrinks to this share of its size as it goes, and grows from it as it comes.
constexpr double replacedSymbolScale = 0.5;
constexpr const char *iconToolTip = "Drag into the list";

void drawGlyph(QPainter &painter, const QRectF &frame, char32_t glyph, double points, const QColor &colour)
{
    QFont font(QString::fromLatin1(HouseSymbols::fontFamily));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
    painter.setFont(font);
    painter.setPen(colour);
    // The length of 1 is needed because a single glyph has no terminator after it.
    painter.drawText(frame, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
}

// The guide's capsule: the app's icon to drag, the texts and the mark, centred in the panel. A
// screen reader reads the icon by its label, then the title and the line; the mark is decoration.
class SystemSettingsGuideView : public QWidget, public KitAccessibleParts
{
public:
    static constexpr double iconSide = 44;
    static constexpr double markWidth = 26;

    // The view keeps a reference to the guide, which must outlive it; the guide deletes the panel
    // in its own destructor.
    explicit SystemSettingsGuideView(SystemSettingsGuide &guide)
        : m_guide(guide), m_granted(guide.texts().granted ? 1 : 0, this)
    {
        // The panel floats on top without ever taking focus. If it took focus, the settings app
        // would no longer be frontmost and reposition() would hide the panel again.
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        // The panel is larger than the capsule, so the space around it has to let the desktop and
        // the soft shadow show through.
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFixedSize(SystemSettingsGuide::panelSize.toSize());
        m_granted.setChanged([this](double) { update(); });
        guide.setChanged([this] { follow(); });
        // show() announces the first texts before the panel exists, so the view has to pick them
        // up here itself.
        follow();
    }

    QRectF capsule() const
    {
        return { QPointF((width() - SystemSettingsGuide::capsuleSize.width()) / 2,
                     (height() - SystemSettingsGuide::capsuleSize.height()) / 2),
            SystemSettingsGuide::capsuleSize };
    }

    // Twelve pixels in from the capsule's left end and centred in height. With that end at 0 the
    // icon spans 12 to 56, and the texts start 12 further on, at 68.
    QRectF iconFrame() const
    {
        const QRectF shape = capsule();
        return { shape.left() + 12, shape.center().y() - iconSide / 2, iconSide, iconSide };
    }

    int accessiblePartCount() const override { return 3; }

    // Gives a screen reader the icon, the title and the line, with the texts that belong to the
    // present state of the grant. The two text areas reach across the mark, which has no part of
    // its own. The state switches at once here, while the painted texts still cross over.
    Part accessiblePart(int index) const override
    {
        const SystemSettingsGuide::Texts &texts = m_guide.texts();
        const QRectF shape = capsule();
        const double textLeft = iconFrame().right() + 12;
        const QRect textsFrame(QPointF(textLeft, shape.top()).toPoint(), QPointF(shape.right() - 18, shape.bottom()).toPoint());
        const QRect title(textsFrame.left(), textsFrame.top(), textsFrame.width(), textsFrame.height() / 2);
        // The bottom of a whole-number rectangle is its last row, hence the 1. A height of 51
        // gives the title rows 0 to 24 and the line the 26 rows from 25 on.
        const QRect line(textsFrame.left(), title.bottom() + 1, textsFrame.width(), textsFrame.height() - title.height());
        switch (index) {
        case 0:
            return { texts.appName + QStringLiteral(", drag into the list"), AccessibleTrait::image,
                iconFrame().toAlignedRect() };
        case 1:
            return { texts.granted ? texts.grantedTitle : texts.title, AccessibleTrait::text, title };
        default:
            return { texts.granted ? texts.grantedDetail : texts.detail, AccessibleTrait::text, line };
        }
    }

    void pressAccessiblePart(int) override {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Only the icon can be dragged; a press elsewhere on the capsule does nothing.
        if (!iconFrame().contains(event->position()))
            return;
        // The drag offers the program's own file, the closest Linux has to an app bundle.
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        const auto program = RunningProgram::executable();
        // When the program's path is unknown, the drag carries no file.
        if (!program.empty())
            data->setUrls({ QUrl::fromLocalFile(QString::fromStdString(program.string())) });
        drag->setMimeData(data);
        drag->setPixmap(QApplication::windowIcon().pixmap(static_cast<int>(iconSide)));
        // Copying is the only action offered, so the drop target is not asked to move the
        // program's file away.
        NestedLoops::drag(drag, this, Qt::CopyAction);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const KitAppearance appearance = KitAppearance::of(this);
        const QRectF shape = capsule();
        const HouseShape capsuleShape = HouseShape::capsule();
        painter.setOpacity(0.6);
        HousePaint::shadow(painter, capsuleShape.path(shape), House::black(0.25), 10, QPointF(0, 3));
        // The lowered opacity is for the shadow alone; the glass and the icon need it back at 1.
        painter.setOpacity(1);
        HouseGlass { capsuleShape, false }.paint(painter, shape, appearance);

        QApplication::windowIcon().paint(&painter, iconFrame().toRect());
        const SystemSettingsGuide::Texts &texts = m_guide.texts();
        // While the spring runs, the texts and the mark cross over: those before the grant fade
        // out as the granted ones fade in.
        const double granted = m_granted.value();
        // Both pairs of texts are drawn in the same place: at a grant of 0.3 the old ones have an
        // opacity of 0.7 and the new ones 0.3. At rest one pair has none and is skipped.
        drawTexts(painter, appearance, texts.title, texts.detail, 1 - granted);
        drawTexts(painter, appearance, texts.grantedTitle, texts.grantedDetail, granted);
        drawMark(painter, appearance, granted);
    }

    bool event(QEvent *event) override
    {
        // The tooltip is the icon's, not the whole capsule's.
        if (event->type() == QEvent::ToolTip) {
            const auto *help = static_cast<QHelpEvent *>(event);
            if (iconFrame().contains(help->pos()))
                QToolTip::showText(help->globalPos(), QString::fromUtf8(iconToolTip), this, iconFrame().toAlignedRect());
            else
                QToolTip::hideText();
            // Marks the event as handled, so the default tooltip handling doesn't run after it.
            return true;
        }
        return QWidget::event(event);
    }

private:
    // Leaves out the icon side and the mark side: 68 at the left, and 18, 26 and 8 at the right. A
    // capsule 400 wide would leave 280 for the texts. The width never falls below 0.
    QRectF textsFrame() const
    {
        const QRectF shape = capsule();
        const double left = iconFrame().right() + 12;
        const double markLeft = shape.right() - 18 - markWidth;
        return { left, shape.top(), std::max(0.0, markLeft - 8 - left), shape.height() };
    }

    void drawTexts(QPainter &painter, const KitAppearance &appearance, const QString &title, const QString &line,
        double opacity) const
    {
        // Skips an invisible pair. The comparison also covers a value below 0, should the spring
        // run past 1.
        if (opacity <= 0)
            return;
        const QRectF frame = textsFrame();
        const QFont titleFont = kitFont(13, QFont::DemiBold);
        const QFont lineFont = kitFont(11);
        const double titleHeight = QFontMetricsF(titleFont).height();
        const double lineHeight = QFontMetricsF(lineFont).height();
        // Title, a gap of 2 and line are centred as one block.
        const double top = frame.center().y() - (titleHeight + 2 + lineHeight) / 2;
        painter.setOpacity(opacity);
        painter.setFont(titleFont);
        painter.setPen(House::ink().resolved(appearance));
        PaintedTexts::draw(painter, QRectF(frame.left(), top, frame.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter, title);
        painter.setFont(lineFont);
        painter.setPen(House::secondaryInk().resolved(appearance));
        PaintedTexts::draw(painter, QRectF(frame.left(), top + titleHeight + 2, frame.width(), lineHeight),
            Qt::AlignLeft | Qt::AlignVCenter, line);
    }

    // The arrow gives way to the check as symbols are replaced: the old one shrinks away as the
    // new one grows in, while the size and colour move with the spring.
    void drawMark(QPainter &painter, const KitAppearance &appearance, double granted) const
    {
        const QRectF shape = capsule();
        const QRectF mark(shape.right() - 18 - markWidth, shape.top(), markWidth, shape.height());
        const QColor colour = HousePaint::mix(House::accent().resolved(appearance),
            HouseWelcomePalette::green().resolved(appearance), granted);
        // The mark grows from 15 to 22 points with the grant, apart from the scaling of each glyph
        // as it comes or goes.
        const double points = 15 + 7 * granted;
        // Half-way, both glyphs have an opacity of 0.5 and three quarters of their size. Saving
        // and restoring the painter keeps one glyph's scaling from reaching the next.
        const auto drawScaled = [&](char32_t glyph, double shown) {
            if (shown <= 0)
                return;
            const double scale = replacedSymbolScale + (1 - replacedSymbolScale) * shown;
            painter.save();
            painter.setOpacity(shown);
            painter.translate(mark.center());
            painter.scale(scale, scale);
            painter.translate(-mark.center());
            drawGlyph(painter, mark, glyph, points, colour);
            painter.restore();
        };
        drawScaled(arrowUpGlyph, 1 - granted);
        drawScaled(checkCircleGlyph, granted);
    }

    void follow()
    {
        const SystemSettingsGuide::Texts &texts = m_guide.texts();
        // The guide is named by its title; the icon's label is its own part's.
        setWindowTitle(texts.granted ? texts.grantedTitle : texts.title);
        // Only the grant moves with the spring: a new show puts the first texts back at once.
        if (texts.granted)
            m_granted.animateTo(1, TarnwickMotion::standard);
        else
            m_granted.jumpTo(0);
        // New texts can arrive while the spring stands still, so the repaint is asked for here and
        // not left to the spring.
        update();
    }

    SystemSettingsGuide &m_guide;
    KitSpring m_granted;
};

// The panel has no parent window; the guide stores it and deletes it.
QWidget *makeSystemSettingsGuidePanel(SystemSettingsGuide &guide)
{
    return new SystemSettingsGuideView(guide);
}

} // namespace

SystemSettingsGuide::SystemSettingsGuide(Services services)
    : m_services(std::move(services))
{
}

// The flag is cleared first, so a timer callback that still runs finds it false and leaves the
// guide alone. The panel goes next, while the guide's members, which it refers to, still exist.
SystemSettingsGuide::~SystemSettingsGuide()
{
    *m_alive = false;
    delete m_panel;
}

// The services below are, in order, the settings app's identifier, the frontmost app, the process
// of an identifier, the window list and the screens.
SystemSettingsGuide &SystemSettingsGuide::shared()
{
    // Until the desktop's side is installed, no frontmost app and no window list: the guide
    // stays hidden, while its panel and texts work all the same.
    static SystemSettingsGuide guide(Services {
        "org.gnome.Settings",
        [] { return std::optional<std::string>(); },
        [](const std::string &) { return std::optional<std::int64_t>(); },
        [] { return std::optional<std::vector<SystemSettingsWindowEntry>>(); },
        [] { return std::vector<QRectF>(); },
    });
    return guide;
}

// Replaces the services of the shared guide as a whole. A guide that is already showing uses them
// from its next tick, because reposition() reads them each time.
void SystemSettingsGuide::installSystemServices(Services services)
{
    shared().m_services = std::move(services);
}

// Picks the largest ordinary window of the process and turns its frame from y-down into y-up.
// Windows of other processes, on other layers or without bounds are passed over. Without a match
// or a screen there is no frame.
std::optional<QRectF> SystemSettingsGuide::settingsWindowFrame(std::int64_t pid,
    const std::vector<SystemSettingsWindowEntry> &windows, const std::vector<QRectF> &screens)
{
    std::optional<QRectF> largest;
    for (const SystemSettingsWindowEntry &entry : windows) {
        if (entry.ownerPID != pid || entry.layer != 0 || !entry.bounds)
            continue;
        // A missing key counts as 0, so an entry without a width or height fails the size test
        // below.
        const auto value = [&entry](std::string_view key) {
            for (const auto &[name, number] : *entry.bounds) {
                if (name == key)
                    return number;
            }
            return 0.0;
        };
        const QRectF bounds(value("X"), value("Y"), value("Width"), value("Height"));
        // Small windows such as dialogs are no place for the guide; exactly 300 wide or 200 high
        // is still too small.
        if (bounds.width() <= 300 || bounds.height() <= 200)
            continue;
        // Among equal areas the frontmost, listed first, wins.
        if (!largest || bounds.width() * bounds.height() > largest->width() * largest->height())
            largest = bounds;
    }
    if (!largest || screens.empty())
        return std::nullopt;
    const QRectF primary = screens.front();
    // Measured up from the bottom of the first screen. On a screen 1080 high, a window at Y 100
    // and 600 high ends at 700, so its lower edge is at 380.
    return QRectF(largest->x(), primary.bottom() - largest->bottom(), largest->width(), largest->height());
}

// Centres the panel over the window's content, beside the sidebar if the window is wide enough to
// have one. A window from 100 to 1080 is 980 wide, so its content starts at 332 and the panel's
// middle is at 706. At a width of 639 the whole window counts.
QRectF SystemSettingsGuide::panelFrame(const QRectF &window)
{
    constexpr double sidebarWidth = 232;
    constexpr double widthWithSidebar = 640;
    constexpr double capsuleLift = 18;
    // The empty space below the capsule inside the panel. Taking it off y puts the capsule, not
    // the panel, 18 above the window's lower edge: for an edge at 380 the capsule starts at 398.
    const double margin = (panelSize.height() - capsuleSize.height()) / 2;
    const double sidebar = window.width() >= widthWithSidebar ? sidebarWidth : 0;
    const double left = window.left() + sidebar;
    const double x = left + (window.right() - left - panelSize.width()) * 0.5;
    // y-up: the window's bottom edge is its top() in Qt's terms.
    const double y = window.top() + capsuleLift - margin;
    return { QPointF(x, y), panelSize };
}

// Answers nothing when the settings app has no process, no window list is available or no window
// fits. reposition() treats these cases alike and hides the panel.
std::optional<QRectF> SystemSettingsGuide::settingsWindowFrame() const
{
    const auto pid = m_services.processIdentifier(m_services.settingsAppIdentifier);
    if (!pid)
        return std::nullopt;
    const auto windows = m_services.windowList();
    if (!windows)
        return std::nullopt;
    return settingsWindowFrame(*pid, *windows, m_services.screens());
}

void SystemSettingsGuide::announce()
{
    // No callback is set until the panel has been made.
    if (m_changed)
        m_changed();
}

// Starts the guide with new texts and the grant taken back. A panel from an earlier show learns of
// this through announce() and drops the granted look at once. The panel is not made visible here;
// the timer's calls to reposition() decide that.
void SystemSettingsGuide::show(const QString &appName, const QString &title, const QString &detail,
    const QString &grantedTitle, const QString &grantedDetail)
{
    m_texts = Texts { title, detail, grantedTitle, grantedDetail, false, appName };
    announce();
    if (m_panel == nullptr)
        m_panel = makeSystemSettingsGuidePanel(*this);
    // The old timer is gone before a new one is made, so two never run side by side.
    m_follow.reset();
    // The weak pointer lets the callback notice that the guide is gone without keeping the flag
    // alive itself.
    m_follow = std::make_unique<RepeatingTimer>(followInterval, followTolerance, [alive = std::weak_ptr<bool>(m_alive), this] {
        if (auto living = alive.lock(); living && *living)
            reposition();
    });
}

void SystemSettingsGuide::reposition()
{
    if (m_panel == nullptr)
        return;
    const auto frontmost = m_services.frontmostApplication();
    const auto window = frontmost && *frontmost == m_services.settingsAppIdentifier ? settingsWindowFrame() : std::nullopt;
    // The panel is hidden while the settings app isn't in front, but the timer runs on, so it
    // comes back when the app does.
    if (!window) {
        if (m_panel->isVisible())
            m_panel->hide();
        return;
    }
    // panelFrame() works with y pointing up, so the frame has to be converted before Qt can use
    // it.
    const QRectF frame = WelcomeScreenSpace::toQt(panelFrame(*window));
    if (QRectF(m_panel->geometry()) != frame)
        m_panel->setGeometry(frame.toRect());
    // Shown only after it has been placed, so it doesn't appear at its old position first.
    if (!m_panel->isVisible())
        m_panel->show();
}

// Makes the panel cross over to the granted texts and the check. It stays up until hide() is
// called, and the next show() clears the grant.
void SystemSettingsGuide::markGranted()
{
    m_texts.granted = true;
    announce();
}

void SystemSettingsGuide::hide()
{
    // The timer has to stop first, or its next tick could bring the panel back. The panel itself
    // is kept for the next show().
    m_follow.reset();
    if (m_panel != nullptr)
        m_panel->hide();
}

} // namespace tarnwick
