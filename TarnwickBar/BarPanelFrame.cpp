/*
 * Draws and lays out a bar panel: a fixed-width column of sections, titles, footers, texts and
 * links on a glass background. BarPanel paints the glass and the separators behind its children,
 * while an overlay child paints the glass edges above them, so each change of content has to
 * restore the stacking order. Texts and links measure with the same font they paint with, and
 * colours are resolved during painting. To fade a change, fadeNextChange() must run before
 * setContent(), because it photographs the panel as it stands. Pointer input goes through
 * BarPanelPressable, and BarPanelActions closes the panel before it runs a step that leads
 * elsewhere.
 */
#include <TarnwickBar/BarPanelFrame.h>

#include <TarnwickBar/BarPanelGlass.h>
#include <TarnwickBar/BarSymbols.h>
#include <TarnwickKit/IcuCalendar.h>
#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QBoxLayout>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextLayout>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwick {

namespace {

// The panel as it was before a change, laid over the new content and fading out, then gone.
class BarPanelChangeFade final : public QWidget
{
public:
    // Expects a picture of the whole panel. The fade starts at 1, runs to 0 and then deletes
    // itself, so the creator should hold it through a QPointer, as BarPanel does.
    BarPanelChangeFade(QPixmap before, QWidget *panel)
        : QWidget(panel)
        , m_before(std::move(before))
        , m_shown(1, [this] { faded(); })
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Reads the member because the parameter has already been moved from. The
        // device-independent size makes a 640 pixel wide picture taken at a ratio of 2 cover 320
        // points.
        setGeometry(QRect(QPoint(), m_before.deviceIndependentSize().toSize()));
        // A child created after its parent became visible stays invisible until it is shown
        // explicitly.
        show();
        m_shown.animateTo(0, BarPanelCurve::spring(TarnwickMotion::quick));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(m_shown.value());
        painter.drawPixmap(0, 0, m_before);
    }

private:
    // Runs on the animation's steps: each one repaints at the new opacity, and the one that finds
    // the animation stopped also removes the widget.
    void faded()
    {
        update();
        if (m_shown.isRunning())
            return;
        hide();
        // Not from inside the animation's own step.
        Queue::main().async([gone = QPointer<QWidget>(this)] { delete gone.data(); });
    }

    QPixmap m_before;
    BarPanelAnimation m_shown;
};

QColor black(double alpha)
{
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha));
}

QColor white(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha));
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// The symbol font's glyphs fill about five sixths of their square: this scale makes a symbol as
// tall as the system's symbol at the same point size.
constexpr double symbolFontScale = 16.0 / 13.0;
constexpr double twelveHourColumn = 60;
constexpr double twentyFourHourColumn = 46;

// Whether an ICU pattern holds the day-period field outside its quoted literals.
bool hasDayPeriod(const icu::UnicodeString &pattern)
{
    // A doubled quote, ICU's escape for a literal apostrophe, flips this twice and so leaves it
    // unchanged. "h a" is a match, while the letter in "HH 'a'" is skipped.
    bool quoted = false;
    for (int32_t index = 0; index < pattern.length(); ++index) {
        const char16_t unit = pattern.charAt(index);
        if (unit == u'\'')
            quoted = !quoted;
        else if (!quoted && unit == u'a')
            return true;
    }
    return false;
}

int ceilToInt(double value)
{
    return static_cast<int>(std::ceil(value));
}

} // namespace

// MARK: - Style

const BarColor &BarPanelStyle::hairline()
{
    // The static lives as long as the program, which lets BarPanelText keep a plain pointer to a
    // colour returned from here.
    static const BarColor made { black(0.08), white(0.09), black(0.30), white(0.34) };
    return made;
}

const BarColor &BarPanelStyle::fill()
{
    static const BarColor made { black(0.055), white(0.09), black(0.14), white(0.22) };
    return made;
}

const BarColor &BarPanelStyle::fillStrong()
{
    static const BarColor made { black(0.09), white(0.14), std::nullopt, std::nullopt };
    return made;
}

const BarColor &BarPanelStyle::accentFill()
{
    static const BarColor made = BarPalette::dynamicColor(0x0A6CF0, 0x0A62D8, 0x0050C0, 0x3D9BFF);
    return made;
}

const BarColor &BarPanelStyle::artworkWell()
{
    static const BarColor made { white(0.66), white(0.06), white(0.90), white(0.14) };
    return made;
}

double BarPanelStyle::timeColumnWidth()
{
    static const double width = timeColumnWidth(Locales::current());
    return width;
}

double BarPanelStyle::timeColumnWidth(const std::string &localeID)
{
    UErrorCode status = U_ZERO_ERROR;
    // The generator belongs to the caller, hence the unique_ptr. Status values that are mere
    // warnings, such as a fallback to default locale data, do not count as U_FAILURE and still
    // yield a pattern.
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(localeID.c_str()), status));
    if (U_FAILURE(status) || !generator)
        return twentyFourHourColumn;
    // The skeleton "j" asks ICU for the locale's preferred hour format: a result like "h a" leads
    // to 60, one like "HH" to 46.
    const icu::UnicodeString pattern = generator->getBestPattern(u"j", status);
    if (U_FAILURE(status) || pattern.isEmpty())
        return twentyFourHourColumn;
    return hasDayPeriod(pattern) ? twelveHourColumn : twentyFourHourColumn;
}

BarAppearanceState BarPanelStyle::appearance()
{
    return DesktopAppearance::shared().state();
}

QFont BarPanelStyle::font(double points, QFont::Weight weight)
{
    return BarFont { points, weight }.font();
}

QColor BarPanelStyle::blend(const QColor &from, const QColor &to, double amount)
{
    // The clamp keeps an eased amount that runs past either end from giving a channel outside the
    // two colours. Alpha is mixed like the other channels: from 0.2 to 0.6 at 0.25 gives 0.3.
    const double t = std::clamp(amount, 0.0, 1.0);
    const auto mix = [t](double a, double b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
        mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

// MARK: - Symbols

QFont BarPanelSymbols::font(double points)
{
    // The static runs the load once, on first use, and it has to come before the family is looked
    // up by name below.
    [[maybe_unused]] static const bool loaded = BarSymbols::loadFont();
    QFont made { QString::fromUtf8(BarSymbols::fontFamily.data(),
        static_cast<qsizetype>(BarSymbols::fontFamily.size())) };
    // Goes through the kit's text font, so whatever that does to a point size applies to symbols
    // as well.
    made.setPointSizeF(BarPanelStyle::font(points * symbolFontScale).pointSizeF());
    // Without merging, a glyph this font lacks is not quietly taken from another font.
    made.setStyleStrategy(QFont::NoFontMerging);
    return made;
}

// The side depends on the point size alone, not on the glyph: 9 points give 9 * 16 / 13, about
// 11.08.
QSizeF BarPanelSymbols::size(std::string_view name, double points)
{
    if (!BarSymbols::glyph(name))
        return {};
    const double side = points * symbolFontScale;
    return { side, side };
}

void BarPanelSymbols::draw(QPainter &painter, std::string_view name, double points,
    const QColor &color, const QRectF &box)
{
    const std::optional<char32_t> glyph = BarSymbols::glyph(name);
    if (!glyph)
        return;
    // The font and pen are changed below, so the caller's painter state is saved and put back.
    painter.save();
    painter.setFont(font(points));
    painter.setPen(color);
    // The conversion from UCS-4 matters for code points above U+FFFF, which take two UTF-16 units
    // in a QString.
    painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&*glyph, 1));
    painter.restore();
}

// MARK: - Text

BarPanelText::BarPanelText(QString text, BarFont font, const BarColor &color, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_font(font)
    , m_color(&color)
    , m_transition([this] { update(); })
{
    // Makes font() the single source for measuring and painting, so size hints and drawn text
    // agree.
    setFont(m_font.font());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Lets clicks pass to the widget underneath, so a text placed inside a pressable does not
    // swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BarPanelText::setText(const QString &text, Change change)
{
    // An unchanged text returns early, so a transition already running is not restarted.
    if (text == m_text)
        return;
    // The exchange stores the new text and hands the old one to the transition, which needs it to
    // draw the outgoing half.
    m_transition.begin(std::exchange(m_text, text), change);
    updateGeometry();
    update();
}

// Keeps the address, not a copy, so the colour must outlive this text. A temporary BarColor would
// leave a dangling pointer.
void BarPanelText::setColor(const BarColor &color)
{
    m_color = &color;
    update();
}

// Replaces the whole size policy, as setKeepsIdealWidth() does, so whichever of the two is called
// last decides it. One line is pinned to its hinted height; wrapped text lets the layout derive
// the height from the width.
void BarPanelText::setLines(Lines lines, double extraLineSpacing)
{
    m_lines = lines;
    m_extraLineSpacing = extraLineSpacing;
    if (lines == Lines::wrapped) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    } else {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    updateGeometry();
}

void BarPanelText::setKeepsIdealWidth(bool keeps)
{
    // The flag makes minimumSizeHint() return the full hint, so together with the fixed policy a
    // layout has no room to squeeze the text.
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
    const QFontMetricsF metrics(font(), this);
    return { ceilToInt(metrics.horizontalAdvance(m_text)), ceilToInt(metrics.height()) };
}

QSize BarPanelText::minimumSizeHint() const
{
    if (m_keepsIdealWidth)
        return sizeHint();
    // A minimum width of 0 lets neighbours squeeze the text until it elides, while a single line
    // still insists on its height.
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
    return ceilToInt(wrappedHeight(width));
}

// Lays the text out just to count lines. Three lines of height 15 with 2 extra give 3 * 15 + 2 * 2
// = 49. The wrap mode and line step must match drawText(), or the reserved height and the drawn
// lines drift apart.
double BarPanelText::wrappedHeight(double width) const
{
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
        // The width decides how much text this line takes, so it must be set before the next line
        // is created.
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    // Keeps at least one line's height, also for an empty text.
    lines = std::max(lines, 1);
    return lines * metrics.height() + (lines - 1) * m_extraLineSpacing;
}

// The transition calls this with old or new text and a vertical shift. One line is elided and
// centred vertically; wrapped lines are stacked from the top.
void BarPanelText::drawText(QPainter &painter, const QString &text, double offsetY) const
{
    const QRectF bounds = QRectF(rect()).translated(0, offsetY);
    if (m_lines == Lines::one) {
        painter.drawText(bounds, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(font(), this).elidedText(text, Qt::ElideRight, width()));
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
    layout.draw(&painter, {});
}

void BarPanelText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(m_color->current());
    painter.setFont(font());
    // Text that a transition has shifted vertically must not spill outside the widget.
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
    // Tracking also delivers moves with no button held, which is why mouseMoveEvent() checks the
    // buttons first.
    setMouseTracking(true);
}

// The default accepts the whole rectangle. An override affects press, drag and release alike,
// since all three ask here.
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
    // Qt keeps sending moves to the widget that took the press, even outside its bounds. Dragging
    // off therefore clears the pressed state and dragging back restores it. A move event carries
    // held buttons in buttons(), not in button().
    if (event->buttons() & Qt::LeftButton)
        setPressed(takesClick(event->position()));
}

void BarPanelPressable::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Must be read before the next line clears the pressed flag.
    const bool click = m_pressed && takesClick(event->position());
    setPressed(false);
    // Runs last, with the pressed state already cleared, because an action may close the panel
    // this widget sits in.
    if (click && m_action)
        m_action();
}

void BarPanelPressable::setHovering(bool hovering)
{
    // Without this check a repeated value would restart the spring and notify subclasses again.
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_hover.animateTo(hovering ? 1 : 0, BarPanelCurve::spring(TarnwickMotion::quick));
    // Called once per flip; the repaints during the easing come from the callback given to
    // m_hover.
    stateChanged();
}

void BarPanelPressable::setPressed(bool pressed)
{
    // Moves arrive in quick succession during a drag, so just the crossings in or out count as
    // changes.
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    stateChanged();
}

// MARK: - Hairline and contrast edge

double BarPanelHairline::thickness(double pixel)
{
    // A pixel is 1 point at ratio 1 and 0.5 at ratio 2; at ratio 3 it would be 0.33 and is raised
    // to 0.5.
    return std::max(minimumThickness, pixel);
}

// A section 300 wide at x 10 gives a line from 0 to 320, the full panel. The line leaves the
// section's own rectangle, so the panel has to draw it, not the section.
QRectF BarPanelHairline::line(const QRectF &frame, double drop, double pixel)
{
    return { frame.left() - BarPanelMetrics::hairlineOverreach, frame.top() + drop,
        frame.width() + 2 * BarPanelMetrics::hairlineOverreach, thickness(pixel) };
}

void BarPanelHairline::paint(QPainter &painter, const QRectF &line)
{
    painter.fillRect(line, BarPanelStyle::hairline().current());
}

bool BarContrastEdge::isDrawn(const BarAppearanceState &appearance)
{
    return appearance.increasedContrast;
}

QColor BarContrastEdge::color(const BarAppearanceState &appearance)
{
    return withOpacity(BarPalette::ink().color(appearance), inkOpacity);
}

void BarContrastEdge::paint(QPainter &painter, const QRectF &bounds, double radius,
    const BarAppearanceState &appearance)
{
    if (!isDrawn(appearance))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color(appearance), lineWidth));
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so insetting by half its width keeps it inside the bounds.
    // The radius shrinks equally to keep the corners parallel: 26 becomes 25.5.
    const double half = lineWidth / 2;
    painter.drawRoundedRect(bounds.adjusted(half, half, -half, -half), radius - half, radius - half);
    painter.restore();
}

// MARK: - Module section

BarPanelModule::BarPanelModule(Padding padding, std::vector<QWidget *> content, QWidget *parent)
    : QWidget(parent)
    , m_padding(padding)
    , m_column(new QVBoxLayout(this))
{
    m_column->setSpacing(0);
    // The gap below the separator is part of the top margin: with a top padding of 4 the content
    // starts 10 down.
    m_column->setContentsMargins(ceilToInt(padding.leading),
        ceilToInt(BarPanelMetrics::sectionGap + padding.top), ceilToInt(padding.trailing),
        ceilToInt(padding.bottom));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setContent(std::move(content));
}

// Takes over the given widgets and destroys the previous ones immediately. Pointers to old content
// dangle afterwards, and an old widget must not be passed in again.
void BarPanelModule::setContent(std::vector<QWidget *> content)
{
    while (QLayoutItem *item = m_column->takeAt(0)) {
        // Taking an item out of the layout leaves its widget a child of this section, so both are
        // deleted. For an item without a widget this deletes null.
        delete item->widget();
        delete item;
    }
    for (QWidget *widget : content)
        m_column->addWidget(widget);
}

// MARK: - Title

BarPanelTitle::BarPanelTitle(QString title, std::optional<QString> detail, QWidget *trailing,
    QWidget *parent)
    : QWidget(parent)
    , m_title(new BarPanelText(std::move(title), { 13.5, QFont::DemiBold }, BarPalette::ink()))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ceilToInt(BarPanelMetrics::sideInset), 0,
        ceilToInt(BarPanelMetrics::sideInset), 0);
    row->setSpacing(ceilToInt(BarPanelMetrics::titleSpacing));
    row->addWidget(m_title);
    row->addSpacerItem(new QSpacerItem(ceilToInt(BarPanelMetrics::titleSpacing), 0,
        QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The detail label exists from the start and is hidden when there is no detail, so later
    // changes need no new layout entry.
    m_detail = new BarPanelText({}, { 12, QFont::Normal }, BarPalette::tertiaryInk());
    // When space runs short the title is elided and the detail stays whole.
    m_detail->setKeepsIdealWidth(true);
    row->addWidget(m_detail);
    if (trailing)
        row->addWidget(trailing);
    setFixedHeight(ceilToInt(BarPanelMetrics::titleHeight));
    m_detail->setText(detail.value_or(QString()));
    m_detail->setHidden(!detail);
}

void BarPanelTitle::setTrailingPadding(double points)
{
    // A padding of -4 leaves a right margin of 6, moving the trailing view 4 outwards.
    layout()->setContentsMargins(ceilToInt(BarPanelMetrics::sideInset), 0,
        ceilToInt(BarPanelMetrics::sideInset + points), 0);
}

BarPanelText *BarPanelTitle::detail() const
{
    // isHidden() reports the explicit hide alone; isVisible() would also be false while the panel
    // itself is not on screen.
    return m_detail->isHidden() ? nullptr : m_detail;
}

void BarPanelTitle::setDetail(const std::optional<QString> &detail)
{
    if (!detail) {
        m_detail->setHidden(true);
        return;
    }
    // Read before the text changes. A detail that was hidden has nothing on screen to fade from,
    // so it jumps to the new text, and the stale one is not seen.
    const bool wasShown = !m_detail->isHidden();
    m_detail->setText(*detail,
        wasShown ? BarPanelText::Change::crossFade : BarPanelText::Change::jump);
    m_detail->setHidden(false);
}

// MARK: - Heading

BarPanelHeading::BarPanelHeading(QString title, QWidget *parent)
    : QWidget(parent)
    , m_title(new BarPanelText(std::move(title), { 11.5, QFont::DemiBold },
          BarPalette::tertiaryInk()))
{
    auto *box = new QVBoxLayout(this);
    constexpr int side = 10;
    constexpr int top = 8;
    constexpr int bottom = 4;
    box->setContentsMargins(side, top, side, bottom);
    box->addWidget(m_title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// MARK: - Foot

BarPanelFoot::BarPanelFoot(QWidget *leading, QWidget *trailing, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ceilToInt(BarPanelMetrics::sideInset),
        ceilToInt(BarPanelMetrics::footGap), ceilToInt(BarPanelMetrics::sideInset), 0);
    row->setSpacing(ceilToInt(BarPanelMetrics::footSpacing));
    if (leading)
        row->addWidget(leading);
    // The stretch is added even without a trailing view, so the leading one stays at its edge.
    row->addStretch(1);
    if (trailing)
        row->addWidget(trailing);
    // The total is 4 + 38 = 42; the top margin takes the 4 and leaves the content its 38.
    setFixedHeight(ceilToInt(BarPanelMetrics::footGap + BarPanelMetrics::footHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The footer is returned without a parent, so the caller owns it until a layout or parent takes
// it.
BarPanelFoot *BarPanelFoot::withText(const QString &leading, QWidget *trailing)
{
    return new BarPanelFoot(new BarPanelText(leading, textFont(), textColor()), trailing);
}

BarFont BarPanelFoot::textFont()
{
    return { 12, QFont::Normal };
}

const BarColor &BarPanelFoot::textColor()
{
    return BarPalette::tertiaryInk();
}

// MARK: - Link

BarPanelLink::BarPanelLink(QString title, double size, bool opensApp, std::function<void()> action,
    QWidget *parent)
    : BarPanelPressable(std::move(action), parent)
    , m_title(std::move(title))
    , m_size(size)
    , m_opensApp(opensApp)
{
    setFont(BarPanelStyle::font(size));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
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

// For a text 60 wide and 15 high the arrow starts at x 64, and its 11.08 square begins at about y
// 1.96, centred on the text.
std::optional<QRectF> BarPanelLink::arrowRect() const
{
    if (!m_opensApp)
        return std::nullopt;
    const QRectF text = textRect();
    const QSizeF arrow = BarPanelSymbols::size(arrowSymbol, arrowPoints);
    return QRectF(text.right() + spacing, text.center().y() - arrow.height() / 2, arrow.width(),
        arrow.height());
}

QSize BarPanelLink::sizeHint() const
{
    QRectF bounds = textRect();
    // The union counts the gap and the arrow: 60 + 4 + 11.08 rounds up to 76. It also covers an
    // arrow taller than the text, which reaches above y 0.
    if (const auto arrow = arrowRect())
        bounds = bounds.united(*arrow);
    return { ceilToInt(bounds.width()), ceilToInt(bounds.height()) };
}

void BarPanelLink::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(isPressed() ? BarPanelMetrics::pressedOpacity : 1);
    const QColor ink = color(hoverAmount(), BarPanelStyle::appearance());
    // The two rectangles are measured from the text's top at 0, so both are moved to the widget's
    // real middle before drawing.
    const double middle = height() / 2.0;
    QRectF text = textRect();
    text.moveCenter({ text.center().x(), middle });
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m_title);
    if (auto arrow = arrowRect()) {
        arrow->moveCenter({ arrow->center().x(), middle });
        BarPanelSymbols::draw(painter, arrowSymbol, arrowPoints, ink, *arrow);
    }
}

// MARK: - Panel

namespace {

// The glass's edges and highlight lie over the content and take no clicks.
class BarPanelGlassOver final : public QWidget
{
public:
    explicit BarPanelGlassOver(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Uses the same radius and rectangle as BarPanel::paintEvent(), so the edges meet the
        // glass painted behind.
        BarPanelGlass(BarPanelMetrics::cornerRadius)
            .paintOver(painter, QRectF(rect()), BarPanelStyle::appearance());
    }
};

} // namespace

// The owner takes the layout and must not have one already, as Qt does not install a second.
QVBoxLayout *bareColumn(QWidget *owner)
{
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// The overlay is a child but not part of the column, so setContent() raises it and resizeEvent()
// sizes it.
BarPanel::BarPanel(std::vector<QWidget *> content, QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
    , m_glassOver(new BarPanelGlassOver(this))
{
    m_column->setSpacing(0);
    setFixedWidth(ceilToInt(BarPanelMetrics::width));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setContent(std::move(content));
}

QSize BarPanel::sizeHint() const
{
    // The panel's height is fixed to this hint, and a layout's own hint measures wrapped texts
    // at the width of their longest line: one line each.
    const int width = minimumWidth();
    // QWidget answers this from the layout, so a wrapped text inside a section counts too. The
    // width is the fixed 320 set in the constructor.
    if (!hasHeightForWidth())
        return { width, QWidget::sizeHint().height() };
    return { width, heightForWidth(width) };
}

// Takes over the given widgets and destroys the old ones on the spot, so a caller that wants a
// fade must call fadeNextChange() first.
void BarPanel::setContent(std::vector<QWidget *> content)
{
    while (QLayoutItem *item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Recomputed with each change because the last piece decides the bottom margin: 2 above a
    // footer's overhang, otherwise 10.
    const bool endsWithFoot = !content.empty() && dynamic_cast<BarPanelFoot *>(content.back());
    m_column->setContentsMargins(ceilToInt(BarPanelMetrics::sideInset),
        ceilToInt(BarPanelMetrics::topInset), ceilToInt(BarPanelMetrics::sideInset),
        ceilToInt(bottomInset(endsWithFoot)));
    for (QWidget *widget : content)
        m_column->addWidget(widget);
    // Newly added children stack above older ones and would cover the glass edges. The fade goes
    // on top of those, since its picture already includes them.
    m_glassOver->raise();
    if (m_changeFade)
        m_changeFade->raise();
    update();
}

void BarPanel::fadeNextChange()
{
    // The change then simply appears at once.
    if (KitMotion::reducesMotion() || !isVisible())
        return;
    // Removed before grab(), which renders child widgets too, or a half-faded older picture would
    // end up in the new one.
    delete m_changeFade.data();
    m_changeFade = new BarPanelChangeFade(grab(), this);
}

const BarPanel *BarPanel::find(const QWidget &view)
{
    // Tested separately because findChildren() does not include the widget it is called on.
    if (const auto *panel = dynamic_cast<const BarPanel *>(&view))
        return panel;
    for (const QWidget *child : view.findChildren<QWidget *>()) {
        if (const auto *panel = dynamic_cast<const BarPanel *>(child))
            return panel;
    }
    return nullptr;
}

void BarPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay is outside the layout and follows the panel by hand. A running fade keeps the
    // size of its picture.
    m_glassOver->setGeometry(rect());
}

double BarPanel::bottomInset(bool endsWithFoot)
{
    return endsWithFoot ? BarPanelMetrics::bottomInset - BarPanelMetrics::footOverhang
                        : BarPanelMetrics::bottomInset;
}

// Reads the current geometry, so the result is right once the layout has placed the sections, and
// is worked out anew for each paint.
std::vector<QRectF> BarPanel::hairlines() const
{
    const double pixel = 1 / devicePixelRatioF();
    std::vector<QRectF> lines;
    const auto add = [&](const QWidget *section, double drop) {
        if (section->isHidden())
            return;
        // Sections may sit deeper than direct children, so their origin is mapped into panel
        // coordinates. A footer at y 200 gets its line at 202.
        const QRectF frame(section->mapTo(this, QPoint(0, 0)), QSizeF(section->size()));
        lines.push_back(BarPanelHairline::line(frame, drop, pixel));
    };
    // The kit's pieces carry no meta-object of their own: find them by their C++ type.
    for (const QWidget *child : findChildren<QWidget *>()) {
        if (dynamic_cast<const BarPanelModule *>(child))
            add(child, 0);
        else if (dynamic_cast<const BarPanelFoot *>(child))
            add(child, BarPanelMetrics::footHairlineDrop);
    }
    return lines;
}

// Qt paints a parent before its children, so glass and separators end up beneath the content.
void BarPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    BarPanelGlass(BarPanelMetrics::cornerRadius)
        .paintBehind(painter, QRectF(rect()), BarPanelStyle::appearance());
    for (const QRectF &line : hairlines())
        BarPanelHairline::paint(painter, line);
}

// MARK: - Actions

BarPanelActions::BarPanelActions(Services services)
    : m_services(std::move(services))
{
}

// The panel closes first even when there is nothing to run afterwards.
void BarPanelActions::closeThen(const std::function<void()> &then) const
{
    if (m_services.closePanel)
        m_services.closePanel();
    if (then)
        then();
}

void BarPanelActions::openSettings(BarModuleID module) const
{
    // Capturing by reference holds because closeThen() runs the lambda before it returns; it must
    // not be stored for later. The lambda itself is never empty, so the service inside needs its
    // own check.
    closeThen([&] {
        if (m_services.showSettings)
            m_services.showSettings(module);
    });
}

void BarPanelActions::openReminders() const
{
    closeThen([&] {
        if (m_services.openApplication)
            m_services.openApplication(remindersApplication);
    });
}

void BarPanelActions::openRemindersPrivacy() const
{
    closeThen([&] {
        if (m_services.prepareRemindersAccess)
            m_services.prepareRemindersAccess();
        if (m_services.openSystemSettings)
            m_services.openSystemSettings(remindersPrivacyAnchor);
    });
}

void BarPanelActions::openCalendar() const
{
    // Passed without a wrapper, so closeThen()'s own check covers an empty callback.
    closeThen(m_services.openCalendarApp);
}

void BarPanelActions::openCalendarPrivacy() const
{
    closeThen(m_services.openCalendarPrivacy);
}

} // namespace tarnwick
