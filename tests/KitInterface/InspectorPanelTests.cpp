/*
 * Drives the inspector's header and panel as real widgets, sized by hand and then shown so that
 * their geometry is settled before it is read. The header cases check how a row 300 wide is shared
 * between the two texts and the accessory at its end. The panel cases check the margins round the
 * frame, the place of the content in it, the area the content may show in and the widget a point
 * belongs to. The size 348 by 432 recurs because margins of 24, 4, 24 and 28 leave a frame of
 * exactly 300 by 400.
 */
#include <TarnwickKit/Interface/InspectorPanel.h>

#include <gtest/gtest.h>

#include <QPushButton>

namespace tarnwick {
namespace {

// Returned without a parent. The fixed size lets a layout place the box but not stretch it, so its
// geometry shows the position it was given.
QWidget *fixedBox(int width, int height)
{
    auto *box = new QWidget;
    box->setFixedSize(width, height);
    return box;
}

TEST(InspectorHeader, cutsLongTextsToOneLineWhileTheAccessoryKeepsItsSize)
{
    const QString title = QStringLiteral("A very long inspector title that cannot fit");
    InspectorHeader header(title, QStringLiteral("And a subtitle that is far too long as well"), fixedBox(150, 24));
    header.resize(300, InspectorHeader::rowHeight);
    header.show();
    EXPECT_EQ(header.height(), 42);
    EXPECT_EQ(header.trailing()->width(), 150);
    // QRect::right() is the last pixel inside, one less than x plus width, so one is added to get
    // the edge itself.
    EXPECT_EQ(header.trailing()->geometry().right() + 1, 300 - InspectorHeader::trailingPadding);
    EXPECT_EQ(header.title().x(), InspectorHeader::leading);
    EXPECT_NE(header.title().shownText(), title);
    EXPECT_TRUE(header.title().shownText().endsWith(QChar(0x2026)));
    EXPECT_TRUE(header.subtitle().shownText().endsWith(QChar(0x2026)));
    EXPECT_LE(header.title().geometry().right() + InspectorHeader::spacing, header.trailing()->x());
}

TEST(InspectorHeader, showsShortTextsWhole)
{
    InspectorHeader header(QStringLiteral("Display"), QStringLiteral("Built-in"));
    header.resize(300, InspectorHeader::rowHeight);
    header.show();
    EXPECT_EQ(header.title().shownText(), QStringLiteral("Display"));
    EXPECT_EQ(header.title().font().pixelSize(), 18);
    EXPECT_EQ(header.title().font().weight(), QFont::Bold);
    EXPECT_EQ(header.subtitle().font().pixelSize(), 12);
}

class InspectorPanelTest : public testing::Test
{
protected:
    InspectorPanelTest() { panel.resize(348, 432); }

    // Built before the constructor's body runs, so the resize above already finds the panel with
    // its content in it.
    InspectorPanel panel { fixedBox(100, 50) };
};

TEST_F(InspectorPanelTest, keepsRoomForTheOverhangAndTheShadow)
{
    EXPECT_EQ(InspectorPanel::room(), QMarginsF(24, 4, 24, 28));
    EXPECT_EQ(panel.panelFrame(), QRectF(24, 4, 300, 400));
}

TEST_F(InspectorPanelTest, shortContentSitsAtTheTopCentredAcross)
{
    panel.show();
    EXPECT_EQ(panel.size(), QSize(348, 432));
    // Across, 24 + (300 - 100) / 2 = 124; down, the box starts at the top margin of 4.
    EXPECT_EQ(panel.content()->geometry(), QRect(124, 4, 100, 50));
}

TEST_F(InspectorPanelTest, contentShowsBeyondTheSidesOnlyBetweenTheBands)
{
    const QPainterPath mask = panel.contentMask();
    struct Row
    {
        QPointF point;
        bool shows;
    };
    // The frame spans x from 24 to 324 and y from 4 to 404. The two corner points lie inside that
    // rectangle, so only the rounding can leave them out.
    const std::vector<Row> table {
        { { 174, 200 }, true }, // the middle
        { { 4, 200 }, true },   // 20 beyond the left side, between the bands
        { { 345, 200 }, true }, // 21 beyond the right side
        { { 14, 10 }, false },  // beyond the side within the top band
        { { 25, 5 }, false },   // outside the rounded corner
        { { 30, 399 }, false }, // outside the bottom corner
        { { 174, 5 }, true },   // along the top edge
    };
    for (const Row &row : table)
        EXPECT_EQ(mask.contains(row.point), row.shows) << row.point.x() << "," << row.point.y();
}

TEST(InspectorPanel, clicksOnTheEdgesReachTheContent)
{
    auto *button = new QPushButton(QStringLiteral("Content"));
    // A push button keeps its own height by default; expanding both ways lets it fill the frame up
    // to the edges tested.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    InspectorPanel panel(button);
    panel.resize(348, 432);
    panel.show();
    EXPECT_EQ(panel.childAt(QPoint(174, 4)), button); // the top edge and its hairlines
    EXPECT_EQ(panel.childAt(QPoint(24, 200)), button);
}

TEST(InspectorPanel, itsShadowTakesTheAppearancesColour)
{
    EXPECT_EQ(InspectorPanel::shadowColour(KitAppearance::light()), House::rgb(0x081848, 0.14));
    EXPECT_EQ(InspectorPanel::shadowColour(KitAppearance::dark()), House::black(0.3));
}

} // namespace
} // namespace tarnwick
