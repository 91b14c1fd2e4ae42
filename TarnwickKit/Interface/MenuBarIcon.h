#pragma once

#include <TarnwickKit/Interface/MenuBarItemClicks.h>
#include <TarnwickPlatform/Runtime/Signal.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <QIcon>
#include <QMarginsF>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace tarnwick {

// The button of a single-icon status item, with the frame of the window it sits in (screen
// coordinates, y growing downward); nullopt while it has no window.
class MenuBarIconButton : public MenuBarButton
{
public:
    virtual std::optional<QRectF> windowFrame() const = 0;
};

// The platform's status item behind a MenuBarIcon: on Linux a tray icon.
class MenuBarIconItem
{
public:
    virtual ~MenuBarIconItem() = default;

    // Null when the item has no button.
    virtual std::shared_ptr<MenuBarIconButton> button() const = 0;
    virtual void setAutosaveName(const QString &name) = 0;
    virtual void setImage(const QIcon &image) = 0;
    virtual void setAccessibilityLabel(const QString &label) = 0;
    virtual bool isVisible() const = 0;
    virtual void setVisible(bool visible) = 0;
    // Called with the new visibility after each change; never with the starting one.
    virtual void setVisibilityChanged(std::function<void(bool)> changed) = 0;

    // A system-tray icon. Tray hosts let nobody drag an icon away, so only the default hides it;
    // they place icons themselves, so the autosave name only names the icon object.
    static std::unique_ptr<MenuBarIconItem> tray();
};

// The kit's owner of one menu-bar icon with a fixed image, for an app that lives in the bar
// through that icon: clicks open and close the owner's panel, the icon's visibility and the
// "showsMenuBarIcon" default follow each other, and hiding the icon is confirmed first.
// Rectangles are in screen coordinates with y growing downward. Main thread only.
class MenuBarIcon : public std::enable_shared_from_this<MenuBarIcon>
{
    struct Passkey
    {
        explicit Passkey() = default;
    };

public:
    using Open = std::function<void(MenuBarIconButton &)>;
    using Close = std::function<void()>;

    struct HideAlert
    {
        QString message;
        QString informativeText;
        QString hideButton;
        QString cancelButton;
    };
    // Shows the alert and returns at once; `answered` gets true when the user chose to hide.
    using AlertPresenter = std::function<void(const HideAlert &, std::function<void(bool hide)> answered)>;

    struct Environment
    {
        std::unique_ptr<MenuBarIconItem> item;
        // Null: the standard defaults.
        UserDefaults *defaults = nullptr;
        std::function<QPointF()> mouseLocation;
        AlertPresenter presentAlert;
    };

    // Whether the single icon is shown; true when missing or not a Boolean.
    static constexpr std::string_view showsMenuBarIcon = "showsMenuBarIcon";
    static bool shows(const UserDefaults &defaults);
    // Writes the default and tells every icon through defaultsDidChange.
    static void setShows(UserDefaults &defaults, bool shows);
    // Emitted after the icon's default changed; a writer that bypasses setShows emits it itself.
    static Signal<> &defaultsDidChange();
    // Receives the click handling's log lines when set.
    static inline MenuBarItemClicks::Log log;

    // The card inside a panel window: the frame less the room, never of negative size.
    static QRectF contentRect(const QRectF &frame, const QMarginsF &room);
    // The card's left and bottom edges are inside, its right and top edges outside.
    static bool pointIsInPanel(
        const QPointF &point, const QRectF &panelFrame, const QMarginsF &room);
    // The button window's edges count, and one point above its top edge (the screen's very top).
    static bool pointIsOnIcon(const QPointF &point, const QRectF &buttonWindowFrame);

    // A tray icon, the standard defaults, the cursor and a message box.
    static Environment systemEnvironment();
    static std::shared_ptr<MenuBarIcon> make(const QIcon &image, const QString &accessibilityLabel,
        const std::optional<QString> &autosaveName, Open open, Close close);
    static std::shared_ptr<MenuBarIcon> make(const QIcon &image, const QString &accessibilityLabel,
        const std::optional<QString> &autosaveName, Open open, Close close,
        Environment environment);

    MenuBarIcon(Passkey, Open open, Close close, Environment environment);
    MenuBarIcon(const MenuBarIcon &) = delete;
    MenuBarIcon &operator=(const MenuBarIcon &) = delete;

    MenuBarIconItem &item() const { return *m_item; }
    std::shared_ptr<MenuBarIconButton> button() const { return m_item->button(); }
    const MenuBarItemClicks &clicks() const { return *m_clicks; }
    QWidget *panel() const { return m_panel; }
    void setPanel(QWidget *panel) { m_panel = panel; }
    const QMarginsF &panelRoom() const { return m_panelRoom; }
    void setPanelRoom(const QMarginsF &room) { m_panelRoom = room; }

    bool pointerIsInPanel() const;
    bool pointerIsOnIcon() const;
    bool pointerIsOurs() const;

    void panelDidOpen();
    void panelDidClose();
    // Closes the panel, then asks before hiding the icon through the default.
    void confirmHide(const QString &appName);

private:
    void start(const QIcon &image, const QString &accessibilityLabel,
        const std::optional<QString> &autosaveName);
    void makeClicks();
    void followVisibility();
    void followDefaults();
    void applyDefault();

    std::unique_ptr<MenuBarIconItem> m_item;
    Open m_open;
    Close m_close;
    std::shared_ptr<MenuBarItemClicks> m_clicks;
    Subscription m_defaultsObserver;
    QPointer<QWidget> m_panel;
    QMarginsF m_panelRoom;
    UserDefaults &m_defaults;
    std::function<QPointF()> m_mouseLocation;
    AlertPresenter m_presentAlert;
};

} // namespace tarnwick
