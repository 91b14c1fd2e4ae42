/*
 * Builds the pieces a panel is stacked from: a section with a column of widgets, a title row, a
 * heading and a footer. Each constructor installs a Qt layout on its own widget, and adding a
 * widget to that layout makes it a child, so the piece owns its content. Measures given in points
 * are rounded up to whole pixels before they reach a layout. Nothing here paints; the section and
 * the footer just keep a gap free at their top.
 */
#include <TarnwickBar/Panels/BarPanelSections.h>

#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/NestedLoops.h>

#include <QBoxLayout>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace tarnwick {

// MARK: - Module section

BarPanelModule::BarPanelModule(Padding padding, std::vector<QWidget *> content, QWidget *parent)
    : QWidget(parent)
    , m_padding(padding)
    , m_column(new QVBoxLayout(this))
{
    m_column->setSpacing(0);
    // Qt takes the margins as left, top, right, bottom, unlike the order of Padding's fields. A
    // top padding of 4 gives 6 + 4 = 10 above the content.
    m_column->setContentsMargins(BarPanelMetrics::ceiling(padding.leading),
        BarPanelMetrics::ceiling(BarPanelMetrics::sectionGap + padding.top), BarPanelMetrics::ceiling(padding.trailing),
        BarPanelMetrics::ceiling(padding.bottom));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setContent(std::move(content));
}

void BarPanelModule::setContent(std::vector<QWidget *> content)
{
    NestedLoops::emptyLater(m_column);
    for (QWidget *widget : content)
        m_column->addWidget(widget);
}

// MARK: - Title

BarPanelTitle::BarPanelTitle(QString title, std::optional<QString> detail, QWidget *trailing,
    QWidget *parent)
    : QWidget(parent)
    , m_title(new BarPanelText(std::move(title), { 13.5, QFont::DemiBold }, BarPalette::ink()))
{
    KitAccessibility::setTrait(m_title, AccessibleTrait::header);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(BarPanelMetrics::ceiling(BarPanelMetrics::sideInset), 0,
        BarPanelMetrics::ceiling(BarPanelMetrics::sideInset), 0);
    row->setSpacing(BarPanelMetrics::ceiling(BarPanelMetrics::titleSpacing));
    row->addWidget(m_title);
    row->addSpacerItem(new QSpacerItem(BarPanelMetrics::ceiling(BarPanelMetrics::titleSpacing), 0,
        QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The detail is made even when there is none to show, so its place before the trailing view is
    // fixed and setDetail() only has to fill and reveal it.
    m_detail = new BarPanelText({}, { 12, QFont::Normal }, BarPalette::tertiaryInk());
    m_detail->setKeepsIdealWidth(true);
    row->addWidget(m_detail);
    if (trailing)
        row->addWidget(trailing);
    setFixedHeight(BarPanelMetrics::ceiling(BarPanelMetrics::titleHeight));
    m_detail->setText(detail.value_or(QString()));
    // This must come after addWidget(): by now the detail is a child, while showing it without a
    // parent would open it as a window.
    m_detail->setHidden(!detail);
}

void BarPanelTitle::setTrailingPadding(double points)
{
    // The padding is counted from the side inset, not from the last call: 4 gives 14, and a later
    // 0 returns to 10.
    layout()->setContentsMargins(BarPanelMetrics::ceiling(BarPanelMetrics::sideInset), 0,
        BarPanelMetrics::ceiling(BarPanelMetrics::sideInset + points), 0);
}

BarPanelText *BarPanelTitle::detail() const
{
    return m_detail->isHidden() ? nullptr : m_detail;
}

void BarPanelTitle::setDetail(const std::optional<QString> &detail)
{
    if (!detail) {
        m_detail->setHidden(true);
        return;
    }
    // Read before the detail is revealed. A hidden detail still holds its last text, and fading
    // from that would show something already withdrawn.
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
    KitAccessibility::setTrait(m_title, AccessibleTrait::header);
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
    row->setContentsMargins(BarPanelMetrics::ceiling(BarPanelMetrics::sideInset),
        BarPanelMetrics::ceiling(BarPanelMetrics::footGap), BarPanelMetrics::ceiling(BarPanelMetrics::sideInset), 0);
    row->setSpacing(BarPanelMetrics::ceiling(BarPanelMetrics::footSpacing));
    if (leading)
        row->addWidget(leading);
    // The stretch stands even without leading content, so a trailing widget alone still sits at
    // the far end.
    row->addStretch(1);
    if (trailing)
        row->addWidget(trailing);
    // The gap is part of the fixed height: 4 + 38 = 42, which leaves 38 for the row.
    setFixedHeight(BarPanelMetrics::ceiling(BarPanelMetrics::footGap + BarPanelMetrics::footHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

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

} // namespace tarnwick
