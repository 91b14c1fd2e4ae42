/*
 * Tests a pill-shaped button at two levels. The style is asked for widths, brightness and opacity
 * as plain numbers, with no widget made. The button itself is then sized, entered by the pointer
 * and clicked, and its hover state, frame and click count are read back. The widget tests share
 * one static motion setting, which their fixture switches around each of them.
 */
#include <TarnwickKit/Interface/PillButtonStyle.h>

#include "KitWidgetEvents.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarnwick {
namespace {

struct WidthCase
{
    const char *name;
    std::optional<double> minWidth;
    double labelWidth;
    double pillWidth;
};

TEST(PillButtonStyleWidth, ThePillIsTheFittedLabelPlusItsPadding)
{
    // The padding is 24 in all, and the larger of the padded label and the minimum wins: 14 + 24 =
    // 38 is raised to 52, while 60 + 24 = 84 stands. A minimum below 24, one that is not a number
    // and none at all each leave 38.
    const WidthCase cases[] = {
        { "short label, standard minimum", PillButtonStyle::standardMinWidth, 14, 52 },
        { "wide label, standard minimum", PillButtonStyle::standardMinWidth, 60, 84 },
        { "minimum below the padding", 10.0, 14, 38 },
        { "not-a-number minimum", std::numeric_limits<double>::quiet_NaN(), 14, 38 },
        { "no minimum", std::nullopt, 14, 38 },
    };
    for (const WidthCase &entry : cases)
        EXPECT_DOUBLE_EQ(PillButtonStyle(true, entry.minWidth).pillWidth(entry.labelWidth), entry.pillWidth) << entry.name;
}

TEST(PillButtonStyleWidth, TheLabelsMinimumIsThePillsLessItsPadding)
{
    // The default minimum of 52 less 24 of padding leaves 28 for the label.
    EXPECT_DOUBLE_EQ(*PillButtonStyle(false).labelFit().minWidth, 28);
    EXPECT_FALSE(PillButtonStyle(true, std::nullopt).labelFit().minWidth);
}

TEST(PillButtonStyleLook, PressingDarkensWhetherOrNotHoveredAndHoverBrightens)
{
    EXPECT_DOUBLE_EQ(PillButtonStyle::brightness(true, true), -0.08);
    EXPECT_DOUBLE_EQ(PillButtonStyle::brightness(true, false), -0.08);
    EXPECT_DOUBLE_EQ(PillButtonStyle::brightness(false, true), 0.04);
    EXPECT_DOUBLE_EQ(PillButtonStyle::brightness(false, false), 0);
    EXPECT_DOUBLE_EQ(PillButtonStyle::opacity(false), 0.45);
    EXPECT_DOUBLE_EQ(PillButtonStyle::opacity(true), 1);
}

class PillButtonTest : public testing::Test
{
protected:
    // The setting is static and outlives the test, so TearDown has to put it back.
    void SetUp() override { KitMotion::setReducesMotion(true); }
    void TearDown() override { KitMotion::setReducesMotion(false); }
};

TEST_F(PillButtonTest, ADisabledPillIgnoresThePointer)
{
    PillButton button(QStringLiteral("OK"), PillButtonStyle(true));
    button.setEnabled(false);
    test::enter(button);
    EXPECT_FALSE(button.isHovering());

    button.setEnabled(true);
    test::enter(button);
    EXPECT_TRUE(button.isHovering());
    // Disabling has to clear the hover by itself, as no leave event is sent here.
    button.setEnabled(false);
    EXPECT_FALSE(button.isHovering());
}

TEST_F(PillButtonTest, TheWidgetIsThirtyHighAndAtLeastTheMinimumWide)
{
    PillButton button(QStringLiteral("OK"), PillButtonStyle(true));
    button.resize(button.sizeHint());
    EXPECT_DOUBLE_EQ(button.pillFrame().height(), 30);
    EXPECT_DOUBLE_EQ(button.pillFrame().width(), 52);

    PillButton withSymbol(QStringLiteral("OK"), PillButtonStyle(false, std::nullopt));
    // Measured first, so that the 18 the symbol adds can be checked whatever width the font gives
    // the text.
    const double plain = withSymbol.labelWidth();
    withSymbol.setSymbol(QStringLiteral("checkmark"));
    EXPECT_DOUBLE_EQ(withSymbol.labelWidth(), plain + 12 + 6);
}

TEST_F(PillButtonTest, ClicksOutsideTheCapsuleMissTheButton)
{
    int clicks = 0;
    PillButton button(QStringLiteral("Close"), PillButtonStyle(true, std::nullopt));
    button.resize(button.sizeHint());
    QObject::connect(&button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    const QRectF pill = button.pillFrame();

    test::pressAndRelease(button, pill.center());
    // One point in from the corner of the bounding rectangle lies outside the rounded end, so the
    // count stays at 1.
    test::pressAndRelease(button, pill.topLeft() + QPointF(1, 1));
    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace tarnwick
