#pragma once

#include <TarnwickBar/Panels/BarPanelDismissal.h>
#include <TarnwickBar/Bar/BarStatusItem.h>
#include <TarnwickKit/Interface/MenuBarPanelWindow.h>

#include <QMarginsF>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace tarnwick {

// Owns the one panel window that a click on a module's status item opens under that item: at
// most one panel is open in the whole program. Places it under the item, fades it in, watches
// for what dismisses it, keeps it placed when the screens or the content's size change, and
// reports opening and closing to the item and to the root controller. Main thread only.
//
// Placement follows rules written for screen coordinates with y growing upward (`frame`);
// Qt's y grows downward. `flipped` converts between the two, and nothing else does.
class BarPanelController : public std::enable_shared_from_this<BarPanelController>
{
    struct Passkey
    {
        explicit Passkey() = default;
    };

public:
    // The room the panel root leaves around its card for the shadow (left, top, right, bottom)
    // where windows are composited; without a compositor the window is the card alone.
    static constexpr QMarginsF room { 48, 24, 48, 84 };
    static constexpr double gapBelowItem = 6;
    static constexpr double screenEdgeInset = 8;
    static constexpr QSizeF initialWindowSize { 400, 400 };
    // Used when the content reports no size larger than the smallest it may have.
    static constexpr QSizeF fallbackSize { 416, 528 };
    static constexpr QSizeF smallestSize { 96, 108 };
    static constexpr int fadeInMilliseconds = 160;
    static constexpr double leavingLongestSeconds = 2;

    using SizeChanged = std::function<void(QSizeF)>;
    // The panel's content for a module, reporting its laid-out size through `sizeChanged`;
    // nullptr when the module has no panel, and then nothing opens.
    using ContentFactory = std::function<QWidget *(BarModuleID, SizeChanged sizeChanged)>;

    struct Environment
    {
        ContentFactory makeContent;
        std::function<void(BarModuleID)> setOpenPanel;
        std::function<void()> clearOpenPanel;
        // The status items the menu bar shows now.
        std::function<std::vector<std::shared_ptr<BarStatusItem>>()> statusItems;
        // The settings window at a module's page.
        std::function<void(std::optional<BarModuleID>)> showSettings;
        std::function<void()> terminate;
        std::function<QPointF()> mouseLocation;
        // Qt screen coordinates; nothing while the item is not on the screen.
        std::function<std::optional<QRectF>(const BarStatusItem &)> buttonWindowFrame;
        std::function<QScreen *(const BarStatusItem &)> buttonScreen;
        std::function<std::vector<QScreen *>()> screens;
        std::function<QScreen *()> mainScreen;
        // Qt screen coordinates.
        std::function<QRectF(QScreen *)> visibleFrame;
        // Where the window system has a window now, in Qt screen coordinates.
        std::function<QRectF(const QWidget &window)> windowFrame;
        // Where y-up coordinates count from: the bottom of the primary screen.
        std::function<double()> screenSpaceBottom;
        std::function<std::shared_ptr<BarPanelDismissal::Events>(QWidget *panel)> makeEvents;
    };

    // The way back to the bar for a panel opened from the keyboard.
    struct KeyboardPath
    {
        // Whether the item's panel is being opened with a key on the bar.
        std::function<bool(const BarStatusItem &)> opensFromKeyboard;
        // Puts the keyboard back on the item on the bar.
        std::function<void(const BarStatusItem &)> returnKeyboardTo;
    };
    // The bar's own, over the strip the items are on.
    static KeyboardPath stripKeyboardPath();

    // The program's controller, over the root controller, the desktop and the menu bar's items
    // (`setStatusItems`, `setContentFactory`); made on first use, never released.
    static BarPanelController &shared();
    static Environment systemEnvironment();
    static std::shared_ptr<BarPanelController> make(Environment environment);
    BarPanelController(Passkey, Environment environment);
    ~BarPanelController();
    BarPanelController(const BarPanelController &) = delete;
    BarPanelController &operator=(const BarPanelController &) = delete;

    void setContentFactory(ContentFactory factory) { m_environment.makeContent = std::move(factory); }
    void setStatusItems(std::function<std::vector<std::shared_ptr<BarStatusItem>>()> items)
    {
        m_environment.statusItems = std::move(items);
    }
    void setShowSettings(std::function<void(std::optional<BarModuleID>)> show)
    {
        m_environment.showSettings = std::move(show);
    }
    void setKeyboardPath(KeyboardPath path) { m_keyboardPath = std::move(path); }

    void open(BarStatusItem &item);
    // Opens the panel under the module's item, as a click on the item would; false, with nothing
    // opened, when the menu bar shows no item of it or its panel cannot open.
    bool openUnder(BarModuleID id);
    void close();
    // Escape in the panel: a panel opened with a key on the bar gives the keyboard back to its item.
    void closeForEscape();
    bool pointerIsOurs() const;
    bool otherKey(int keyCode, bool commandOnly, const std::optional<std::string> &characters);
    void screenParametersChanged();
    void resize(MenuBarPanelWindow &window, QSizeF size);

    // The panel window's frame (y up) for a content size under an anchor, within a visible frame,
    // the card inside `cardRoom`.
    static QRectF frame(QSizeF size, const QRectF &anchor, const QRectF &visible,
        const QMarginsF &cardRoom = room);
    // A rectangle in the other of Qt's and the y-up coordinates.
    static QRectF flipped(const QRectF &rect, double screenSpaceBottom);
    // Where the server has the window now, else where Qt has it, in Qt screen coordinates.
    static QRectF placedFrame(const QWidget &window);
    // A place in the window system's pixels, in Qt screen coordinates on a screen of that
    // geometry (Qt's) at `ratio` pixels a point: Qt keeps a screen's corner where the server has
    // it and scales from there.
    static QRectF screenCoordinates(const QRect &pixels, const QRectF &screen, double ratio);

    const std::optional<BarModuleID> &openID() const { return m_openID; }
    MenuBarPanelWindow *panel() const { return m_panel; }
    BarPanelDismissal *dismissal() const { return m_dismissal.get(); }
    const QRectF &anchor() const { return m_anchor; }
    // The open panel's window in Qt screen coordinates, while it shows.
    std::optional<QRectF> openPanelFrame() const;

private:
    void show(BarStatusItem &item);
    // Ends the open panel's watch and tells who follows it, leaving its window up; nothing when no
    // panel is open.
    MenuBarPanelWindow *detach();
    // Takes a detached window down.
    static void retire(MenuBarPanelWindow *window);
    // Takes the panel that was open down once the one that follows it is active, or after
    // `leavingLongestSeconds`: hidden while it has the keyboard, it would have the window manager
    // hand the keyboard back to the window active before it, which closes the new panel.
    void retireOnceFollowed(MenuBarPanelWindow *previous);
    void retireLeaving();
    // Sets the input region again each time the server reports the window's size.
    void followAppliedSizes(MenuBarPanelWindow &window);
    MenuBarPanelWindow *makeWindow(BarModuleID module);
    void fadeIn(MenuBarPanelWindow &window);
    void startDismissal(MenuBarPanelWindow &window);
    void observeScreens();
    QRectF visibleFrameUp() const;
    QRectF windowFrameUp(const QWidget &window) const;
    void place(MenuBarPanelWindow &window, const QRectF &frameUp);
    // The part of a panel window of that size that shows.
    static QRegion shape(QSize window);
    static QPainterPath cardOutline(QSize window);
    // Gives the window that shape, in its device pixels where it has more than one to a point.
    static void shapeWindow(QWidget &window, QSize size);
    // The part of a window `pixels` large that takes clicks: the card alone, at `ratio` device
    // pixels a point; a click on the shadow around it reaches whatever lies beneath.
    static QRegion clickableShape(QSize pixels, double ratio);
    static void takeClicksOnTheCardAlone(QWidget &window);
    static void takeClicksOnTheCardAlone(QWidget &window, QSize pixels);
    bool itemLeftItsPlace(QScreen *&screen) const;

    Environment m_environment;
    std::optional<BarModuleID> m_openID;
    QPointer<MenuBarPanelWindow> m_panel;
    // The panel that was open, still up until the one after it has the keyboard.
    QPointer<MenuBarPanelWindow> m_leaving;
    // Until the panel that follows it is active.
    Subscription m_leavingFollowed;
    Subscription m_appliedSizes;
    std::weak_ptr<BarStatusItem> m_item;
    std::shared_ptr<BarPanelDismissal> m_dismissal;
    std::vector<QMetaObject::Connection> m_screenObserver;
    QRectF m_anchor;
    QPointer<QScreen> m_screen;
    KeyboardPath m_keyboardPath;
    bool m_openedFromKeyboard = false;
};

} // namespace tarnwick
