/*
 * Builds the pieces a panel's list is made of: pressable rows, plain lines, and the icons, glyphs,
 * texts, figures, notes and empty states that go with them. Rows and lines hand their content to
 * one shared layout helper, which reads each child's size policy to decide who gets the spare
 * width. Fractional metrics are rounded up to whole units for widget sizes and margins, while
 * painting uses the exact ones. Icons, glyphs and row texts let the mouse through, so hover and
 * press reach the row beneath them.
 */
#include <TarnwickBar/Panels/BarPanelRows.h>

#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnwick {

namespace {

// Rounds up so that a fixed size never cuts off what is drawn in it: 13.2 becomes 14.
int ceilToInt(double value)
{
    return static_cast<int>(std::ceil(value));
}

QHBoxLayout *rowLayout(QWidget *owner, double inset, double spacing,
    const std::vector<QWidget *> &content)
{
    auto *row = new QHBoxLayout(owner);
    row->setContentsMargins(ceilToInt(inset), 0, ceilToInt(inset), 0);
    row->setSpacing(ceilToInt(spacing));
    // A child that fills (a row text) takes the room left; else the trailing space does, and
    // the content stays at the leading edge.
    for (QWidget *widget : content) {
        const bool fills = widget->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
        row->addWidget(widget, fills ? 1 : 0, Qt::AlignVCenter);
    }
    // A stretch of 0 still expands when no child has a factor above zero, but yields wholly to a
    // filling child's 1. A factor of 1 here would split the spare width with the row's text.
    row->addStretch(0);
    return row;
}

// The size test has to come first: for a text shorter than the ending the unsigned subtraction
// would wrap around, and substr would throw.
bool endsWith(std::string_view text, std::string_view ending)
{
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

} // namespace

// MARK: - Row

BarPanelRow::BarPanelRow(QString help, double height, double inset, double spacing,
    std::function<void()> action, std::vector<QWidget *> content, QWidget *parent)
    : BarPanelPressable(std::move(action), parent)
    , m_dimming(new QGraphicsOpacityEffect(this))
{
    rowLayout(this, inset, spacing, content);
    setFixedHeight(ceilToInt(height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(help);
    // A row is one button: it reads its label, or its texts together.
    KitAccessibility::combine(this);
    m_dimming->setOpacity(BarPanelMetrics::pressedOpacity);
    m_dimming->setEnabled(false);
    // The effect stays installed with its opacity set once; a press only switches it on. While it
    // is disabled the row paints directly. The row owns the effect from here on.
    setGraphicsEffect(m_dimming);
}

std::optional<QColor> BarPanelRow::highlight(double hoverAmount,
    const BarAppearanceState &appearance)
{
    if (hoverAmount <= 0)
        return std::nullopt;
    QColor color = BarPanelStyle::fill().color(appearance);
    color.setAlphaF(static_cast<float>(color.alphaF() * std::min(hoverAmount, 1.0)));
    return color;
}

double BarPanelRow::opacity() const
{
    return isPressed() ? BarPanelMetrics::pressedOpacity : 1;
}

// The press dims highlight and content together, since the effect covers the row and its children.
// The update is for the highlight, which paintEvent works out anew from the hover amount.
void BarPanelRow::stateChanged()
{
    m_dimming->setEnabled(isPressed());
    update();
}

void BarPanelRow::paintEvent(QPaintEvent *)
{
    const auto color = highlight(hoverAmount(), BarPanelStyle::appearance());
    if (!color)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), BarRowMetrics::highlightRadius,
        BarRowMetrics::highlightRadius);
    painter.fillPath(shape, *color);
}

// MARK: - Line

BarPanelLine::BarPanelLine(double height, std::vector<QWidget *> content, QWidget *parent)
    : QWidget(parent)
{
    // Same layout as a row, but a plain widget: no action, highlight or dimming.
    rowLayout(this, BarRowMetrics::lineInset, BarRowMetrics::lineSpacing, content);
    setFixedHeight(ceilToInt(height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// MARK: - Icon and glyph

BarRowIcon::BarRowIcon(std::string symbol, const BarColor &tint, QWidget *parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_tint(&tint)
{
    setFixedSize(ceilToInt(BarRowMetrics::iconSide), ceilToInt(BarRowMetrics::iconSide));
    // Without this the icon would take the mouse events meant for the row it lies on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    KitAccessibility::hide(this);
}

// Drops one trailing circle ending, as paintEvent draws its own rounded square behind the symbol:
// "bolt.circle.fill" and "bolt.circle" both give "bolt", while "bolt.fill" stays as it is.
std::string BarRowIcon::drawnSymbol(std::string_view symbol)
{
    for (const std::string_view ending : { std::string_view(".circle.fill"), std::string_view(".circle") }) {
        if (endsWith(symbol, ending))
            return std::string(symbol.substr(0, symbol.size() - ending.size()));
    }
    return std::string(symbol);
}

void BarRowIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, BarRowMetrics::iconSide, BarRowMetrics::iconSide);
    QPainterPath shape;
    shape.addRoundedRect(square, BarRowMetrics::iconRadius, BarRowMetrics::iconRadius);
    painter.fillPath(shape, BarPanelStyle::fill().current());
    // The tint is kept by address and asked for its current colour at each paint, so the BarColor
    // passed to the constructor must outlive the icon.
    BarPanelSymbols::draw(painter, drawnSymbol(m_symbol), BarRowMetrics::iconPoints,
        m_tint->current(), square);
}

BarRowGlyph::BarRowGlyph(std::string symbol, QWidget *parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
{
    // Measures the member, because the parameter has been moved from by now. Only the height
    // follows the symbol; the width is the same for all glyphs, so texts after them start at one
    // edge.
    const QSizeF symbolSize = BarPanelSymbols::size(m_symbol, BarRowMetrics::glyphPoints);
    setFixedSize(ceilToInt(BarRowMetrics::glyphWidth), ceilToInt(symbolSize.height()));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    KitAccessibility::hide(this);
}

void BarRowGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    BarPanelSymbols::draw(painter, m_symbol, BarRowMetrics::glyphPoints,
        BarPalette::secondaryInk().current(), QRectF(rect()));
}

// MARK: - Text and figure

BarRowText::BarRowText(QString title, std::optional<QString> caption,
    const BarColor &captionColor, QWidget *parent)
    : QWidget(parent)
    , m_title(new BarPanelText(std::move(title), { 13.5, QFont::Medium }, BarPalette::ink()))
    , m_caption(new BarPanelText(caption.value_or(QString()), { 11.5, QFont::Normal },
          captionColor))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ceilToInt(BarRowMetrics::textSpacing));
    column->addWidget(m_title);
    column->addWidget(m_caption);
    m_title->setTruncatesByDesign(true);
    m_caption->setTruncatesByDesign(true);
    // The caption widget exists even without a caption. Hidden, it takes neither height nor
    // spacing in the column. An empty string is still a caption and keeps its line; only a missing
    // one hides it.
    m_caption->setHidden(!caption);
    // Expanding is what rowLayout looks for when it gives a child the spare width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

BarPanelText *BarRowText::caption() const
{
    // Asks isHidden, not isVisible: a caption that will show counts as present even before its
    // window is on screen.
    return m_caption->isHidden() ? nullptr : m_caption;
}

void BarRowText::setTitle(const QString &title)
{
    m_title->setText(title);
}

void BarRowText::setCaption(const std::optional<QString> &caption)
{
    m_caption->setText(caption.value_or(QString()));
    m_caption->setHidden(!caption);
}

BarRowFigure::BarRowFigure(QString text, const BarColor &color, double size, QWidget *parent)
    : BarPanelText(std::move(text), { size, QFont::Medium }, color, parent)
{
    setKeepsIdealWidth(true);
}

// MARK: - Note

BarPanelNote::BarPanelNote(QString text, double leading, QWidget *parent)
    : QWidget(parent)
    , m_text(new BarPanelText(std::move(text), { 12.5, QFont::Normal }, BarPalette::tertiaryInk()))
{
    m_text->setKeepsIdealWidth(true);
    auto *row = new QHBoxLayout(this);
    // The leading amount moves only the left edge. The sum is rounded once: 10.4 + 0.4 gives 11,
    // where rounding each part would give 12.
    row->setContentsMargins(ceilToInt(BarPanelMetrics::sideInset + leading), 0,
        ceilToInt(BarPanelMetrics::sideInset), 0);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setFixedHeight(ceilToInt(BarRowMetrics::noteHeight));
}

// MARK: - Empty state

BarPanelEmptyContent::BarPanelEmptyContent(BarModuleID id, std::optional<std::string> symbol,
    QString title, QString detail, QWidget *action, QWidget *parent)
    : QWidget(parent)
    , m_icon(new BarRowIcon(iconSymbol(id, symbol), BarPalette::secondaryInk()))
    , m_title(new BarPanelText(std::move(title), { 13.5, QFont::DemiBold }, BarPalette::ink()))
    , m_detail(new BarPanelText(std::move(detail), { 12.5, QFont::Normal },
          BarPalette::tertiaryInk()))
{
    constexpr int side = 10;
    constexpr int vertical = 8;
    constexpr int rowSpacing = 10;
    constexpr int columnSpacing = 9;
    constexpr int textsDrop = 4;
    m_detail->setLines(BarPanelText::Lines::wrapped, detailLineSpacing);
    // The two texts read as one element: the title speaks for both.
    KitAccessibility::setLabel(m_title, m_title->text() + QStringLiteral(", ") + m_detail->text());
    // The detail is already part of the title's label, so left exposed it would be read twice.
    KitAccessibility::hide(m_detail);

    auto *texts = new QVBoxLayout;
    // The drop adds to the outer margin: the first text starts 12 below the top edge, the icon at
    // 8.
    texts->setContentsMargins(0, textsDrop, 0, 0);
    texts->setSpacing(ceilToInt(BarRowMetrics::textSpacing));
    texts->addWidget(m_title);
    texts->addWidget(m_detail);

    auto *column = new QVBoxLayout;
    column->setSpacing(columnSpacing);
    column->addLayout(texts);
    // The action is optional. Aligned left, it keeps its own width instead of being stretched
    // across the column.
    if (action)
        column->addWidget(action, 0, Qt::AlignLeft);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(side, vertical, side, vertical);
    row->setSpacing(rowSpacing);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addLayout(column, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

std::string BarPanelEmptyContent::iconSymbol(BarModuleID id,
    const std::optional<std::string> &symbol)
{
    // A given symbol wins over the module's own. The fallback is evaluated in either case, so the
    // id must be one that info() knows even when a symbol is passed.
    return symbol.value_or(info(id).symbol);
}

BarPanelEmpty::BarPanelEmpty(BarModuleID id, std::optional<std::string> symbol, QString title,
    QString detail, QWidget *action, QWidget *parent)
    : BarPanelModule({ 4, 0, 4, 0 }, {}, parent)
    , m_content(new BarPanelEmptyContent(id, std::move(symbol), std::move(title),
          std::move(detail), action))
{
    setContent({ m_content });
}

} // namespace tarnwick
