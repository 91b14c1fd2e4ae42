/*
 * Checks the tile that shows a setting with its status line and flips it through a binding. The
 * status text is tested as a plain function; the rest builds a tile on a local variable, clicks or
 * hovers it, and compares the variable with what the tile, its well and its status label show.
 */
#include <TarnwickKit/Interface/HouseTile.h>

#include <TarnwickKit/Interface/SettingRows.h>

#include "KitWidgetEvents.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Reduced motion for each test here, restored afterwards because the setting is static.
class HouseTileTest : public testing::Test
{
protected:
    void SetUp() override { KitMotion::setReducesMotion(true); }
    void TearDown() override { KitMotion::setReducesMotion(false); }
};

TEST(HouseTileStatus, ReadsOnOrOffThenTheDetail)
{
    // The detail is joined with a middle dot when there is one; without it the line is the bare
    // state.
    const std::tuple<bool, std::optional<QString>, QString> cases[] = {
        { true, std::nullopt, QStringLiteral("On") },
        { false, std::nullopt, QStringLiteral("Off") },
        { true, QStringLiteral("Until 9:00"), QStringLiteral("On · Until 9:00") },
        { false, QStringLiteral("Until 9:00"), QStringLiteral("Off · Until 9:00") },
    };
    for (const auto &[on, detail, line] : cases)
        EXPECT_EQ(HouseTile::statusLine(on, detail), line);
}

TEST_F(HouseTileTest, AClickAnywhereInTheTileFlipsTheSettingOnce)
{
    bool isOn = false;
    HouseTile tile(QStringLiteral("Focus"), QStringLiteral("moon"), QStringLiteral("Until 9:00"), KitBinding<bool>::to(isOn));
    tile.resize(260, tile.minimumSizeHint().height());
    const QRectF surface = tile.surfaceFrame();

    // Close to the right edge at mid-height. If the tile and a part of it both handled the click,
    // the value would flip twice and end up false.
    test::pressAndRelease(tile, QPointF(surface.right() - 12, surface.center().y()));
    EXPECT_TRUE(isOn);
    EXPECT_TRUE(tile.well().isOn());
    EXPECT_EQ(tile.status().text(), QStringLiteral("On · Until 9:00"));
    EXPECT_EQ(tile.accessibilityValue(), QStringLiteral("On"));

    test::pressAndRelease(tile, surface.topLeft() + QPointF(1, 1));
    EXPECT_TRUE(isOn) << "the rounded corner lies outside the tile";
}

TEST_F(HouseTileTest, IsAtLeastSixtyFourHighAndFollowsOutsideChanges)
{
    bool isOn = false;
    HouseTile tile(QStringLiteral("Focus"), QStringLiteral("moon"), std::nullopt, KitBinding<bool>::to(isOn));
    tile.resize(260, tile.sizeHint().height());
    // A lower limit rather than an exact height.
    EXPECT_GE(tile.surfaceFrame().height(), 64);

    isOn = true;
    // The tile does not notice a change made directly to the variable; refresh makes it read the
    // binding again.
    tile.refresh();
    EXPECT_TRUE(tile.isChecked());
    EXPECT_EQ(tile.status().text(), QStringLiteral("On"));
}

TEST_F(HouseTileTest, HoveringChangesOnlyTheSurface)
{
    bool isOn = false;
    HouseTile tile(QStringLiteral("Focus"), QStringLiteral("moon"), std::nullopt, KitBinding<bool>::to(isOn));
    test::enter(tile);
    EXPECT_TRUE(tile.isHovering());
    // Hovering must not write to the binding.
    EXPECT_FALSE(isOn);
    test::leave(tile);
    EXPECT_FALSE(tile.isHovering());
}

} // namespace
} // namespace tarnwick
