#include <TarnwickBar/Controls/BarMenuStyle.h>

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace tarnwick {

namespace {

// Fusion's inset of a separator from the menu's sides, in device-independent pixels.
constexpr int separatorMargin = 5;

bool isFusion(const QStyle *style)
{
    return style && style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

} // namespace

void BarMenuStyle::install()
{
    if (dynamic_cast<const BarMenuStyle *>(QApplication::style()))
        return;
    QApplication::setStyle(new BarMenuStyle(QStyleFactory::create(QApplication::style()->name())));
}

void BarMenuStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
    const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    const bool plainSeparator = element == CE_MenuItem && item
        && item->menuItemType == QStyleOptionMenuItem::Separator && item->text.isEmpty();
    if (!plainSeparator || !isFusion(baseStyle())) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QColor line = item->palette.color(QPalette::WindowText);
    line.setAlphaF(static_cast<float>(separatorOpacity));
    const QRect &row = item->rect;
    const double y = row.center().y() + 0.5;
    painter->save();
    painter->setPen(QPen(line, 1));
    painter->drawLine(QPointF(row.left() + separatorMargin, y), QPointF(row.right() - separatorMargin, y));
    painter->restore();
}

} // namespace tarnwick
