#include <TarnwickBar/Controls/BarMenuStyle.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/NestedLoops.h>
#include <TarnwickKit/Interface/WindowCompositing.h>

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace tarnwick {

namespace {

// Fusion's inset of a separator from the menu's sides, in device-independent pixels.
constexpr int separatorMargin = 5;

bool isFusion(const QStyle *style)
{
    return style && style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

// Fusion's own menu colours: its ground and its border.
QColor menuGround(const QPalette &palette)
{
    return palette.base().color().lighter(108);
}

QColor menuBorder(const QPalette &palette)
{
    return palette.window().color().darker(160);
}

QPainterPath cardOutline(QSize size)
{
    return BarPainting::roundedRect(QRectF(QPointF(0, 0), QSizeF(size)), BarMenuStyle::cornerRadius);
}

// Without a compositor the clear corners would show black: the window is cut to its card.
void shapeToCard(QMenu &menu)
{
    if (WindowCompositing::windowsAreComposited())
        menu.clearMask();
    else
        WindowCompositing::shapeWindow(menu, cardOutline(menu.size()), menu.size());
}

QAction *firstChoosable(const QMenu &menu)
{
    const auto actions = menu.actions();
    const auto found = std::find_if(actions.begin(), actions.end(),
        [](const QAction *action) { return action->isVisible() && action->isEnabled() && !action->isSeparator(); });
    return found == actions.end() ? nullptr : *found;
}

} // namespace

void BarMenuStyle::install()
{
    if (dynamic_cast<const BarMenuStyle *>(QApplication::style()))
        return;
    QApplication::setStyle(new BarMenuStyle(QStyleFactory::create(QApplication::style()->name())));
}

bool BarMenuStyle::drawsMenus() const
{
    return isFusion(baseStyle());
}

void BarMenuStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    auto *menu = qobject_cast<QMenu *>(widget);
    if (!menu || !drawsMenus())
        return;
    // Set while the menu is polished, before its window is made: a window takes its alpha channel
    // only as it is made.
    menu->setAttribute(Qt::WA_TranslucentBackground);
    menu->installEventFilter(this);
}

void BarMenuStyle::unpolish(QWidget *widget)
{
    if (auto *menu = qobject_cast<QMenu *>(widget)) {
        menu->removeEventFilter(this);
        menu->clearMask();
    }
    QProxyStyle::unpolish(widget);
}

bool BarMenuStyle::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize) {
        if (auto *menu = qobject_cast<QMenu *>(watched))
            shapeToCard(*menu);
    }
    return QProxyStyle::eventFilter(watched, event);
}

int BarMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (drawsMenus()) {
        switch (metric) {
        case PM_MenuHMargin:
        case PM_MenuVMargin:
            return rowInset;
        // The card draws its border itself, round.
        case PM_MenuPanelWidth:
            return 0;
        default:
            break;
        }
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void BarMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
    const QWidget *widget) const
{
    if (!drawsMenus() || (element != PE_PanelMenu && element != PE_FrameMenu)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    if (element == PE_FrameMenu)
        return;
    painter->save();
    // Without a compositor the window is cut to the card's pixels: a smoothed edge would blend
    // into black there.
    painter->setRenderHint(QPainter::Antialiasing, WindowCompositing::windowsAreComposited());
    painter->setPen(QPen(menuBorder(option->palette), 1));
    painter->setBrush(menuGround(option->palette));
    painter->drawPath(BarPainting::roundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5));
    painter->restore();
}

void BarMenuStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
    const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!drawsMenus() || !item) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The card is the whole ground; what lies beside the rows is left to it.
    if (element == CE_MenuEmptyArea)
        return;
    if (element == CE_MenuItem && item->menuItemType == QStyleOptionMenuItem::Separator && item->text.isEmpty()) {
        drawSeparator(*item, painter);
        return;
    }
    if (element == CE_MenuItem && (item->state & State_Selected) && (item->state & State_Enabled)) {
        drawChosenRow(*item, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void BarMenuStyle::drawSeparator(const QStyleOptionMenuItem &item, QPainter *painter) const
{
    QColor line = item.palette.color(QPalette::WindowText);
    line.setAlphaF(static_cast<float>(separatorOpacity));
    const QRect &row = item.rect;
    const double y = row.center().y() + 0.5;
    painter->save();
    painter->setPen(QPen(line, 1));
    painter->drawLine(QPointF(row.left() + separatorMargin, y), QPointF(row.right() - separatorMargin, y));
    painter->restore();
}

// A rounded band in the selection's colour, then the row as Fusion draws an unchosen one, in the
// selection's text colour.
void BarMenuStyle::drawChosenRow(const QStyleOptionMenuItem &item, QPainter *painter, const QWidget *widget) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(item.palette.highlight());
    painter->drawPath(BarPainting::roundedRect(QRectF(item.rect), rowRadius));
    painter->restore();
    QStyleOptionMenuItem row = item;
    row.state &= ~State_Selected;
    const QColor ink = item.palette.color(QPalette::HighlightedText);
    for (const auto role : { QPalette::Text, QPalette::WindowText, QPalette::ButtonText })
        row.palette.setColor(QPalette::Active, role, ink);
    QProxyStyle::drawControl(CE_MenuItem, &row, painter, widget);
}

namespace BarMenus {

QRect placement(QSize menu, const QRect &control, const QRect &room, bool alignTrailing)
{
    int x = alignTrailing ? control.x() + control.width() - menu.width() : control.x();
    // The leading bound wins on a screen narrower than the menu.
    x = std::max(std::min(x, room.x() + room.width() - menu.width()), room.x());
    int y = control.y() + control.height() + gap;
    if (y + menu.height() > room.y() + room.height())
        y = control.y() - gap - menu.height();
    // A menu taller than the room on either side starts at the room's top and scrolls.
    y = std::max(y, room.y());
    return { QPoint(x, y), menu };
}

void popUpFrom(QMenu *menu, QWidget &control)
{
    menu->ensurePolished();
    const QScreen *screen = control.screen();
    const QRect at(control.mapToGlobal(QPoint(0, 0)), control.size());
    const QRect room = screen ? screen->availableGeometry() : at;
    const bool alignTrailing = at.center().x() > control.window()->geometry().center().x();
    const QRect frame = placement(menu->sizeHint(), at, room, alignTrailing);

    QWidget *holder = control.window()->focusWidget();
    const QPointer<QWidget> before = holder ? holder : &control;
    auto chosen = std::make_shared<bool>(false);
    QObject::connect(menu, &QMenu::triggered, menu, [chosen] { *chosen = true; });
    // A choice is made after the menu hides: whether one was is known at the next turn.
    QObject::connect(menu, &QMenu::aboutToHide, &control, [before, chosen, &control] {
        QTimer::singleShot(0, &control, [before, chosen] {
            if (*chosen || !before)
                return;
            // Qt gives the keyboard back without a word when it never left the control in Qt's
            // eyes: the screen reader, last told of the menu's entry, is told where it went.
            if (before->hasFocus())
                KitAccessibility::announceFocus(before);
            else
                before->setFocus(Qt::PopupFocusReason);
        });
    });
    NestedLoops::popUp(menu, frame.topLeft());
    if (QAction *first = firstChoosable(*menu))
        menu->setActiveAction(first);
}

} // namespace BarMenus

} // namespace tarnwick
