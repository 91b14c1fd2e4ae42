#include <TarnwickKit/Interface/MenuBarIcon.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(MenuBarIcon, theCardIsTheFrameLessItsRoomAndNeverNegative)
{
    const QMarginsF room(48, 24, 48, 84); // left, top, right, bottom
    EXPECT_EQ(MenuBarIcon::contentRect(QRectF(100, 30, 416, 528), room),
        QRectF(148, 54, 320, 420));
    EXPECT_EQ(MenuBarIcon::contentRect(QRectF(100, 30, 80, 100), room), QRectF(148, 54, 0, 0));
}

TEST(MenuBarIcon, thePanelCountsItsLeftAndBottomEdgesIn)
{
    const QRectF frame(0, 0, 416, 528);
    const QMarginsF room(48, 24, 48, 84);
    struct Row
    {
        QPointF point;
        bool inside;
    };
    const std::vector<Row> table {
        { { 48, 100 }, true }, // left edge
        { { 368, 100 }, false }, // right edge
        { { 100, 444 }, true }, // bottom edge of the card
        { { 100, 443 }, true }, // 1 pt inside the bottom edge
        { { 100, 470 }, false }, // in the room below the card
        { { 100, 24 }, false }, // top edge
    };
    for (const Row &row : table)
        EXPECT_EQ(MenuBarIcon::pointIsInPanel(row.point, frame, room), row.inside)
            << row.point.x() << "," << row.point.y();
}

TEST(MenuBarIcon, thePointerOnTheScreensTopEdgeAboveTheIconCounts)
{
    const QRectF window(200, 10, 30, 22);
    EXPECT_TRUE(MenuBarIcon::pointIsOnIcon({ 200, 9 }, window));
    EXPECT_TRUE(MenuBarIcon::pointIsOnIcon({ 230, 32 }, window));
    EXPECT_FALSE(MenuBarIcon::pointIsOnIcon({ 210, 8.5 }, window));
    EXPECT_FALSE(MenuBarIcon::pointIsOnIcon({ 210, 33 }, window));
    EXPECT_FALSE(MenuBarIcon::pointIsOnIcon({ 200, 10 }, QRectF(200, 10, 0, 22)));
}

TEST(MenuBarIcon, theIconShowsUnlessFalseIsStored)
{
    UserDefaults defaults;
    EXPECT_TRUE(MenuBarIcon::shows(defaults));
    defaults.setString(MenuBarIcon::showsMenuBarIcon, "no");
    EXPECT_TRUE(MenuBarIcon::shows(defaults));
    MenuBarIcon::setShows(defaults, false);
    EXPECT_FALSE(MenuBarIcon::shows(defaults));
}

} // namespace
} // namespace tarnwick
