#pragma once

#include <QRect>
#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

class QAccessibleEvent;
class QScrollArea;
class QWidget;

namespace tarnwick {

// What a view is to a screen reader. Each trait becomes one AT-SPI role: text a label, header a
// heading, button a push button, link a link, image a graphic, toggle a check box (AT-SPI's
// switch role is not one Qt knows), tab a page tab, radio a radio button, group a grouping, dialog
// a dialog (a window that pops up over others, whatever the window manager is told it is).
// Orca speaks no selected state on push buttons or page tabs: a view selected among others that
// a user must hear as chosen is a radio, one picked on its own a toggle; their selected state is
// also their checked one ("selected" for a radio, "checked" for a check box).
enum class AccessibleTrait { none, text, header, button, link, image, toggle, tab, radio, group, dialog };

// A view that paints several controls itself (segments, day cells) exposes each as a child node.
// The widget keeps the keyboard focus as a whole; `focusedAccessiblePart` says which part it is on.
class KitAccessibleParts
{
public:
    struct Part
    {
        QString name;
        AccessibleTrait trait = AccessibleTrait::button;
        // In the widget's own coordinates.
        QRect rect;
        bool selected = false;
        bool checked = false;
        bool enabled = true;
    };

    virtual ~KitAccessibleParts() = default;
    virtual int accessiblePartCount() const = 0;
    virtual Part accessiblePart(int index) const = 0;
    virtual void pressAccessiblePart(int index) = 0;
    // -1 when no part has the keyboard.
    virtual int focusedAccessiblePart() const { return -1; }
};

// A view whose control is smaller than the widget (which keeps room for its shadow): the focus
// ring hugs the control's rounded outline, given in the widget's own coordinates.
class KitFocusOutline
{
public:
    virtual ~KitFocusOutline() = default;
    virtual QRectF focusOutline() const = 0;
    virtual double focusOutlineRadius() const = 0;
};

// How the program's views describe themselves. One factory, installed on first use, turns the
// description kept on each widget into the node AT-SPI reads, so every screen speaks alike:
// a label is the node's name, painted text its name when no label is set, hidden views have no
// node, a combined view is one node that reads its children's texts, and a view with a press
// action is in the Tab chain, pressed with Space or Return, and drawn with a focus ring there.
namespace KitAccessibility {

void setTrait(QWidget *widget, AccessibleTrait trait);
// A window a screen reader is to announce from what takes its keyboard alone: its node never says
// it is the active window. A reader that handles a click late takes whatever window is active by
// then as one already announced, and drops that window's activation and focus as old news.
void announceByFocus(QWidget *window);
// The node's name; it wins over the text the widget paints.
void setLabel(QWidget *widget, const QString &label);
// What a painted text view shows: its name while it has no label.
void setShownText(QWidget *widget, const QString &text);
// The value read after the name ("On", "2 seconds").
void setValue(QWidget *widget, const QString &value);
// Makes the node selectable, selected or not; a radio or toggle is checked with it, and a screen
// reader hears the change.
void setSelected(QWidget *widget, bool selected);
// A toggle's on, for views that are not checkable buttons.
void setChecked(QWidget *widget, bool checked);
// The view and everything in it have no node: decoration, or pieces another node speaks for.
void hide(QWidget *widget);
// One node: children are not exposed; without a label it reads their texts joined by ", ".
void combine(QWidget *widget);
// A press for a view that is not a button: the Tab chain takes it, Space and Return run it and
// so does a screen reader's press. A button trait is set unless the view has another.
void setPress(QWidget *widget, std::function<void()> press);
// Runs the view's press: its own, or a button's click. False when it has none.
bool press(QWidget *widget);

// The text the node reads, as AT-SPI would get it: label, else painted text, else combined texts.
QString nameOf(const QWidget *widget);
bool isHidden(const QWidget *widget);

// A scroll area is no Tab stop of its own: it scrolls to whatever view inside it takes the focus,
// so the keyboard reaches all it holds.
void keepFocusInView(QScrollArea *area);

// Tells a screen reader that a painted part took the keyboard, for the view's own moves between
// its parts; when the view itself takes the keyboard, its focused part is told for it.
void announcePartFocus(QWidget *widget, int part);
// Tells a screen reader that the view has the keyboard where Qt tells nothing: a pop-up closed
// over it, which in Qt's eyes never took the keyboard from it.
void announceFocus(QWidget *widget);
// Tells a screen reader that a painted part's selected or checked state changed.
void announcePartState(QWidget *widget, int part);

// The views under `root` that Tab stops at, in reading order: within each view, its children top
// to bottom, those side by side left to right, each view's own stops before those inside it.
// Windows keep their Tab chain in this order, set again at each Tab.
std::vector<QWidget *> readingOrderStops(const QWidget &root);

// Tells what changes even while no screen reader listens, for a recorder of what would be told.
void tellWithoutAScreenReader(bool tells);

// Whether an event goes on to a screen reader. Qt's word that a text field took the keyboard is
// held back where the program told it ahead of the field's caret. A recorder of what is told asks
// too.
bool passesOn(QAccessibleEvent *event);

// Installs the factory, the keyboard activation and the focus ring; every setter calls it.
void install();

} // namespace KitAccessibility

} // namespace tarnwick
