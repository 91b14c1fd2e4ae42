/*
 * Tests the strip of status items and the menu bar built on it, by sending Qt mouse events to real
 * widgets and reading back rectangles, order and recorded calls. The first fixture drives a bare
 * BarStrip. The second puts a BarMenuBar over a registry and a strip, with services made of
 * lambdas that read and write the fixture's own fields, so a test sets the state in those fields
 * and finds the results there. Time in that second group is virtual: queued redraws, settling and
 * holds move on when a test calls advance(), which is why items are looked up after start() and
 * advance(0).
 */
#include <TarnwickBar/Bar/BarMenuBar.h>

#include <Support/VirtualTime.h>

#include <QtSupport/Mouse.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

#include <map>

namespace tarnwick {
namespace {

// Makes an opaque image whose size is in points and whose bitmap has twice as many pixels each
// way. A width of 30 gives a bitmap of 60 by 44 pixels that, with its ratio of 2, still covers 30
// by 22 points.
BarItemImage imageOfWidth(double width)
{
    BarItemImage image;
    image.size = QSizeF(width, 22);
    image.bitmap = QImage(static_cast<int>(width * 2), 44, QImage::Format_ARGB32_Premultiplied);
    image.bitmap.fill(Qt::black);
    image.bitmap.setDevicePixelRatio(2);
    return image;
}

// Takes a point in the widget's own coordinates and maps it to global ones for the event.
// sendEvent returns after the handlers have run, so a test can check the effect on its next line.
void sendMouse(QWidget &widget, QEvent::Type type, QPoint point, Qt::MouseButton button,
    Qt::KeyboardModifiers modifiers)
{
    // Qt's buttons() is the state after the event: a release carries none, and a move, which has
    // no button of its own, still carries the left one and so reads as a drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(point), widget.mapToGlobal(QPointF(point)), button, held,
        modifiers);
    QApplication::sendEvent(&widget, &event);
}

void click(QWidget &widget, QPoint point, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonPress, point, button, Qt::NoModifier);
    sendMouse(widget, QEvent::MouseButtonRelease, point, button, Qt::NoModifier);
}

// Jumps from the press to the target in a single move, with no points in between. Giving the same
// point twice makes a drag that goes nowhere.
void controlDrag(QWidget &widget, QPoint from, QPoint to)
{
    sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::ControlModifier);
    sendMouse(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::ControlModifier);
    sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::ControlModifier);
}

class BarStripTest : public testing::Test
{
protected:
    // The expected rectangles below are worked out from this width of 400.
    void SetUp() override { strip.setGeometry(0, 0, 400, BarStrip::itemHeight); }

    BarStrip strip;
};

TEST_F(BarStripTest, itemsAreRightAlignedAsWideAsTheirImagesNewestOnTheLeft)
{
    const auto first = strip.addButton();
    const auto second = strip.addButton();
    const auto third = strip.addButton();
    first->setImage(imageOfWidth(40));
    second->setImage(imageOfWidth(30));
    third->setImage(imageOfWidth(20));

    // A new button goes to the front of the list, so buttons() runs from left to right and the one
    // added last stands leftmost.
    EXPECT_EQ(strip.buttons(), (std::vector { third, second, first }));
    const int right = 400 - BarStrip::edgeMargin;
    // The layout starts at the right margin and goes left with 8 points between items. With a
    // margin of 8, right is 392, so first starts at 352, second at 352 - 8 - 30 = 314 and third at
    // 314 - 8 - 20 = 286.
    EXPECT_EQ(strip.buttonRect(*first), QRect(right - 40, 0, 40, 22));
    EXPECT_EQ(strip.buttonRect(*second), QRect(right - 40 - 8 - 30, 0, 30, 22));
    EXPECT_EQ(strip.buttonRect(*third), QRect(right - 40 - 8 - 30 - 8 - 20, 0, 20, 22));

    // A hidden button gives up its gap as well as its width: third moves from 286 to 392 - 40 - 8
    // - 20 = 324.
    second->setVisible(false);
    EXPECT_TRUE(strip.buttonRect(*second).isEmpty());
    EXPECT_EQ(strip.buttonRect(*third), QRect(right - 40 - 8 - 20, 0, 20, 22));

    // Removal cuts the button's link to the strip, and the pointer held here still lets the test
    // ask for it. With second hidden as well, third is the only item laid out and takes the right
    // edge.
    strip.removeButton(first);
    EXPECT_EQ(first->strip(), nullptr);
    EXPECT_EQ(strip.buttonRect(*third), QRect(right - 20, 0, 20, 22));
}

TEST_F(BarStripTest, itemsThatDoNotFitWholeAreLeftOutFromTheOneThatWouldBeCut)
{
    // 400 wide: 8 of margin each side leaves 384 for 100 + 8 + 100 + 8 + 100 + 8, and 60 more.
    const auto first = strip.addButton();
    const auto second = strip.addButton();
    const auto third = strip.addButton();
    const auto cut = strip.addButton();
    const auto narrow = strip.addButton();
    for (const auto &button : { first, second, third, cut })
        button->setImage(imageOfWidth(100));
    narrow->setImage(imageOfWidth(10));

    // Third starts at 76. Less the gap and the left margin that leaves 60 points, too few for the
    // 100 that cut needs.
    EXPECT_EQ(strip.buttonRect(*third), QRect(400 - 8 - 300 - 16, 0, 100, 22));
    EXPECT_TRUE(strip.buttonRect(*cut).isEmpty()) << "60 points are left: the item would be cut";
    // At 10 points wide this one would fit into the 60, but it is left out too, so the shown items
    // stay an unbroken run from the right edge.
    EXPECT_TRUE(strip.buttonRect(*narrow).isEmpty()) << "nothing shows left of a left-out item";
    for (const auto &button : strip.buttons()) {
        const QRect box = strip.buttonRect(*button);
        EXPECT_TRUE(box.isEmpty() || box.left() >= BarStrip::edgeMargin) << box.left();
    }

    // Room for the cut item comes back: it shows again, whole.
    strip.setGeometry(0, 0, 400 + 48, BarStrip::itemHeight);
    // At 448 wide the four items and their three gaps take 424 points, from 440 down to 16, which
    // is clear of the left margin.
    EXPECT_EQ(strip.buttonRect(*cut), QRect(16, 0, 100, 22));
}

TEST_F(BarStripTest, aClickSendsTheActionOnMouseUpOverTheSameItem)
{
    const auto button = strip.addButton();
    button->setImage(imageOfWidth(30));
    int sent = 0;
    button->setAction([&sent] { ++sent; });
    const QPoint centre = strip.buttonRect(*button).center();

    click(strip, centre);
    // The right button sends the same action as the left one, hence the count of 2.
    click(strip, centre, Qt::RightButton);
    EXPECT_EQ(sent, 2);

    // The item covers x from 362 to 391, so a release at x = 5 is well off it and the press comes
    // to nothing. The middle button sends nothing even when press and release are both on the
    // item.
    sendMouse(strip, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::NoModifier);
    sendMouse(strip, QEvent::MouseButtonRelease, { 5, 5 }, Qt::LeftButton, Qt::NoModifier);
    click(strip, centre, Qt::MiddleButton);
    EXPECT_EQ(sent, 2);
}

// The window system gives a press in device pixels over the scale: at scale 2 the last pixel row
// of a 22-point item is at 21.5, at scale 1.5 at 21.33; the first point past the item is not it.
TEST_F(BarStripTest, everyDevicePixelOfAnItemTakesItsClickAtFractionalPoints)
{
    const auto button = strip.addButton();
    button->setImage(imageOfWidth(30));
    int sent = 0;
    button->setAction([&sent] { ++sent; });
    // As a QRectF the box ends at its true edges, bottom 22 and right 392, where QRect's bottom()
    // and right() would give 21 and 391. Taking one device pixel off the true edge gives the last
    // row, 22 - 0.5 = 21.5 at scale 2.
    const QRectF box(strip.buttonRect(*button));
    for (const double pixel : { 1 / 2.0, 1 / 1.5 }) {
        SCOPED_TRACE(pixel);
        sent = 0;
        test::click(strip, QPointF(box.center().x(), box.bottom() - pixel));
        test::click(strip, QPointF(box.right() - pixel, box.center().y()));
        test::click(strip, QPointF(box.left(), box.top()));
        EXPECT_EQ(sent, 3) << "the last row, the last column and the first pixel";
        // The top and left edges belong to the item, the bottom and right ones do not: y = 22 is
        // already past it, so the count stays at 3.
        test::click(strip, QPointF(box.center().x(), box.bottom()));
        test::click(strip, QPointF(box.right(), box.center().y()));
        EXPECT_EQ(sent, 3) << "past the item";
    }
}

TEST_F(BarStripTest, eachShownItemIsAChildWindowOfItsOwnThatPassesItsInputToTheStrip)
{
    const auto shown = strip.addButton();
    const auto hidden = strip.addButton();
    shown->setImage(imageOfWidth(30));
    hidden->setImage(imageOfWidth(20));
    shown->setName("bar.cpu.1");
    hidden->setVisible(false);
    int sent = 0;
    shown->setAction([&sent] { ++sent; });

    std::vector<QWidget *> regions;
    // The strip itself is not shown in this test, so isVisible() would be false for each child.
    // isHidden() looks at the child's own state and tells the shown item's region from the rest.
    for (QWidget *child : strip.findChildren<QWidget *>()) {
        if (!child->isHidden())
            regions.push_back(child);
    }
    ASSERT_EQ(regions.size(), 1u);
    QWidget &region = *regions.front();
    EXPECT_EQ(region.geometry(), strip.buttonRect(*shown));
    // A widget without a native window has no window handle, so this is the check that the region
    // is a window of its own. Its title is the name given to the button.
    ASSERT_NE(region.windowHandle(), nullptr);
    EXPECT_EQ(region.windowHandle()->title(), "bar.cpu.1");

    // The click goes to the region, in the region's own coordinates, and not to the strip. The
    // action is still sent, so the input was passed on.
    click(region, { 3, 3 });
    EXPECT_EQ(sent, 1);
}

TEST_F(BarStripTest, aNewImageOfTheSameWidthIsPaintedAtOnceOnItsItemAlone)
{
    const auto changing = strip.addButton();
    const auto steady = strip.addButton();
    changing->setImage(imageOfWidth(30));
    steady->setImage(imageOfWidth(20));
    // The first paints have to be over before the counter is installed, or they would be counted
    // with the one under test.
    strip.show();
    QApplication::processEvents();

    struct PaintCounter : QObject
    {
        std::map<QObject *, int> paints;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints[watched];
            // False lets the event go on to the widget: the filter counts paints without stopping
            // them.
            return false;
        }
    } counter;
    std::vector<QWidget *> regions;
    for (QWidget *child : strip.findChildren<QWidget *>()) {
        child->installEventFilter(&counter);
        regions.push_back(child);
    }
    ASSERT_EQ(regions.size(), 2u);
    // The width stays at 30, so no item has to move and the other region has no reason to be
    // painted.
    changing->setImage(imageOfWidth(30));
    // No turn of the event loop in between: the one region was painted within the call.
    ASSERT_EQ(counter.paints.size(), 1u);
    // The assertion above makes sure that the map has an entry before begin() is read. The key is
    // the painted widget, and its geometry tells which item it stands for.
    const auto &[painted, times] = *counter.paints.begin();
    EXPECT_EQ(times, 1);
    EXPECT_EQ(static_cast<QWidget *>(painted)->geometry(), strip.buttonRect(*changing));
}

TEST_F(BarStripTest, aControlDragReordersWithoutClickingAndReportsTheMove)
{
    const auto right = strip.addButton();
    const auto left = strip.addButton();
    right->setImage(imageOfWidth(30));
    left->setImage(imageOfWidth(30));
    int sent = 0;
    int moves = 0;
    left->setAction([&sent] { ++sent; });
    left->observeMoves([&moves] { ++moves; });

    // Left was added last and so stands leftmost. Dropping it 5 points past the centre of its
    // neighbour swaps the two; with Control held, its action is not sent.
    controlDrag(strip, strip.buttonRect(*left).center(), strip.buttonRect(*right).center() + QPoint(5, 0));
    EXPECT_EQ(strip.buttons(), (std::vector { right, left }));
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(sent, 0);

    // A drag that ends where it began changes no order, so no second move is reported.
    controlDrag(strip, strip.buttonRect(*left).center(), strip.buttonRect(*left).center());
    EXPECT_EQ(moves, 1);
}

TEST_F(BarStripTest, aControlDragOffTheStripHidesTheItemWithTheKeysHeld)
{
    const auto button = strip.addButton();
    button->setImage(imageOfWidth(30));
    std::vector<std::pair<bool, Qt::KeyboardModifiers>> seen;
    button->observeVisibility(
        [&seen](bool visible, Qt::KeyboardModifiers keys) { seen.emplace_back(visible, keys); });

    const QPoint centre = strip.buttonRect(*button).center();
    // This drop is off the strip, yet too near to count as throwing the item away. The next one,
    // 80 points below the centre, is far enough.
    controlDrag(strip, centre, centre + QPoint(0, BarStrip::itemHeight / 2 + 10));
    EXPECT_TRUE(button->isVisible());
    controlDrag(strip, centre, centre + QPoint(0, 80));
    EXPECT_FALSE(button->isVisible());
    // One entry for two drags: the near drop reported nothing, and the far one reported once, with
    // the modifier that was held.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front().second, Qt::ControlModifier);
}

// A menu bar over a real registry, a private strip and in-memory defaults, in virtual time.
class BarMenuBarTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        strip.setGeometry(0, 0, 800, BarStrip::itemHeight);
        registry->update([](BarSettings &settings) { settings.welcomeFinished = true; });
        BarMenuBar::Services services;
        services.registry = registry;
        // One redraw asks for one context, however many items it draws, so the tests read the
        // contexts counter as the number of redraws. The time in it comes from the virtual clock.
        services.itemContext = [this] {
            ++contexts;
            BarItemComposer::Context context;
            context.now = clock().now();
            return context;
        };
        services.redrawSources.push_back(
            [this](std::function<void()> handler) { return changes.subscribe(handler); });
        // The set is read at each call, so a test can change it later. The menu bar learns that it
        // has to ask again through the everyday signal.
        services.isHidden = [this](BarModuleID id) { return hidden.contains(id); };
        services.everydayChanged = [this](std::function<void()> handler) {
            return everyday.subscribe(handler);
        };
        // The whole panel state is one optional id: opening stores the item's id and closing
        // clears it. A test can also set the field by hand to stand for a panel that is already
        // open.
        services.openPanelID = [this] { return openPanel; };
        services.openPanel = [this](BarStatusItem &item) { openPanel = item.id(); };
        services.closePanel = [this] { openPanel.reset(); };
        services.performClick = [this](BarClick click) { performed.push_back(click); };
        services.dropOnShelf = [this](const std::vector<std::string> &urls) { dropped = urls; return true; };
        services.alternateKeyHeld = [this] { return alternate; };
        services.leftButtonDown = [this] { return leftDown; };
        // Uptime runs on the same virtual clock, so the length of a held press follows advance().
        services.uptime = [this] { return clock().now().secondsSince1970; };
        services.defaults = &defaults;
        services.strip = &strip;
        menuBar = BarMenuBar::make(std::move(services));
    }

    // Lists the shown modules as they stand on the strip, left to right, by finding the status
    // item that owns each button. Hidden buttons are left out, so the result can be compared with
    // settingsOrder().
    std::vector<BarModuleID> stripOrder() const
    {
        std::vector<BarModuleID> order;
        for (const auto &button : strip.buttons()) {
            for (const auto &item : menuBar->statusItems()) {
                if (item->button() == button && button->isVisible())
                    order.push_back(item->id());
            }
        }
        return order;
    }

    std::vector<BarModuleID> settingsOrder() const
    {
        std::vector<BarModuleID> order;
        for (const BarModuleConfig &config : registry->barModules())
            order.push_back(config.id);
        return order;
    }

    // The module must have an item at the time of the call, so this belongs after start() and
    // advance(0). Ask again after a reorder or a rebuild, since the item may stand elsewhere.
    QPoint centreOf(BarModuleID id) const
    {
        return strip.buttonRect(*menuBar->manager().item(id)->button()).center();
    }

    std::shared_ptr<BarModuleRegistry> registry = BarModuleRegistry::create(
        std::make_shared<BarMemoryStore>(), BarModuleAvailability::all());
    UserDefaults defaults;
    BarStrip strip;
    Signal<> changes;
    Signal<> everyday;
    std::set<BarModuleID> hidden;
    std::optional<BarModuleID> openPanel;
    std::vector<BarClick> performed;
    std::vector<std::string> dropped;
    bool alternate = false;
    // The menu bar reads this through a service, and mouse events sent to the strip do not change
    // it. A test of a held press has to set it as well as send the press, and clear it before the
    // release.
    bool leftDown = false;
    int contexts = 0;
    // Declared last, so it is let go first: the services it holds point at the strip, the defaults
    // and the other fields above, which must still be there until then.
    std::shared_ptr<BarMenuBar> menuBar;
};

TEST_F(BarMenuBarTest, startMakesOneItemPerShownModuleInTheSettingsOrder)
{
    menuBar->start();
    advance(0);
    EXPECT_EQ(stripOrder(), settingsOrder());
    EXPECT_FALSE(stripOrder().empty());
    // The first build leaves the generation at 1. The tests below use this number to tell a
    // rebuild of the items, which makes it 2, from a mere redraw, which leaves it alone.
    EXPECT_EQ(defaults.number(BarItemOrder::generationKey), 1.0);
    EXPECT_EQ(menuBar->manager().item(BarModuleID::cpu)->autosaveName(), "bar.cpu.1");
    for (const auto &item : menuBar->statusItems()) {
        // Item widths are whole points, rounded up so that the image is not cut: an image 30.2
        // points wide gets an item of 31.
        EXPECT_EQ(strip.buttonRect(*item->button()).width(),
            std::ceil(item->button()->image().size.width()));
        EXPECT_FALSE(item->button()->toolTip().isEmpty());
    }

    // A second start must not subscribe again, or each change would be handled twice.
    menuBar->start();
    EXPECT_EQ(changes.subscriberCount(), 1u);
    EXPECT_EQ(everyday.subscriberCount(), 1u);
}

TEST_F(BarMenuBarTest, aBurstOfChangesRedrawsOnce)
{
    menuBar->start();
    advance(0);
    // Starting has already drawn the items, so the test counts from here.
    const int before = contexts;
    // Ten changes arrive with no time passing between them. They are gathered into one redraw that
    // runs in the advance(0) after the loop.
    for (int change = 0; change < 10; ++change)
        changes.emit();
    advance(0);
    EXPECT_EQ(contexts, before + 1);
}

TEST_F(BarMenuBarTest, aStyleChangeRedrawsWithoutRemakingItems)
{
    menuBar->start();
    advance(0);
    const auto items = menuBar->statusItems();
    registry->setStyle(BarItemStyle::graph, BarModuleID::cpu);
    advance(0);
    // The lists hold pointers, so equality here means the very same items in the same order, not
    // new ones that look alike.
    EXPECT_EQ(menuBar->statusItems(), items);
    EXPECT_EQ(defaults.number(BarItemOrder::generationKey), 1.0);
}

TEST_F(BarMenuBarTest, aControlDragReordersTheSettingsWithoutRemakingItems)
{
    menuBar->start();
    // Moves made just after a build are ignored, as movesRightAfterARebuildAreNotReadBack checks,
    // so the settling time has to pass before the drag.
    advance(BarItemManager<BarStatusItem>::settleTime);
    const auto items = menuBar->statusItems();
    const std::vector<BarModuleID> before = settingsOrder();
    ASSERT_GE(before.size(), 2u);
    const BarModuleID first = before[0];
    const BarModuleID second = before[1];

    controlDrag(strip, centreOf(first), centreOf(second) + QPoint(3, 0));
    // The strip's order is read back after a delay: not yet at 0.4 seconds, but done by 0.6.
    advance(0.4);
    EXPECT_EQ(settingsOrder(), before);
    advance(0.2);
    std::vector<BarModuleID> expected = before;
    std::swap(expected[0], expected[1]);
    EXPECT_EQ(settingsOrder(), expected);
    EXPECT_EQ(stripOrder(), expected);
    advance(0);
    // Still 1: the strip already stands in the new order, so writing that order to the settings
    // must not remake the items.
    EXPECT_EQ(defaults.number(BarItemOrder::generationKey), 1.0);
    EXPECT_EQ(menuBar->manager().order(), expected);
    const auto after = menuBar->statusItems();
    // The drag may change the order of the list, so each old item is looked up in the new list
    // instead of comparing the two lists whole.
    for (const auto &item : items)
        EXPECT_NE(std::find(after.begin(), after.end(), item), after.end());
}

TEST_F(BarMenuBarTest, movesRightAfterARebuildAreNotReadBack)
{
    menuBar->start();
    advance(0);
    const std::vector<BarModuleID> before = settingsOrder();
    // No settling time passes between the build and this drag. A full second later, longer than
    // the 0.6 that is enough in the test above, the settings still have their old order.
    controlDrag(strip, centreOf(before[0]), centreOf(before[1]) + QPoint(3, 0));
    advance(1);
    EXPECT_EQ(settingsOrder(), before);
}

TEST_F(BarMenuBarTest, draggingAnItemOffTheStripTurnsItsModuleOff)
{
    menuBar->start();
    advance(0);
    ASSERT_TRUE(registry->isShown(BarModuleID::memory));
    controlDrag(strip, centreOf(BarModuleID::memory), centreOf(BarModuleID::memory) + QPoint(0, 90));
    // The second turn gives work queued during the first one its chance to run.
    advance(0);
    advance(0);
    EXPECT_FALSE(registry->isShown(BarModuleID::memory));
    EXPECT_FALSE(menuBar->manager().item(BarModuleID::memory));
    EXPECT_EQ(stripOrder(), settingsOrder());
    // The module set has changed, so the items were remade and the generation went from 1 to 2.
    EXPECT_EQ(defaults.number(BarItemOrder::generationKey), 2.0);
}

TEST_F(BarMenuBarTest, onlyModulesWithAnActionTakeClicks)
{
    registry->setOn(BarModuleID::calendar, true);
    menuBar->start();
    advance(0);
    click(strip, centreOf(BarModuleID::cpu));
    // The processor item is checked from both sides: a click on it opens nothing, and its own
    // click state says that it takes none.
    EXPECT_FALSE(openPanel);
    EXPECT_FALSE(menuBar->manager().item(BarModuleID::cpu)->clicks().takesClicks());

    click(strip, centreOf(BarModuleID::calendar));
    EXPECT_EQ(openPanel, BarModuleID::calendar);
}

TEST_F(BarMenuBarTest, aRebuildReopensThePanelUnderTheNewItem)
{
    registry->setOn(BarModuleID::calendar, true);
    menuBar->start();
    advance(0);
    // Stands for an open panel without a click. Turning on another module then remakes the items,
    // and the panel must be open for the same module afterwards.
    openPanel = BarModuleID::calendar;
    registry->setOn(BarModuleID::clocks, true);
    advance(0);
    EXPECT_EQ(openPanel, BarModuleID::calendar);

    // With its module off there is no item left for the panel to stand under, so the rebuild
    // leaves it closed.
    registry->setOn(BarModuleID::calendar, false);
    advance(0);
    EXPECT_FALSE(openPanel);
}

TEST_F(BarMenuBarTest, aHiddenModuleComesBackInItsPlaceWhenTheEverydayStateChanges)
{
    registry->setOn(BarModuleID::eject, true);
    // The module is on in the settings but hidden by the service, and being hidden wins: it gets
    // no item.
    hidden = { BarModuleID::eject };
    menuBar->start();
    advance(0);
    EXPECT_FALSE(menuBar->manager().item(BarModuleID::eject));

    // Clearing the set tells the menu bar nothing by itself. The signal makes it ask again, and
    // the item returns through a rebuild, hence generation 2.
    hidden.clear();
    everyday.emit();
    advance(0);
    EXPECT_TRUE(menuBar->manager().item(BarModuleID::eject));
    EXPECT_EQ(stripOrder(), settingsOrder());
    EXPECT_EQ(defaults.number(BarItemOrder::generationKey), 2.0);
}

// One row of the click table: the module clicked, whether the alternate key is held, and the
// clicks that must be performed. An empty list means that the click performs nothing, though it
// still closes an open panel.
struct ClickCase
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores, as GoogleTest requires, and must differ from row to row.
    const char *name;
    BarModuleID id;
    bool alternate;
    std::vector<BarClick> performed;
};

class BarMenuBarClickTest : public BarMenuBarTest, public testing::WithParamInterface<ClickCase>
{
};

TEST_P(BarMenuBarClickTest, performsTheClickRulesAnswer)
{
    const ClickCase &row = GetParam();
    registry->setOn(row.id, true);
    menuBar->start();
    advance(0);
    alternate = row.alternate;
    // The calendar is in no row of the table, so the open panel belongs to another module than the
    // one clicked. Each click has to close it, even the one that performs nothing.
    openPanel = BarModuleID::calendar;
    // Calls the handler directly, so the processor item gets its click although it takes none on
    // the strip. The left button counts as up, so the stopwatch acts at once and does not wait for
    // a hold.
    menuBar->handleClick(*menuBar->manager().item(row.id));
    EXPECT_EQ(performed, row.performed);
    EXPECT_FALSE(openPanel);
}

INSTANTIATE_TEST_SUITE_P(Table, BarMenuBarClickTest,
    testing::Values(ClickCase { "stopwatch", BarModuleID::stopwatch, false, { BarClick::toggleStopwatch } },
        ClickCase { "stopwatchAlternate", BarModuleID::stopwatch, true, { BarClick::resetStopwatch } },
        ClickCase { "keepAwake", BarModuleID::keepAwake, false, { BarClick::toggleKeepAwake } },
        ClickCase { "colours", BarModuleID::colours, false, { BarClick::pickColour } },
        ClickCase { "appearance", BarModuleID::appearance, false, { BarClick::toggleAppearance } },
        ClickCase { "glance", BarModuleID::cpu, false, {} }),
    [](const auto &info) { return std::string(info.param.name); });

// Openbox, Xfwm and KWin move the window under an Alt-click: the right-click is the way in to the
// colours panel, while the left click picks. It never resets the stopwatch.
TEST_F(BarMenuBarTest, aRightClickOpensTheColoursPanelWhereTheAlternateClickWould)
{
    registry->setOn(BarModuleID::colours, true);
    registry->setOn(BarModuleID::stopwatch, true);
    menuBar->start();
    advance(0);

    click(strip, centreOf(BarModuleID::colours), Qt::RightButton);
    EXPECT_EQ(openPanel, BarModuleID::colours);
    EXPECT_TRUE(performed.empty());

    // Closes the panel by hand, so that the next check shows what the left click does on its own.
    openPanel.reset();
    click(strip, centreOf(BarModuleID::colours));
    EXPECT_FALSE(openPanel);
    EXPECT_EQ(performed, std::vector { BarClick::pickColour });

    alternate = true;
    click(strip, centreOf(BarModuleID::colours));
    EXPECT_EQ(openPanel, BarModuleID::colours) << "Alt-click still opens it";

    alternate = false;
    performed.clear();
    // The right button does not stand for the alternate key everywhere: that would reset the
    // stopwatch, and here it toggles like a left click.
    click(strip, centreOf(BarModuleID::stopwatch), Qt::RightButton);
    EXPECT_EQ(performed, std::vector { BarClick::toggleStopwatch });
}

TEST_F(BarMenuBarTest, aStopwatchPressHeldHalfASecondResetsAtThatMoment)
{
    registry->setOn(BarModuleID::stopwatch, true);
    menuBar->start();
    advance(0);
    const auto item = menuBar->manager().item(BarModuleID::stopwatch);

    leftDown = true;
    menuBar->handleClick(*item);
    advance(0.3);
    // No release event is sent in this test: the menu bar finds out through the leftButtonDown
    // service. A press let go after 0.3 seconds is short of the half second and toggles.
    leftDown = false;
    advance(0.05);
    EXPECT_EQ(performed, std::vector { BarClick::toggleStopwatch });

    leftDown = true;
    menuBar->handleClick(*item);
    // At 0.45 seconds the press is still undecided, and the one entry is the earlier toggle. At
    // 0.55 the limit is past and the reset comes with the button still down.
    advance(0.45);
    EXPECT_EQ(performed.size(), 1u);
    advance(0.1);
    EXPECT_EQ(performed, (std::vector { BarClick::toggleStopwatch, BarClick::resetStopwatch }));
}

// The strip hands the stopwatch its press while the button is down: held, it resets before the
// release; let go early, it toggles; the release adds nothing. Other items still act on release.
TEST_F(BarMenuBarTest, theStopwatchHearsItsPressOnTheStripSoAHoldResets)
{
    registry->setOn(BarModuleID::stopwatch, true);
    registry->setOn(BarModuleID::keepAwake, true);
    menuBar->start();
    advance(0);
    const QPoint stopwatch = centreOf(BarModuleID::stopwatch);

    // Set before the press is sent, because the press is handled within that call and the button
    // has to read as down from then on.
    leftDown = true;
    sendMouse(strip, QEvent::MouseButtonPress, stopwatch, Qt::LeftButton, Qt::NoModifier);
    advance(0.6);
    EXPECT_EQ(performed, std::vector { BarClick::resetStopwatch }) << "the hold resets while the button is down";
    leftDown = false;
    sendMouse(strip, QEvent::MouseButtonRelease, stopwatch, Qt::LeftButton, Qt::NoModifier);
    // Leaves time for a late toggle to show up. None may come, since this press has already been
    // used for the reset.
    advance(0.1);
    EXPECT_EQ(performed, std::vector { BarClick::resetStopwatch });

    performed.clear();
    leftDown = true;
    sendMouse(strip, QEvent::MouseButtonPress, stopwatch, Qt::LeftButton, Qt::NoModifier);
    advance(0.2);
    leftDown = false;
    sendMouse(strip, QEvent::MouseButtonRelease, stopwatch, Qt::LeftButton, Qt::NoModifier);
    advance(0.1);
    EXPECT_EQ(performed, std::vector { BarClick::toggleStopwatch });

    performed.clear();
    sendMouse(strip, QEvent::MouseButtonPress, centreOf(BarModuleID::keepAwake), Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(performed.empty()) << "a plain item waits for the release";
    sendMouse(strip, QEvent::MouseButtonRelease, centreOf(BarModuleID::keepAwake), Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(performed, std::vector { BarClick::toggleKeepAwake });
}

TEST_F(BarMenuBarTest, theShelfItemTakesDroppedFiles)
{
    registry->setOn(BarModuleID::shelf, true);
    menuBar->start();
    advance(0);
    EXPECT_TRUE(menuBar->manager().item(BarModuleID::shelf)->button()->acceptsDrops());
    EXPECT_FALSE(menuBar->manager().item(BarModuleID::cpu)->button()->acceptsDrops());
    // Drops straight on the button, with no drag events. The list must reach the dropOnShelf
    // service unchanged.
    menuBar->manager().item(BarModuleID::shelf)->button()->drop({ "file:///tmp/a" });
    EXPECT_EQ(dropped, std::vector<std::string> { "file:///tmp/a" });
}

TEST_F(BarMenuBarTest, aNewScreenScaleRedrawsEveryItemAtIt)
{
    menuBar->start();
    advance(0);
    const double scale = menuBar->scale();
    const int before = contexts;
    // Reporting the scale already in use must cost no redraw.
    menuBar->screenScaleChanged(scale);
    EXPECT_EQ(contexts, before);
    menuBar->screenScaleChanged(scale + 1);
    // There is no advance() before this check: a new scale redraws within the call, and once for
    // all items together.
    EXPECT_EQ(contexts, before + 1);
    for (const auto &item : menuBar->statusItems())
        EXPECT_EQ(item->button()->image().bitmap.devicePixelRatio(), scale + 1);
}

} // namespace
} // namespace tarnwick
