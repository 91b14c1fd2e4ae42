/*
 * Checks the house surfaces, the switch and the slider in two ways. Fills, shadows, paths and
 * geometry are computed from plain arguments and compared with exact numbers, without a widget.
 * The controls are built on a binding to a local variable and driven by synthetic mouse events or
 * accessibility calls, then the variable and the control's own readings are compared. Tests that
 * expect a settled value straight after a click use the fixture that reduces motion; the one about
 * the glide drives the animation clock by hand.
 */
#include <TarnwickKit/Interface/HouseComponents.h>

#include "KitWidgetEvents.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick {
namespace {

// With motion reduced, a control stands at its end value as soon as it is clicked, so the tests
// can read it without running an event loop.
class HouseComponentsTest : public testing::Test
{
protected:
    void SetUp() override { KitMotion::setReducesMotion(true); }
    // The setting is static and outlives the test, so it is put back here; otherwise later tests
    // that sample a moving spring would start with motion reduced.
    void TearDown() override { KitMotion::setReducesMotion(false); }
};

struct ModuleCase
{
    bool hovering;
    bool pressed;
    const HouseColour &(*expected)();
};

TEST(HouseModule, PressedWinsOverHoveringAndTheRestFallsBackToTheModuleFill)
{
    const ModuleCase cases[] = {
        { false, false, House::moduleFill },
        { true, false, House::moduleHoverFill },
        { false, true, House::modulePressedFill },
        { true, true, House::modulePressedFill },
    };
    for (const ModuleCase &entry : cases) {
        // The last flag is lifted, which plays no part in the fill. With both hovering and pressed
        // set, the pressed fill must come back.
        const HouseModule module { HouseShape::capsule(), entry.hovering, entry.pressed, false };
        EXPECT_EQ(module.plateFill(), entry.expected()) << "hovering " << entry.hovering << " pressed " << entry.pressed;
    }
}

TEST(HouseModule, AnUnliftedPlateKeepsAClearShadow)
{
    HouseModule module = houseModule(21, false, false);
    // Not lifted means alpha 0 rather than no colour at all, so callers get a colour in either
    // state.
    EXPECT_EQ(module.shadowColour(KitAppearance::light()).alpha(), 0);
    module.lifted = true;
    EXPECT_EQ(module.shadowColour(KitAppearance::dark()), House::moduleShadow().dark());
    EXPECT_EQ(module.shape, HouseShape::roundedRectangle(21));
    EXPECT_FALSE(module.pressed);
}

TEST(HouseGlass, TheShadowIsSixteenNarrowerAndThirtyLowerOnlyWhenAsked)
{
    const QRectF slab(10, 20, 300, 100);
    EXPECT_FALSE((HouseGlass { HouseShape::capsule(), false }.shadowFrame(slab)));
    const auto shadow = HouseGlass { HouseShape::capsule(), true }.shadowFrame(slab);
    ASSERT_TRUE(shadow);
    // The width loses 16, 8 on each side: x is 10 + 8 = 18 and the width 300 - 16 = 284. y is 20 +
    // 30 = 50, and the height stays 100.
    EXPECT_EQ(*shadow, QRectF(18, 50, 284, 100));
}

TEST(HouseShape, InsetRoundedRectanglesKeepConcentricCorners)
{
    const QRectF frame(0, 0, 100, 60);
    // A negative inset grows the path: each edge moves out by 0.5, so 100 by 60 becomes 101 by 61.
    const QPainterPath grown = HouseShape::roundedRectangle(10).path(frame, -0.5);
    EXPECT_EQ(grown.boundingRect(), QRectF(-0.5, -0.5, 101, 61));
    // The inset corner's arc stays concentric: the corner point itself lies outside.
    const QPainterPath inset = HouseShape::roundedRectangle(10).path(frame, 4);
    // The inset frame starts at (4, 4), so a square corner would contain this point. A concentric
    // radius is 10 - 4 = 6 around (10, 10), and the point is about 7.8 away from there.
    EXPECT_FALSE(inset.contains(QPointF(4.5, 4.5)));
    EXPECT_TRUE(inset.contains(QPointF(10, 10)));
}

TEST(TopEdgeHighlight, LightsTheTopEdgeAndFadesBeforeAQuarterOfTheHeight)
{
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        // The inner scope ends the painter before the pixels are read, so that all drawing has
        // reached the image.
        QPainter painter(&image);
        TopEdgeHighlight { HouseShape::roundedRectangle(10), Qt::white }.paint(painter, QRectF(0, 0, 100, 100));
    }
    EXPECT_GT(qRed(image.pixel(50, 0)), 200);
    EXPECT_EQ(qRed(image.pixel(0, 50)), 0) << "the sides below 22 % stay dark";
    EXPECT_EQ(qRed(image.pixel(50, 99)), 0);
}

TEST(HouseSwitchGeometry, TheKnobSitsTwoPointsInsideEitherEnd)
{
    const auto off = HouseSwitch::geometry(40, 24, 0);
    const auto on = HouseSwitch::geometry(40, 24, 1);
    // The knob is 24 - 2 * 2 = 20 wide. Switched on, it starts at 40 - 2 - 20 = 18.
    EXPECT_EQ(off.knob, QRectF(2, 2, 20, 20));
    EXPECT_EQ(on.knob, QRectF(18, 2, 20, 20));
    EXPECT_EQ(on.track, QRectF(0, 0, 40, 24));
}

TEST_F(HouseComponentsTest, ClickingTheSwitchTogglesTheBoundValue)
{
    bool isOn = false;
    HouseSwitch control(QStringLiteral("Wi-Fi"), KitBinding<bool>::to(isOn), 40, 24);

    test::pressAndRelease(control, QPointF(20, 12));
    EXPECT_TRUE(isOn);
    EXPECT_EQ(control.onProgress(), 1);
    EXPECT_EQ(control.accessibilityValue(), QStringLiteral("On"));
    EXPECT_EQ(control.accessibleName(), QStringLiteral("Wi-Fi"));

    test::pressAndRelease(control, QPointF(20, 12));
    EXPECT_FALSE(isOn);
    EXPECT_EQ(control.accessibilityValue(), QStringLiteral("Off"));
}

TEST_F(HouseComponentsTest, TheSwitchIgnoresClicksOutsideItsCapsule)
{
    bool isOn = false;
    HouseSwitch control(QStringLiteral("Wi-Fi"), KitBinding<bool>::to(isOn), 40, 24);
    // The point is within the widget's rectangle but outside the capsule: its end has radius 12
    // around (12, 12), and the point is about 16 away.
    test::pressAndRelease(control, QPointF(0.5, 0.5));
    EXPECT_FALSE(isOn);
}

TEST(HouseSwitchMotion, TheKnobGlidesWithTheQuickSpring)
{
    // Set here because this test has no fixture; reduced motion would put the knob at its end at
    // once.
    KitMotion::setReducesMotion(false);
    bool isOn = false;
    HouseSwitch control(QStringLiteral("Wi-Fi"), KitBinding<bool>::to(isOn), 40, 24);
    isOn = true;
    // The variable was changed behind the control's back, so refresh is what makes it read the
    // binding again and start the glide.
    control.refresh();

    auto &animation = control.motion().animation();
    // The response is in seconds and the animation clock in milliseconds. Setting the time
    // directly samples a quarter of the response without waiting.
    animation.setCurrentTime(static_cast<int>(TarnwickMotion::quick.response * 1000 / 4));
    const double early = control.onProgress();
    EXPECT_GT(early, 0);
    EXPECT_LT(early, 1);
    animation.setCurrentTime(animation.duration());
    EXPECT_EQ(control.onProgress(), 1);
}

struct SliderGeometryCase
{
    double value;
    double knobCentre;
    double fillWidth;
};

TEST(HouseSliderGeometry, TheKnobAndFillFollowTheValueHeldInRange)
{
    // The knob is 20 wide, so its centre travels from 10 to 190, and the fill ends at that centre.
    // Value 50 gives 10 + 180 * 0.5 = 100.
    const SliderGeometryCase cases[] = {
        { 50, 100, 100 },
        { 0, 10, 10 },
        { 100, 190, 190 },
        { -40, 10, 10 }, // outside the range: drawn at the nearest end
        { 250, 190, 190 },
    };
    for (const auto &entry : cases) {
        const auto shape = HouseSlider::geometry(200, 20, { 0, 100 }, entry.value);
        EXPECT_DOUBLE_EQ(shape.knobCentre, entry.knobCentre) << entry.value;
        EXPECT_DOUBLE_EQ(shape.fill.width(), entry.fillWidth) << entry.value;
        EXPECT_EQ(shape.knob.size(), QSizeF(20, 20));
    }
}

TEST(HouseSliderGeometry, TheFillIsNeverNarrowerThanSix)
{
    // With a knob of 4 the centre at value 0 is at 2, so the fill would be 2 wide; the lower limit
    // raises it to 6.
    EXPECT_DOUBLE_EQ(HouseSlider::geometry(200, 4, { 0, 100 }, 0).fill.width(), 6);
}

struct DragCase
{
    double x;
    HouseSlider::Range range;
    double expected;
};

TEST(HouseSliderDrag, SetsTheValueForThePointerWithinTheRange)
{
    // The inverse of the geometry: the pointer stands for the knob's centre. At x = 55 the share
    // is (55 - 10) / 180 = 0.25, so the range 10 to 20 gives 12.5.
    const DragCase cases[] = {
        { 100, { 0, 100 }, 50 },
        { 10, { 0, 100 }, 0 },
        { -50, { 0, 100 }, 0 },
        { 500, { 0, 100 }, 100 },
        { 55, { 10, 20 }, 12.5 },
        // An empty range: the smallest span once carried the value past its one allowed value.
        { 500, { 5, 5 }, 5 },
    };
    for (const auto &entry : cases)
        EXPECT_DOUBLE_EQ(HouseSlider::valueForDrag(entry.x, 200, 20, entry.range), entry.expected) << entry.x;
}

TEST(HouseSliderDrag, ANarrowSliderDividesByOne)
{
    // Slider and knob are equally wide, which leaves no travel to divide by. With 1 in its place,
    // (10.5 - 10) / 1 = 0.5 gives 50.
    EXPECT_DOUBLE_EQ(HouseSlider::valueForDrag(10.5, 20, 20, { 0, 100 }), 50);
}

TEST_F(HouseComponentsTest, DraggingChangesTheValueOnlyWhileEnabled)
{
    double value = 0;
    HouseSlider slider(QStringLiteral("Volume"), KitBinding<double>::to(value), { 0, 100 }, 20);
    slider.resize(200, 20);

    test::pressAndRelease(slider, QPointF(100, 10));
    EXPECT_DOUBLE_EQ(value, 50);

    slider.setEnabled(false);
    // A drag with the left button held. On an enabled slider x = 190 would set 100, so an
    // unchanged 50 shows that the move was ignored.
    QMouseEvent move(QEvent::MouseMove, QPointF(190, 10), slider.mapToGlobal(QPointF(190, 10)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&slider, &move);
    EXPECT_DOUBLE_EQ(value, 50);
}

TEST_F(HouseComponentsTest, AccessibilityStepsByATwentiethOfTheRangeAndHonoursEnabled)
{
    double value = 98;
    HouseSlider slider(QStringLiteral("Volume"), KitBinding<double>::to(value), { 0, 100 }, 20);

    slider.accessibilityIncrement();
    // One step is 100 / 20 = 5. 98 + 5 is held at 100, and the step back from there gives 95, not
    // 98.
    EXPECT_DOUBLE_EQ(value, 100);
    slider.accessibilityDecrement();
    EXPECT_DOUBLE_EQ(value, 95);

    slider.setEnabled(false);
    slider.accessibilityIncrement();
    slider.accessibilityDecrement();
    EXPECT_DOUBLE_EQ(value, 95);
}

TEST_F(HouseComponentsTest, AccessibilityReadsTheRoundedValueUnchangedByTheRange)
{
    // Halves round away from zero, in both directions. 140.2 lies above the range and is still
    // read as 140, unlike the knob, which is drawn at the nearest end.
    const std::pair<double, QString> cases[] = {
        { 42.5, QStringLiteral("43") },
        { -2.5, QStringLiteral("-3") },
        { 140.2, QStringLiteral("140") },
        { std::numeric_limits<double>::quiet_NaN(), QString() },
    };
    for (const auto &[stored, text] : cases) {
        double value = stored;
        HouseSlider slider(QStringLiteral("Volume"), KitBinding<double>::to(value), { 0, 100 }, 20);
        EXPECT_EQ(slider.accessibilityValue(), text) << stored;
    }
}

} // namespace
} // namespace tarnwick
