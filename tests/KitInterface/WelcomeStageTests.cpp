/*
 * Tests the stage that layers glass, card, content and accessory in one rounded window. The first
 * test checks the content's frame as a pure function of the stage's bounds and a held size; the
 * others build stages and read the geometry, stacking order and mask of their parts. The held size
 * keeps the content from shrinking with the stage, until a size of 0 x 0 lets it follow the bounds
 * again.
 */
#include <TarnwickKit/Interface/WelcomeStage.h>

#include <gtest/gtest.h>

#include <QLabel>

#include <vector>

namespace tarnwick {
namespace {

TEST(WelcomeStageLayout, theContentKeepsTheHeldSizeCentredOnAWholePointAndTopAligned)
{
    // Each side of the content is the larger of bounds and held size, taken separately: 435 x 300
    // against 432 x 560 gives 435 x 560. What is too wide hangs over both sides equally, as (400 -
    // 432) / 2 = -16, while y stays 0.
    struct Row
    {
        QSizeF bounds;
        QSizeF held;
        QRectF content;
    };
    const std::vector<Row> table {
        { { 432, 400 }, { 0, 0 }, { 0, 0, 432, 400 } },
        { { 432, 400 }, { 433, 400 }, { -1, 0, 433, 400 } }, // -0.5 rounds away from zero
        { { 400, 300 }, { 432, 560 }, { -16, 0, 432, 560 } },
        { { 500, 600 }, { 432, 560 }, { 0, 0, 500, 600 } },
        { { 435, 300 }, { 432, 560 }, { 0, 0, 435, 560 } },
    };
    for (const Row &row : table)
        EXPECT_EQ(HouseWelcomeStageLayout::contentFrame(row.bounds, row.held), row.content)
            << row.bounds.width() << "x" << row.bounds.height();
}

TEST(WelcomeStage, holdsTheContentWhileHeldAndFollowsTheBoundsAgainAfter)
{
    // The stage becomes the parent of the widgets it is given and deletes them, so the test does
    // not.
    auto *content = new QLabel(QStringLiteral("Step"));
    HouseWelcomeStage stage({ content, new QWidget, std::nullopt, nullptr, 22, QSizeF(96, 44) });
    stage.show(); // Qt delivers the resizes of a hidden widget only when it is shown
    stage.setHeldSize(QSizeF(500, 600));
    // The stage starts 432 wide, so x is (432 - 500) / 2 = -34. At a width of 300 it becomes -100,
    // with the content's size unchanged.
    EXPECT_EQ(content->geometry(), QRect(-34, 0, 500, 600));
    stage.resize(300, 300);
    EXPECT_EQ(content->geometry(), QRect(-100, 0, 500, 600));
    stage.setHeldSize(QSizeF(0, 0));
    EXPECT_EQ(content->geometry(), QRect(0, 0, 300, 300));
}

TEST(WelcomeStage, stacksItsPartsBackToFrontAndMasksThemToItsCorners)
{
    auto *content = new QLabel(QStringLiteral("Step"));
    auto *card = new QWidget;
    auto *accessory = new QWidget;
    HouseWelcomeStage stage({ content, card, WelcomeGlassMaterial::popover, accessory, 22, QSizeF(96, 44) });
    stage.show();
    stage.resize(432, 500);

    // Qt draws children in the order of this list, later ones on top, so the order is the
    // stacking. The count is asserted first, since indexing a shorter list would be out of range.
    const QObjectList &children = stage.children();
    ASSERT_EQ(children.size(), 4);
    EXPECT_EQ(children[0], stage.glass());
    EXPECT_EQ(children[1], card);
    EXPECT_EQ(children[2], content);
    EXPECT_EQ(children[3], accessory);
    EXPECT_EQ(card->geometry(), QRect(0, 0, 432, 500));
    EXPECT_EQ(stage.glass()->geometry(), QRect(0, 0, 432, 500));
    EXPECT_EQ(accessory->geometry(), QRect(0, 0, 96, 44));

    EXPECT_TRUE(stage.mask().contains(QPoint(216, 250)));
    EXPECT_TRUE(stage.mask().contains(QPoint(216, 1)));
    // (1, 1) is about 30 from the corner's centre at (22, 22), beyond the radius of 22, so it is
    // cut off. (216, 1) is just as near the top but lies on the straight edge, so it stays.
    EXPECT_FALSE(stage.mask().contains(QPoint(1, 1)));
    EXPECT_FALSE(stage.mask().contains(QPoint(430, 498)));
}

TEST(WelcomeStage, theAppsFormHasNoGlassAndItsOwnCard)
{
    auto *card = new QWidget;
    HouseWelcomeStage stage({ new QLabel, card, std::nullopt, nullptr, 22, QSizeF(96, 44) });
    EXPECT_EQ(stage.glass(), nullptr);
    EXPECT_EQ(stage.card(), card);
    EXPECT_EQ(stage.accessory(), nullptr);
    EXPECT_EQ(stage.cornerRadius(), 22);
    EXPECT_EQ(stage.size(), QSize(432, 400));
    EXPECT_EQ(stage.heldSize(), QSizeF(0, 0));
}

TEST(WelcomeStage, theConvenienceFormHasAPopoverGlassAndTheKitsCard)
{
    // Made without a parent, so the test has to own the stage.
    std::unique_ptr<HouseWelcomeStage> stage(HouseWelcomeStage::make(new QLabel));
    ASSERT_NE(stage->glass(), nullptr);
    EXPECT_EQ(stage->glass()->material(), WelcomeGlassMaterial::popover);
    const auto *card = qobject_cast<HouseWelcomeCard *>(stage->card());
    ASSERT_NE(card, nullptr);
    // The card and the stage's mask must use the same radius, or their corners would not meet.
    // Here it is 26, the default, and not the 22 the other tests pass in.
    EXPECT_EQ(card->cornerRadius(), 26);
    EXPECT_EQ(stage->cornerRadius(), 26);
    EXPECT_EQ(stage->accessory(), nullptr);
    EXPECT_EQ(stage->accessorySize(), QSizeF(96, 44));
}

} // namespace
} // namespace tarnwick
