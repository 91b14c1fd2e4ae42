/*
 * Helpers that build pointer events and hand them to a widget through sendEvent, so the handlers
 * have run by the time the helper returns. Points are in the widget's coordinates, and global
 * positions are derived from them.
 */
#pragma once

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

namespace tarnwick::test {

// Pointer events sent straight to a widget, as the window system would deliver them.
inline void pressAndRelease(QWidget &widget, QPointF point)
{
    const QPointF global = widget.mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
    // In a release the left button is the one that changed, but it no longer counts as held, so
    // the button set is empty.
    QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &release);
}

inline void moveTo(QWidget &widget, QPointF point)
{
    // No button is held, so this is a hover, not a drag; a widget without mouse tracking gets it
    // too, as it is sent directly.
    QMouseEvent move(QEvent::MouseMove, point, widget.mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &move);
}

inline void enter(QWidget &widget, QPointF point = {})
{
    QEnterEvent event(point, point, widget.mapToGlobal(point));
    QCoreApplication::sendEvent(&widget, &event);
}

inline void leave(QWidget &widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &event);
}

} // namespace tarnwick::test
