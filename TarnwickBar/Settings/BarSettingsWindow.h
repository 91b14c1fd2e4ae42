#pragma once

#include <TarnwickBarCore/Settings/BarSettingsRouter.h>
#include <TarnwickPlatform/Runtime/PausedWrite.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string_view>

class QScreen;

namespace tarnwick {

class UserDefaults;

// Whether the program is an accessory of the desktop (no window but the bar and its panels) or a
// regular application while one of its own windows is open. On Linux nothing outside the program
// reads it: it decides whether the main menu is installed and whether hiding leaves anything.
enum class BarActivationPolicy { accessory, regular };

// The program's activation: its policy, and hiding its windows as one application. Windows that
// take no focus (the bar, the panels) are marked to stay when the program hides. Main thread only.
namespace BarAppActivation {

BarActivationPolicy policy();
void setPolicy(BarActivationPolicy policy);
// Told just before the program's windows hide.
[[nodiscard]] Subscription subscribeToWillHide(std::function<void()> handler);
std::size_t willHideObserverCount();
bool isHidden();
// Hides every shown top-level window that may hide; the windows come back with `unhide`.
void hide();
void unhide();
// Whether a window stays on screen when the program hides.
bool canHide(const QWidget &window);
void setCanHide(QWidget &window, bool canHide);
// Whether a window is one that never takes activation: the bar's window, a panel.
bool isNonActivating(const QWidget &window);
// The windows of the program that act as one application: shown, and hidden together.
std::vector<QWidget *> applicationWindows();

} // namespace BarAppActivation

// Called just before one of the program's windows shows: the program turns regular.
void becomeRegularApp();
// Called after one of the program's windows has closed: with neither the settings window nor the
// welcome window open or minimised, the program returns to an accessory. The desktop's window
// manager gives the focus back to the window that had it before.
void returnToAccessoryApp();

// The main menu of the program's windows: the application menu, Edit and Window, with Ctrl in
// place of Command. Its keys act only while one of the windows showing it is active, and those
// windows exist only while the program is regular. An entry the running desktop cannot carry
// out is left out.
class FrontAppMenu : public QMenuBar
{
public:
    struct Actions
    {
        std::function<void()> showAbout;
        std::function<void()> showSettings;
        // Empty when this build has no update support: the menu then has no update item.
        std::function<void()> checkForUpdates;
        // Empty where the desktop cannot hide other programs' windows: no "Hide Others" then.
        std::function<void()> hideOthers;
        // Besides showing this program's hidden windows.
        std::function<void()> showOthers;
        std::function<void()> quit;
    };

    explicit FrontAppMenu(Actions actions, QWidget *parent = nullptr);

    // The program's one menu, built with `actions` on first use and kept for the run; each
    // window shows it through a bar of its own (`showIn`).
    static FrontAppMenu &shared(const Actions &actions);
    // A menu bar in `window` holding this menu's own menus, so that their keys work there too.
    QMenuBar *showIn(QWidget *window) const;

    // Whether this run offers "Check for Updates…": decided once, when the first menu is built.
    static bool offersUpdates(const std::function<bool()> &supported);

private:
    QMenu *makeApplicationMenu(Actions actions);
    QMenu *makeEditMenu();
    QMenu *makeWindowMenu();
};

// The settings window: a normal window of the desktop, resizable but not zoomable, with the
// main menu at its top. Its frame is saved under its autosave name as it moves and resizes.
class BarSettingsWindow : public QWidget
{
public:
    static constexpr QSize contentSize { 820, 700 };
    static constexpr QSize minimumContentSize { 760, 520 };
    static constexpr QRect noScreenFrame { 0, 0, 1440, 900 };
    static constexpr std::string_view title = "Tarnwick Pennant Settings";
    static constexpr std::string_view frameAutosaveName = "Tarnwick Pennant Settings Window";
    // A move or resize is saved once the window rests this long, and at the latest after the
    // longest wait of every paused write.
    static constexpr double frameSaveDelay = 0.3;
    // The room a saved frame needs above it for the title bar the window manager puts there.
    static constexpr int titleBarAllowance = 20;

    BarSettingsWindow(UserDefaults &defaults, std::function<void()> willClose);

    // The first size when no frame was saved, from the screen's visible frame (none: no screen).
    static QSize firstContentSize(std::optional<QRect> visibleFrame);
    // The saved frame, when it is four whole numbers with a size of more than nothing.
    static std::optional<QRect> parseFrame(std::string_view text);
    static std::string frameText(const QRect &frame);
    // Whether a saved frame, with its title bar, lies wholly in `room`.
    static bool fitsIn(const QRect &frame, const QRect &room);
    // The window's least size in `room` (none: no screen): the minimum, less where the room is smaller.
    static QSize leastContentSize(std::optional<QRect> room);
    // The frame the window takes from a saved one in `room` (none: no screen): the saved frame,
    // grown to the least size there from its top left, where it then fits; none where it does not.
    static std::optional<QRect> restoredFrame(const QRect &saved, std::optional<QRect> room);

    // Puts the window at its saved frame where that fits on `screen`, else sizes and centres it there.
    void placeOnScreen(QScreen *screen);
    void setMenu(QMenuBar *menu);

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void saveFrame();

    UserDefaults &m_defaults;
    std::function<void()> m_willClose;
    PausedWrite m_frameSave { frameSaveDelay, [this] { saveFrame(); } };
    bool m_placed = false;
};

// Shows the settings window on the page a caller asks for, builds it whenever it holds none, and
// keeps the program regular while it is open. Main thread only.
class BarSettingsWindowController
{
public:
    struct Services
    {
        BarSettingsRouter *router = nullptr;
        UserDefaults *defaults = nullptr;
        // The window's content.
        std::function<QWidget *()> makeContent;
        FrontAppMenu::Actions menuActions;
        std::function<void()> closePanel;
        std::function<void(std::optional<BarModuleID>)> setPreviewModule;
        std::function<QScreen *()> screen;
    };

    static BarSettingsWindowController &shared();
    static Services systemServices();

    explicit BarSettingsWindowController(Services services);
    ~BarSettingsWindowController();
    BarSettingsWindowController(const BarSettingsWindowController &) = delete;
    BarSettingsWindowController &operator=(const BarSettingsWindowController &) = delete;

    // Keeps the bar and the panels on screen when the program hides; once.
    void start();
    // The module's page wins over the section; with neither, the page the router holds.
    void show(std::optional<BarModuleID> module = std::nullopt,
        std::optional<BarSettingsSection> section = std::nullopt);
    BarSettingsWindow *window() const { return m_window; }
    // Whether the window exists and is shown or minimised.
    bool isOpen() const;

    // The welcome window's state, while one exists: it keeps the program regular too.
    static void setWelcomeWindowIsOpen(std::function<bool()> isOpen);
    static bool welcomeWindowIsOpen();

private:
    BarSettingsWindow *makeWindow();
    void settingsClosed();

    Services m_services;
    QPointer<BarSettingsWindow> m_window;
    std::optional<Subscription> m_hideObserver;
    std::shared_ptr<BarSettingsWindowController *> m_alive;
};

} // namespace tarnwick
