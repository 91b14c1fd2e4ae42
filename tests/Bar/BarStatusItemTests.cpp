/*
 * Exercises a single status item on a bare strip, without the menu bar that would own it. Tests
 * feed it content through show(), act on its button or its click state, and read the result from
 * the button, the strip and two callbacks that count closes and record removals. The panel is
 * never real: panelDidOpen() and panelDidClose() stand for it, and its frame and the mouse
 * position come from replaceable static functions.
 */
#include <TarnwickBar/Bar/BarStatusItem.h>

#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

#include <QCursor>

namespace tarnwick {
namespace {

BarItemContent ringLabelled(std::string label, double fraction = 0.5)
{
    return { { BarItemContent::Ring { fraction } }, std::move(label) };
}

class BarStatusItemTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        strip.setGeometry(0, 0, 300, BarStrip::itemHeight);
        item = BarStatusItem::make(BarModuleID::calendar, "bar.calendar.3", strip);
        // Counts the request and does nothing else; a test that wants the panel gone must call
        // panelDidClose() itself.
        item->onClose = [this] { ++closes; };
        item->onRemoved = [this](BarModuleID id) { removed.push_back(id); };
    }

    void TearDown() override
    {
        // Both hooks are static, so a replacement outlives the item that used it. They are put
        // back to no open panel and the real cursor for the next test.
        BarStatusItem::openPanelFrame() = [] { return std::nullopt; };
        BarStatusItem::mouseLocation() = [] { return QPointF(QCursor::pos()); };
    }

    BarStrip strip;
    std::shared_ptr<BarStatusItem> item;
    int closes = 0;
    std::vector<BarModuleID> removed;
};

TEST_F(BarStatusItemTest, showsTheImageAndSetsAnUnchangedLabelOnce)
{
    item->show(ringLabelled("Calendar"), false, 2);
    EXPECT_EQ(item->button()->image().size, QSizeF(14, 22));
    EXPECT_EQ(item->button()->toolTip(), "Calendar");
    EXPECT_EQ(item->button()->accessibilityLabel(), "Calendar");
    EXPECT_EQ(strip.buttonRect(*item->button()).width(), 14);

    // Overwriting the tooltip by hand reveals whether show() writes it again: an equal label must
    // leave the foreign text standing.
    item->button()->setToolTip("changed elsewhere");
    item->show(ringLabelled("Calendar"), false, 2);
    EXPECT_EQ(item->button()->toolTip(), "changed elsewhere");
}

TEST_F(BarStatusItemTest, aNewLabelWaitsForThePanelToCloseBeforeItIsTheToolTip)
{
    item->show(ringLabelled("Calendar"), false, 2);
    item->clicks().panelDidOpen();
    item->show(ringLabelled("Calendar, meeting at 3"), false, 2);
    // The accessibility label follows the content at once, while the tooltip keeps the old text
    // until the panel has closed.
    EXPECT_EQ(item->button()->accessibilityLabel(), "Calendar, meeting at 3");
    EXPECT_EQ(item->button()->toolTip(), "Calendar");

    item->panelDidClose();
    EXPECT_FALSE(item->clicks().isOpen());
    EXPECT_EQ(item->button()->toolTip(), "Calendar, meeting at 3");
}

TEST_F(BarStatusItemTest, removingAnOpenItemClosesItsPanelFirst)
{
    item->clicks().panelDidOpen();
    // Keeps the button alive past remove(), so its link to the strip can still be checked.
    const auto button = item->button();
    item->remove();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(button->strip(), nullptr);
    EXPECT_TRUE(strip.buttons().empty());
    // A second removal must have no effect, so the close count stays at 1.
    item->remove();
    EXPECT_EQ(closes, 1);
}

TEST_F(BarStatusItemTest, onlyAControlGestureThatHidesTheItemRemovesIt)
{
    // Neither hiding without Control nor showing with Control counts as a removal. The later pair
    // reports the item once, for the hide and not for the show that follows.
    item->button()->setVisible(false, Qt::NoModifier);
    item->button()->setVisible(true, Qt::ControlModifier);
    EXPECT_TRUE(removed.empty());
    item->button()->setVisible(false, Qt::ControlModifier);
    item->button()->setVisible(true, Qt::ControlModifier);
    EXPECT_EQ(removed, std::vector { BarModuleID::calendar });
}

TEST_F(BarStatusItemTest, thePointerCountsAsInThePanelOnlyOverItsCard)
{
    EXPECT_FALSE(item->pointerIsInPanel());
    BarStatusItem::openPanelFrame() = [] { return QRectF(100, 22, 416, 528); };
    struct Row
    {
        QPointF point;
        bool inside;
    };
    // The frame spans x 100 to 516 and y 22 to 550, so all four points lie within it. The card is
    // smaller: its bottom edge is at 22 + 444 = 466, which puts y 465 inside and y 502 outside.
    const std::vector<Row> table {
        { { 148, 200 }, true },
        { { 300, 22 + 444 - 1 }, true }, // 1 pt inside the card's bottom edge
        { { 300, 22 + 480 }, false }, // in the room below the card
        { { 120, 200 }, false }, // in the room at the side
    };
    for (const Row &row : table) {
        // The point is copied into the function, because the stored hook outlives the loop's row.
        BarStatusItem::mouseLocation() = [point = row.point] { return point; };
        EXPECT_EQ(item->pointerIsInPanel(), row.inside) << row.point.x() << "," << row.point.y();
    }
}

TEST_F(BarStatusItemTest, aClickOpensThroughTheMenuBarsHandler)
{
    item->show(ringLabelled("Calendar"), false, 2);
    item->onClick = [](BarStatusItem &clicked) { clicked.clicks().panelDidOpen(); };
    item->button()->sendAction();
    EXPECT_TRUE(item->clicks().isOpen());
    advance(0);
    EXPECT_TRUE(item->button()->isHighlighted());
    // With the panel open, the same click asks for a close instead of going to onClick again, and
    // the highlight goes without waiting for the loop.
    item->button()->sendAction();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(item->button()->isHighlighted());
}

} // namespace
} // namespace tarnwick
