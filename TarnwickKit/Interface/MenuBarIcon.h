#pragma once

#include <TarnwickPlatform/UserDefaults.h>

#include <QMarginsF>
#include <QPointF>
#include <QRectF>

#include <string_view>

namespace tarnwick {

// The kit's owner of one menu-bar icon; this application uses its geometry and its default.
// Rectangles are in screen coordinates with y growing downward.
namespace MenuBarIcon {

// Whether the single icon is shown; true when missing or not a Boolean.
inline constexpr std::string_view showsMenuBarIcon = "showsMenuBarIcon";
bool shows(const UserDefaults &defaults);
void setShows(UserDefaults &defaults, bool shows);

// The panel's card: the window's frame less the room around it, never of negative size.
QRectF contentRect(const QRectF &frame, const QMarginsF &room);
// The card's left and bottom edges are inside, its right and top edges outside.
bool pointIsInPanel(const QPointF &point, const QRectF &panelFrame, const QMarginsF &room);
// The button window's edges count, and one point above its top edge (the screen's very top).
bool pointIsOnIcon(const QPointF &point, const QRectF &buttonWindowFrame);

} // namespace MenuBarIcon

} // namespace tarnwick
