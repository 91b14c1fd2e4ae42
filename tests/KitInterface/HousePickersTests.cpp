/*
 * Checks the segmented picker and the pop-up pill, both of which read and write a selection
 * through a binding. The pill's slot arithmetic is tested first as a plain function. The picker
 * tests then size a widget, take click and hover points from its own segment frames, and compare
 * the bound value and the pill's frame. The pop-up tests build the menu without opening it and
 * trigger its actions directly.
 */
#include <TarnwickKit/Interface/HousePickers.h>

#include "KitWidgetEvents.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Reduced motion lets the pill's frame be compared right after a click, with no slide in between.
class HousePickersTest : public testing::Test
{
protected:
    void SetUp() override { KitMotion::setReducesMotion(true); }
    // Static state, so it is restored for the tests outside this fixture.
    void TearDown() override { KitMotion::setReducesMotion(false); }
};

struct SlotCase
{
    const char *name;
    QSizeF offered;
    int count;
    double index;
    QRectF expected;
};

TEST(SegmentPillSlots, SizeAndPlaceThePillInEqualSlots)
{
    // Three slots share 300 less two gaps of 4, so each is 292 / 3 wide and slot 2 starts at two
    // slots plus two gaps. A count of 0 is laid out like 1. In a width of 5 a slot would be (5 -
    // 8) / 3 = -1 wide: the pill's width is held at 0, while its x still uses the -1 and gives 3.
    const SlotCase cases[] = {
        { "three in 300", { 300, 34 }, 3, 2, { (4 + 292.0 / 3) * 2, 0, 292.0 / 3, 34 } },
        { "one fills the width", { 300, 34 }, 1, 0, { 0, 0, 300, 34 } },
        { "none", { 300, 34 }, 0, 0, { 0, 0, 300, 34 } },
        { "narrower than the gaps", { 5, 34 }, 3, 1, { 4 + (5 - 8) / 3.0, 0, 0, 34 } },
    };
    for (const SlotCase &entry : cases) {
        const QRectF frame = SegmentPill::frame(entry.offered, entry.count, entry.index, 4);
        EXPECT_NEAR(frame.x(), entry.expected.x(), 1e-9) << entry.name;
        EXPECT_NEAR(frame.width(), entry.expected.width(), 1e-9) << entry.name;
        EXPECT_EQ(frame.height(), entry.expected.height()) << entry.name;
    }
}

std::vector<HouseSegmented<int>::Option> threeOptions()
{
    // The values 1 to 3 differ from the indexes 0 to 2, so a mix-up of value and index shows in
    // the tests.
    return { { 1, QStringLiteral("Small"), std::nullopt }, { 2, QStringLiteral("Medium"), QStringLiteral("checkmark") },
        { 3, QStringLiteral("Large"), std::nullopt } };
}

TEST_F(HousePickersTest, TheSegmentedTrackAndPillHaveConcentricCorners)
{
    int selection = 3;
    HouseSegmented<int> picker(KitBinding<int>::to(selection), threeOptions());
    // Of the 324, 300 are left for the segments, which gives the slots of 292 / 3 seen above.
    picker.resize(300 + 8 + 16, 100);
    EXPECT_NEAR(picker.pillRadius(), 14.96, 1e-9);
    // The track reaches 4 beyond the pill on each side: its radius is 14.96 + 4 and its height 34
    // + 8.
    EXPECT_NEAR(picker.trackRadius(), 18.96, 1e-9);
    EXPECT_EQ(picker.trackFrame().height(), 42);
    EXPECT_NEAR(picker.pillFrame().left() - picker.segmentFrame(0).left(), (4 + 292.0 / 3) * 2, 1e-9);
}

TEST_F(HousePickersTest, AnUnmatchedSelectionSelectsNoSegmentButThePillStandsUnderTheFirst)
{
    int selection = 9;
    HouseSegmented<int> picker(KitBinding<int>::to(selection), threeOptions());
    picker.resize(324, 100);
    // The two readings differ on purpose: matchingIndex reports that nothing matches, while
    // selectedIndex falls back to 0 so that the pill has a place to stand.
    EXPECT_EQ(picker.matchingIndex(), std::nullopt);
    EXPECT_EQ(picker.selectedIndex(), 0);
    EXPECT_EQ(picker.pillFrame(), picker.segmentFrame(0));
}

TEST_F(HousePickersTest, TappingASegmentChoosesItAndMovesThePill)
{
    int selection = 1;
    HouseSegmented<int> picker(KitBinding<int>::to(selection), threeOptions());
    picker.resize(324, 100);

    test::pressAndRelease(picker, picker.segmentFrame(2).center());
    EXPECT_EQ(selection, 3);
    EXPECT_EQ(picker.pillFrame(), picker.segmentFrame(2));

    // The gap is 4 wide, so 2 past the first segment's right edge is its middle.
    const QPointF gap(picker.segmentFrame(0).right() + 2, picker.segmentFrame(0).center().y());
    test::pressAndRelease(picker, gap);
    EXPECT_EQ(selection, 3) << "the gaps between segments do not react";
}

TEST_F(HousePickersTest, HoverReportsEachChangeAndLeavingReportsNothingOnce)
{
    int selection = 1;
    std::vector<std::optional<int>> reports;
    // The callback holds a reference to the list, which is declared before the picker and so
    // outlives it.
    HouseSegmented<int> picker(KitBinding<int>::to(selection), threeOptions(), 34,
        [&reports](std::optional<int> value) { reports.push_back(value); });
    picker.resize(324, 100);

    test::moveTo(picker, picker.segmentFrame(1).center());
    // Still inside the same segment, so this move must not add a report.
    test::moveTo(picker, picker.segmentFrame(1).center() + QPointF(1, 0));
    test::moveTo(picker, picker.segmentFrame(2).center());
    test::leave(picker);
    test::leave(picker);
    // The reports carry option values, not indexes, and the second leave adds nothing.
    EXPECT_EQ(reports, (std::vector<std::optional<int>> { 2, 3, std::nullopt }));
}

TEST_F(HousePickersTest, ThePopUpPillShowsTheChosenTitleAndTicksItInTheMenu)
{
    QString selection = QStringLiteral("b");
    PopupPill<QString> pill(KitBinding<QString>::to(selection),
        { { QStringLiteral("a"), QStringLiteral("Alpha") }, { QStringLiteral("b"), QStringLiteral("Beta") } });
    EXPECT_EQ(pill.currentTitle(), QStringLiteral("Beta"));

    // The caller owns the menu. Being declared after the pill, it is destroyed first.
    std::unique_ptr<QMenu> menu(pill.makeMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_FALSE(menu->actions().at(0)->isChecked());
    EXPECT_TRUE(menu->actions().at(1)->isChecked());

    menu->actions().at(0)->trigger();
    EXPECT_EQ(selection, QStringLiteral("a"));
    EXPECT_EQ(pill.currentTitle(), QStringLiteral("Alpha"));
    // The tick is checked on a newly built menu, which must reflect the selection made through the
    // first one.
    std::unique_ptr<QMenu> reopened(pill.makeMenu());
    EXPECT_TRUE(reopened->actions().at(0)->isChecked());
}

TEST_F(HousePickersTest, AnUnmatchedPopUpShowsNoTitleAndNoTick)
{
    QString selection = QStringLiteral("z");
    PopupPill<QString> pill(KitBinding<QString>::to(selection), { { QStringLiteral("a"), QStringLiteral("Alpha") } });
    EXPECT_EQ(pill.currentTitle(), QString());
    std::unique_ptr<QMenu> menu(pill.makeMenu());
    EXPECT_FALSE(menu->actions().at(0)->isChecked());
}

TEST_F(HousePickersTest, ThePopUpPillKeepsItsIdealWidth)
{
    QString selection = QStringLiteral("a");
    QWidget container;
    // The container owns the pill and deletes it at the end of the test, while the bound string,
    // declared earlier, still exists.
    auto *pill = new PopupPill<QString>(KitBinding<QString>::to(selection), { { QStringLiteral("a"), QStringLiteral("Alpha") } }, &container);
    EXPECT_EQ(pill->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(pill->pillFrame().height(), 30);
}

} // namespace
} // namespace tarnwick
