/*
 * Builds and paints the pieces of a settings page: rows, the cards that hold them, headings and
 * footnotes. A BarRow lays out an optional square, its texts and an optional trailing widget, and
 * puts a BarRowLine along its top edge. BarGroup stacks rows in an inner widget and masks off that
 * widget's top line, so the first row shows no hairline against the card's border. When polished,
 * a group takes its accessible name from the BarHeading directly before it in the layout, so the
 * two have to be added in that order. BarLinkRow wraps a row in a button, and BarSwitchRow is a
 * row that ends in a switch.
 */
#include <TarnwickBar/Settings/BarSettingsRows.h>

#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwick {

namespace {

// Rounds up, so that a widget or gap is not smaller than the size asked for: 11.5 becomes 12, and
// 9 stays 9.
int whole(double points)
{
    return static_cast<int>(std::ceil(points));
}

// A symbol of the symbol font in a palette colour, at its size.
class SymbolMark : public QWidget
{
public:
    SymbolMark(std::string symbol, double points, BarColor color, QWidget *parent = nullptr)
        : QWidget(parent), m_symbol(std::move(symbol)), m_points(points), m_color(std::move(color))
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Lets a click on the symbol reach the widget beneath it, such as the link row's button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        KitAccessibility::hide(this);
    }

    QSize sizeHint() const override { return { whole(m_points), whole(m_points) }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BarPainting::drawSymbol(painter, m_symbol, m_points, m_color.color(BarPainting::appearance()),
            QRectF(rect()));
    }

private:
    std::string m_symbol;
    double m_points;
    BarColor m_color;
};

} // namespace

// The row owns the new line as its child, so callers may ignore the result.
BarRowLine *BarRowLine::apply(QWidget *row)
{
    return new BarRowLine(row);
}

// The line lies outside the row's layout, which would otherwise make room for it. That is why it
// sets its own geometry and watches the row for changes.
BarRowLine::BarRowLine(QWidget *row) : QWidget(row)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, row->width(), 1);
    row->installEventFilter(this);
    raise();
}

bool BarRowLine::eventFilter(QObject *watched, QEvent *event)
{
    // A resize calls for a new width, and a child added later would be stacked above the line, so
    // both cases place and raise it again.
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        setGeometry(0, 0, parentWidget()->width(), 1);
        raise();
    }
    // Returning false lets the row go on to handle the event itself.
    return false;
}

void BarRowLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, 0, width(), thickness), BarPalette::hairline().color(BarPainting::appearance()));
}

// m_rowsLayout is built on m_rows, so m_rows has to stay declared before it in the class.
BarGroup::BarGroup(double padding, QWidget *parent)
    : QWidget(parent), m_rows(new QWidget(this)), m_rowsLayout(new QVBoxLayout(m_rows))
{
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    auto *outer = new QVBoxLayout(this);
    const int inset = static_cast<int>(std::lround(padding));
    outer->setContentsMargins(inset, 0, inset, 0);
    outer->addWidget(m_rows);
    // The mask depends on the size of the inner widget, which the layout decides, so eventFilter()
    // renews it at each resize.
    m_rows->installEventFilter(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void BarGroup::addRow(QWidget *row)
{
    m_rowsLayout->addWidget(row);
}

// Leaves out the top line, where the first row's hairline lies; later rows begin lower down and
// keep theirs. Rows of 300 by 132 give a rectangle at y = 1 that is 131 high, and a height of 0
// stays 0 instead of going negative.
QRect BarGroup::visibleRows(const QSize &rows)
{
    return QRect(0, 1, rows.width(), std::max(0, rows.height() - 1));
}

namespace {

// The layout, at any depth under `layout`, that holds the widget itself.
QLayout *layoutHolding(QLayout *layout, const QWidget *widget)
{
    // An item that is a widget or a spacer has no layout, so the recursion below passes null and
    // ends here.
    if (!layout)
        return nullptr;
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem *item = layout->itemAt(index);
        if (item->widget() == widget)
            return layout;
        if (QLayout *found = layoutHolding(item->layout(), widget))
            return found;
    }
    return nullptr;
}

} // namespace

bool BarGroup::event(QEvent *event)
{
    // Polishing comes shortly before the first showing, when the group normally stands in its
    // page. The constructor would be too early, as a group made without a parent has no layout
    // around it to search.
    if (event->type() == QEvent::Polish)
        nameAfterHeading();
    return QWidget::event(event);
}

// A screen reader entering the group's first control says the group's name: the heading just
// above it.
void BarGroup::nameAfterHeading()
{
    QLayout *layout = parentWidget() ? layoutHolding(parentWidget()->layout(), this) : nullptr;
    const int index = layout ? layout->indexOf(this) : -1;
    // Covers a group that no layout holds (-1) and one that comes first (0); neither has anything
    // before it to be named after.
    if (index <= 0)
        return;
    // For a spacer widget() is null and the cast gives null as well, so a group that follows
    // anything but a heading stays unnamed.
    const auto *heading = dynamic_cast<const BarHeading *>(layout->itemAt(index - 1)->widget());
    if (!heading)
        return;
    KitAccessibility::setTrait(this, AccessibleTrait::group);
    KitAccessibility::setLabel(this, heading->title());
}

bool BarGroup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_rows && event->type() == QEvent::Resize)
        m_rows->setMask(visibleRows(m_rows->size()));
    return false;
}

void BarGroup::paintEvent(QPaintEvent *)
{
    const BarAppearanceState appearance = BarPainting::appearance();
    QPainter painter(this);
    // The card ends one point above the widget's lower edge, because the shadow can be painted
    // only inside the widget.
    const QRectF card(rect().adjusted(0, 0, 0, -1));
    BarPainting::fillShape(painter, BarPainting::roundedRect(card, cornerRadius),
        BarPalette::groupFill().color(appearance), BarShadow { QColor::fromRgbF(0, 0, 0, shadowOpacity), 1, 0, 1 });
    BarPainting::strokeInside(painter, card, cornerRadius, BarPalette::hairline().color(appearance), borderWidth);
}

// The title is copied into m_title before the label takes it by move; BarGroup reads that copy for
// its accessible name.
BarHeading::BarHeading(QString title, std::optional<QString> trailing, bool first, QWidget *parent)
    : QWidget(parent),
      m_title(title),
      m_trailing(new BarTextLabel(trailing.value_or(QString()),
          BarPainting::systemFont(trailingPoints, QFont::Medium), BarPalette::mutedInk()))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(insets(first));
    auto *titleLabel = new BarTextLabel(std::move(title), BarPalette::headingFont().font(), BarPalette::ink());
    KitAccessibility::setTrait(titleLabel, AccessibleTrait::header);
    layout->addWidget(titleLabel, 0, Qt::AlignBaseline);
    layout->addSpacing(whole(minimumGap));
    layout->addStretch(1);
    layout->addWidget(m_trailing, 0, Qt::AlignBaseline);
    // A missing value hides the label, while an empty string leaves it visible. setTrailing()
    // keeps to the same rule.
    m_trailing->setVisible(trailing.has_value());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QMargins BarHeading::insets(bool first)
{
    return QMargins(whole(sideInset), whole(first ? firstTopInset : topInset), whole(sideInset), whole(bottomInset));
}

// Tests isHidden() and not isVisible(), which would also be false while the window itself is
// closed.
void BarHeading::setTrailing(std::optional<QString> trailing)
{
    // A figure already on show rolls its digits into the new one; a new figure just appears.
    const auto change = !m_trailing->isHidden() && trailing ? BarTextLabel::Change::roll : BarTextLabel::Change::jump;
    // Going from "3" to "4" rolls; going from nothing to "4", or from "4" to nothing, jumps. The
    // choice has to be made before setVisible() changes the state it rests on.
    m_trailing->setText(trailing.value_or(QString()), change);
    m_trailing->setVisible(trailing.has_value());
}

BarSquare::BarSquare(std::string symbol, BarColor color, double size, QWidget *parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_color(std::move(color)), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    KitAccessibility::hide(this);
}

QSize BarSquare::sizeHint() const
{
    return { whole(m_size), whole(m_size) };
}

void BarSquare::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Paints at the exact size from the top left corner, though the widget is rounded up: a size
    // of 26.5 leaves half a point free at the right and bottom.
    const QRectF square(0, 0, m_size, m_size);
    BarPainting::fillShape(painter, BarPainting::roundedRect(square, cornerRadius(m_size)),
        m_color.color(BarPainting::appearance()));
    BarPainting::drawSymbol(painter, m_symbol, symbolPoints(m_size), Qt::white, square);
}

// The detail is copied into its label, so `fields.detail` is still there for showsDetail() further
// down. `trailing` may be null, and the texts then take the full width.
BarRow::BarRow(Fields fields, QWidget *trailing, QWidget *parent)
    : QWidget(parent),
      m_detail(new BarTextLabel(fields.detail.value_or(QString()), BarPalette::captionFont().font(),
          BarPalette::mutedInk(), BarTextLabel::Lines::wrapping)),
      m_trailing(trailing)
{
    auto *layout = new QHBoxLayout(this);
    // There is no inset at the sides: inside a group the space comes from the group's padding.
    layout->setContentsMargins(0, whole(verticalInset), 0, whole(verticalInset));
    layout->setSpacing(whole(spacing));
    if (fields.symbol)
        layout->addWidget(new BarSquare(*fields.symbol, squareColor(fields.symbolColor), BarSquare::rowSize));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(whole(textSpacing));
    texts->setContentsMargins(0, 0, 0, 0);
    // The texts keep their own height, centred like the control beside them: room the minimum
    // height leaves over goes above and below them, not into the title's line.
    texts->addStretch(1);
    // A title longer than its row takes a second line, as the detail does, rather than losing words.
    texts->addWidget(new BarTextLabel(
        std::move(fields.title), BarPalette::bodyFont().font(), BarPalette::ink(), BarTextLabel::Lines::wrapping));
    m_detail->setLineSpacing(detailLineSpacing);
    texts->addWidget(m_detail);
    m_detail->setVisible(showsDetail(fields.detail));
    texts->addStretch(1);
    layout->addLayout(texts, 1);
    if (m_trailing)
        layout->addWidget(m_trailing, 0, Qt::AlignVCenter);
    // This is a lower bound, so texts that wrap can still make the row taller.
    setMinimumHeight(whole(fields.minHeight));
    // Comes after the row's contents, so that the line starts out on top of them.
    BarRowLine::apply(this);
}

// An empty string counts as no detail, so it does not leave a blank line under the title.
bool BarRow::showsDetail(const std::optional<QString> &detail)
{
    return detail && !detail->isEmpty();
}

BarColor BarRow::squareColor(const std::optional<BarColor> &symbolColor)
{
    return symbolColor.value_or(BarPalette::accent());
}

// The label is the one place the text is kept, so a row without a detail gives an empty string.
const QString &BarRow::detail() const
{
    return m_detail->text();
}

void BarRow::setDetail(std::optional<QString> detail)
{
    // Fades when one visible detail replaces another; a detail that appears or disappears jumps,
    // as there is nothing to fade from or to. The old state is read before setVisible() overwrites
    // it.
    const bool shown = showsDetail(detail);
    const auto change = !m_detail->isHidden() && shown ? BarTextLabel::Change::crossFade : BarTextLabel::Change::jump;
    m_detail->setText(detail.value_or(QString()), change);
    m_detail->setVisible(shown);
}

BarLinkRow::BarLinkRow(QString title, std::optional<QString> value, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_fade(new QGraphicsOpacityEffect(this))
{
    auto *trailing = new QWidget;
    auto *trailingLayout = new QHBoxLayout(trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    trailingLayout->setSpacing(whole(trailingSpacing));
    if (value)
        trailingLayout->addWidget(new BarTextLabel(*value, BarPalette::bodyFont().font(), BarPalette::mutedInk()));
    trailingLayout->addWidget(new SymbolMark("chevron.right", chevronPoints, BarPalette::pebbleGrey()));
    m_row = new BarRow(BarRow::Fields::titled(title),
        trailing, this);
    // Without this the row would take the mouse presses and the button around it would not be
    // clicked.
    m_row->setAttribute(Qt::WA_TransparentForMouseEvents);
    // One link node: its title, then its value; the row inside says nothing more.
    KitAccessibility::setTrait(this, AccessibleTrait::link);
    KitAccessibility::combine(this);
    KitAccessibility::setLabel(this, title);
    if (value)
        KitAccessibility::setValue(this, *value);
    // The fade is only switched on while pressed: an idle row draws as plainly as any other.
    m_fade->setOpacity(BarPressFade::pressedOpacity);
    m_fade->setEnabled(false);
    setGraphicsEffect(m_fade);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Both signals lead to the same handler, which asks isDown(). Dragging off the button while
    // pressed also emits released, so the fade ends there too.
    QObject::connect(this, &QAbstractButton::pressed, this, [this] { pressChanged(); });
    QObject::connect(this, &QAbstractButton::released, this, [this] { pressChanged(); });
    QObject::connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void BarLinkRow::pressChanged()
{
    m_fade->setEnabled(isDown());
}

// The row's hint comes from its layout and leaves out the minimum height set on the row. A hint of
// 200 by 38 with a minimum height of 44 gives 200 by 44.
QSize BarLinkRow::sizeHint() const
{
    return m_row->sizeHint().expandedTo(m_row->minimumSize());
}

QSize BarLinkRow::minimumSizeHint() const
{
    return m_row->minimumSizeHint().expandedTo(m_row->minimumSize());
}

void BarLinkRow::resizeEvent(QResizeEvent *)
{
    // No layout holds the inner row, so it has to be fitted to the button by hand.
    m_row->setGeometry(rect());
}

// QAbstractButton leaves this pure virtual, so it must exist; the inner row does the painting as a
// child widget.
void BarLinkRow::paintEvent(QPaintEvent *) { }

// The title goes to both the row and the switch, so it is copied and not moved.
BarSwitchRow::BarSwitchRow(QString title, std::optional<QString> detail, BarBinding<bool> isOn, QWidget *parent)
    : BarRow(Fields::titled(title, std::move(detail)),
          new BarSwitch(title, std::move(isOn)), parent)
{
    // The cast holds because this constructor has just passed a BarSwitch as the trailing widget.
    m_switch = static_cast<BarSwitch *>(trailing());
}

BarFootnote::BarFootnote(QString text, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(whole(sideInset), whole(topInset), whole(sideInset), 0);
    auto *label = new BarTextLabel(std::move(text), BarPalette::captionFont().font(), BarPalette::mutedInk(),
        BarTextLabel::Lines::wrapping);
    label->setLineSpacing(lineSpacing);
    layout->addWidget(label);
    // The height is left flexible, since a narrower page wraps the text onto more lines.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

} // namespace tarnwick
