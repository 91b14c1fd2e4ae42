#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QRectF>
#include <QWidget>

namespace tarnwick::test {

// A press and a release at a point of the widget, as a user's click delivers them.
inline void click(QWidget &widget, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), button, Qt::NoButton,
        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

// A click in the middle of the widget.
inline void click(QWidget &widget)
{
    click(widget, QRectF(widget.rect()).center());
}

} // namespace tarnwick::test
