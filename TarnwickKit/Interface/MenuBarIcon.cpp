/*
 * Runs one tray icon that opens and closes a panel. make() builds the object and start() then
 * wires it up: tray clicks go through MenuBarItemClicks, which decides whether to call the owner's
 * open or close. Visibility lives in two places, the tray and the stored default; a change to one
 * is carried to the other, and each direction compares first, which ends the loop. Callbacks that
 * need the icon hold it weakly, so they never keep it alive. The geometry helpers tell whether the
 * pointer is over the icon or over the card inside the panel window.
 */
#include <TarnwickKit/Interface/MenuBarIcon.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickKit/Interface/NestedLoops.h>

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <algorithm>

namespace tarnwick {

namespace {

// Tray icons have no pressed look of their own: a highlighted button shows its image in the
// selected mode. They have no expanded-interface sessions either. A button kept past its item
// does nothing.
class TrayIconButton final : public MenuBarIconButton
{
public:
    explicit TrayIconButton(QSystemTrayIcon &tray)
        : m_tray(&tray)
    {
    }
    // The connection hangs on the tray, not on this button, so it must be cut here or the action
    // would keep firing for as long as the tray lives.
    ~TrayIconButton() override { QObject::disconnect(m_connection); }

    void setImage(const QIcon &image)
    {
        // Kept apart from what the tray shows, because switching the highlight off has to bring
        // the plain image back.
        m_image = image;
        showImage();
    }

    void setAction(std::function<void()> action) override
    {
        // Disconnecting comes before the empty check: an empty action thereby removes the clicks,
        // and a new action replaces the old one instead of running beside it.
        QObject::disconnect(m_connection);
        if (!action || !m_tray)
            return;
        // A tray icon reports a left click as a trigger and a right click as a context request.
        m_connection = QObject::connect(m_tray, &QSystemTrayIcon::activated,
            [action = std::move(action)](QSystemTrayIcon::ActivationReason reason) {
                // Other reasons, such as a double or middle click, are dropped.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
                    action();
            });
    }
    // The mask is only stored for the click handling to save and restore; highlight() works
    // whatever its value.
    int highlightMask() const override { return m_highlightMask; }
    void setHighlightMask(int mask) override { m_highlightMask = mask; }
    void highlight(bool on) override
    {
        m_highlighted = on;
        showImage();
    }
    void setSessionHandlers(SessionHandlers) override { }
    void cancelSession() override { }

    std::optional<QRectF> windowFrame() const override
    {
        // Without a frame, pointerIsOnIcon() answers false, so a hidden icon never claims the
        // pointer.
        if (!m_tray || !m_tray->isVisible())
            return std::nullopt;
        return QRectF(m_tray->geometry());
    }

private:
    void showImage()
    {
        if (!m_tray)
            return;
        if (!m_highlighted) {
            m_tray->setIcon(m_image);
            return;
        }
        QIcon selected;
        // Every available size is rendered in selected mode and stored as a normal pixmap, because
        // a tray icon takes a plain QIcon and has no mode to switch.
        for (const QSize &size : m_image.availableSizes())
            selected.addPixmap(m_image.pixmap(size, QIcon::Selected));
        m_tray->setIcon(selected);
    }

    QPointer<QSystemTrayIcon> m_tray;
    QIcon m_image;
    QMetaObject::Connection m_connection;
    int m_highlightMask = 1;
    bool m_highlighted = false;
};

class TrayIconItem final : public MenuBarIconItem
{
public:
    TrayIconItem()
        : m_button(std::make_shared<TrayIconButton>(m_tray))
    {
    }

    std::shared_ptr<MenuBarIconButton> button() const override { return m_button; }
    void setAutosaveName(const QString &name) override { m_tray.setObjectName(name); }
    void setImage(const QIcon &image) override { m_button->setImage(image); }
    void setAccessibilityLabel(const QString &label) override { m_tray.setToolTip(label); }
    bool isVisible() const override { return m_tray.isVisible(); }
    void setVisible(bool visible) override
    {
        // Only a real change is reported. The callback runs before setVisible() returns, so
        // whatever it reads must already be up to date.
        if (visible == m_tray.isVisible())
            return;
        m_tray.setVisible(visible);
        if (m_changed)
            m_changed(visible);
    }
    void setVisibilityChanged(std::function<void(bool)> changed) override
    {
        m_changed = std::move(changed);
    }

private:
    // Declared before the button, which is constructed with a reference to it. A button that
    // outlives the item sees its QPointer turn null.
    QSystemTrayIcon m_tray;
    std::shared_ptr<TrayIconButton> m_button;
    std::function<void(bool)> m_changed;
};

// Return picks the hide button and Escape picks cancel. The answer is true only if the hide button
// was the one clicked, so every other way of closing the box counts as cancel.
void presentInMessageBox(const MenuBarIcon::HideAlert &alert, std::function<void(bool hide)> answered)
{
    auto *box = new QMessageBox;
    box->setIcon(QMessageBox::Warning);
    box->setText(alert.message);
    box->setInformativeText(alert.informativeText);
    QPushButton *hide = box->addButton(alert.hideButton, QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(alert.cancelButton, QMessageBox::RejectRole);
    box->setDefaultButton(hide);
    box->setEscapeButton(cancel);
    NestedLoops::open(box, box, [box, hide, answered = std::move(answered)](int) {
        answered(box->clickedButton() == hide);
    });
    box->raise();
    box->activateWindow();
}

} // namespace

std::unique_ptr<MenuBarIconItem> MenuBarIconItem::tray()
{
    return std::make_unique<TrayIconItem>();
}

bool MenuBarIcon::shows(const UserDefaults &defaults)
{
    return defaults.boolean(showsMenuBarIcon).value_or(true);
}

void MenuBarIcon::setShows(UserDefaults &defaults, bool shows)
{
    // Written before the signal goes out, since subscribers read the default again instead of
    // receiving the value.
    defaults.setBoolean(showsMenuBarIcon, shows);
    defaultsDidChange().emit();
}

Signal<> &MenuBarIcon::defaultsDidChange()
{
    // One signal serves all icons and is created on first use. It doesn't say which defaults
    // changed, so each icon checks its own.
    static Signal<> signal;
    return signal;
}

QRectF MenuBarIcon::contentRect(const QRectF &frame, const QMarginsF &room)
{
    // A frame at (100, 50) of 300 x 200 with a room of 10 on each side gives a card at (110, 60)
    // of 280 x 180. Room wider than the frame gives width 0, not a negative one.
    return { frame.left() + room.left(), frame.top() + room.top(),
        std::max(0.0, frame.width() - room.left() - room.right()),
        std::max(0.0, frame.height() - room.top() - room.bottom()) };
}

bool MenuBarIcon::pointIsInPanel(
    const QPointF &point, const QRectF &panelFrame, const QMarginsF &room)
{
    // For a card at (110, 60) of 280 x 180, x = 110 is inside and x = 390 outside, while y = 60 is
    // outside and y = 240 inside. The room around the card counts as outside.
    const QRectF card = contentRect(panelFrame, room);
    // Edges are taken as the platform counts them upward from the bottom of the screen: the
    // left and bottom edges are inside, the right and top edges outside.
    return point.x() >= card.left() && point.x() < card.right() && point.y() > card.top()
        && point.y() <= card.bottom();
}

bool MenuBarIcon::pointIsOnIcon(const QPointF &point, const QRectF &buttonWindowFrame)
{
    // An empty frame has no icon to hit; without this check its edges, which count as inside,
    // would still match a point.
    if (buttonWindowFrame.width() <= 0)
        return false;
    return point.x() >= buttonWindowFrame.left() && point.x() <= buttonWindowFrame.right()
        && point.y() >= buttonWindowFrame.top() - 1 && point.y() <= buttonWindowFrame.bottom();
}

MenuBarIcon::Environment MenuBarIcon::systemEnvironment()
{
    return {
        .item = MenuBarIconItem::tray(),
        .defaults = &UserDefaults::standard(),
        .mouseLocation = [] { return QPointF(QCursor::pos()); },
        .presentAlert = presentInMessageBox,
    };
}

std::shared_ptr<MenuBarIcon> MenuBarIcon::make(const QIcon &image,
    const QString &accessibilityLabel, const std::optional<QString> &autosaveName, Open open,
    Close close)
{
    return make(image, accessibilityLabel, autosaveName, std::move(open), std::move(close),
        systemEnvironment());
}

std::shared_ptr<MenuBarIcon> MenuBarIcon::make(const QIcon &image,
    const QString &accessibilityLabel, const std::optional<QString> &autosaveName, Open open,
    Close close, Environment environment)
{
    // Two steps are needed because weak_from_this() yields nothing until the shared pointer
    // exists, so the constructor can't create the callbacks.
    auto icon = std::make_shared<MenuBarIcon>(
        Passkey {}, std::move(open), std::move(close), std::move(environment));
    icon->start(image, accessibilityLabel, autosaveName);
    return icon;
}

// The defaults are held by reference and must outlive the icon.
MenuBarIcon::MenuBarIcon(Passkey, Open open, Close close, Environment environment)
    : m_item(std::move(environment.item))
    , m_open(std::move(open))
    , m_close(std::move(close))
    , m_defaults(environment.defaults ? *environment.defaults : UserDefaults::standard())
    , m_mouseLocation(std::move(environment.mouseLocation))
    , m_presentAlert(std::move(environment.presentAlert))
{
}

void MenuBarIcon::start(const QIcon &image, const QString &accessibilityLabel,
    const std::optional<QString> &autosaveName)
{
    if (autosaveName)
        m_item->setAutosaveName(*autosaveName);
    if (m_item->button()) {
        m_item->setImage(image);
        m_item->setAccessibilityLabel(accessibilityLabel);
    }
    makeClicks();
    // Set before followVisibility() subscribes, so the starting visibility isn't reported as a
    // change and written back to the defaults.
    m_item->setVisible(shows(m_defaults));
    followVisibility();
    followDefaults();
}

void MenuBarIcon::makeClicks()
{
    // The icon owns m_clicks, which owns these actions; a strong pointer here would form a cycle
    // and neither would be freed.
    std::weak_ptr<MenuBarIcon> weak = weak_from_this();
    MenuBarItemClicks::Actions actions {
        .open =
            [weak] {
                const auto icon = weak.lock();
                const auto button = icon ? icon->button() : nullptr;
                // Returning false leaves the rules closed, so the next click tries to open again.
                // The local shared pointers keep icon and button alive while m_open runs.
                if (!button)
                    return false;
                icon->m_open(*button);
                return true;
            },
        .close =
            [weak] {
                if (const auto icon = weak.lock())
                    icon->m_close();
            },
        .pointerIsInPanel =
            [weak] {
                const auto icon = weak.lock();
                return icon && icon->pointerIsInPanel();
            },
    };
    m_clicks = MenuBarItemClicks::make(m_item->button(), std::move(actions));
    // The static log is looked up for each line, so setting it later also affects existing icons.
    m_clicks->setLog([](const std::string &line) {
        if (log)
            log(line);
    });
}

void MenuBarIcon::followVisibility()
{
    std::weak_ptr<MenuBarIcon> weak = weak_from_this();
    m_item->setVisibilityChanged([weak](bool visible) {
        const auto icon = weak.lock();
        // When applyDefault() caused the change, the default already matches and nothing is
        // written. Only a change that began at the item gets stored.
        if (icon && visible != shows(icon->m_defaults))
            setShows(icon->m_defaults, visible);
    });
}

void MenuBarIcon::followDefaults()
{
    std::weak_ptr<MenuBarIcon> weak = weak_from_this();
    m_defaultsObserver = defaultsDidChange().subscribe([weak] {
        if (const auto icon = weak.lock())
            icon->applyDefault();
    });
}

void MenuBarIcon::applyDefault()
{
    const bool wanted = shows(m_defaults);
    if (m_item->isVisible() == wanted)
        return;
    // An open panel is closed while its icon is still there, so it isn't left behind without the
    // icon that closes it.
    if (!wanted)
        m_clicks->dismiss();
    m_item->setVisible(wanted);
}

bool MenuBarIcon::pointerIsInPanel() const
{
    // m_panel becomes null by itself when the widget is destroyed, so a deleted panel counts as
    // not under the pointer.
    if (!m_panel || !m_panel->isVisible())
        return false;
    return pointIsInPanel(m_mouseLocation(), QRectF(m_panel->frameGeometry()), m_panelRoom);
}

bool MenuBarIcon::pointerIsOnIcon() const
{
    const auto button = m_item->button();
    const auto frame = button ? button->windowFrame() : std::nullopt;
    return frame && pointIsOnIcon(m_mouseLocation(), *frame);
}

bool MenuBarIcon::pointerIsOurs() const
{
    return pointerIsOnIcon() || pointerIsInPanel();
}

void MenuBarIcon::panelDidOpen()
{
    // Keeps the rules right when the owner opened the panel without a click; otherwise the next
    // click would open it again instead of closing it.
    m_clicks->panelDidOpen();
}

void MenuBarIcon::panelDidClose()
{
    m_clicks->panelDidClose();
}

void MenuBarIcon::confirmHide(const QString &appName)
{
    constexpr std::string_view startAgainFrom
        = platformText<" again from ", PlatformWords::desktopPrograms, ": Settings opens, with the switch in General.">;
    m_clicks->dismiss();
    const HideAlert alert {
        .message = QStringLiteral("Hide the menu bar icon?"),
        .informativeText = appName + QStringLiteral(" keeps running. To show the icon again, start ") + appName
            + QString::fromUtf8(startAgainFrom.data(), static_cast<qsizetype>(startAgainFrom.size())),
        .hideButton = QStringLiteral("Hide Icon"),
        .cancelButton = QStringLiteral("Cancel"),
    };
    // The answer may come after the icon is gone, hence the weak pointer. Agreeing only writes the
    // default; the signal then leads to applyDefault(), which hides the item.
    m_presentAlert(alert, [weak = weak_from_this()](bool hide) {
        if (const auto icon = weak.lock(); icon && hide)
            setShows(icon->m_defaults, false);
    });
}

} // namespace tarnwick
