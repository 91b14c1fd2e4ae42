/*
 * Checks how the settings window controller opens, routes, hides and closes its one window, and
 * how the front application menu is built and shared between windows. The window tests share a
 * fixture that hands the controller a real router and defaults store plus small recording
 * callbacks, then read the effects back from those. Closing a window only queues the check that
 * drops it, so a test must run the loop before it looks at the final state. The activation policy,
 * the hidden state and the welcome window hook are static, so the fixture resets them around each
 * test. The menu tests need no fixture and build their menus directly.
 */
#include <TarnwickBar/Settings/BarSettingsWindow.h>

#include <QtSupport/QtMessages.h>
#include <Support/VirtualTime.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>

#include <memory>
#include <optional>
#include <vector>

using namespace tarnwick;

namespace {

class BarSettingsWindowTest : public test::VirtualTimeTest
{
protected:
    // Puts the static activation state at a known start before the controller exists, since an
    // earlier test may have left the program regular or a welcome hook installed.
    BarSettingsWindowTest()
    {
        BarAppActivation::setPolicy(BarActivationPolicy::accessory);
        BarSettingsWindowController::setWelcomeWindowIsOpen({});
        BarSettingsWindowController::Services services;
        services.router = &router;
        services.defaults = &defaults;
        services.makeContent = [] { return new QWidget; };
        services.closePanel = [this] { ++panelCloses; };
        services.setPreviewModule = [this](std::optional<BarModuleID> id) { previews.push_back(id); };
        controller = std::make_unique<BarSettingsWindowController>(std::move(services));
    }

    // Destroys the controller before the static state is put back, so it is already gone when the
    // program is unhidden and the hook is cleared.
    ~BarSettingsWindowTest() override
    {
        controller.reset();
        BarAppActivation::unhide();
        // A test's hook may capture its own locals by reference, as the welcome window test does,
        // so it must not reach the next test.
        BarSettingsWindowController::setWelcomeWindowIsOpen({});
    }

    // Closes the window and then runs the queued check, after which window() is null unless
    // something showed it again. Needs a window to exist. Tests that look at the moment between
    // the two steps call close() themselves.
    void closeWindow()
    {
        controller->window()->close();
        loop.runUntilIdle();
    }

    // The controller is given the addresses of the router and defaults and callbacks that write to
    // the two recorders, so it is declared last: members are destroyed in reverse order.
    BarSettingsRouter router;
    UserDefaults defaults;
    int panelCloses = 0;
    // Every value handed to setPreviewModule, in order; an empty optional means the preview was
    // cleared.
    std::vector<std::optional<BarModuleID>> previews;
    std::unique_ptr<BarSettingsWindowController> controller;
};

// A second show() must reuse the same window object, yet it closes the panel again: the count goes
// from 1 to 2 while the pointer stays the same.
TEST_F(BarSettingsWindowTest, ShowBuildsOneWindowAndMakesTheProgramRegular)
{
    controller->show();
    BarSettingsWindow *window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Tarnwick Pennant Settings");
    EXPECT_EQ(window->minimumSize(), QSize(760, 520));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(BarAppActivation::policy(), BarActivationPolicy::regular);
    EXPECT_EQ(panelCloses, 1);

    controller->show(BarModuleID::git);
    EXPECT_EQ(controller->window(), window);
    EXPECT_EQ(panelCloses, 2);
}

// A module wins over a section given with it, a section counts when there is no module, and with
// neither the router stays on the page it has. The order of the calls matters, since the last one
// relies on the privacy page set just before it.
TEST_F(BarSettingsWindowTest, RoutesToTheModuleElseTheSectionElseNowhere)
{
    controller->show();
    EXPECT_EQ(router.page(), BarSettingsPage { BarSettingsSection::general });
    controller->show(BarModuleID::git, BarSettingsSection::about);
    EXPECT_EQ(router.page(), BarSettingsPage { BarModuleID::git });
    controller->show(std::nullopt, BarSettingsSection::privacy);
    EXPECT_EQ(router.page(), BarSettingsPage { BarSettingsSection::privacy });
    controller->show();
    EXPECT_EQ(router.page(), BarSettingsPage { BarSettingsSection::privacy });
}

// Closing works in two stages: the preview is cleared at once, while dropping the window and
// returning to an accessory wait for the loop.
TEST_F(BarSettingsWindowTest, ClosingClearsThePreviewAndReturnsToAnAccessory)
{
    controller->show(BarModuleID::cpu);
    controller->window()->close();
    // A single empty entry also proves that show() with a module sets no preview by itself.
    EXPECT_EQ(previews, std::vector<std::optional<BarModuleID>> { std::nullopt });
    // Still regular until the check one turn later.
    EXPECT_EQ(BarAppActivation::policy(), BarActivationPolicy::regular);
    loop.runUntilIdle();
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(BarAppActivation::policy(), BarActivationPolicy::accessory);

    // The next show builds a fresh window on the page the router kept.
    controller->show();
    EXPECT_NE(controller->window(), nullptr);
    EXPECT_EQ(router.page(), BarSettingsPage { BarModuleID::cpu });
}

// The welcome hook decides the policy, not the fate of the settings window: the window is dropped
// as usual, but the program stays regular while the hook answers true.
TEST_F(BarSettingsWindowTest, AnOpenWelcomeWindowKeepsTheProgramRegular)
{
    bool welcomeOpen = true;
    BarSettingsWindowController::setWelcomeWindowIsOpen([&welcomeOpen] { return welcomeOpen; });
    controller->show();
    closeWindow();
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(BarAppActivation::policy(), BarActivationPolicy::regular);
    welcomeOpen = false;
    // Changing the flag has no effect by itself; the hook is asked again only when this check
    // runs.
    returnToAccessoryApp();
    EXPECT_EQ(BarAppActivation::policy(), BarActivationPolicy::accessory);
}

// The check queued by close() must look at the window as it is when the check runs. Here show()
// comes first, so the same window survives and the program stays regular.
TEST_F(BarSettingsWindowTest, AWindowShownAgainBeforeTheCheckIsKept)
{
    controller->show();
    BarSettingsWindow *window = controller->window();
    window->close();
    controller->show();
    loop.runUntilIdle();
    EXPECT_EQ(controller->window(), window);
    EXPECT_EQ(BarAppActivation::policy(), BarActivationPolicy::regular);
}

TEST_F(BarSettingsWindowTest, StartInstallsOneHideObserver)
{
    // The observer count is shared by the whole program, so the test compares it with its earlier
    // value instead of expecting exactly one.
    const auto before = BarAppActivation::willHideObserverCount();
    controller->start();
    controller->start();
    EXPECT_EQ(BarAppActivation::willHideObserverCount(), before + 1);
}

TEST_F(BarSettingsWindowTest, HidingLeavesWindowsThatTakeNoFocusOnScreen)
{
    // Started first, so that the hide observer is in place when hide() runs.
    controller->start();
    controller->show();
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    panel.show();
    BarAppActivation::hide();
    EXPECT_TRUE(BarAppActivation::isHidden());
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(BarAppActivation::policy(), BarActivationPolicy::regular);

    // A later show brings the program back first.
    controller->show();
    EXPECT_FALSE(BarAppActivation::isHidden());
    EXPECT_TRUE(controller->window()->isVisible());
}

// The preferred size is 820 × 700, also used without a screen. A smaller screen leaves a margin of
// 48 across and 40 down: 800 × 600 gives 752 × 560, narrower than the usual minimum width of 760.
TEST_F(BarSettingsWindowTest, SizesTheFirstWindowToTheScreen)
{
    EXPECT_EQ(BarSettingsWindow::firstContentSize(std::nullopt), QSize(820, 700));
    EXPECT_EQ(BarSettingsWindow::firstContentSize(QRect(0, 0, 1920, 1080)), QSize(820, 700));
    EXPECT_EQ(BarSettingsWindow::firstContentSize(QRect(0, 0, 800, 600)), QSize(752, 560));
}

// The stored text is x, y, width and height separated by spaces. The saved frame replaces the
// computed first size, and the last geometry has been written by the time the closing check is
// done.
TEST_F(BarSettingsWindowTest, ASavedFrameWinsAndMovesAreSaved)
{
    defaults.setString(BarSettingsWindow::frameAutosaveName, "40 60 900 640");
    controller->show();
    EXPECT_EQ(controller->window()->geometry(), QRect(40, 60, 900, 640));
    controller->window()->setGeometry(100, 120, 780, 600);
    closeWindow();
    EXPECT_EQ(defaults.string(BarSettingsWindow::frameAutosaveName), "100 120 780 600");
}

// A window dragged without rest still has its frame saved within a second of the first move.
TEST_F(BarSettingsWindowTest, AFrameMovedSteadilyIsSavedWithinTheLongestWait)
{
    controller->show();
    auto *window = controller->window();
    const QRect start = window->geometry();
    // Seven moves 0.15 seconds apart end 1.05 seconds after the first. A save that only waited for
    // the moves to stop, starting its wait afresh each time, could be put off for the whole drag.
    for (int step = 1; step <= 7; ++step) {
        window->move(start.topLeft() + QPoint(step * 10, 0));
        // Lets the window handle each move before virtual time goes on, so that the moves are
        // spread over the second.
        QApplication::processEvents();
        advance(0.15);
    }
    const auto saved = BarSettingsWindow::parseFrame(
        defaults.string(BarSettingsWindow::frameAutosaveName).value_or(""));
    ASSERT_TRUE(saved) << "nothing saved after a second of moves";
    // Only a shift to the right is required, because the save may catch any of the steps and not
    // just the last.
    EXPECT_GT(saved->x(), start.x());
}

TEST_F(BarSettingsWindowTest, AFrameThatCannotBeReadIsIgnored)
{
    // Covers too few numbers, a word in place of a number, a fifth number, a zero width, a
    // negative height and a width too large for an int.
    const char *unreadable[] = { "", "1 2 3", "1 2 900 x", "1 2 900 600 7", "0 0 0 600", "0 0 760 -520",
        "0 0 99999999999 600" };
    for (const auto *text : unreadable)
        EXPECT_EQ(BarSettingsWindow::parseFrame(text), std::nullopt) << text;
    EXPECT_EQ(BarSettingsWindow::parseFrame("-20 30 760 520"), QRect(-20, 30, 760, 520));
    // Parsing accepts a height below the window's usual 520. Growing a small frame is left to
    // restoredFrame(), which knows the room on the screen.
    EXPECT_EQ(BarSettingsWindow::parseFrame("200 100 820 478"), QRect(200, 100, 820, 478));
}

// The room below a 22-point strip on a 1920 × 1080 screen, at each scale, in points.
QRect roomOnFullHDAt(double scale)
{
    // The scale divides the whole screen before the strip is taken off: scale 2 gives 960 × 518
    // starting at y 22, and scale 1.5 gives 1280 × 698.
    return QRect(0, 22, static_cast<int>(1920 / scale), static_cast<int>(1080 / scale) - 22);
}

// A saved frame is used wherever it fits the room the screen has, grown to the window's least
// size there: 760 × 520, less on a screen with less room.
TEST_F(BarSettingsWindowTest, ASavedFrameIsUsedWhereverItFitsAtTheLeastSize)
{
    // At scale 2 the 478 high frame stays as it is, because the least height shrinks with the
    // room. At scale 1.5 the full 520 applies: from y 200 it ends at 720, the screen's bottom
    // edge, but from y 220 it would end at 740 and is refused. A top at y 30 lies inside the room
    // yet leaves only 8 points for the title bar above the content.
    const struct
    {
        const char *name;
        const char *saved;
        // An empty room means no screen is known, so the frame is grown but not checked for fit.
        // An empty result means the saved frame is not used.
        std::optional<QRect> room;
        std::optional<QRect> restored;
    } cases[] {
        { "at scale 2, as the window was left there", "70 52 820 478", roomOnFullHDAt(2), QRect(70, 52, 820, 478) },
        { "at scale 1.5, saved at scale 2", "200 100 820 478", roomOnFullHDAt(1.5), QRect(200, 100, 820, 520) },
        { "at scale 1, a frame too small for the window", "100 100 10 10", roomOnFullHDAt(1),
            QRect(100, 100, 760, 520) },
        { "without a screen", "-20 30 10 10", std::nullopt, QRect(-20, 30, 760, 520) },
        { "at scale 2, taller than the room", "0 40 900 600", roomOnFullHDAt(2), std::nullopt },
        { "at scale 2, its title bar under the strip", "70 30 820 478", roomOnFullHDAt(2), std::nullopt },
        { "at scale 1.5, fitting only before it grows", "200 220 820 478", roomOnFullHDAt(1.5), std::nullopt },
    };
    for (const auto &c : cases) {
        const auto saved = BarSettingsWindow::parseFrame(c.saved);
        ASSERT_TRUE(saved) << c.name;
        EXPECT_EQ(BarSettingsWindow::restoredFrame(*saved, c.room), c.restored) << c.name;
    }
}

// Holds the two visible properties of a menu entry, so that a whole menu can be compared in one
// expectation, order included.
struct MenuItem
{
    QString title;
    QKeySequence keys;
    friend bool operator==(const MenuItem &, const MenuItem &) = default;
};

// Separators become "-" so that their places are checked too. An entry without a shortcut yields
// an empty key sequence, written {} in the expected lists.
std::vector<MenuItem> itemsOf(const QMenu &menu)
{
    std::vector<MenuItem> items;
    for (const auto *action : menu.actions())
        items.push_back({ action->isSeparator() ? QStringLiteral("-") : action->text(), action->shortcut() });
    return items;
}

// Returns the bar's own menu, not a copy, or null when no title matches exactly.
QMenu *menuTitled(const QMenuBar &bar, const QString &title)
{
    for (auto *action : bar.actions()) {
        if (action->text() == title)
            return action->menu();
    }
    return nullptr;
}

TEST(BarFrontAppMenu, HoldsTheApplicationEditAndWindowMenus)
{
    int abouts = 0;
    int hides = 0;
    // The callbacks are told apart by position. The first serves About and the fourth Hide Others;
    // leaving the third empty keeps the updates entry out, which the fixed positions used below
    // depend on.
    FrontAppMenu menu({ [&abouts] { ++abouts; }, {}, {}, [&hides] { ++hides; }, {}, {} });
    std::vector<QString> titles;
    for (const auto *action : menu.actions())
        titles.push_back(action->text());
    EXPECT_EQ(titles, (std::vector<QString> { "Tarnwick Pennant", "Edit", "Window" }));

    const QMenu *application = menuTitled(menu, "Tarnwick Pennant");
    ASSERT_NE(application, nullptr);
    const auto ctrl = [](int key) { return QKeySequence(Qt::CTRL | key); };
    EXPECT_EQ(itemsOf(*application),
        (std::vector<MenuItem> { { "About Tarnwick Pennant", {} }, { "-", {} },
            { "Settings…", ctrl(Qt::Key_Comma) }, { "-", {} },
            { "Hide Tarnwick Pennant", ctrl(Qt::Key_H) },
            { "Hide Others", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H) }, { "Show All", {} },
            { "-", {} }, { "Quit Tarnwick Pennant", ctrl(Qt::Key_Q) } }));
    EXPECT_EQ(itemsOf(*menuTitled(menu, "Edit")),
        (std::vector<MenuItem> { { "Undo", ctrl(Qt::Key_Z) },
            { "Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) }, { "-", {} },
            { "Cut", ctrl(Qt::Key_X) }, { "Copy", ctrl(Qt::Key_C) }, { "Paste", ctrl(Qt::Key_V) },
            { "Select All", ctrl(Qt::Key_A) } }));
    EXPECT_EQ(itemsOf(*menuTitled(menu, "Window")),
        (std::vector<MenuItem> { { "Close", ctrl(Qt::Key_W) }, { "Minimise", ctrl(Qt::Key_M) },
            { "Zoom", {} }, { "-", {} }, { "Bring All to Front", {} } }));

    application->actions().front()->trigger();
    EXPECT_EQ(abouts, 1);
    // Position 5 is Hide Others, counting the two separators before it.
    application->actions().at(5)->trigger();
    EXPECT_EQ(hides, 1);
}

TEST(BarFrontAppMenu, LeavesOutWhatTheDesktopCannotDo)
{
    // No window manager to hide other programs' windows through: no "Hide Others" at all.
    FrontAppMenu menu({ {}, {}, {}, {}, {}, {} });
    const QMenu *application = menuTitled(menu, "Tarnwick Pennant");
    ASSERT_NE(application, nullptr);
    for (const auto *action : application->actions())
        EXPECT_NE(action->text(), "Hide Others");
    // With Hide Others gone, Show All moves up to position 5, directly after the program's own
    // Hide entry.
    EXPECT_EQ(application->actions().at(4)->text(), "Hide Tarnwick Pennant");
    EXPECT_EQ(application->actions().at(5)->text(), "Show All");
}

// The bars are compared by their action pointers, so equal lists mean the very same menus hang in
// both windows.
TEST(BarFrontAppMenu, OneMenuShowsInEveryWindow)
{
    FrontAppMenu &shared = FrontAppMenu::shared({});
    EXPECT_EQ(&FrontAppMenu::shared({}), &shared) << "built once for the run";
    QWidget welcome;
    QWidget settingsWindow;
    QMenuBar *inWelcome = shared.showIn(&welcome);
    QMenuBar *inSettings = shared.showIn(&settingsWindow);
    EXPECT_EQ(inWelcome->actions(), shared.actions());
    EXPECT_EQ(inSettings->actions(), shared.actions()) << "the same menus, not copies";
    EXPECT_EQ(menuTitled(*inWelcome, "Edit"), menuTitled(shared, "Edit"));
}

// Select All acts on the focused text field and on nothing else: a scroll area or a button has
// no such command, and the item sends it nowhere rather than to an object that cannot take it.
TEST(BarFrontAppMenu, SelectAllReachesOnlyAWidgetThatCanSelect)
{
    FrontAppMenu menu({ {}, {}, {}, {}, {}, {} });
    QAction *selectAll = menuTitled(menu, "Edit")->actions().back();
    ASSERT_EQ(selectAll->text(), "Select All");
    QWidget window;
    auto *field = new QLineEdit(QStringLiteral("some text"), &window);
    auto *area = new QScrollArea(&window);
    auto *button = new QPushButton(QStringLiteral("OK"), &window);
    window.show();
    // A widget only becomes QApplication::focusWidget() in an active window, so the window is
    // activated and its events handled before the loop sets any focus.
    window.activateWindow();
    QApplication::processEvents();
    // Gathers Qt's messages from here on, so that a command sent to a widget without such a slot
    // would show up as a warning at the end.
    const test::QtMessages qt;
    for (QWidget *focus : std::initializer_list<QWidget *> { area, button, field }) {
        // Clears the selection before each round, so that any selected text must come from this
        // round's trigger. setFocus() with its default reason does not select the field's text.
        field->deselect();
        focus->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), focus);
        selectAll->trigger();
        EXPECT_EQ(field->hasSelectedText(), focus == field) << focus->metaObject()->className();
    }
    EXPECT_EQ(qt.said(), std::vector<QString> {});
}

TEST(BarFrontAppMenu, OffersUpdatesOnlyWhenTheBuildSupportsThem)
{
    // Only the third callback is given; its presence alone puts the updates entry directly after
    // About, where the full menu above has a separator.
    FrontAppMenu menu({ {}, {}, [] {}, {}, {}, {} });
    const QMenu *application = menuTitled(menu, "Tarnwick Pennant");
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->actions().at(1)->text(), "Check for Updates…");
}

} // namespace
