#include <TarnwickKit/Interface/MenuBarIcon.h>

#include <algorithm>

namespace tarnwick::MenuBarIcon {

bool shows(const UserDefaults &defaults)
{
    return defaults.boolean(showsMenuBarIcon).value_or(true);
}

void setShows(UserDefaults &defaults, bool shows)
{
    defaults.setBoolean(showsMenuBarIcon, shows);
}

QRectF contentRect(const QRectF &frame, const QMarginsF &room)
{
    return { frame.left() + room.left(), frame.top() + room.top(),
        std::max(0.0, frame.width() - room.left() - room.right()),
        std::max(0.0, frame.height() - room.top() - room.bottom()) };
}

bool pointIsInPanel(const QPointF &point, const QRectF &panelFrame, const QMarginsF &room)
{
    const QRectF card = contentRect(panelFrame, room);
    // Edges are taken as the platform counts them upward from the bottom of the screen: the
    // left and bottom edges are inside, the right and top edges outside.
    return point.x() >= card.left() && point.x() < card.right() && point.y() > card.top()
        && point.y() <= card.bottom();
}

bool pointIsOnIcon(const QPointF &point, const QRectF &buttonWindowFrame)
{
    if (buttonWindowFrame.width() <= 0)
        return false;
    return point.x() >= buttonWindowFrame.left() && point.x() <= buttonWindowFrame.right()
        && point.y() >= buttonWindowFrame.top() - 1 && point.y() <= buttonWindowFrame.bottom();
}

} // namespace tarnwick::MenuBarIcon
