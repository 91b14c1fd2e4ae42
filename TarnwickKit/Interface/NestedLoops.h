#pragma once

#include <QPoint>
#include <Qt>

#include <functional>

class QDialog;
class QDrag;
class QLayout;
class QMenu;
class QObject;
class QWidget;

namespace tarnwick {

// The one way the program shows menus, dialogs, message boxes and drags.
//
// A nested event loop (QMenu::exec, QDialog::exec, QMessageBox::exec, QDrag::exec) runs the
// whole program inside one call: while it runs anything can happen, including the deletion of
// the widget that started it, and with it of whatever its caller keeps on the stack. So:
// - menus, dialogs and message boxes never nest: they are shown with popup() or open(), live on
//   the heap, delete themselves once closed, and answer through a callback that reaches its
//   owner only while the owner lives;
// - a drag must nest (QDrag::exec has no other form): while it runs, the deferred deletion of its
//   owner and of every widget above it is held back and done once the drag has returned, and the
//   caller checks its owner (a QPointer) before touching anything afterwards.
// Nothing else in the program calls exec() on a menu, dialog, message box or drag.
class NestedLoops
{
public:
    // Shows the menu at a screen point and returns at once; the menu is deleted once it hides.
    static void popUp(QMenu *menu, QPoint at);
    // Opens the dialog and returns at once; `finished` gets its result while `owner` lives, and
    // the dialog is deleted once it closes.
    static void open(QDialog *dialog, QObject *owner, std::function<void(int result)> finished);
    // Runs the drag to its end with the owner's deletion held back meanwhile; the drag object
    // belongs to the owner's window until Qt deletes it after the drag.
    static Qt::DropAction drag(QDrag *drag, QWidget *owner, Qt::DropActions actions);
    // Runs a loop that must nest with the deferred deletion of `owner` and of everything above it
    // held back, and asks for the deletions held once it returns.
    static void holdingDeletion(QObject *owner, const std::function<void()> &nested);
    // Empties a layout whose widgets may be running a loop that must nest (a row rebuilt under
    // its own drag): each widget leaves its parent hidden and is deleted later, where a hold
    // reaches it, never at once.
    static void emptyLater(QLayout *layout);
};

} // namespace tarnwick
