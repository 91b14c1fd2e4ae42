#pragma once

#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <optional>
#include <vector>

namespace tarnwick {

// One mouse or other event as the press guard sees it.
struct MenuBarPanelEvent
{
    enum class Kind {
        leftMouseDown,
        leftMouseUp,
        other,
    };

    Kind kind = Kind::other;
    QPointF position; // in the window
    Qt::KeyboardModifiers modifiers;
    unsigned long timestamp = 0;
    int clickCount = 0;
    bool isSynthetic = false;

    friend bool operator==(const MenuBarPanelEvent &, const MenuBarPanelEvent &) = default;
};

// Turns a left mouse-up whose mouse-down never reached the panel into a whole click, so the
// control under the pointer still acts on it.
struct MenuBarPressGuard
{
    bool pressed = false;

    // The events to deliver for one incoming event, in order.
    std::vector<MenuBarPanelEvent> events(const MenuBarPanelEvent &event);
};

// The window of the small panel under a status item: frameless, translucent, above other
// windows, without a shadow of its own (its content draws card, glass and shadow), and drawn
// active whether or not it has the keyboard focus. Main thread only.
//
// Qt has no non-activating panel: the window is a frameless tool window that stays on top and
// takes the keyboard focus while `takesKey` holds, so Escape and the panel's shortcuts reach it.
class MenuBarPanelWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit MenuBarPanelWindow(QSize contentSize);
    ~MenuBarPanelWindow() override;

    bool takesKey() const { return m_takesKey; }
    void setTakesKey(bool takesKey);
    const MenuBarPressGuard &pressGuard() const { return m_pressGuard; }

    // Puts the window at `geometry` (Qt screen coordinates) and keeps it there: a window manager
    // that frames or moves it on the way to the screen is asked again.
    void placeAt(const QRect &geometry);

    // Fills the window with the content, which it then owns; nullptr tears the content down.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

Q_SIGNALS:
    // The window system shows the window, after any window manager has taken it in: what a
    // window manager reads from the window only while it holds it is to be set again now.
    void cameOnScreen();
    // The window system gave the window a new size: the one it has now, which a window manager or
    // a late answer to an earlier request may make other than the size last asked for.
    void sizeApplied();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Controls in the panel draw in their active state whether or not the panel has the focus.
    void keepActiveAppearance();
    void holdFocusWhenNothingElseDoes();
    bool guardWindowEvent(QEvent *event);
    void followExposure();
    void keepWhereAsked();

    bool m_takesKey = true;
    MenuBarPressGuard m_pressGuard;
    QPointer<QWidget> m_content;
    bool m_deliveringSynthetic = false;
    bool m_onScreen = false;
    QRect m_asked;
    int m_corrections = 0;
};

} // namespace tarnwick
