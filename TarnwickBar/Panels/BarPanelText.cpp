/*
 * Draws the panels' text and handles their clicks. BarPanelText shows one elided line or wrapped
 * lines, caches its one-line size for layouts and passes each change of text to a transition that
 * it paints through. BarPanelPressable turns mouse events into hovering and pressed states,
 * reports changes of them through stateChanged(), and runs its action from a completed click or
 * from the accessibility press. BarPanelLink builds on it, painting a title and an optional arrow
 * with the eased hover amount. Measuring and painting must use the same font and line rules, or
 * text would be cut or misplaced.
 */
#include <TarnwickBar/Panels/BarPanelText.h>

#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickKit/Interface/KitMotion.h>

#include <QBoxLayout>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwick {

// MARK: - Text

BarPanelText::BarPanelText(QString text, BarFont font, const BarColor &color, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_font(font)
    , m_color(&color)
    , m_transition([this] { update(); })
{
    setFont(m_font.font());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The mouse goes to the widget behind, so a text lying on a pressable does not take its hover
    // or clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    KitAccessibility::setShownText(this, m_text);
}

void BarPanelText::setText(const QString &text, Change change)
{
    if (text == m_text)
        return;
    // Taken while m_text is still the old text. The cache is cleared after the swap, so the later
    // sizeHint() measures the new one and the two can be compared.
    const QSize before = sizeHint();
    // The exchange stores the new text and hands the old one to the transition in one step.
    m_transition.begin(std::exchange(m_text, text), change);
    KitAccessibility::setShownText(this, m_text);
    m_idealSize.reset();
    // A figure counting down keeps its size: asking the layouts again would cost every second.
    if (sizeHint() != before || m_lines == Lines::wrapped)
        updateGeometry();
    update();
}

void BarPanelText::setColor(const BarColor &color)
{
    // Only the address is kept, here as in the constructor, so the colour must outlive this
    // widget; a temporary would leave the pointer dangling.
    m_color = &color;
    update();
}

void BarPanelText::setLines(Lines lines, double extraLineSpacing)
{
    m_lines = lines;
    m_extraLineSpacing = extraLineSpacing;
    if (lines == Lines::wrapped) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // A wrapped text's height depends on the width it gets, so its vertical policy is flexible
        // and heightForWidth() supplies the figure. A single line stays fixed at its hint.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    } else {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    updateGeometry();
}

void BarPanelText::setKeepsIdealWidth(bool keeps)
{
    m_keepsIdealWidth = keeps;
    setSizePolicy(keeps ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateGeometry();
}

QString BarPanelText::shownText(double width) const
{
    return QFontMetricsF(font(), this).elidedText(m_text, Qt::ElideRight, width);
}

QSize BarPanelText::sizeHint() const
{
    // Measured on demand and kept until the text, the font or the screen changes. It is the size
    // of one unwrapped line in either mode, rounded up so that a width of 40.2 gets 41 and is not
    // elided.
    if (!m_idealSize) {
        const QFontMetricsF metrics(font(), this);
        m_idealSize = QSize(BarPanelMetrics::ceiling(metrics.horizontalAdvance(m_text)),
            BarPanelMetrics::ceiling(metrics.height()));
    }
    return *m_idealSize;
}

void BarPanelText::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        m_idealSize.reset();
}

bool BarPanelText::event(QEvent *event)
{
    // Another screen may measure points in other pixels.
    if (event->type() == QEvent::ScreenChangeInternal)
        m_idealSize.reset();
    return QWidget::event(event);
}

QSize BarPanelText::minimumSizeHint() const
{
    if (m_keepsIdealWidth)
        return sizeHint();
    // A minimum width of 0 lets a crowded row squeeze the text, which is then elided or wrapped. A
    // text that keeps its ideal width has returned above and cannot shrink.
    return { 0, m_lines == Lines::one ? sizeHint().height() : 0 };
}

bool BarPanelText::hasHeightForWidth() const
{
    return m_lines == Lines::wrapped;
}

int BarPanelText::heightForWidth(int width) const
{
    if (m_lines == Lines::one)
        return sizeHint().height();
    return BarPanelMetrics::ceiling(wrappedHeight(width));
}

double BarPanelText::wrappedHeight(double width) const
{
    // The font, wrap mode and line step here must match drawText(), or the height promised to the
    // layout would not fit what is painted.
    const QFontMetricsF metrics(font(), this);
    QTextLayout layout(m_text, font(), const_cast<BarPanelText *>(this));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    lines = std::max(lines, 1);
    return lines * metrics.height() + (lines - 1) * m_extraLineSpacing;
}

void BarPanelText::drawText(QPainter &painter, const QString &text, double offsetY) const
{
    const QRectF bounds = QRectF(rect()).translated(0, offsetY);
    if (m_lines == Lines::one) {
        PaintedTexts::drawElided(painter, bounds, Qt::AlignLeft | Qt::AlignVCenter, text,
            m_truncatesByDesign ? PaintedText::Fit::endElidedByDesign : PaintedText::Fit::oneLine);
        return;
    }
    const QFontMetricsF metrics(font(), this);
    QTextLayout layout(text, font(), const_cast<BarPanelText *>(this));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = offsetY;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width());
        line.setPosition({ 0, y });
        y += metrics.height() + m_extraLineSpacing;
    }
    layout.endLayout();
    PaintedTexts::drawWrapped(painter, layout, {}, width());
}

void BarPanelText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(m_color->current());
    painter.setFont(font());
    // Text drawn at an offset during a change stays within the widget's own area.
    painter.setClipRect(rect());
    m_transition.paint(painter, height(), m_text,
        [this](QPainter &target, const QString &text, double offsetY) { drawText(target, text, offsetY); });
}

// MARK: - Pressable

BarPanelPressable::BarPanelPressable(std::function<void()> action, QWidget *parent)
    : QWidget(parent)
    , m_action(std::move(action))
    , m_hover(0, [this] { update(); })
{
    setMouseTracking(true);
    // The keyboard and a screen reader press it as a click does. A click leaves the keyboard
    // where it was, in a note being typed, say: only Tab brings it here.
    KitAccessibility::setPress(this, [this] { press(); });
    setFocusPolicy(Qt::TabFocus);
}

void BarPanelPressable::press()
{
    // The action may close the panel and delete this view: run a copy.
    if (const auto action = m_action)
        action();
}

bool BarPanelPressable::takesClick(const QPointF &point) const
{
    return QRectF(rect()).contains(point);
}

void BarPanelPressable::enterEvent(QEnterEvent *)
{
    setHovering(true);
}

void BarPanelPressable::leaveEvent(QEvent *)
{
    setHovering(false);
}

void BarPanelPressable::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && takesClick(event->position()))
        setPressed(true);
    else
        event->ignore();
}

void BarPanelPressable::mouseMoveEvent(QMouseEvent *event)
{
    // While the button is held, the pressed state follows the pointer: dragging out lifts it and
    // dragging back restores it, so a release outside does not click.
    if (event->buttons() & Qt::LeftButton)
        setPressed(takesClick(event->position()));
}

void BarPanelPressable::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Worked out first, because setPressed(false) clears the flag it depends on.
    const bool click = m_pressed && takesClick(event->position());
    setPressed(false);
    // This stays the last step: the action may delete this view, so no member may be touched after
    // it.
    if (click)
        press();
}

void BarPanelPressable::setHovering(bool hovering)
{
    // Repeated calls with the same state end here, so they neither restart the animation nor
    // notify subclasses.
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_hover.animateTo(hovering ? 1 : 0, BarPanelCurve::spring(TarnwickMotion::quick));
    stateChanged();
}

void BarPanelPressable::setPressed(bool pressed)
{
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    // Called once the flag is set, so an override that asks isPressed() sees the new state.
    stateChanged();
}

// MARK: - Link

BarPanelLink::BarPanelLink(QString title, double size, bool opensApp, std::function<void()> action,
    QWidget *parent)
    : BarPanelPressable(std::move(action), parent)
    , m_title(std::move(title))
    , m_size(size)
    , m_opensApp(opensApp)
{
    // Set before anything is measured, since textRect() and the painting read the widget's font.
    setFont(BarPanelStyle::font(size));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // The arrow is drawn, not a view: the link reads its title alone.
    KitAccessibility::setTrait(this, AccessibleTrait::link);
    KitAccessibility::setShownText(this, m_title);
}

QColor BarPanelLink::color(double hoverAmount, const BarAppearanceState &appearance)
{
    return BarPanelStyle::blend(BarPalette::secondaryInk().color(appearance),
        BarPalette::link().color(appearance), hoverAmount);
}

QRectF BarPanelLink::textRect() const
{
    const QFontMetricsF metrics(font(), this);
    return { 0, 0, metrics.horizontalAdvance(m_title), metrics.height() };
}

std::optional<QRectF> BarPanelLink::arrowRect() const
{
    if (!m_opensApp)
        return std::nullopt;
    const QRectF text = textRect();
    const QSizeF arrow = BarPanelSymbols::size(arrowSymbol, arrowPoints);
    // The arrow is centred on the text's middle, so a taller one starts above 0: text 15 high with
    // an arrow of 18 puts its top at -1.5.
    return QRectF(text.right() + spacing, text.center().y() - arrow.height() / 2, arrow.width(),
        arrow.height());
}

QSize BarPanelLink::sizeHint() const
{
    QRectF bounds = textRect();
    // Uniting the two counts an arrow taller than the text in full. A symbol missing from the
    // table has an empty size and adds nothing.
    if (const auto arrow = arrowRect())
        bounds = bounds.united(*arrow);
    return { BarPanelMetrics::ceiling(bounds.width()), BarPanelMetrics::ceiling(bounds.height()) };
}

void BarPanelLink::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(isPressed() ? BarPanelMetrics::pressedOpacity : 1);
    const QColor ink = color(hoverAmount(), BarPanelStyle::appearance());
    // Both parts are moved to the widget's middle, since their rectangles are laid out from the
    // text's top and may start above 0 or be shorter than the widget.
    const double middle = height() / 2.0;
    QRectF text = textRect();
    text.moveCenter({ text.center().x(), middle });
    painter.setPen(ink);
    painter.setFont(font());
    PaintedTexts::draw(painter, text, Qt::AlignLeft | Qt::AlignVCenter, m_title);
    if (auto arrow = arrowRect()) {
        arrow->moveCenter({ arrow->center().x(), middle });
        BarPanelSymbols::draw(painter, arrowSymbol, arrowPoints, ink, *arrow);
    }
}

} // namespace tarnwick
