/*
 * Runs the settings window from opening to deletion and holds the state that lets the program act
 * as one application: its policy, its hidden windows and its main menu. `show` picks the page,
 * builds a window when there is none, turns the program regular and brings the window forward.
 * Closing saves the frame, and one turn of the main queue later the window is deleted and the
 * program may become an accessory again. The activation functions and the controllers share one
 * process-wide state without locks, so they belong on the main thread. Frames are stored in the
 * user defaults as text and checked against the screen before they are used again.
 */
#include <TarnwickBar/Settings/BarSettingsWindow.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Bar/BarDesktopWindows.h>
#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBar/Bar/BarX11Windows.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <sstream>

namespace tarnwick {

namespace {

constexpr const char *canHideProperty = "tarnwickCanHide";

struct ActivationState
{
    BarActivationPolicy policy = BarActivationPolicy::accessory;
    bool hidden = false;
    // A window deleted while hidden leaves a null entry here, which `unhide` skips.
    std::vector<QPointer<QWidget>> hiddenWindows;
    Signal<> willHide;
    std::function<bool()> welcomeWindowIsOpen;
    // Bare pointers: each controller adds itself when built and removes itself when destroyed, so
    // `returnToAccessoryApp` meets only live ones.
    std::vector<BarSettingsWindowController *> controllers;
};

ActivationState &activation()
{
    // Built on first use, so it does not depend on the order in which static objects are set up.
    static ActivationState state;
    return state;
}

// "First responder": the focused widget does the editing command when it offers it.
// An edit command reaches the focused widget only when it has one by that name: outside a text
// field (a scroll area, a button) Select All and its kin do nothing.
void sendToFocus(const char *command)
{
    QWidget *focus = QApplication::focusWidget();
    // The lookup needs the full signature, so "undo" is sought as "undo()"; a method that takes
    // arguments is not found. A missing method gives -1.
    if (focus && focus->metaObject()->indexOfMethod((QByteArray(command) + "()").constData()) >= 0)
        QMetaObject::invokeMethod(focus, command);
}

QAction *addItem(QMenu *menu, std::string_view title, const QKeySequence &keys,
    std::function<void()> action)
{
    auto *item = menu->addAction(fromUTF8(title));
    item->setShortcut(keys);
    item->setShortcutContext(Qt::WindowShortcut);
    // The menu is the connection's context, so the action is dropped with the menu. An entry given
    // an empty function still shows and does nothing.
    QObject::connect(item, &QAction::triggered, menu, [action = std::move(action)] {
        if (action)
            action();
    });
    return item;
}

} // namespace

// --- Activation

namespace BarAppActivation {

BarActivationPolicy policy()
{
    return activation().policy;
}

void setPolicy(BarActivationPolicy policy)
{
    activation().policy = policy;
}

Subscription subscribeToWillHide(std::function<void()> handler)
{
    return activation().willHide.subscribe(std::move(handler));
}

std::size_t willHideObserverCount()
{
    return activation().willHide.subscriberCount();
}

bool isHidden()
{
    return activation().hidden;
}

// Qt's list also holds top-level widgets that are hidden or minimised, so callers that care test
// visibility themselves.
std::vector<QWidget *> applicationWindows()
{
    std::vector<QWidget *> windows;
    for (auto *widget : QApplication::topLevelWidgets()) {
        const auto type = widget->windowType();
        if (widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop)
            windows.push_back(widget);
    }
    return windows;
}

void hide()
{
    auto &state = activation();
    if (state.hidden)
        return;
    // The observers run before any window is looked at: the one `start` installs marks the windows
    // that must stay, and the loop below reads those marks.
    state.willHide.emit();
    state.hidden = true;
    // Under an X11 window manager the windows become icons, as the desktop's own hiding does.
    const bool iconify = BarX11Windows::current() != nullptr;
    for (auto *window : applicationWindows()) {
        // Only windows on screen are recorded, so `unhide` does not bring back one the user had
        // closed or minimised before. A minimised window still counts as visible in Qt, hence the
        // separate test.
        if (window->isVisible() && !window->isMinimized() && canHide(*window)) {
            state.hiddenWindows.emplace_back(window);
            iconify ? window->showMinimized() : window->hide();
        }
    }
}

void unhide()
{
    auto &state = activation();
    if (!state.hidden)
        return;
    state.hidden = false;
    // The list is emptied before the first window shows, so code run by that showing finds the
    // program no longer hidden and nothing left to restore.
    for (const auto &window : std::exchange(state.hiddenWindows, {})) {
        // Showing a minimised window leaves it an icon; `showNormal` is what brings it back.
        if (window)
            window->isMinimized() ? window->showNormal() : window->show();
    }
}

// True when hiding the program may take this window away. A window that was never marked may be
// hidden.
bool canHide(const QWidget &window)
{
    const auto value = window.property(canHideProperty);
    return !value.isValid() || value.toBool();
}

void setCanHide(QWidget &window, bool canHide)
{
    window.setProperty(canHideProperty, canHide);
}

bool isNonActivating(const QWidget &window)
{
    return window.windowType() == Qt::Tool || window.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

} // namespace BarAppActivation

void becomeRegularApp()
{
    BarAppActivation::setPolicy(BarActivationPolicy::regular);
}

void returnToAccessoryApp()
{
    const auto &state = activation();
    // One open window of any controller is enough to keep the program regular. `settingsClosed`
    // lets go of its window before calling this, so that window no longer counts.
    for (const auto *controller : state.controllers) {
        if (controller->isOpen())
            return;
    }
    if (BarSettingsWindowController::welcomeWindowIsOpen())
        return;
    if (state.policy != BarActivationPolicy::regular)
        return;
    BarAppActivation::setPolicy(BarActivationPolicy::accessory);
}

// --- Main menu

FrontAppMenu::FrontAppMenu(Actions actions, QWidget *parent) : QMenuBar(parent)
{
    // Keeps the bar inside the window instead of handing it to a menu bar of the desktop.
    setNativeMenuBar(false);
    setAccessibleName(QStringLiteral("Main Menu"));
    addMenu(makeApplicationMenu(std::move(actions)));
    addMenu(makeEditMenu());
    addMenu(makeWindowMenu());
}

FrontAppMenu &FrontAppMenu::shared(const Actions &actions)
{
    // Never deleted: the windows that show it come and go for the whole run.
    static FrontAppMenu *const menu = new FrontAppMenu(actions);
    return *menu;
}

QMenuBar *FrontAppMenu::showIn(QWidget *window) const
{
    auto *bar = new QMenuBar(window);
    bar->setNativeMenuBar(false);
    bar->setAccessibleName(accessibleName());
    // Adding an action does not pass on its ownership: the menus stay with this object, and a
    // window that is deleted takes only its own bar along.
    for (QAction *entry : actions())
        bar->addAction(entry);
    return bar;
}

bool FrontAppMenu::offersUpdates(const std::function<bool()> &supported)
{
    // Later calls return the first answer without running their `supported`. An empty function
    // counts as no.
    static const bool offered = supported && supported();
    return offered;
}

QMenu *FrontAppMenu::makeApplicationMenu(Actions actions)
{
    auto *menu = new QMenu(QStringLiteral("Tarnwick Pennant"), this);
    addItem(menu, "About Tarnwick Pennant", {}, std::move(actions.showAbout));
    if (actions.checkForUpdates)
        addItem(menu, "Check for Updates…", {}, std::move(actions.checkForUpdates));
    menu->addSeparator();
    addItem(menu, "Settings…", QKeySequence(Qt::CTRL | Qt::Key_Comma), std::move(actions.showSettings));
    menu->addSeparator();
    addItem(menu, "Hide Tarnwick Pennant", QKeySequence(Qt::CTRL | Qt::Key_H), BarAppActivation::hide);
    if (actions.hideOthers)
        addItem(menu, "Hide Others", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H), std::move(actions.hideOthers));
    // Present even when other programs' windows cannot be shown, because it also brings back this
    // program's own.
    addItem(menu, "Show All", {}, [showOthers = std::move(actions.showOthers)] {
        BarAppActivation::unhide();
        if (showOthers)
            showOthers();
    });
    menu->addSeparator();
    addItem(menu, "Quit Tarnwick Pennant", QKeySequence(Qt::CTRL | Qt::Key_Q), std::move(actions.quit));
    return menu;
}

QMenu *FrontAppMenu::makeEditMenu()
{
    auto *menu = new QMenu(QStringLiteral("Edit"), this);
    addItem(menu, "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), [] { sendToFocus("undo"); });
    addItem(menu, "Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [] { sendToFocus("redo"); });
    menu->addSeparator();
    addItem(menu, "Cut", QKeySequence(Qt::CTRL | Qt::Key_X), [] { sendToFocus("cut"); });
    addItem(menu, "Copy", QKeySequence(Qt::CTRL | Qt::Key_C), [] { sendToFocus("copy"); });
    addItem(menu, "Paste", QKeySequence(Qt::CTRL | Qt::Key_V), [] { sendToFocus("paste"); });
    addItem(menu, "Select All", QKeySequence(Qt::CTRL | Qt::Key_A), [] { sendToFocus("selectAll"); });
    return menu;
}

// The windows share these entries, so each one looks up the active window when it is chosen rather
// than holding one.
QMenu *FrontAppMenu::makeWindowMenu()
{
    auto *menu = new QMenu(QStringLiteral("Window"), this);
    addItem(menu, "Close", QKeySequence(Qt::CTRL | Qt::Key_W), [] {
        if (auto *window = QApplication::activeWindow())
            window->close();
    });
    addItem(menu, "Minimise", QKeySequence(Qt::CTRL | Qt::Key_M), [] {
        if (auto *window = QApplication::activeWindow())
            window->showMinimized();
    });
    // Like the zoom button: only windows that offer it zoom.
    addItem(menu, "Zoom", {}, [] {
        auto *window = QApplication::activeWindow();
        // The settings window is built without the maximise hint, so Zoom does nothing there.
        if (!window || !window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint))
            return;
        window->isMaximized() ? window->showNormal() : window->showMaximized();
    });
    menu->addSeparator();
    addItem(menu, "Bring All to Front", {}, [] {
        for (auto *window : BarAppActivation::applicationWindows()) {
            // Raising changes the stacking only. Leaving out windows that take no activation keeps
            // the bar and panels from being restacked.
            if (window->isVisible() && !BarAppActivation::isNonActivating(*window))
                window->raise();
        }
    });
    return menu;
}

// --- Window

BarSettingsWindow::BarSettingsWindow(UserDefaults &defaults, std::function<void()> willClose)
    : QWidget(nullptr,
          Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_defaults(defaults),
      m_willClose(std::move(willClose))
{
    setWindowTitle(fromUTF8(title));
    // Closing only hides the window; the controller deletes it later, once it is sure the window
    // stayed closed.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(minimumContentSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QSize BarSettingsWindow::firstContentSize(std::optional<QRect> visibleFrame)
{
    const QRect frame = visibleFrame.value_or(noScreenFrame);
    // Leaves a margin on small screens: 800 by 600 gives 752 by 560, while 1440 by 900 gives the
    // full 820 by 700.
    return { std::min(frame.width() - 48, contentSize.width()),
        std::min(frame.height() - 40, contentSize.height()) };
}

std::optional<QRect> BarSettingsWindow::parseFrame(std::string_view text)
{
    std::array<int, 4> numbers {};
    const char *next = text.data();
    const char *end = text.data() + text.size();
    for (auto &number : numbers) {
        // `from_chars` accepts a minus sign but no leading spaces, so they are skipped here. "100
        // 80 820 700" reads as x, y, width and height; empty text or a number too large for an int
        // gives none.
        while (next < end && *next == ' ')
            ++next;
        const auto [after, error] = std::from_chars(next, end, number);
        if (error != std::errc())
            return std::nullopt;
        next = after;
    }
    // Anything after the fourth number, even a space, rejects the text.
    if (next != end)
        return std::nullopt;
    const QRect frame(numbers[0], numbers[1], numbers[2], numbers[3]);
    if (frame.isEmpty())
        return std::nullopt;
    return frame;
}

// Writes the form `parseFrame` reads; the two must change together.
std::string BarSettingsWindow::frameText(const QRect &frame)
{
    std::ostringstream out;
    out << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' ' << frame.height();
    return out.str();
}

bool BarSettingsWindow::fitsIn(const QRect &frame, const QRect &room)
{
    // With a room starting at y 30, a frame at y 50 just fits, since its title bar reaches up to
    // 30; one at y 45 does not.
    return room.contains(frame.adjusted(0, -titleBarAllowance, 0, 0));
}

// A screen smaller than the window's least size shrinks that too, and its pages scroll, rather
// than have the title bar under the strip or past the screen's edge.
QSize BarSettingsWindow::leastContentSize(std::optional<QRect> room)
{
    // In a room of 800 by 600 the first size is 752 by 560, so the least size becomes 752 by 520.
    return minimumContentSize.boundedTo(firstContentSize(room));
}

// A frame saved on another screen, or at another scale, may be smaller than the least size here:
// the window cannot be, so it is the grown frame that must fit.
std::optional<QRect> BarSettingsWindow::restoredFrame(const QRect &saved, std::optional<QRect> room)
{
    // A saved 700 by 500 grows to 760 by 520 in a large room, to the right and downwards. Without
    // a screen the grown frame is taken unchecked.
    const QRect frame(saved.topLeft(), saved.size().expandedTo(leastContentSize(room)));
    if (room && !fitsIn(frame, *room))
        return std::nullopt;
    return frame;
}

// The window opens below the strip and wholly on the screen.
void BarSettingsWindow::placeOnScreen(QScreen *screen)
{
    const auto room = screen ? std::optional(BarStrip::windowRoom(*screen)) : std::nullopt;
    // Set before the geometry: under the constructor's least width of 760, a frame 752 wide would
    // be widened again.
    setMinimumSize(leastContentSize(room));
    const auto saved = m_defaults.string(frameAutosaveName);
    const auto parsed = saved ? parseFrame(*saved) : std::nullopt;
    // A missing, unreadable or ill-fitting frame ends as none here, and the window gets its first
    // size instead.
    const auto frame = parsed ? restoredFrame(*parsed, room) : std::nullopt;
    if (frame) {
        setGeometry(*frame);
    } else {
        resize(firstContentSize(room));
        // A move places the window's frame, title bar and all.
        const QRect area = room.value_or(noScreenFrame);
        // Uses the size just set. Without a screen, 820 by 700 goes to 309, 99: the centre 719,
        // 449 less half the size.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // Moves and resizes before this point are part of the setup and start no save.
    m_placed = true;
}

void BarSettingsWindow::setMenu(QMenuBar *menu)
{
    layout()->setMenuBar(menu);
}

void BarSettingsWindow::closeEvent(QCloseEvent *event)
{
    // Saves at once rather than after the usual delay, while the window still has its last
    // geometry.
    saveFrame();
    event->accept();
    if (m_willClose)
        m_willClose();
}

// Only a shown window's frame is saved: a late geometry event after closing must not start a
// save that would run while the closed window waits for deletion.
void BarSettingsWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_placed && isVisible())
        m_frameSave.changed();
}

void BarSettingsWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_placed && isVisible())
        m_frameSave.changed();
}

void BarSettingsWindow::saveFrame()
{
    // When closing calls this directly, a save still waiting is dropped so that it cannot run
    // later.
    m_frameSave.cancel();
    // `geometry` leaves out the title bar, and `setGeometry` takes the same rectangle, so the
    // window does not creep with each save and restore.
    if (m_placed)
        m_defaults.setString(frameAutosaveName, frameText(geometry()));
}

// --- Controller

BarSettingsWindowController &BarSettingsWindowController::shared()
{
    // Never released: it may be used until the process ends.
    static auto *controller = new BarSettingsWindowController(systemServices());
    return *controller;
}

// Queued work holds `m_alive` weakly: once the controller is destroyed the lock fails and the work
// does nothing.
BarSettingsWindowController::BarSettingsWindowController(Services services)
    : m_services(std::move(services)), m_alive(std::make_shared<BarSettingsWindowController *>(this))
{
    activation().controllers.push_back(this);
}

BarSettingsWindowController::~BarSettingsWindowController()
{
    std::erase(activation().controllers, this);
    delete m_window.data();
}

void BarSettingsWindowController::start()
{
    if (m_hideObserver)
        return;
    // The marks are renewed at each hide, so a panel created after `start` is covered too.
    m_hideObserver = BarAppActivation::subscribeToWillHide([] {
        for (auto *window : BarAppActivation::applicationWindows()) {
            if (BarAppActivation::isNonActivating(*window))
                BarAppActivation::setCanHide(*window, false);
        }
    });
}

void BarSettingsWindowController::show(
    std::optional<BarModuleID> module, std::optional<BarSettingsSection> section)
{
    // The router moves before the window is built, so new content finds the requested page already
    // chosen.
    if (module)
        m_services.router->go(*module);
    else if (section)
        m_services.router->go(*section);
    if (m_services.closePanel)
        m_services.closePanel();
    // A window closed a moment ago may still be held; it is shown again, and the check queued by
    // `settingsClosed` then leaves it alone.
    if (!m_window)
        m_window = makeWindow();
    becomeRegularApp();
    // Otherwise the program would still count as hidden with its settings on screen, and the next
    // `hide` would do nothing.
    if (BarAppActivation::isHidden())
        BarAppActivation::unhide();
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    bringToUser(*m_window);
}

bool BarSettingsWindowController::isOpen() const
{
    return m_window && (m_window->isVisible() || m_window->isMinimized());
}

void BarSettingsWindowController::setWelcomeWindowIsOpen(std::function<bool()> isOpen)
{
    activation().welcomeWindowIsOpen = std::move(isOpen);
}

bool BarSettingsWindowController::welcomeWindowIsOpen()
{
    const auto &isOpen = activation().welcomeWindowIsOpen;
    return isOpen && isOpen();
}

BarSettingsWindow *BarSettingsWindowController::makeWindow()
{
    auto *window = new BarSettingsWindow(*m_services.defaults, [this] { settingsClosed(); });
    window->setMenu(FrontAppMenu::shared(m_services.menuActions).showIn(window));
    if (m_services.makeContent)
        window->layout()->addWidget(m_services.makeContent());
    // Comes last, when menu and content are in place. A missing `screen` function or a null screen
    // falls back on `noScreenFrame`.
    window->placeOnScreen(m_services.screen ? m_services.screen() : nullptr);
    return window;
}

// The window is still shown while it is closing: whether it stayed closed is checked one turn
// of the main queue later.
void BarSettingsWindowController::settingsClosed()
{
    if (m_services.setPreviewModule)
        m_services.setPreviewModule(std::nullopt);
    // The close event is still being handled here, so the window cannot be deleted yet.
    Queue::main().async([alive = std::weak_ptr(m_alive)] {
        const auto controller = alive.lock();
        if (!controller || !(*controller)->m_window)
            return;
        auto &self = **controller;
        if (self.m_window->isVisible() || self.m_window->isMinimized())
            return;
        self.m_window->deleteLater();
        // `deleteLater` leaves the pointer set until the deletion happens. Clearing it now makes
        // `isOpen` false for the call below and lets the next `show` build a new window.
        self.m_window = nullptr;
        returnToAccessoryApp();
    });
}

} // namespace tarnwick
