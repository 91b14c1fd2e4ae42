/*
 * Implements a switch, a pop-up, a segmented control and a date field; the first three keep their
 * value outside themselves, in a BarBinding. A user's change is written through set() and then
 * read back through get(), so the control shows what the caller actually kept. The segmented
 * control derives painting, hit testing, size and accessible parts from one computed layout, and
 * an animation used as a clock slides its highlight. The date field renames itself as the caret
 * moves between its parts, so that a screen reader can follow.
 */
#include <TarnwickBar/Controls/BarControls.h>

#include <TarnwickBar/Controls/BarSpokenWords.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickKit/Interface/KitMotion.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr double knobShadowOpacity = 0.2;
constexpr double highlightShadowOpacity = 0.12;
constexpr double highlightShadowRadius = 1.5;
constexpr double hairlineWidth = 0.5;
constexpr double keyboardRingWidth = 1.5;

int whole(double points)
{
    return static_cast<int>(std::ceil(points));
}

QFont segmentFont()
{
    return BarPainting::systemFont(BarSegments::titlePoints, QFont::Medium);
}

// Symbols are given a square cell, as wide as their point size. contentWidth() and paintEvent()
// both use this, which keeps measured and drawn positions equal.
double symbolWidth(double points)
{
    return points;
}

} // namespace

BarSwitch::BarSwitch(QString label, BarBinding<bool> isOn, QWidget *parent)
    : QAbstractButton(parent), m_isOn(std::move(isOn))
{
    setAccessibleName(label);
    setCheckable(true);
    // Qt's checked state is a copy of the binding's value, while painting reads the binding
    // directly.
    setChecked(m_isOn.get());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

BarSwitch::Look BarSwitch::look(bool isOn, const BarAppearanceState &appearance)
{
    return { isOn ? BarPalette::accent().color(appearance) : BarPalette::buttonStroke().color(appearance),
        QColor(Qt::white), isOn ? 1.0 : 0.0 };
}

QSize BarSwitch::sizeHint() const
{
    return trackSize.toSize();
}

// Qt calls this when a checkable button is clicked. It replaces the built-in toggle: the opposite
// value is offered to the binding, and the checked state is then taken from what the binding
// returns, so a setter that declines leaves the switch as it was.
void BarSwitch::nextCheckState()
{
    m_isOn.set(!m_isOn.get());
    setChecked(m_isOn.get());
}

bool BarSwitch::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

void BarSwitch::paintEvent(QPaintEvent *)
{
    const Look drawn = look(m_isOn.get(), BarPainting::appearance());
    const QRectF track((width() - trackSize.width()) / 2, (height() - trackSize.height()) / 2,
        trackSize.width(), trackSize.height());
    QPainter painter(this);
    BarPainting::fillShape(painter, BarPainting::roundedRect(track, track.height() / 2), drawn.track);
    const double knob = track.height() - 2 * knobInset;
    // The knob is 20 - 4 = 16 across and can travel 36 - 4 - 16 = 16. Off puts its left edge at 2
    // and on at 18, so it ends at 34 and keeps the same inset of 2 on either side.
    const double travel = track.width() - 2 * knobInset - knob;
    QPainterPath knobShape;
    knobShape.addEllipse(QRectF(track.left() + knobInset + travel * drawn.knobPosition,
        track.top() + knobInset, knob, knob));
    BarPainting::fillShape(painter, knobShape, drawn.knob,
        BarShadow { QColor::fromRgbF(0, 0, 0, knobShadowOpacity), 1, 0, 0.5 });
}

BarPopUp::BarPopUp(std::vector<std::string> titles, BarBinding<std::optional<std::size_t>> selection,
    QString label, QWidget *parent)
    : QComboBox(parent), m_selection(std::move(selection))
{
    setAccessibleName(label);
    for (const auto &title : titles)
        addItem(QString::fromStdString(title));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
    // The activated signal comes from user choices and not from setCurrentIndex(), so refresh()
    // cannot loop back into set().
    QObject::connect(this, &QComboBox::activated, this, [this](int index) {
        m_selection.set(static_cast<std::size_t>(index));
        // Reads the value back before it is spoken: if the binding kept its old value, the pop-up
        // returns to that entry and the spoken text matches it.
        refresh();
        sayChosenValue();
    });
}

// The arrows choose with the list closed, where a screen reader hears of no change by itself;
// a choice from the open list is heard as the list goes.
void BarPopUp::sayChosenValue()
{
    if (hasFocus() && !view()->isVisible())
        BarSpokenWords::say(this, currentText());
}

void BarPopUp::refresh()
{
    const auto current = m_selection.get();
    // No selection becomes -1, which a combo box shows as no entry chosen.
    setCurrentIndex(current ? static_cast<int>(*current) : -1);
}

void BarPopUp::applyColours()
{
    const BarAppearanceState appearance = BarPainting::appearance();
    const QColor text = BarPalette::ink().color(appearance);
    const QColor face = BarPalette::pageBackground().color(appearance);
    QPalette colours = palette();
    // This runs on every paint, and setPalette() asks for another paint, so unchanged colours must
    // stop here or the widget would repaint endlessly. Two roles are enough to compare because the
    // others are set along with them.
    if (colours.color(QPalette::ButtonText) == text && colours.color(QPalette::Button) == face)
        return;
    for (const auto role : { QPalette::ButtonText, QPalette::Text, QPalette::WindowText })
        colours.setColor(role, text);
    for (const auto role : { QPalette::Button, QPalette::Base, QPalette::Window })
        colours.setColor(role, face);
    setPalette(colours);
}

void BarPopUp::paintEvent(QPaintEvent *event)
{
    // The base class draws from the palette, so the colours have to be in place before it paints.
    applyColours();
    QComboBox::paintEvent(event);
}

BarSegments::BarSegments(std::vector<std::string> titles, BarBinding<std::optional<std::size_t>> selection,
    QString label, Accessory accessory, QWidget *parent)
    : QWidget(parent),
      m_titles(std::move(titles)),
      m_selection(std::move(selection)),
      m_accessory(std::move(accessory)),
      m_animation(new QVariantAnimation(this))
{
    KitAccessibility::setTrait(this, AccessibleTrait::group);
    KitAccessibility::setLabel(this, label);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    // The spring's settling time is in seconds and Qt wants milliseconds: 0.35 would become 350.
    m_animation->setDuration(static_cast<int>(std::lround(KitMotion::settleTime(animation) * 1000)));
    // The animated 0 to 1 value is ignored; the animation serves as a clock, and its elapsed time
    // gives the spring's progress.
    QObject::connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &) {
        const double seconds = m_animation->currentTime() / 1000.0;
        m_slide = KitMotion::springProgress(animation, seconds);
        update();
    });
    // Lands exactly on the target and drops the starting frame, so paintEvent() uses the chosen
    // segment's own frame from then on.
    QObject::connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_slide = 1;
        m_slideFrom.reset();
        update();
    });
}

// Places the segments side by side inside the track's inset. Content widths of 20 and 60 give
// segments of 52, the minimum, and 80, at x = 2 and x = 54, in a track of 136 by 26. An empty list
// leaves a bare track of 4 by 26, and a selection outside the list gives no highlight.
BarSegments::Layout BarSegments::layout(const std::vector<double> &contentWidths,
    std::optional<std::size_t> selected, const BarAppearanceState &appearance)
{
    Layout made;
    double x = trackInset;
    for (std::size_t index = 0; index < contentWidths.size(); ++index) {
        const double width = std::max(segmentMinimumWidth, contentWidths[index] + 2 * segmentPadding);
        const bool isSelected = selected == index;
        made.segments.push_back({ QRectF(x, trackInset, width, segmentHeight), isSelected,
            (isSelected ? BarPalette::ink() : BarPalette::secondaryInk()).color(appearance) });
        if (isSelected)
            made.highlight = made.segments.back().frame;
        x += width;
    }
    made.size = QSizeF(x + trackInset, segmentHeight + 2 * trackInset);
    return made;
}

// Must measure just what paintEvent() draws: the optional symbol, its spacing and the title. The
// index is not checked here, so it has to be below the number of titles.
double BarSegments::contentWidth(std::size_t index) const
{
    const QFontMetricsF metrics(segmentFont());
    double width = metrics.horizontalAdvance(QString::fromStdString(m_titles[index]));
    if (m_accessory && m_accessory(index))
        width += symbolWidth(titlePoints) + accessorySpacing;
    return width;
}

// Computed afresh on each call from the binding, the accessories and the appearance, so nothing
// cached can fall out of step with the caller's value.
BarSegments::Layout BarSegments::currentLayout() const
{
    std::vector<double> widths;
    for (std::size_t index = 0; index < m_titles.size(); ++index)
        widths.push_back(contentWidth(index));
    return layout(widths, m_selection.get(), BarPainting::appearance());
}

QSize BarSegments::sizeHint() const
{
    const QSizeF size = currentLayout().size;
    return { whole(size.width()), whole(size.height()) };
}

std::optional<std::size_t> BarSegments::segmentAt(const QPointF &point) const
{
    const Layout laid = currentLayout();
    // Frame edges count as inside, so a point on a shared edge belongs to the earlier segment. In
    // the track's inset no segment is found.
    for (std::size_t index = 0; index < laid.segments.size(); ++index)
        if (laid.segments[index].frame.contains(point))
            return index;
    return std::nullopt;
}

void BarSegments::mousePressEvent(QMouseEvent *event)
{
    m_pressed = segmentAt(event->position());
}

void BarSegments::mouseReleaseEvent(QMouseEvent *event)
{
    const auto released = segmentAt(event->position());
    // A press counts only if it is released on the segment where it began; sliding off to another
    // segment cancels it.
    if (released && released == m_pressed)
        choose(*released);
    m_pressed.reset();
}

int BarSegments::accessiblePartCount() const
{
    return static_cast<int>(m_titles.size());
}

KitAccessibleParts::Part BarSegments::accessiblePart(int index) const
{
    // The index must name an existing segment, since at() throws for one that does not.
    const Segment segment = currentLayout().segments.at(static_cast<std::size_t>(index));
    // One segment is chosen among the others: a radio, selected while chosen.
    return { QString::fromStdString(m_titles.at(static_cast<std::size_t>(index))), AccessibleTrait::radio,
        segment.frame.toAlignedRect(), segment.selected, false, isEnabled() };
}

void BarSegments::pressAccessiblePart(int index)
{
    // Unlike accessiblePart(), an index out of range is ignored here.
    if (index >= 0 && index < accessiblePartCount())
        choose(static_cast<std::size_t>(index));
}

int BarSegments::focusedAccessiblePart() const
{
    // Returns -1 without focus or without segments; paintEvent() relies on this to leave out the
    // keyboard ring.
    return hasFocus() && !m_titles.empty() ? m_keyboardPart : -1;
}

// The keyboard comes in on the chosen segment, as into a group of radio buttons. A screen reader
// is told of the segment once Qt has told it of the whole.
void BarSegments::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    const auto selected = m_selection.get();
    // Falls back to the first segment when nothing is chosen or the chosen index is past the end.
    m_keyboardPart = selected && *selected < m_titles.size() ? static_cast<int>(*selected) : 0;
    update();
}

void BarSegments::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void BarSegments::keyPressEvent(QKeyEvent *event)
{
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Left:
        moveKeyboardTo(m_keyboardPart + (rightToLeft ? 1 : -1));
        break;
    case Qt::Key_Right:
        moveKeyboardTo(m_keyboardPart + (rightToLeft ? -1 : 1));
        break;
    case Qt::Key_Up:
        moveKeyboardTo(m_keyboardPart - 1);
        break;
    case Qt::Key_Down:
        moveKeyboardTo(m_keyboardPart + 1);
        break;
    case Qt::Key_Home:
        moveKeyboardTo(0);
        break;
    case Qt::Key_End:
        moveKeyboardTo(accessiblePartCount() - 1);
        break;
    // Other keys go to the base class and return before accept(), so a key this control does not
    // use can still reach the parent.
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void BarSegments::moveKeyboardTo(int part)
{
    // Movement stops at the ends and does not wrap: with three segments, Down on index 2 asks for
    // 3 and stays at 2. The inner max keeps the upper bound at 0 for an empty list, as std::clamp
    // needs bounds in order. The binding is left alone, so moving the ring chooses nothing.
    m_keyboardPart = std::clamp(part, 0, std::max(0, accessiblePartCount() - 1));
    KitAccessibility::announcePartFocus(this, m_keyboardPart);
    update();
}

void BarSegments::choose(std::size_t index)
{
    // The old frame and index have to be read before set(), because the layout and the selection
    // both come from the binding.
    const auto before = currentLayout().highlight;
    const auto chosenBefore = m_selection.get();
    m_selection.set(index);
    // Announced after the write, so a screen reader asking for the part's state gets the new one.
    // The segment losing the choice is told first, then the one gaining it; choosing the same
    // segment again announces neither.
    if (chosenBefore && *chosenBefore != index)
        KitAccessibility::announcePartState(this, static_cast<int>(*chosenBefore));
    if (chosenBefore != index)
        KitAccessibility::announcePartState(this, static_cast<int>(index));
    const auto after = currentLayout().highlight;
    // Slides only if the highlight really moved. If the binding kept its old value, both frames
    // are equal and nothing runs.
    if (before && after && *before != *after) {
        m_slideFrom = before;
        m_slide = 0;
        // Qt ignores start() on a running animation, so a choice made during a slide has to stop
        // it first to begin again from zero.
        m_animation->stop();
        m_animation->start();
    }
    // Accessories are asked for anew in each layout and may change with the choice, so the ideal
    // width may change too and the parent layout has to ask again.
    updateGeometry();
    update();
}

void BarSegments::paintEvent(QPaintEvent *)
{
    const BarAppearanceState appearance = BarPainting::appearance();
    const Layout laid = currentLayout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(QPointF(0, 0), laid.size);
    BarPainting::fillShape(painter, BarPainting::roundedRect(track, trackRadius),
        BarPalette::popUpFill().color(appearance));
    if (laid.highlight) {
        QRectF highlight = *laid.highlight;
        if (m_slideFrom) {
            const QRectF &from = *m_slideFrom;
            // Left edge and width are blended separately, so the highlight resizes as it moves.
            // Halfway from x = 2, width 52 to x = 54, width 80 it is at x = 28 with width 66. Top
            // and height are the same for all segments.
            highlight = QRectF(from.left() + (highlight.left() - from.left()) * m_slide, highlight.top(),
                from.width() + (highlight.width() - from.width()) * m_slide, highlight.height());
        }
        BarPainting::fillShape(painter, BarPainting::roundedRect(highlight, highlightRadius),
            BarPalette::raisedFill().color(appearance),
            BarShadow { QColor::fromRgbF(0, 0, 0, highlightShadowOpacity), highlightShadowRadius, 0, 1 });
        BarPainting::strokeInside(painter, highlight, highlightRadius,
            BarPalette::hairline().color(appearance), hairlineWidth);
    }
    // Drawn after the highlight, so the ring is not covered when the keyboard is on the chosen
    // segment.
    if (const int part = focusedAccessiblePart(); part >= 0) {
        const QRectF keyboard = laid.segments.at(static_cast<std::size_t>(part)).frame;
        BarPainting::strokeInside(painter, keyboard, highlightRadius, palette().color(QPalette::Highlight),
            keyboardRingWidth);
    }
    const QFont font = segmentFont();
    const QFontMetricsF metrics(font);
    for (std::size_t index = 0; index < laid.segments.size(); ++index) {
        const Segment &segment = laid.segments[index];
        const double content = contentWidth(index);
        // Centres symbol and title as one block: content 60 wide in a frame from 54 to 134 starts
        // at 94 - 30 = 64.
        double x = segment.frame.center().x() - content / 2;
        if (const auto symbol = m_accessory ? m_accessory(index) : std::nullopt) {
            BarPainting::drawSymbol(painter, *symbol, titlePoints, segment.titleColor,
                QRectF(x, segment.frame.top(), symbolWidth(titlePoints), segment.frame.height()));
            x += symbolWidth(titlePoints) + accessorySpacing;
        }
        painter.setFont(font);
        painter.setPen(segment.titleColor);
        // Laid by hand after its symbol: the title starts there in either layout direction.
        PaintedTexts::draw(painter, QRectF(x, segment.frame.top(), content, segment.frame.height()),
            Qt::AlignAbsolute | Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(m_titles[index]));
    }
}

BarDateField::BarDateField(QString label, QWidget *parent)
    : QDateEdit(parent), m_label(std::move(label))
{
    nameCurrentPart();
    // Tab, the arrows and clicks move the caret from part to part.
    QObject::connect(lineEdit(), &QLineEdit::cursorPositionChanged, this, [this] { nameCurrentPart(); });
}

QString BarDateField::partName(const QString &label, QDateTimeEdit::Section part)
{
    switch (part) {
    case QDateTimeEdit::DaySection:
        return label + QStringLiteral(", day");
    case QDateTimeEdit::MonthSection:
        return label + QStringLiteral(", month");
    case QDateTimeEdit::YearSection:
        return label + QStringLiteral(", year");
    // Without a current part, as when the field has no focus, the plain label is the name.
    default:
        return label;
    }
}

void BarDateField::focusInEvent(QFocusEvent *event)
{
    // The base class goes first because it settles which part is current when focus arrives, and
    // the name depends on that.
    QDateEdit::focusInEvent(event);
    nameCurrentPart();
}

void BarDateField::focusOutEvent(QFocusEvent *event)
{
    QDateEdit::focusOutEvent(event);
    // Focus has gone by now, so this puts the plain label back.
    nameCurrentPart();
}

void BarDateField::nameCurrentPart()
{
    const QString name = partName(m_label, hasFocus() ? currentSection() : QDateTimeEdit::NoSection);
    // The caret also moves while a part is being typed; an unchanged name ends here, so the part
    // is not announced again.
    if (accessibleName() == name)
        return;
    // Has to be read before the name is overwritten. Going from "Date" to "Date, day" is the field
    // gaining focus, which Qt reports itself; going from "Date, day" to "Date, month" is a move
    // inside it and needs the event below.
    const bool movedBetweenParts = hasFocus() && accessibleName() != m_label;
    setAccessibleName(name);
    // Tab from part to part keeps the keyboard in the field: a screen reader hears of each part as
    // of a new stop, or the move is silent.
    if (movedBetweenParts) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

} // namespace tarnwick
