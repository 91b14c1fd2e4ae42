/*
 * Draws titled buttons, bare symbol buttons and boxed arrow buttons, and gives each a fixed ideal
 * size. A click goes through connectAction() to the action passed at construction. Colours are
 * resolved for the current appearance at paint time. BarButton takes them from
 * BarButtonStyle::look() together with border, shadow and opacity, while the arrow button uses the
 * plain box helpers, which share that style's corner radius, border width and shadow.
 */
#include <TarnwickBar/Controls/BarButtons.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Settings/BarTilePieces.h>

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarnwick {

namespace {

// Rounds up, so a fractional width never costs the label its last pixel.
int whole(double points)
{
    return static_cast<int>(std::ceil(points));
}

void connectAction(QAbstractButton *button, std::function<void()> action)
{
    // The button is also the connection's context, so the stored action goes when the button does.
    // An empty action makes the click do nothing instead of throwing.
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
}

void drawPlainBox(QPainter &painter, const QRectF &box, const BarAppearanceState &appearance)
{
    BarPainting::fillShape(painter, BarPainting::roundedRect(box, BarButtonStyle::cornerRadius),
        BarPalette::buttonFill().color(appearance), BarButtonStyle::boxShadow());
}

// Kept apart from the fill so that the arrow button can draw its symbol between the two.
void strokePlainBox(QPainter &painter, const QRectF &box, const BarAppearanceState &appearance)
{
    BarPainting::strokeInside(painter, box, BarButtonStyle::cornerRadius,
        BarPalette::buttonStroke().color(appearance), BarButtonStyle::borderWidth);
}

} // namespace

BarShadow BarButtonStyle::boxShadow()
{
    return { QColor::fromRgbF(0, 0, 0, shadowOpacity), 1, 0, 1 };
}

BarButtonStyle::Look BarButtonStyle::look(bool pressed, bool enabled, const BarAppearanceState &appearance) const
{
    Look made;
    // Prominent wins over destructive: with both set, the text is white on the accent, and border
    // and shadow stay empty.
    if (prominent) {
        made.text = Qt::white;
        made.weight = QFont::Medium;
        made.fill = BarPalette::accent().color(appearance);
    } else {
        made.text = (destructive ? BarPalette::red() : BarPalette::ink()).color(appearance);
        made.fill = BarPalette::buttonFill().color(appearance);
        made.border = BarPalette::buttonStroke().color(appearance);
        made.shadow = boxShadow();
    }
    // Pressed is tested first, so it gives 0.72 whatever the enabled state; otherwise a disabled
    // button gets 0.45 and an enabled one 1.
    made.opacity = pressed ? pressedOpacity : enabled ? 1 : disabledOpacity;
    return made;
}

BarButton::BarButton(QString title, BarButtonStyle style, std::function<void()> action,
    std::optional<std::string> icon, QWidget *parent)
    : QAbstractButton(parent), m_style(style), m_icon(std::move(icon))
{
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connectAction(this, std::move(action));
}

QFont BarButton::titleFont() const
{
    // Chooses the same weight as look() does. sizeHint() measures with this font and paintEvent()
    // draws with it, so the two must agree or the title would not fit its width.
    return BarPainting::systemFont(BarButtonStyle::titlePoints, m_style.prominent ? QFont::Medium : QFont::Normal);
}

QSize BarButton::sizeHint() const
{
    double width = QFontMetricsF(titleFont()).horizontalAdvance(text());
    if (m_icon)
        width += BarButtonStyle::iconPoints + BarButtonStyle::iconSpacing;
    // A title 50.3 wide needs 50.3 + 24 = 74.3, rounded up to 75. With an icon, 12 + 6 more make
    // 92.3, so 93.
    return { whole(width + 2 * BarButtonStyle::horizontalPadding), whole(BarButtonStyle::height) };
}

void BarButton::paintEvent(QPaintEvent *)
{
    const BarAppearanceState appearance = BarPainting::appearance();
    const BarButtonStyle::Look drawn = m_style.look(isDown(), isEnabled(), appearance);
    QPainter painter(this);
    // Set before the drawing starts, so pressing or disabling fades box, symbol and title
    // together.
    painter.setOpacity(drawn.opacity);
    // The box keeps its 26 height and is centred vertically if the widget is taller: at height 30
    // it starts at 2. Its width follows the widget.
    const QRectF box(0, (height() - BarButtonStyle::height) / 2, width(), BarButtonStyle::height);
    BarPainting::fillShape(painter, BarPainting::roundedRect(box, BarButtonStyle::cornerRadius), drawn.fill,
        drawn.shadow);
    if (drawn.border)
        BarPainting::strokeInside(painter, box, BarButtonStyle::cornerRadius, *drawn.border, BarButtonStyle::borderWidth);
    // Content is laid out from the left padding, not centred; at the ideal width the same padding
    // remains on the right.
    double x = BarButtonStyle::horizontalPadding;
    if (m_icon) {
        BarPainting::drawSymbol(painter, *m_icon, BarButtonStyle::iconPoints, drawn.text,
            QRectF(x, box.top(), BarButtonStyle::iconPoints, box.height()));
        x += BarButtonStyle::iconPoints + BarButtonStyle::iconSpacing;
    }
    painter.setFont(titleFont());
    painter.setPen(drawn.text);
    PaintedTexts::draw(painter, QRectF(x, box.top(), width() - x, box.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

BarIconButton::BarIconButton(std::string symbol, QString help, BarColor tint, std::function<void()> action,
    QWidget *parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_tint(std::move(tint))
{
    setToolTip(help);
    // The button shows no text, so the help string is what names it to a screen reader.
    setAccessibleName(help);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connectAction(this, std::move(action));
}

QSize BarIconButton::sizeHint() const
{
    return { whole(side), whole(side) };
}

void BarIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(BarPressFade::opacity(isDown()));
    BarPainting::drawSymbol(painter, m_symbol, symbolPoints, m_tint.color(BarPainting::appearance()),
        QRectF(rect()));
}

BarArrowButton::BarArrowButton(std::string symbol, QString help, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol))
{
    setToolTip(help);
    setAccessibleName(help);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connectAction(this, std::move(action));
}

QColor BarArrowButton::symbolColor(bool enabled, const BarAppearanceState &appearance)
{
    return (enabled ? BarPalette::ink() : BarPalette::pebbleGrey()).color(appearance);
}

QSize BarArrowButton::sizeHint() const
{
    return frame.toSize();
}

void BarArrowButton::paintEvent(QPaintEvent *)
{
    const BarAppearanceState appearance = BarPainting::appearance();
    QPainter painter(this);
    painter.setOpacity(BarPressFade::opacity(isDown()));
    // Anchored at the top left with the constant size, which the fixed size policy and sizeHint()
    // make the widget's size too.
    const QRectF box(QPointF(0, 0), frame);
    drawPlainBox(painter, box, appearance);
    BarPainting::drawSymbol(painter, m_symbol, symbolPoints, symbolColor(isEnabled(), appearance), box);
    strokePlainBox(painter, box, appearance);
}

} // namespace tarnwick
