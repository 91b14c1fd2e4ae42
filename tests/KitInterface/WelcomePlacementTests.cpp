/*
 * Tests where a welcome window is put and how it moves, as plain geometry and numbers with no
 * window made. The placement works with y growing upwards, so a frame's top edge is y plus height,
 * and WelcomeScreenSpace converts to and from Qt's downward y. Sizes are first cut to the room of
 * the visible frame and the result is then kept inside a margin. The motion tests cover an easing
 * curve, a spring and the timings of a step's transition.
 */
#include <TarnwickKit/Interface/WelcomePlacement.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include <vector>

namespace tarnwick {
namespace {

using namespace HouseWelcomePlacement;

TEST(WelcomePlacement, theRoomIsTheVisibleFrameLessFortyEightAndNeverNegative)
{
    // 40 - 48 would be negative and becomes 0, while 600 - 48 = 552.
    EXPECT_EQ(room(QRectF(0, 0, 40, 600)), QSizeF(0, 552));
    // With no screen the room is a fixed size, so callers still get something usable.
    EXPECT_EQ(room(static_cast<const QScreen *>(nullptr)), QSizeF(1422, 795));
    EXPECT_EQ(fit(QSizeF(432, 900), QRectF(0, 0, 1440, 875)), QSizeF(432, 827));
}

TEST(WelcomePlacement, theFirstFrameIsCentredAndSlightlyAboveTheMiddle)
{
    // Centred, y would be (875 - 560) / 2 = 157.5. Lifting it by 4 % of 875, which is 35, gives
    // 192.5.
    EXPECT_EQ(place(QSizeF(432, 560), QRectF(0, 0, 1440, 875)), QRectF(504, 192.5, 432, 560));
    // Too large: cut to the room, 24 inside each side; lifted by 4 %, it stops 12 below the top.
    EXPECT_EQ(place(QSizeF(2000, 2000), QRectF(0, 0, 1440, 875)), QRectF(24, 36, 1392, 827));
    // The visible frame starts at x = 1440, and that origin has to be added: the centre is at
    // 1940, less half the width of 216.
    EXPECT_EQ(place(QSizeF(432, 560), QRectF(1440, 100, 1000, 700)).x(), 1440 + 500 - 216);
}

TEST(WelcomePlacement, aSizeChangeKeepsTheTopEdgeAndTheCentre)
{
    const QRectF frame(100, 200, 432, 500);
    // The top edge is at 200 + 500 = 700, so a height of 600 puts y at 100. In the next case the
    // visible frame begins at 150 and the margin of 12 raises y to 162. In the last, the centre at
    // x = 316 puts a width of 332 at 150.
    EXPECT_EQ(place(QSizeF(432, 600), frame, QRectF(0, 0, 1440, 875)), QRectF(100, 100, 432, 600));
    EXPECT_EQ(place(QSizeF(432, 600), frame, QRectF(0, 150, 1440, 725)), QRectF(100, 162, 432, 600));
    EXPECT_EQ(place(QSizeF(332, 400), frame, QRectF(0, 0, 1440, 875)), QRectF(150, 300, 332, 400));
}

TEST(WelcomePlacement, keepingInsideHoldsAMarginAndTheLeftAndTopWin)
{
    const QRectF visible(0, 100, 1000, 700); // top edge at y = 800
    struct Row
    {
        const char *name;
        QRectF candidate;
        QRectF expected;
    };
    // The margin is 12. On the right x stops at 1000 - 12 - 200 = 788, at the top y stops at 800 -
    // 12 - 200 = 588, and at the bottom at 100 + 12 = 112.
    const std::vector<Row> table {
        { "inside", { 300, 300, 200, 200 }, { 300, 300, 200, 200 } },
        { "left of the frame", { -50, 300, 200, 200 }, { 12, 300, 200, 200 } },
        { "right of the frame", { 900, 300, 200, 200 }, { 788, 300, 200, 200 } },
        { "above the top", { 300, 700, 200, 200 }, { 300, 588, 200, 200 } },
        { "below the bottom", { 300, 50, 200, 200 }, { 300, 112, 200, 200 } },
        // Cut to the room of 952 x 652 about the same centre and top edge, then lifted.
        { "too large", { 0, 0, 990, 690 }, { 19, 112, 952, 652 } },
    };
    for (const Row &row : table)
        EXPECT_EQ(keepInside(row.candidate, visible), row.expected) << row.name;
}

TEST(WelcomePlacement, whenBothLimitsCannotBeMetTheTopAndLeftWin)
{
    // A visible frame narrower than 48 gives no room: x and y land on the left and top margins.
    EXPECT_EQ(keepInside(QRectF(5, 5, 100, 100), QRectF(0, 0, 20, 20)), QRectF(12, 8, 0, 0));
}

TEST(WelcomeScreenSpace, flippingTurnsTheTopLeftOriginIntoTheBottomLeftAndBack)
{
    const QRectF qt(10, 20, 432, 560);
    const QRectF up = WelcomeScreenSpace::flipped(qt, 1080);
    // 1080 - 20 - 560 = 500. The same formula undoes itself, so one function serves both
    // directions.
    EXPECT_EQ(up, QRectF(10, 500, 432, 560));
    EXPECT_EQ(WelcomeScreenSpace::flipped(up, 1080), qt);
}

TEST(WelcomeMotion, theCurveRunsFromZeroToOneAndHoldsOutsideIt)
{
    using HouseWelcomeMotion::progress;
    EXPECT_NEAR(progress(0), 0, 1e-9);
    EXPECT_NEAR(progress(1), 1, 1e-9);
    EXPECT_EQ(progress(-0.5), progress(0));
    EXPECT_EQ(progress(3), progress(1));
    // A fast start: the curve's second control point is at full height.
    EXPECT_GT(progress(0.5), 0.8);
    // Twenty steps of 0.05 must never fall back, so the motion does not reverse on the way.
    double last = 0;
    for (int step = 1; step <= 20; ++step) {
        const double value = progress(step / 20.0);
        EXPECT_GE(value, last) << step;
        last = value;
    }
}

TEST(WelcomeMotion, theQtCurveFollowsTheBisectedCurve)
{
    const QEasingCurve curve = HouseWelcomeMotion::timingFunction();
    // Two separate computations of one curve have to agree, within 0.01, or motion driven by Qt
    // would drift from motion driven by progress().
    for (double t : { 0.1, 0.25, 0.5, 0.75, 0.9 })
        EXPECT_NEAR(curve.valueForProgress(t), HouseWelcomeMotion::progress(t), 0.01) << t;
}

TEST(WelcomeMotion, theSpringStartsAtZeroAndApproachesOne)
{
    using HouseWelcomeMotion::spring;
    for (double response : { 0.2, 0.3, 1.0 })
        EXPECT_EQ(spring(0, response), 0) << response;
    // At a time equal to the response the formula is 1 - (1 + 2π) · e^(-2π), about 0.986, so the
    // spring has nearly arrived after one response and does not overshoot.
    EXPECT_NEAR(spring(0.3, 0.3), 1 - 7.2831853071795862 * std::exp(-6.2831853071795862), 1e-12);
    EXPECT_GT(spring(2, 0.3), 0.999999);
}

TEST(WelcomeMotion, theStepTransitionSlidesFromTheSideOfTravel)
{
    using HouseWelcomeMotion::stepTransition;
    struct Row
    {
        std::optional<bool> forward;
        double offset;
    };
    // Going forward the new step comes in from 8 to the right, going back from 8 to the left, and
    // with no direction it does not slide. The timings are the same in all three: delay and
    // duration add up to about 0.3557 s, and the removal takes 30 % of that.
    for (const Row &row : std::vector<Row> { { true, 8 }, { false, -8 }, { std::nullopt, 0 } }) {
        const WelcomeStepTransition transition = stepTransition(row.forward, false);
        EXPECT_EQ(transition.insertion.offsetX, row.offset);
        EXPECT_DOUBLE_EQ(transition.insertion.animation.duration, 0.25611213442347797);
        EXPECT_DOUBLE_EQ(transition.insertion.animation.delay, 0.09959916338690811);
        EXPECT_EQ(transition.insertion.animation.curve, HouseWelcomeMotion::timingFunction());
        EXPECT_DOUBLE_EQ(transition.removal.animation.duration, 0.10671338934311582);
    }
}

TEST(WelcomeMotion, reducedMotionOnlyFades)
{
    // Forward travel would slide by 8, so the offset of 0 shows that reduced motion overrides the
    // direction.
    const WelcomeStepTransition transition = HouseWelcomeMotion::stepTransition(true, true);
    EXPECT_EQ(transition.insertion.offsetX, 0);
    EXPECT_EQ(transition.insertion.animation.duration, 0.15);
    EXPECT_EQ(transition.insertion.animation.delay, 0.05);
    EXPECT_EQ(transition.removal.animation.duration, 0.09);
    EXPECT_EQ(transition.removal.animation.curve.type(), QEasingCurve::OutQuad);
}

} // namespace
} // namespace tarnwick
