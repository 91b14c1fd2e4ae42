/*
 * Exercises the rows of a settings column from the outside in: the row's layout, clicks and
 * colours, then the well, symbol and module surface it is built with. Hover and selection each
 * have their own motion value, and the fill and text colours are worked out from those and the
 * appearance. Tests that compare colours jump the motion to its end first, while tests of the
 * animation read its target and duration without waiting for it to run.
 */
#include <TarnwickKit/Interface/ColumnRows.h>
#include <TarnwickKit/Interface/HouseComponents.h>
#include <TarnwickKit/Interface/InspectorPanel.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <QtSupport/Mouse.h>

namespace tarnwick {
namespace {

class ColumnRowTest : public testing::Test
{
protected:
    // The reduced-motion switch is set through a static call and so is shared between tests.
    // Turning it off before each test lets the duration checks see the normal springs.
    ColumnRowTest() { KitMotion::setReducesMotion(false); }

    // The callback captures the fixture to count choices, so a row must not outlive the test that
    // made it. The well gets the same selected state as the row.
    std::unique_ptr<ColumnRow> makeRow(ColumnRow::Options options = {})
    {
        auto row = std::make_unique<ColumnRow>(QStringLiteral("Wi-Fi"), options, [this] { ++chosen; },
                                               new RowWell(options.selected, 32, false, new WellSymbol(QStringLiteral("wifi"))));
        row->resize(260, row->height());
        row->show();
        return row;
    }

    int chosen = 0;
};

TEST_F(ColumnRowTest, aRowWithoutSubtitleCentresItsTitle)
{
    auto row = makeRow();
    EXPECT_EQ(row->height(), 44);
    EXPECT_EQ(row->subtitle(), nullptr);
    EXPECT_NEAR(row->title().geometry().center().y(), 22, 1);
    // The 32-point well is centred in the 44-point row, with 6 left above and below. The title
    // then starts 12 after the well, at 50.
    EXPECT_EQ(row->well()->geometry(), QRect(6, 6, 32, 32));
    EXPECT_EQ(row->title().x(), 6 + 32 + 12);
    // The fill keeps 2 free at the top and bottom, so 44 becomes 40, but spans the full width.
    EXPECT_EQ(row->fillFrame(), QRectF(0, 2, 260, 40));
}

TEST_F(ColumnRowTest, clicksAnywhereInTheRoundedAreaChooseButNeverSelect)
{
    auto row = makeRow();
    test::click(*row, QPointF(250, 22)); // empty space before the trailing edge
    EXPECT_EQ(chosen, 1);
    // Choosing just runs the callback. The selected state belongs to the caller, who changes it
    // with setSelected.
    EXPECT_FALSE(row->isSelected());
    test::click(*row, QPointF(0, 0)); // outside the rounded corner
    EXPECT_EQ(chosen, 1);
}

TEST_F(ColumnRowTest, selectionWinsOverHover)
{
    auto row = makeRow({ std::nullopt, true });
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(row.get(), &enter);
    // Jumps to the end of the hover animation, so the colours below are those of a fully hovered
    // row and the selection has something to win over.
    row->hoverMotion().jumpTo(1);
    for (KitAppearance appearance : { KitAppearance::light(), KitAppearance::dark() }) {
        // Comparing rgba() values looks at 8 bits per channel and ignores how each QColor stores
        // its colour, which operator== would take into account.
        EXPECT_EQ(row->fillColour(appearance).rgba(), House::accent().resolved(appearance).rgba());
        EXPECT_EQ(row->textColour(appearance).rgba(), QColor(Qt::white).rgba());
    }
    EXPECT_TRUE(row->isChecked());
}

TEST_F(ColumnRowTest, hoverAndSelectionAnimateWithTheirSprings)
{
    auto row = makeRow();
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(row.get(), &enter);
    EXPECT_TRUE(row->isHovering());
    EXPECT_EQ(row->hoverMotion().target(), 1);
    // The settle time is in seconds and the animation takes whole milliseconds, so it is rounded
    // up and never ends before the spring has settled.
    EXPECT_EQ(row->hoverMotion().animation().duration(), int(std::ceil(KitMotion::settleTime(TarnwickMotion::quick) * 1000)));
    row->hoverMotion().jumpTo(1);
    EXPECT_EQ(row->fillColour(KitAppearance::light()), House::hoverFill().resolved(KitAppearance::light()));

    row->setSelected(true);
    EXPECT_EQ(row->selectionMotion().target(), 1);
    EXPECT_EQ(row->selectionMotion().animation().duration(),
              int(std::ceil(KitMotion::settleTime(TarnwickMotion::standard) * 1000)));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row.get(), &leave);
    EXPECT_FALSE(row->isHovering());
    // Leaving sends hover back to 0 although the row is selected by now; the two motions run
    // independently.
    EXPECT_EQ(row->hoverMotion().target(), 0);
}

TEST_F(ColumnRowTest, longTextsAreCutWhileTheWellKeepsItsSize)
{
    auto row = std::make_unique<ColumnRow>(QStringLiteral("A title far too long to fit in this narrow row"),
                                           ColumnRow::Options { QStringLiteral("And a subtitle just as long as the title") },
                                           nullptr, new RowWell(false, 32, false, nullptr));
    row->resize(160, 44);
    row->show();
    EXPECT_EQ(row->well()->size(), QSize(32, 32));
    EXPECT_TRUE(row->title().shownText().endsWith(QChar(0x2026)));
    ASSERT_NE(row->subtitle(), nullptr);
    EXPECT_TRUE(row->subtitle()->shownText().endsWith(QChar(0x2026)));
}

TEST(RowWell, roundsItsCornersToThirtyOnePercentOrToACircle)
{
    RowWell square(false, 32, false, nullptr);
    // 31% of 32 is 9.92. A round well clips at half its side instead, 16.
    EXPECT_DOUBLE_EQ(square.cornerRadius(), 9.92);
    EXPECT_DOUBLE_EQ(square.clipRadius(), 9.92);
    EXPECT_EQ(square.fillColour(KitAppearance::light()), House::wellFill().resolved(KitAppearance::light()));

    RowWell round(true, 32, true, nullptr);
    EXPECT_DOUBLE_EQ(round.clipRadius(), 16);
    EXPECT_EQ(round.fillColour(KitAppearance::dark()), House::white(0.92));
    // From the centre (16, 16), the point (2, 2) is about 19.8 away and falls outside the radius
    // of 16, while (16, 1) is 15 away and stays inside. The square well's smaller corner still
    // includes (4, 4).
    EXPECT_FALSE(round.mask().contains(QPoint(2, 2)));
    EXPECT_TRUE(square.mask().contains(QPoint(4, 4)));
    EXPECT_TRUE(round.mask().contains(QPoint(16, 1)));
}

TEST(WellSymbol, aTintWinsOverSelection)
{
    const HouseColour tint = HouseColour::fixed(House::rgb(0x34C759));
    struct Row
    {
        std::optional<HouseColour> tint;
        bool selected;
        QColor colour;
    };
    const KitAppearance light = KitAppearance::light();
    // A tint decides the colour whether or not the symbol is selected. Without one, selection
    // picks the accent and the rest state picks ink.
    const std::vector<Row> table {
        { tint, true, House::rgb(0x34C759) },
        { tint, false, House::rgb(0x34C759) },
        { std::nullopt, true, House::accent().resolved(light) },
        { std::nullopt, false, House::ink().resolved(light) },
    };
    for (const Row &row : table)
        EXPECT_EQ(WellSymbol(QStringLiteral("wifi"), row.tint, row.selected).colour(light), row.colour);
}

TEST(RowModule, padsItsContentFiveInsideTheLiftedSurface)
{
    auto *content = new QWidget;
    content->setFixedHeight(40);
    RowModule module(content);
    module.resize(300, module.sizeHint().height());
    module.show();
    const QRectF surface = module.surfaceFrame();
    EXPECT_EQ(QRectF(content->geometry()).top() - surface.top(), 5);
    // The content's QRect needs 1 added to reach its right edge, whereas the surface is a QRectF,
    // whose right() already is the edge.
    EXPECT_EQ(surface.right() - (content->geometry().right() + 1), 5);
}

} // namespace
} // namespace tarnwick
