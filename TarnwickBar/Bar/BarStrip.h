#pragma once

#include <TarnwickBar/Bar/BarItemDropView.h>
#include <TarnwickBar/Bar/BarItemPainter.h>
#include <TarnwickKit/Interface/MenuBarItemClicks.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;
class QScreen;

namespace tarnwick {

class BarStripSurface;

// One status item's region of the strip: as wide as its image, with a tooltip, an accessibility
// label, an action sent on left and right mouse-up (or at the left button's press, for an item
// that times the press itself), a highlight, and optional file drops.
class BarStripButton final : public MenuBarButton
{
public:
    // The mask of a button that highlights while pressed.
    static constexpr int highlightsWhenPressed = 1;

    using VisibilityObserver = std::function<void(bool visible, Qt::KeyboardModifiers)>;
    using DropHandler = BarItemDropView::DropHandler;

    void setAction(std::function<void()> action) override { m_action = std::move(action); }
    int highlightMask() const override { return m_highlightMask; }
    void setHighlightMask(int mask) override { m_highlightMask = mask; }
    void highlight(bool on) override;
    void setSessionHandlers(SessionHandlers) override { }
    void cancelSession() override { }

    const BarItemImage &image() const { return m_image; }
    void setImage(BarItemImage image);
    const QString &toolTip() const { return m_toolTip; }
    void setToolTip(QString toolTip) { m_toolTip = std::move(toolTip); }
    const QString &accessibilityLabel() const { return m_accessibilityLabel; }
    // Also the name a screen reader reads for the item.
    void setAccessibilityLabel(QString label);
    // The name of the region's window on the display, so tools can find one module's item.
    const std::string &name() const { return m_name; }
    void setName(std::string name);
    bool isHighlighted() const { return m_highlighted; }
    bool hasAction() const { return static_cast<bool>(m_action); }
    void sendAction() const;
    // The action goes at the left button's press rather than at its release, so its receiver
    // can tell a held press from a click while the button is still down.
    bool actsOnPress() const { return m_actsOnPress; }
    void setActsOnPress(bool actsOnPress) { m_actsOnPress = actsOnPress; }

    bool isVisible() const { return m_visible; }
    // Observers hear every change, with the keyboard modifiers of the gesture that made it.
    void setVisible(bool visible, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void observeVisibility(VisibilityObserver observer) { m_visibilityObserver = std::move(observer); }
    // Called when the region's place on the screen moved.
    void observeMoves(std::function<void()> observer) { m_moveObserver = std::move(observer); }
    void reportMoved() const;

    // Lays a drop target over the region; with no handler, files are taken and go nowhere.
    bool acceptsDrops() const { return m_dropView.has_value(); }
    void acceptDrops(DropHandler handler) { m_dropView = BarItemDropView { std::move(handler), {} }; }
    // None without a drop target.
    BarItemDropView *dropView() { return m_dropView ? &*m_dropView : nullptr; }
    // Hands files to the drop target's handler, as a drop would.
    void drop(const std::vector<std::string> &urls) const
    {
        if (m_dropView && m_dropView->onDrop)
            m_dropView->onDrop(urls);
    }

    // The strip the region is on; none once it was taken off.
    class BarStrip *strip() const { return m_strip; }
    // The region's frame on the screen; empty while it is not on a strip.
    QRectF screenFrame() const;

private:
    friend class BarStrip;
    void changed() const;

    class BarStrip *m_strip = nullptr;
    class BarStripRegion *m_region = nullptr;
    std::string m_name;
    BarItemImage m_image;
    QString m_toolTip;
    QString m_accessibilityLabel;
    std::function<void()> m_action;
    int m_highlightMask = highlightsWhenPressed;
    bool m_actsOnPress = false;
    bool m_highlighted = false;
    bool m_visible = true;
    VisibilityObserver m_visibilityObserver;
    std::function<void()> m_moveObserver;
    std::optional<BarItemDropView> m_dropView;
};

// The menu bar: a thin frameless dock window along the top of the screen that reserves its
// height (a strut), with the status items right-aligned, the newest added on the left.
// Ctrl-drag moves an item along the strip; Ctrl-dragging it off the strip hides it.
// Each shown item is a child window of its own, so the display (and whoever inspects or
// drives it) sees one region per item; the strip handles the input they receive.
class BarStrip final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int itemHeight = 22;
    static constexpr int itemSpacing = 8;
    static constexpr int edgeMargin = 8;
    // How far below the strip a Ctrl-dragged item must be let go to come off it.
    static constexpr int removalDistance = 22;
    // What a screen reader calls the strip's window.
    static constexpr const char *windowName = "Menu bar";
    // `_NET_WM_DESKTOP` of a window on every desktop.
    static constexpr std::uint32_t everyDesktop = 0xFFFFFFFF;

    explicit BarStrip(QWidget *parent = nullptr);
    ~BarStrip() override;

    // The strip every status item is placed on.
    static BarStrip &shared();

    std::shared_ptr<BarStripButton> addButton();
    void removeButton(const std::shared_ptr<BarStripButton> &button);
    // Left to right, hidden ones included.
    std::vector<std::shared_ptr<BarStripButton>> buttons() const { return m_buttons; }
    // In the strip's coordinates; empty for a hidden or unknown button.
    QRect buttonRect(const BarStripButton &button) const;
    // The shown button at `point`, in the strip's coordinates; none between or beside them.
    std::shared_ptr<BarStripButton> buttonAt(const QPointF &point) const;
    // Whether the click whose action is being sent now came from the secondary (right) button.
    bool clickIsSecondary() const { return m_clickButton == Qt::RightButton; }

    // The keyboard on the bar, as the user asked (the command line or the shortcut): on the first
    // shown item, with the window that had the keyboard kept for Escape to give it back. False,
    // with nothing taken, while no item shows.
    bool takeKeyboard();
    // The keyboard on `button` again, as its panel opened from the keyboard closes with Escape;
    // Escape then gives it back to the window that had it before the bar.
    void returnKeyboardTo(const BarStripButton &button);
    // The keyboard back to the window that had it before the bar.
    void giveKeyboardBack();
    bool holdsKeyboard() const { return m_holdsKeyboard; }
    // The item the keyboard is on; none while the bar does not hold it.
    std::shared_ptr<BarStripButton> keyboardButton() const;
    // Whether the action being sent now was asked with a key on the bar.
    bool actionIsFromKeyboard() const { return m_actionFromKeyboard; }
    // The keys the bar takes while it holds the keyboard: Left, Right, Home and End move between
    // the shown items, Return, Space and Down press the item, Escape gives the keyboard back.
    // False for any other key, which the bar leaves alone.
    bool keyboardKey(int key, Qt::KeyboardModifiers modifiers);
    // The keyboard went to another window (a click, the window manager's keys): the bar lets go
    // of it without taking it back from there.
    void keyboardWentElsewhere();

    // Along the top edge of the screen, as wide as it, reserving its height from other windows
    // while an item shows; with none it is off the screen and holds nothing.
    void placeOnScreen(QScreen *screen);
    // Whether the strip holds the screen's edge: an item shows.
    bool holdsEdge() const { return m_holdsEdge; }
    // Where a window of the program may open on `screen`: its available area, below the strip
    // while the strip holds that screen's top edge, whether or not the window manager has taken
    // the strip's reservation into its work area yet.
    static QRect windowRoom(const QScreen &screen);
    // `_NET_WM_STRUT_PARTIAL` for a strip `height` pixels tall along the top of the monitor whose
    // top left is `origin`, all in the X server's pixels: the smallest of `monitors` that holds that
    // point. Its rows from the root's top, across that monitor's columns alone, so no other
    // monitor loses a row; nothing without such a monitor, nor where another monitor lies above
    // the strip in its columns (a stack of monitors with the lower one primary), as no strut can
    // then reserve the strip's rows alone: the strip, a dock kept above other windows, covers
    // their tops there instead.
    static std::array<std::uint32_t, 12> topStrut(QPoint origin, int height, const std::vector<QRect> &monitors);
    // The strip shows through `surface` instead of windows of its own, from before the first item
    // is added; its geometry is then the surface's place in the screens' coordinates, and the
    // surface hands it the input it receives. The surface is shown while an item shows.
    void showThrough(BarStripSurface &surface);
    bool showsThroughSurface() const { return m_surface != nullptr; }
    // Every shown item again, after the surface's size or scale changed.
    void redrawSurface();

    QColor textColour() const;
    // The regions draw in the strip's colours: a new palette reaches the strip before them.
    QColor backgroundColour() const;
    // A template image is a mask: it shows in the bar's text colour. The pixels of filling it
    // with the colour in the source-in mode, without a painter for every picture shown.
    static QImage tintedMask(const QImage &mask, const QColor &colour);
    // Paints a template image in `colour` over what `pixels` (opaque, QImage::Format_RGB32) hold,
    // exactly as a painter draws the tinted image scaled to them: each pixel takes the mask's
    // pixel under its centre, as the painter picks it. Only for a mask a whole number of times as
    // large as the pixels; false, with nothing painted, for any other.
    static bool paintTintedMask(QImage &pixels, const QImage &mask, const QColor &colour);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class BarStripButton;
    friend class BarStripRegion;

    void paintButton(QPainter &painter, const BarStripButton &button, const QRect &box) const;
    bool isShaded(const BarStripButton &button) const;
    void layOutRegions();
    void nameRegionWindow(const BarStripButton &button) const;
    void buttonChanged();
    void moveDraggedButton(const QPoint &point);
    void finishDrag(const QPoint &point, Qt::KeyboardModifiers modifiers);
    void sendClick(const BarStripButton &button, Qt::MouseButton mouseButton);
    void reserveScreenEdge();
    // The window's size hints hold it at its strut's height, in the X server's pixels.
    void holdStrutHeight();
    // Sticky on every desktop (workspace), as docks are: the strip and its reservation stay
    // wherever the user goes.
    void standOnEveryDesktop();
    void holdEdge(bool hold);
    void showIfHoldingEdge();
    std::vector<std::shared_ptr<BarStripButton>> shownButtons() const;
    void pressFromKeyboard(const BarStripButton &button);
    void holdKeyboardOn(const std::shared_ptr<BarStripButton> &button);
    void releaseKeyboard();
    // Lets the window system give the strip's window the keyboard, or keeps it from it.
    void acceptKeyboard(bool accept);
    void tellSurfaceActivation();
    void activateForKeyboard();
    bool hasInputFocus() const;
    // Another of the program's windows holds the X keyboard.
    bool keyboardInOwnWindow() const;

    std::vector<std::shared_ptr<BarStripButton>> m_buttons;
    std::shared_ptr<BarStripButton> m_pressed;
    std::vector<std::shared_ptr<BarStripButton>> m_orderBeforeDrag;
    bool m_dragging = false;
    Qt::MouseButton m_clickButton = Qt::NoButton;
    BarStripSurface *m_surface = nullptr;
    bool m_placed = false;
    bool m_holdsEdge = false;
    // The region a drag of files is over, and the answer it gave as the drag came in.
    std::weak_ptr<BarStripButton> m_dropTarget;
    std::optional<Qt::DropAction> m_dropAnswer;
    // The palette of the desktop's light or dark, kept whatever the program's windows take.
    Subscription m_desktopPalette;
    bool m_holdsKeyboard = false;
    bool m_actionFromKeyboard = false;
    std::weak_ptr<BarStripButton> m_keyboardButton;
    // The X window that had the keyboard before the bar, and the window manager's active one.
    std::optional<std::uint32_t> m_keyboardReturn;
    std::optional<std::uint32_t> m_activeBeforeKeyboard;
    // Until then a window manager taking the keyboard away as a panel goes (i3 gives it to the
    // window it thinks was active) is undone once.
    std::optional<std::chrono::steady_clock::time_point> m_keepKeyboardUntil;
};

} // namespace tarnwick
