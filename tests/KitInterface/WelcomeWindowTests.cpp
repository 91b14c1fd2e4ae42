/*
 * Checks the welcome window, the stage that fills it and the resizer that moves it. Frames here
 * are measured upwards from the bottom of the screen, while Qt's own geometry is measured
 * downwards from the top, so expected values are often flipped by the screen height. A resizer
 * changes the window's frame and the stage's held size together and calls back once a move has
 * finished. Its tests run on virtual time: nothing moves between calls to advance, so a
 * half-finished move can be examined exactly.
 */
#include <QtSupport/FakeCompositing.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/Interface/WelcomePlacement.h>
#include <TarnwickKit/Interface/WelcomeResizer.h>
#include <TarnwickKit/Interface/WelcomeStage.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QLabel>
#include <QScreen>

#include <memory>
#include <vector>

namespace tarnwick {
namespace {

TEST(WelcomeWindow, takesAFrameAboveTheScreenOnlyWhileItTakesFramesAsGiven)
{
    // The frame's upper edge is 500 + 560 = 1060, above the visible 875, so it is lowered to 875 -
    // 560 = 315 with its size kept. The second frame tops out at 660 and is left alone.
    HouseWelcomeWindow window(QStringLiteral("Welcome"));
    const QRectF visible(0, 0, 1440, 875);
    const QRectF aboveTheTop(100, 500, 432, 560);
    EXPECT_EQ(window.constrainFrame(aboveTheTop, visible), QRectF(100, 315, 432, 560));
    EXPECT_EQ(window.constrainFrame(QRectF(100, 100, 432, 560), visible), QRectF(100, 100, 432, 560));
    window.takesFrameAsGiven = true;
    EXPECT_EQ(window.constrainFrame(aboveTheTop, visible), aboveTheTop);
}

TEST(WelcomeWindow, withoutACompositorIsOpaqueAndShapedToItsStageFollowingOneStartingAndStopping)
{
    test::FakeCompositing desktop(false);
    HouseWelcomeWindow window(QStringLiteral("Welcome"));
    // The stage is allocated without an owner here; it becomes a child of the window, and Qt
    // deletes children with their parent.
    window.setContentView(new HouseWelcomeStage({ new QLabel(QStringLiteral("Hello")), nullptr, std::nullopt,
        nullptr, 22, QSizeF() }));
    window.resize(432, 560);
    window.show();

    // Shaped to the stage's corners of 22, not the chrome's 26.
    const QRegion shape = window.mask();
    EXPECT_EQ(shape.boundingRect(), QRect(0, 0, 432, 560));
    // The corner circle is centred on (22, 22). The point (2, 2) lies about 28 from that centre,
    // outside the radius of 22, while (10, 10) lies about 17 from it. The pixel (431, 559) is the
    // last one of a 432 by 560 window, in the opposite corner.
    EXPECT_FALSE(shape.contains(QPoint(2, 2)));
    EXPECT_TRUE(shape.contains(QPoint(10, 10)));
    EXPECT_FALSE(shape.contains(QPoint(431, 559)));
    EXPECT_TRUE(shape.contains(QPoint(216, 0)));
    // Opaque everywhere it shows: the stage's translucent materials lie on a ground.
    const QImage shown = window.grab().toImage();
    EXPECT_EQ(qAlpha(shown.pixel(216, 280)), 255);
    EXPECT_EQ(qAlpha(shown.pixel(10, 10)), 255);

    desktop.setComposited(true);
    // An empty region from mask() means that no mask is set, not that the whole window is hidden.
    EXPECT_TRUE(window.mask().isEmpty());
    EXPECT_EQ(qAlpha(window.grab().toImage().pixel(0, 0)), 0) << "the corner is clear for the compositor";

    // The height changes while no mask is in force, so the mask made when compositing stops has to
    // come from the current 600 and not from the earlier 560.
    window.resize(432, 600);
    desktop.setComposited(false);
    EXPECT_EQ(window.mask().boundingRect(), QRect(0, 0, 432, 600));
}

TEST(WelcomeWindow, isMadeAtItsSizeWithItsTitleAndNoFrameOfTheWindowManagers)
{
    HouseWelcomeWindow window(QStringLiteral("Welcome to the kit"));
    EXPECT_EQ(window.size(), QSize(432, 560));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Welcome to the kit"));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(window.takesFrameAsGiven);
    EXPECT_EQ(window.cornerRadius(), 26);
}

TEST(WelcomeWindow, keepsTheFractionsOfTheFrameItWasGivenAndFlipsItForQt)
{
    HouseWelcomeWindow window(QStringLiteral("Welcome"));
    const double screenHeight = WelcomeScreenSpace::primaryScreenHeight();
    const QRectF frame(20, 40.5, 300, 200);
    window.setFrame(frame);
    // Qt's geometry holds whole pixels, so the half in 40.5 can survive only if the window
    // remembers the frame it was given.
    EXPECT_EQ(window.frame(), frame);
    // The upper edge is 40.5 + 200 = 240.5 from the bottom. On a screen 1080 high, Qt's top would
    // be 839.5, rounded to 840.
    EXPECT_EQ(window.geometry().top(), qRound(screenHeight - 240.5));
    // Moved by someone else: the frame is read back from Qt.
    window.move(30, 50);
    // Qt's top of 50 plus the height of 200 puts the lower edge 250 below the top of the screen.
    EXPECT_EQ(window.frame(), QRectF(30, screenHeight - 250, 300, 200));
}

TEST(WelcomeWindow, itsContentViewFillsIt)
{
    HouseWelcomeWindow window(QStringLiteral("Welcome"));
    auto *stage = HouseWelcomeStage::make(new QLabel(QStringLiteral("Step")));
    window.setContentView(stage);
    window.show(); // Qt delivers the resizes of a hidden window only when it is shown
    window.resize(400, 300);
    EXPECT_EQ(stage->parentWidget(), &window);
    EXPECT_EQ(stage->geometry(), QRect(0, 0, 400, 300));
}

// Counts the requests to close and refuses each one, so the window stays open and the test can go
// on to use it.
class ClosingWatch : public QObject
{
public:
    int closes = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            ++closes;
            // A close event starts out accepted. Returning true keeps it from the window's own
            // handler, so without ignore() Qt would take the close as agreed and hide the window.
            event->ignore();
            return true;
        }
        return false;
    }
};

// Sends a press and a release straight to the widget, and both have been handled on return. The
// held buttons include the left one for the press and none for the release, as Qt reports a real
// click.
void clickAt(QWidget &widget, QPointF point)
{
    for (const auto type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        QMouseEvent event(type, point, widget.mapToGlobal(point), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }
}

TEST(WelcomeWindow, drawsItsOwnCloseAndMinimiseButtonsOverItsContentWithZoomDisabled)
{
    HouseWelcomeWindow window(QStringLiteral("Welcome"));
    window.setContentView(HouseWelcomeStage::make(new QLabel(QStringLiteral("Step"))));
    auto *buttons = window.windowButtons();
    EXPECT_EQ(buttons->geometry(), QRect(0, 0, 96, 44));
    // Qt stacks sibling widgets in child order, so the last child is on top and gets the clicks
    // where it overlaps the stage.
    EXPECT_EQ(window.children().last(), buttons) << "the buttons lie over the content view";

    using Button = HouseWindowButtons::Button;
    const auto centre = [](Button button) { return HouseWindowButtons::circle(button).center(); };
    EXPECT_EQ(HouseWindowButtons::buttonAt(centre(Button::close)), Button::close);
    EXPECT_EQ(HouseWindowButtons::buttonAt(centre(Button::minimise)), Button::minimise);
    EXPECT_EQ(HouseWindowButtons::buttonAt(centre(Button::zoom)), std::nullopt) << "zoom is disabled";
    EXPECT_EQ(HouseWindowButtons::buttonAt(QPointF(4, 4)), std::nullopt);
    // The zoom circle ends at 72, which leaves a margin of 24 before the strip's right edge at 96.
    EXPECT_EQ(HouseWindowButtons::circle(Button::zoom).right() + 24, 96);

    ClosingWatch watch;
    window.installEventFilter(&watch);
    window.show();
    clickAt(*buttons, centre(Button::zoom));
    clickAt(*buttons, QPointF(4, 4));
    EXPECT_EQ(watch.closes, 0);
    EXPECT_FALSE(window.isMinimized());
    clickAt(*buttons, centre(Button::close));
    EXPECT_EQ(watch.closes, 1) << "close asks the window to close, so its owner can answer";
    clickAt(*buttons, centre(Button::minimise));
    EXPECT_TRUE(window.windowState().testFlag(Qt::WindowMinimized));
}

TEST(WelcomeResizer, alignsEveryEdgeToTheNearestPixel)
{
    struct Row
    {
        QRectF frame;
        double scale;
        QRectF aligned;
    };
    // Each edge is rounded, not the size. At scale 1 the sides 10.2 and 110.6 go to 10 and 111,
    // giving a width of 101 where rounding 100.4 would give 100. At scale 2 edges fall on halves:
    // 110.6 doubles to 221.2, rounds to 221 and becomes 110.5.
    const std::vector<Row> table {
        { { 10.2, 20.7, 100.4, 50.6 }, 1, { 10, 21, 101, 50 } },
        { { 10.2, 20.7, 100.4, 50.6 }, 2, { 10, 20.5, 100.5, 51 } },
        { { 504, 192.5, 432, 560 }, 2, { 504, 192.5, 432, 560 } },
    };
    for (const Row &row : table)
        EXPECT_EQ(HouseWelcomeResizer::backingAligned(row.frame, row.scale), row.aligned) << row.scale;
}

// Gives each test a hidden window at the start frame and a resizer that counts its callbacks. The
// window is declared before the resizer because the resizer is made from its pointer; members are
// initialised in that order and destroyed in reverse.
class WelcomeResizerTest : public test::VirtualTimeTest
{
protected:
    WelcomeResizerTest()
    {
        stage = HouseWelcomeStage::make(new QLabel(QStringLiteral("Step")));
        window->setContentView(stage);
        window->setFrame(start);
        // Apart from the desktop's setting; reduced motion has a row of its own.
        resizer->reducesMotion = [] { return false; };
    }

    std::unique_ptr<HouseWelcomeWindow> window = std::make_unique<HouseWelcomeWindow>(QStringLiteral("Welcome"));
    HouseWelcomeStage *stage = nullptr;
    int settledCount = 0;
    std::shared_ptr<HouseWelcomeResizer> resizer = HouseWelcomeResizer::make(window.get(), [this] { ++settledCount; });
    const QRectF start { 100, 100, 432, 300 };
    // Both frames have their upper edge at 400, so growing from 300 to 400 moves only the lower
    // edge down.
    const QRectF taller { 100, 0, 432, 400 };
};

TEST_F(WelcomeResizerTest, movesAtOnceWhenItMayNotAnimate)
{
    struct Row
    {
        const char *name;
        bool animated;
        bool visible;
        bool reducesMotion;
        QRectF target;
    };
    const std::vector<Row> table {
        { "not animated", false, true, false, taller },
        { "hidden", true, false, false, taller },
        { "reduce motion", true, true, true, taller },
        { "same frame", true, true, false, start },
    };
    for (const Row &row : table) {
        // Each row moves the window, so it has to be put back, or the later rows would start at
        // their target.
        window->setFrame(start);
        window->setVisible(row.visible);
        resizer->reducesMotion = [&row] { return row.reducesMotion; };
        settledCount = 0;
        resizer->move(row.target, row.animated);
        // No time has passed since move, so the frame, the held size and the callback were all
        // dealt with inside that call. The later advance shows that no second callback was left
        // waiting.
        EXPECT_FALSE(resizer->isMoving()) << row.name;
        EXPECT_EQ(window->frame(), row.target) << row.name;
        EXPECT_EQ(stage->heldSize(), row.target.size()) << row.name;
        EXPECT_EQ(settledCount, 1) << row.name;
        advance(1);
        EXPECT_EQ(settledCount, 1) << row.name;
    }
}

TEST_F(WelcomeResizerTest, anAnimatedMoveHoldsTheLargerSizeUntilItSettles)
{
    // The window is never shown in this test, and a hidden window otherwise moves at once.
    resizer->animatesHidden = true;
    const QRectF wider(50, 150, 532, 200);
    resizer->move(wider, true);
    EXPECT_TRUE(resizer->isMoving());
    // The held size takes the larger of each dimension separately: width 532 from the target and
    // height 300 from the start. The content is thus laid out for neither frame alone.
    EXPECT_EQ(stage->heldSize(), QSizeF(532, 300));
    EXPECT_EQ(window->frame(), start);

    advance(0.1);
    const QRectF midway = window->frame();
    EXPECT_LT(midway.x(), 100);
    EXPECT_GT(midway.x(), 50);
    EXPECT_EQ(settledCount, 0);

    advance(0.3);
    EXPECT_FALSE(resizer->isMoving());
    EXPECT_EQ(window->frame(), wider);
    EXPECT_EQ(stage->heldSize(), wider.size());
    EXPECT_EQ(settledCount, 1);
}

TEST_F(WelcomeResizerTest, takesFramesAboveTheScreenAsGivenWhileAnimating)
{
    resizer->animatesHidden = true;
    const QRectF visible = WelcomeScreenSpace::visibleFrame(window->screen()).value();
    // The frame begins 100 below the upper visible edge and is 300 high, so it reaches 200 above
    // it. QRectF's bottom() is the larger y, which is the upper edge in these coordinates.
    const QRectF offTheTop(100, visible.bottom() - 100, 432, 300);
    resizer->move(offTheTop, true);
    advance(1);
    EXPECT_EQ(window->frame(), offTheTop);
    EXPECT_FALSE(window->takesFrameAsGiven);
}

TEST_F(WelcomeResizerTest, twoMovesInQuickSuccessionSettleOnce)
{
    window->show();
    resizer->move(taller, true);
    advance(0.1);
    const QRectF last(200, 50, 300, 250);
    // The second move replaces the first while it is under way. The callback of the first is
    // dropped, so a caller cannot count on one callback for each move.
    resizer->move(last, true);
    EXPECT_TRUE(resizer->isMoving());
    advance(1);
    EXPECT_EQ(settledCount, 1);
    EXPECT_EQ(window->frame(), last);
    EXPECT_EQ(stage->heldSize(), last.size());
}

TEST_F(WelcomeResizerTest, settlingStopsTheMoveWhereTheWindowStands)
{
    resizer->animatesHidden = true;
    resizer->move(taller, true);
    advance(0.1);
    const QRectF stoppedAt = window->frame();
    // Settling early leaves the window between the two frames and makes no callback, unlike a move
    // that runs to its end.
    resizer->settle();
    EXPECT_FALSE(resizer->isMoving());
    advance(1);
    EXPECT_EQ(window->frame(), stoppedAt);
    EXPECT_EQ(settledCount, 0);

    resizer->settle(); // idle: nothing happens
    advance(1);
    EXPECT_EQ(settledCount, 0);
}

TEST_F(WelcomeResizerTest, doesNothingOnceTheWindowOrTheResizerIsGone)
{
    resizer->animatesHidden = true;
    resizer->move(taller, true);
    advance(0.1);
    // Dropping the fixture's pointer in the middle of a move must also silence the callback, which
    // writes to the fixture.
    resizer.reset();
    advance(1);
    EXPECT_EQ(settledCount, 0);

    auto orphan = HouseWelcomeResizer::make(window.get(), [this] { ++settledCount; });
    window.reset();
    // An unanimated move normally calls back before it returns, so a count of 0 shows that the
    // missing window was noticed first.
    orphan->move(taller, false);
    orphan->settle();
    EXPECT_EQ(settledCount, 0);
}

} // namespace
} // namespace tarnwick
