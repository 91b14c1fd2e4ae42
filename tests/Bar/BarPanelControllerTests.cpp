/*
 * Checks how BarPanelController places a panel under a menu bar item, how it opens, swaps and
 * closes panels, and how it answers presses, keys, size reports and screen changes. The static
 * geometry functions are tested directly with numbers; the rest runs through a fixture that gives
 * the controller an Environment of lambdas reading the fixture's own fields. A test therefore
 * steers the controller by changing a field such as the mouse position or an item's frame, then
 * calls it and looks at the real window, the log and the fake event source. Placement is computed
 * y-up while windows and item frames use Qt's y-down coordinates, so the same panel appears in
 * both forms.
 */
#include <QtSupport/FakeCompositing.h>

#include <TarnwickBar/Panels/BarPanelController.h>

#include <gtest/gtest.h>

#include <QAccessible>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Qt's y of the bottom of the screen space in these tests: y-up 876 is Qt's 0 for a 24-pt item.
constexpr double screenSpaceBottom = 900;

// The requested size includes a transparent room around the card: 48 pt at each side, 24 above and
// 84 below. In the first row the card is 416 - 96 = 320 wide. Centred on the item's middle, 1315,
// it would start at 1155, but its right edge may reach only 1440 - 8 = 1432, so it starts at 1112
// and the window at 1112 - 48 = 1064. The window's bottom is 876 + 18 - 528 = 366.
TEST(BarPanelControllerFrame, placesTheCardUnderTheItemWithinTheScreen)
{
    const QRectF visible(0, 0, 1440, 876);
    struct Row
    {
        const char *name;
        QSizeF size;
        QRectF anchor;
        QRectF visible;
        QRectF frame;
    };
    // The limits apply to the card, not the window, so the window's x can be negative: at the far
    // left the card stops at 8 and the window starts at 8 - 48 = -40. In the rounding row the card
    // would start at 720.5 - 160 = 560.5, which becomes 561 and gives 513. In the narrow row the
    // right-hand limit puts the card at 300 - 8 - 320 = -28, left of the other limit of 8, and it
    // still wins, giving -76.
    const std::vector<Row> table {
        { "the worked example: pushed left by the right edge", { 416, 528 }, { 1300, 876, 30, 24 },
            visible, { 1064, 366, 416, 528 } },
        { "centred under an item in the middle", { 416, 528 }, { 700, 876, 40, 24 }, visible,
            { 512, 366, 416, 528 } },
        { "an item at the far left keeps the card 8 pt inside", { 416, 528 }, { 2, 876, 20, 24 },
            visible, { -40, 366, 416, 528 } },
        { "a fractional size grows to whole points", { 300.2, 401.7 }, { 700, 876, 40, 24 },
            visible, { 570, 492, 301, 402 } },
        { "the card's left edge rounds half away from zero", { 416, 528 }, { 700, 876, 41, 24 },
            visible, { 513, 366, 416, 528 } },
        { "on a screen too narrow the right-hand bound wins", { 416, 528 }, { 100, 876, 30, 24 },
            { 0, 0, 300, 876 }, { -76, 366, 416, 528 } },
    };
    for (const Row &row : table)
        EXPECT_EQ(BarPanelController::frame(row.size, row.anchor, row.visible), row.frame) << row.name;
}

// Ties the two distances to each other through the room: the window's top is 876 + 18 = 894, and
// taking off the 24 pt of room above the card leaves 870, which is 6 below the item's bottom at
// 876. Changing the room's top without the offset would move the card.
TEST(BarPanelControllerFrame, theCardTopIsSixPointsBelowTheItemAndTheWindowTopEighteenAbove)
{
    const QRectF anchor(700, 876, 40, 24);
    const QRectF frame
        = BarPanelController::frame({ 416, 528 }, anchor, QRectF(0, 0, 1440, 876));
    const double windowTop = frame.y() + frame.height();
    EXPECT_EQ(windowTop - anchor.y(), 18);
    EXPECT_EQ(anchor.y() - (windowTop - BarPanelController::room.top()), 6);
}

TEST(BarPanelControllerFrame, flippingTurnsQtRectanglesIntoYUpOnesAndBack)
{
    // The new y is the space's bottom less the old y and the height: 900 - 0 - 24 = 876, and 900 -
    // 876 - 24 = 0 on the way back. One function thus serves both directions, and x and the size
    // stay as they are.
    const QRectF qt(1300, 0, 30, 24);
    const QRectF up = BarPanelController::flipped(qt, screenSpaceBottom);
    EXPECT_EQ(up, QRectF(1300, 876, 30, 24));
    EXPECT_EQ(BarPanelController::flipped(up, screenSpaceBottom), qt);
}

// Content that asks for a given size and keeps the size reports it can make.
class SizedContent : public QWidget
{
public:
    explicit SizedContent(QSize hint) : m_hint(hint) { }
    QSize sizeHint() const override { return m_hint; }

    // Public so that a test can send a size report at a moment of its choosing, also after another
    // panel has taken this one's place.
    BarPanelController::SizeChanged sizeChanged;

private:
    QSize m_hint;
};

// Stands in for the source of input events and records only whether the watch is on. No event ever
// comes from it, so a test calls the dismissal itself.
class FakeEvents : public BarPanelDismissal::Events
{
public:
    void start(BarPanelDismissal &) override { isRunning = true; }
    void stop() override { isRunning = false; }
    bool isRunning = false;
};

// The environment's lambdas hold the fixture's address and read its fields at each call, so a
// change made after SetUp takes effect at the controller's next question.
class BarPanelControllerTest : public testing::Test
{
protected:
    // Also called again by tests that loop over a table, to get fresh items and a fresh
    // controller. It rewrites the three item frames but leaves the log, the screens, the visible
    // frame and the other fields alone; such a test must reset those it has changed.
    void SetUp() override
    {
        strip.setGeometry(0, 0, 300, BarStrip::itemHeight);
        calendar = BarStatusItem::make(BarModuleID::calendar, "bar.calendar.1", strip);
        git = BarStatusItem::make(BarModuleID::git, "bar.git.1", strip);
        ping = BarStatusItem::make(BarModuleID::ping, "bar.ping.1", strip);
        // Item frames are in Qt's coordinates with y 0 at the top of the screen; flipped, the
        // calendar's becomes the y-up anchor (1300, 876, 30, 24) of the worked example.
        frames[calendar.get()] = QRectF(1300, 0, 30, 24);
        frames[git.get()] = QRectF(1200, 0, 40, 24);
        frames[ping.get()] = QRectF(1100, 0, 40, 24);
        controller = BarPanelController::make(environment());
    }

    void TearDown() override
    {
        // The controller goes first, while the fields its lambdas read still exist. Deferred
        // deletions are then delivered by hand, since no event loop runs between tests to do it
        // and leftover windows could disturb the next one.
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    BarPanelController::Environment environment()
    {
        return {
            .makeContent = [this](BarModuleID id, BarPanelController::SizeChanged sizeChanged)
                -> QWidget * {
                // A null content is how a module says that it has no panel; the failed-open test
                // relies on this.
                if (id == BarModuleID::battery)
                    return nullptr;
                auto *made = new SizedContent(contentSize);
                if (contentHasAControl)
                    new QPushButton(QStringLiteral("Choose"), made);
                made->sizeChanged = std::move(sizeChanged);
                // Remembers only the newest content. Once a second panel is opened, this points to
                // that panel's content, so anything needed from the first must be copied
                // beforehand.
                content = made;
                return made;
            },
            .setOpenPanel = [this](BarModuleID id) {
                // Any module other than git is logged as the calendar, so the log tells apart only
                // these two.
                log.push_back("set " + std::string(id == BarModuleID::git ? "git" : "calendar"));
            },
            .clearOpenPanel = [this] {
                // Records whether the calendar item still counts as open at the moment the root
                // controller is told. A plain "clear" after a calendar panel thus proves that the
                // item was told first. The null check covers the row that drops the calendar item.
                const bool calendarOpen = calendar && calendar->clicks().isOpen();
                // Comparing whole logs checks the order of the calls as well as their number.
                log.push_back(calendarOpen ? "clear (calendar open)" : "clear");
            },
            .statusItems = [this] { return std::vector { calendar, git, ping }; },
            .showSettings = [this](std::optional<BarModuleID> id) { settingsShown.push_back(id); },
            .terminate = [this] { ++terminations; },
            .mouseLocation = [this] { return mouse; },
            .buttonWindowFrame = [this](const BarStatusItem &item) -> std::optional<QRectF> {
                // An item missing from the map has no window on screen, so erasing its entry is
                // how tests take it off the bar.
                const auto found = frames.find(&item);
                if (found == frames.end())
                    return std::nullopt;
                return found->second;
            },
            .buttonScreen = [this](const BarStatusItem &) { return screen; },
            .screens = [this] { return screens; },
            .mainScreen = [] { return QGuiApplication::primaryScreen(); },
            .visibleFrame = [this](QScreen *) { return visible; },
            .windowFrame = [this](const QWidget &window) { return placed.value_or(QRectF(window.geometry())); },
            .screenSpaceBottom = [] { return screenSpaceBottom; },
            .makeEvents = [this](QWidget *) {
                // Each call makes a new source and overwrites the last, so a test that wants to
                // look at an earlier panel's source keeps its own pointer to it.
                events = std::make_shared<FakeEvents>();
                return events;
            },
        };
    }

    // Declared before the items made on it, so that it is destroyed after them.
    BarStrip strip;
    std::shared_ptr<BarStatusItem> calendar;
    std::shared_ptr<BarStatusItem> git;
    std::shared_ptr<BarStatusItem> ping;
    std::map<const BarStatusItem *, QRectF> frames;
    // The whole window, room included. The card inside is 320 by 420.
    QSize contentSize { 416, 528 };
    // Becomes null by itself when the widget is deleted, so a test can ask whether the content is
    // still there.
    QPointer<SizedContent> content;
    bool contentHasAControl = false;
    // Read while the fixture is being constructed, so the application object must exist before any
    // of these tests starts.
    QScreen *screen = QGuiApplication::primaryScreen();
    std::vector<QScreen *> screens { QGuiApplication::primaryScreen() };
    // Qt coordinates: the screen below a 24-pt bar.
    QRectF visible { 0, 24, 1440, 876 };
    QPointF mouse;
    // Where the window system has the panel, when not where Qt put it.
    std::optional<QRectF> placed;
    std::shared_ptr<FakeEvents> events;
    std::vector<std::string> log;
    std::vector<std::optional<BarModuleID>> settingsShown;
    int terminations = 0;
    std::shared_ptr<BarPanelController> controller;
};

// One opening is checked from all sides: window, controller state, item, watch and log. The y-up
// frame (1064, 366, 416, 528) becomes y = 900 - 366 - 528 = 6 in Qt's coordinates, while anchor()
// stays y-up. The mask leaves out the top 24 pt and so is 528 - 24 = 504 high. The item's tooltip
// is emptied while its panel is open.
TEST_F(BarPanelControllerTest, opensThePanelUnderTheItemAndReportsIt)
{
    calendar->button()->setToolTip("Calendar");
    controller->open(*calendar);

    ASSERT_NE(controller->panel(), nullptr);
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_EQ(controller->panel()->content(), content.data());
    // The worked example in Qt's coordinates: the card's top 6 pt below the 24-pt item.
    EXPECT_EQ(controller->panel()->geometry(), QRect(1064, 6, 416, 528));
    // The room above the card would cover the item: it takes no clicks.
    EXPECT_EQ(controller->panel()->mask(), QRegion(0, 24, 416, 504));
    EXPECT_EQ(controller->openID(), BarModuleID::calendar);
    EXPECT_EQ(controller->anchor(), QRectF(1300, 876, 30, 24));
    EXPECT_TRUE(calendar->clicks().isOpen());
    EXPECT_TRUE(calendar->button()->toolTip().isEmpty());
    ASSERT_NE(controller->dismissal(), nullptr);
    EXPECT_TRUE(controller->dismissal()->isWatching());
    EXPECT_TRUE(events->isRunning);
    EXPECT_EQ(log, std::vector<std::string> { "set calendar" });
}

// What the program says on its own (a colour pick that found no picker) shows in the panel under
// the module's item, only while the menu bar shows that item.
TEST_F(BarPanelControllerTest, opensThePanelUnderAModulesItemOnlyWhileTheItemShows)
{
    EXPECT_TRUE(controller->openUnder(BarModuleID::git));
    EXPECT_EQ(controller->openID(), BarModuleID::git);
    EXPECT_TRUE(git->clicks().isOpen());

    // No status item in the fixture belongs to this module, so there is nothing to open under, and
    // the refusal must come before the open panel is touched.
    EXPECT_FALSE(controller->openUnder(BarModuleID::colours));
    EXPECT_EQ(controller->openID(), BarModuleID::git) << "the open panel stays";
    // The item still exists and is still listed; only its window frame is gone, which is enough
    // for a refusal.
    frames.erase(calendar.get());
    EXPECT_FALSE(controller->openUnder(BarModuleID::calendar)) << "an item off the screen";
}

TEST_F(BarPanelControllerTest, theOpenPanelIsADialogNamedAfterItsModule)
{
    controller->open(*calendar);
    ASSERT_NE(controller->panel(), nullptr);
    // Asks for the node of the window itself, because a screen reader announces the dialog from
    // there and not from the content.
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(controller->panel());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Dialog);
    EXPECT_EQ(node->text(QAccessible::Name), "Calendar");
}

// Opened by a click, the panel holds the keyboard itself, so that a screen reader reads it whole
// whatever it last heard; opened from the bar, its first control has the keyboard.
TEST_F(BarPanelControllerTest, aClickedPanelHoldsTheKeyboardItselfAndOneOpenedFromTheBarItsFirstControl)
{
    // Must be set before opening, since the content is built with or without its button at that
    // moment.
    contentHasAControl = true;
    for (const bool fromKeyboard : { false, true }) {
        // Set before opening, because the controller asks how the panel was opened to decide where
        // the keyboard goes.
        controller->setKeyboardPath({
            .opensFromKeyboard = [fromKeyboard](const BarStatusItem &) { return fromKeyboard; },
            .returnKeyboardTo = [](const BarStatusItem &) {},
        });
        controller->open(*calendar);
        MenuBarPanelWindow *panel = controller->panel();
        ASSERT_NE(panel, nullptr);
        // Focus can be judged only in an active window, and activation comes later from the window
        // system. The events processed next let focus changes that follow it settle.
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel)) << "from the keyboard: " << fromKeyboard;
        QCoreApplication::processEvents();
        const QWidget *control = content->findChild<QPushButton *>();
        EXPECT_EQ(QApplication::focusWidget(), fromKeyboard ? control : static_cast<QWidget *>(panel))
            << "from the keyboard: " << fromKeyboard;
        controller->close();
        // Gets rid of the closed panel now, so that the second round does not start with the first
        // round's window still waiting for deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(BarPanelControllerTest, openingAnotherPanelClosesTheFirstCompletelyBeforehand)
{
    controller->open(*calendar);
    // Kept because opening the second panel replaces the fixture's pointer.
    const auto firstEvents = events;
    controller->open(*git);

    // The first panel is reported closed before the second is reported open, so the root
    // controller never sees two at once.
    EXPECT_EQ(log, (std::vector<std::string> { "set calendar", "clear", "set git" }));
    EXPECT_FALSE(calendar->clicks().isOpen());
    EXPECT_TRUE(git->clicks().isOpen());
    EXPECT_FALSE(firstEvents->isRunning);
    EXPECT_EQ(controller->openID(), BarModuleID::git);
}

// Hidden while it has the keyboard, the first panel would have the window manager hand the
// keyboard back to the window active before it, and the next panel close.
TEST_F(BarPanelControllerTest, theOpenPanelStaysUpUntilTheNextOneHasTheKeyboard)
{
    // Closing and taking down are separate steps here. The log already shows the first panel
    // cleared, yet its window stays visible until the next one is active.
    controller->open(*calendar);
    QPointer<MenuBarPanelWindow> first = controller->panel();
    bool firstUpWhileTheNextWasMade = false;
    // The usual factory is wrapped, not replaced, so the content stays the same and the test only
    // notes whether the first window was up when the second content was made.
    auto makeContent = environment().makeContent;
    controller->setContentFactory([&](BarModuleID id, BarPanelController::SizeChanged sizeChanged) {
        firstUpWhileTheNextWasMade = first && first->isVisible();
        return makeContent(id, std::move(sizeChanged));
    });
    controller->open(*git);

    EXPECT_TRUE(firstUpWhileTheNextWasMade);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible()) << "taken down before the next one has the keyboard";
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_EQ(log, (std::vector<std::string> { "set calendar", "clear", "set git" }));

    // Activation arrives through events. The loop is limited to 100 rounds so that a window that
    // never becomes active fails the assertion below instead of hanging the test.
    for (int round = 0; round < 100 && !controller->panel()->windowHandle()->isActive(); ++round)
        QCoreApplication::processEvents();
    ASSERT_TRUE(controller->panel()->windowHandle()->isActive()) << "the next panel never had the keyboard";
    // Hidden or already deleted both count as taken down; the pointer is null in the second case.
    EXPECT_FALSE(first && first->isVisible());
}

TEST_F(BarPanelControllerTest, closingWhileThePanelBeforeIsStillUpTakesBothDown)
{
    controller->open(*calendar);
    QPointer<MenuBarPanelWindow> first = controller->panel();
    controller->open(*git);
    // Makes sure the test really starts in the overlap, with the old window still up; otherwise
    // the closing below would prove nothing about it.
    ASSERT_TRUE(first && first->isVisible());
    QPointer<MenuBarPanelWindow> next = controller->panel();

    controller->close();

    EXPECT_FALSE(first && first->isVisible());
    EXPECT_FALSE(next && next->isVisible());
    EXPECT_EQ(controller->panel(), nullptr);
}

TEST_F(BarPanelControllerTest, withoutACompositorTheWindowIsTheCardAloneShapedToItUnderTheItem)
{
    // Has to come before the panel is opened, so that the window is made and placed for a desktop
    // without transparency.
    test::FakeCompositing desktop(false);
    controller->open(*calendar);

    ASSERT_NE(controller->panel(), nullptr);
    // The worked example without the room: the card's top still 6 pt below the 24-pt item.
    EXPECT_EQ(controller->panel()->geometry(), QRect(1016, 30, 416, 528));
    const QRegion shape = controller->panel()->mask();
    EXPECT_EQ(shape.boundingRect(), QRect(0, 0, 416, 528));
    // Without transparency the rounded corners have to be cut out of the window's shape. The
    // points at the four corners and at (7, 7) lie outside the curve; the edge middles and (20,
    // 20) lie inside.
    for (const QPoint corner : { QPoint(0, 0), QPoint(415, 0), QPoint(0, 527), QPoint(415, 527), QPoint(7, 7) })
        EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
    for (const QPoint inside : { QPoint(208, 0), QPoint(0, 264), QPoint(208, 264), QPoint(20, 20) })
        EXPECT_TRUE(shape.contains(inside)) << inside.x() << "," << inside.y();

    // The card's edge is the panel's: a press there is ours, one beside the card is not.
    mouse = QPointF(1016 + 208, 30 + 527);
    EXPECT_TRUE(controller->pointerIsOurs());
    mouse = QPointF(1016 + 208, 30 + 560);
    EXPECT_FALSE(controller->pointerIsOurs());
}

TEST_F(BarPanelControllerTest, closingStopsTheWatchTellsTheItemThenTheRootController)
{
    controller->open(*calendar);
    // A guarded pointer, because the controller lets go of the window on closing. The window
    // outlives the call, hidden and without its content, and is not destroyed inside it.
    QPointer<MenuBarPanelWindow> window = controller->panel();
    controller->close();

    EXPECT_EQ(log, (std::vector<std::string> { "set calendar", "clear" }));
    EXPECT_FALSE(events->isRunning);
    EXPECT_EQ(controller->dismissal(), nullptr);
    EXPECT_EQ(controller->openID(), std::nullopt);
    EXPECT_EQ(controller->panel(), nullptr);
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->content(), nullptr);
}

TEST_F(BarPanelControllerTest, closingWithNothingOpenTellsNobody)
{
    controller->close();
    EXPECT_TRUE(log.empty());
}

// Opening closes the panel already up even when the new one then cannot be shown, so each row ends
// with nothing open and a single "clear" in the log.
TEST_F(BarPanelControllerTest, aFailedOpenLeavesNothingOpenEvenAfterAnOpenPanel)
{
    struct Row
    {
        const char *name;
        std::function<void()> spoil;
        // Points to the variable and not to the item, because SetUp and the loop put new items
        // into these variables after the table is built.
        std::shared_ptr<BarStatusItem> *item;
    };
    std::shared_ptr<BarStatusItem> battery;
    const std::vector<Row> table {
        { "the item has no window", [this] { frames.erase(git.get()); }, &git },
        { "the item's window has no width", [this] { frames[git.get()].setWidth(0); }, &git },
        { "the module has no panel", [] { }, &battery },
    };
    for (const Row &row : table) {
        SetUp();
        battery = BarStatusItem::make(BarModuleID::battery, "bar.battery.1", strip);
        frames[battery.get()] = QRectF(1100, 0, 30, 24);
        controller->open(*calendar);
        row.spoil();
        controller->open(**row.item);
        EXPECT_EQ(controller->panel(), nullptr) << row.name;
        EXPECT_EQ(controller->openID(), std::nullopt) << row.name;
        EXPECT_FALSE(calendar->clicks().isOpen()) << row.name;
        EXPECT_EQ(log, (std::vector<std::string> { "set calendar", "clear" })) << row.name;
        // SetUp does not empty the log, so without this the next row would also see this row's
        // entries.
        log.clear();
    }
}

TEST_F(BarPanelControllerTest, aContentTooSmallTakesTheFallbackSize)
{
    // The width must exceed the room's 48 + 48 = 96, or no card would be left. At exactly 96 the
    // whole size is dropped for the fallback, including the height, which alone would have been
    // enough.
    contentSize = QSize(96, 400);
    controller->open(*calendar);
    EXPECT_EQ(controller->panel()->size(), QSize(416, 528));
}

TEST_F(BarPanelControllerTest, sizeReportsReplaceTheWindowUnlessTooSmallOrStale)
{
    controller->open(*calendar);
    ASSERT_TRUE(content);
    // A height of 300.5 grows to 301 and the top stays at y 6, so the panel changes at its lower
    // end. The next height, 108, equals the room's 24 + 84 and leaves no card, so that report is
    // ignored and the last good size stays.
    content->sizeChanged(QSizeF(416, 300.5));
    EXPECT_EQ(controller->panel()->geometry(), QRect(1064, 6, 416, 301));
    content->sizeChanged(QSizeF(416, 108));
    EXPECT_EQ(controller->panel()->geometry(), QRect(1064, 6, 416, 301));

    // Copied before the second opening, after which the content pointer refers to the git panel. A
    // report from the calendar's content must not resize the panel that took its place.
    const auto staleReport = content->sizeChanged;
    controller->open(*git);
    const QRect gitFrame = controller->panel()->geometry();
    staleReport(QSizeF(500, 500));
    EXPECT_EQ(controller->panel()->geometry(), gitFrame);
}

TEST_F(BarPanelControllerTest, aScreenChangeReplacesThePanelWhileTheItemStaysPut)
{
    controller->open(*calendar);
    visible = QRectF(0, 24, 1280, 776);
    controller->screenParametersChanged();
    ASSERT_NE(controller->panel(), nullptr);
    // The right limit moves with the narrower visible frame: 1280 less the 8 pt margin, the 320 pt
    // card and the 48 pt room gives 904. The top depends on the item alone and stays at 6.
    EXPECT_EQ(controller->panel()->geometry(), QRect(1280 - 8 - 320 - 48, 6, 416, 528));
}

// The panel survives a screen change only if its item still has the same frame on a screen that is
// still listed. In the last row the list of status items holds a null in the calendar's place,
// which the controller has to cope with.
TEST_F(BarPanelControllerTest, aScreenChangeClosesThePanelWhenTheItemLeftItsPlace)
{
    struct Row
    {
        const char *name;
        std::function<void()> change;
    };
    const std::vector<Row> table {
        { "the item moved", [this] { frames[calendar.get()].moveLeft(1250); } },
        { "the item left the screen", [this] { frames.erase(calendar.get()); } },
        { "the item has no screen", [this] { screen = nullptr; } },
        { "its screen went away", [this] { screens.clear(); } },
        { "the item is gone", [this] { calendar.reset(); } },
    };
    for (const Row &row : table) {
        SetUp();
        controller->open(*calendar);
        row.change();
        controller->screenParametersChanged();
        EXPECT_EQ(controller->panel(), nullptr) << row.name;
        EXPECT_EQ(log.back(), "clear") << row.name;
        log.clear();
        // These two are not restored by SetUp, and the rows that cleared them would otherwise make
        // every later row close for the wrong reason.
        screen = QGuiApplication::primaryScreen();
        screens = { screen };
    }
}

TEST_F(BarPanelControllerTest, thePointerIsOursOverTheCardAndTheItemsWithPanels)
{
    controller->open(*calendar);
    // The panel is at (1064, 6, 416, 528) in Qt's coordinates: its card at (1112, 30, 320, 420).
    struct Row
    {
        const char *name;
        QPointF mouse;
        bool ours;
    };
    // The window reaches from x 1064 to 1480 and down to y 534, but only the card, x 1112 to 1432
    // and y 30 to 450, counts. Items have 1 pt of tolerance above, so that a press at the screen's
    // very top still reaches them, but none at the side.
    const std::vector<Row> table {
        { "on the card", { 1200, 200 }, true },
        { "in the room beside the card", { 1080, 200 }, false },
        { "in the room below the card", { 1200, 500 }, false },
        { "on the other item", { 1210, 10 }, true },
        { "1 pt above an item", { 1310, -1 }, true },
        { "1 pt left of an item", { 1199, 10 }, false },
        // A press there closes the panel, as one on the bare strip does.
        { "on an item without a panel", { 1120, 10 }, false },
    };
    for (const Row &row : table) {
        mouse = row.mouse;
        EXPECT_EQ(controller->pointerIsOurs(), row.ours) << row.name;
    }
}

// Qt's own measure of a window can be stale (KWin's frame around a fresh dock): a press is on the
// card where the window system has the panel.
TEST_F(BarPanelControllerTest, thePointerIsOnTheCardWhereTheWindowSystemHasThePanel)
{
    controller->open(*calendar);
    // Moves the real window 100 pt down from where Qt has it, which puts the card at y 130 to 550.
    // A press at 540 is then on it, though below Qt's card, and one at 100 is above it, though on
    // Qt's card.
    placed = QRectF(1064, 106, 416, 528);

    EXPECT_EQ(controller->openPanelFrame(), placed);
    // Below the card Qt has, on the card the window system has; then the other way round.
    mouse = QPointF(1200, 540);
    EXPECT_TRUE(controller->pointerIsOurs());
    mouse = QPointF(1200, 100);
    EXPECT_FALSE(controller->pointerIsOurs());
}

// The screen's corner is the same in pixels and points; only the distance from it is divided by
// the ratio. In the last row 300 / 1.5 = 200 and 60 / 1.5 = 40 are added to (1280, 120), giving
// (1480, 160). Dividing the whole position would shift panels on any screen that does not start at
// zero.
TEST(BarPanelControllerScreenCoordinates, takeTheServersPixelsToQtsPointsFromTheScreensCorner)
{
    const struct
    {
        const char *name;
        QRect pixels;
        QRectF screen;
        double ratio;
        QRectF points;
    } cases[] = {
        { "at scale 1", { 1064, 6, 416, 528 }, { 0, 0, 1440, 900 }, 1, { 1064, 6, 416, 528 } },
        { "at scale 2", { 2128, 12, 832, 1056 }, { 0, 0, 1440, 900 }, 2, { 1064, 6, 416, 528 } },
        { "at scale 1.5", { 1596, 9, 624, 792 }, { 0, 0, 1280, 720 }, 1.5, { 1064, 6, 416, 528 } },
        { "on a screen right of and below the first", { 1280 + 300, 120 + 60, 624, 792 }, { 1280, 120, 853, 720 },
            1.5, { 1480, 160, 416, 528 } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(BarPanelController::screenCoordinates(c.pixels, c.screen, c.ratio), c.points) << c.name;
}

TEST_F(BarPanelControllerTest, ctrlCommaClosesAndShowsTheModulesSettings)
{
    controller->open(*git);
    EXPECT_TRUE(controller->otherKey(Qt::Key_Comma, true, ","));
    EXPECT_EQ(controller->panel(), nullptr);
    // Closing clears the open module, yet the settings are asked for git, so the module has to be
    // noted before the panel is closed.
    EXPECT_EQ(settingsShown, (std::vector<std::optional<BarModuleID>> { BarModuleID::git }));
}

// A key left unhandled returns false and changes nothing: the panel stays and no settings appear.
// The third refusal shows that the key code is not enough; the typed text must be there too.
TEST_F(BarPanelControllerTest, onlyCtrlAloneWithCommaOrQIsHandled)
{
    controller->open(*git);
    EXPECT_FALSE(controller->otherKey(Qt::Key_Comma, false, ","));
    EXPECT_FALSE(controller->otherKey(Qt::Key_A, true, "a"));
    EXPECT_FALSE(controller->otherKey(Qt::Key_Comma, true, std::nullopt));
    EXPECT_NE(controller->panel(), nullptr);
    EXPECT_TRUE(settingsShown.empty());

    EXPECT_TRUE(controller->otherKey(Qt::Key_Q, true, "q"));
    EXPECT_EQ(terminations, 1);
}

TEST_F(BarPanelControllerTest, theDismissalClosesThroughTheController)
{
    controller->open(*calendar);
    // Away from the card and from the items, so that the press counts as one outside. It is set
    // before the call because the pointer's place is read when the press is handled.
    mouse = QPointF(10, 500);
    ASSERT_NE(controller->dismissal(), nullptr);
    controller->dismissal()->localMouseDown(false);
    EXPECT_EQ(controller->panel(), nullptr);
    EXPECT_EQ(log.back(), "clear");
}

TEST_F(BarPanelControllerTest, theOpenPanelsFrameIsKnownOnlyWhileItShows)
{
    EXPECT_EQ(controller->openPanelFrame(), std::nullopt);
    controller->open(*calendar);
    // The frame is the whole window with its room, in Qt's coordinates, unlike anchor(), which is
    // y-up.
    EXPECT_EQ(controller->openPanelFrame(), QRectF(1064, 6, 416, 528));
    controller->close();
    EXPECT_EQ(controller->openPanelFrame(), std::nullopt);
}

} // namespace
} // namespace tarnwick
