/*
 * Tests the coloured sidebar widgets: tiles, status dot, sidebar entries and column rows. Sizes
 * and colours are checked through static functions that need no widget on screen. The widget tests
 * give an object its size, show it where its layout matters, let pending events run and then send
 * mouse events or query accessibility. Choices are counted by a callback that raises a local
 * number, so a test sees both a missing choice and a doubled one.
 */
#include <TarnwickKit/Interface/ColouredSidebar.h>

#include "KitWidgetEvents.h"

#include <QtSupport/AccessibleTree.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The motion setting is static and shared by the whole test process, so TearDown puts it back for
// the tests that follow. Tests that only call static look functions do without this fixture.
class ColouredSidebarTest : public testing::Test
{
protected:
    void SetUp() override { KitMotion::setReducesMotion(true); }
    void TearDown() override { KitMotion::setReducesMotion(false); }
};

// Both measures are fixed shares of the side, 0.3 for the corner and 0.48 for the symbol: a side
// of 44 gives 13.2 and 21.12.
TEST(ColourTileLook, CornersAndSymbolScaleWithTheSide)
{
    EXPECT_DOUBLE_EQ(ColourTile::cornerRadius(30), 9);
    EXPECT_DOUBLE_EQ(ColourTile::symbolSize(30), 14.4);
    EXPECT_DOUBLE_EQ(ColourTile::cornerRadius(44), 13.2);
    EXPECT_DOUBLE_EQ(ColourTile::symbolSize(44), 21.12);
}

TEST(ColourTileLook, AnOffTileIsGreyWhateverItsColour)
{
    const HouseColour orange = HouseColour::fixed(QColor(255, 149, 0));
    EXPECT_EQ(ColourTile::fill(orange, true, KitAppearance::dark()), QColor(255, 149, 0));
    // The grey depends on the appearance alone: 0.78 of 255 rounds to 199 in light and 0.32 of 255
    // to 82 in dark. The orange has a red of 255, so checking red is enough to tell that it was
    // dropped.
    EXPECT_EQ(ColourTile::fill(orange, false, KitAppearance::light()).red(), qRound(0.78 * 255));
    EXPECT_EQ(ColourTile::fill(orange, false, KitAppearance::dark()).red(), qRound(0.32 * 255));
}

TEST(SidebarStatusDot, StandsThreePointsBeyondTheTilesCorner)
{
    const QRectF dot = SidebarStatusModule::dotFrame(QRectF(10, 10, 30, 30));
    // The tile ends at 40 on both axes and the dot at 43, three points further; being 10 wide, it
    // starts at 33.
    EXPECT_EQ(dot, QRectF(33, 33, 10, 10));
    EXPECT_NE(SidebarStatusModule::dotRing().resolved(KitAppearance::light()), SidebarStatusModule::dotRing().resolved(KitAppearance::dark()));
    EXPECT_NE(SidebarStatusModule::dotFill(true).light(), SidebarStatusModule::dotFill(false).light());
}

TEST_F(ColouredSidebarTest, TheStatusModulePlacesTheDotOverTheCallersTile)
{
    int built = 0;
    // The caller supplies a function, not a finished tile, so that the tile is created with the
    // parent the module hands over. The counter checks that it runs exactly once.
    SidebarStatusModule module(QStringLiteral("Battery"), QStringLiteral("Charging"), true, [&built](QWidget *parent) {
        ++built;
        return new ColourTile(QStringLiteral("bolt"), HouseColour::fixed(Qt::green), 30, true, parent);
    });
    module.resize(220, module.sizeHint().height());
    module.show();
    // The layout places the tile only when the pending events run; before that, the geometries
    // compared below would not be final.
    QCoreApplication::processEvents();
    EXPECT_EQ(built, 1);
    EXPECT_EQ(QRectF(module.dot().geometry()), SidebarStatusModule::dotFrame(QRectF(module.tile().geometry())));
}

TEST_F(ColouredSidebarTest, ASidebarEntryRunsChooseFromAnywhereInItsWidth)
{
    int chosen = 0;
    ColourSidebarItem item(QStringLiteral("General"), QStringLiteral("gear"), HouseColour::fixed(Qt::gray), false, [&chosen] { ++chosen; });
    item.resize(240, item.sizeHint().height());
    const QRectF entry = item.entryFrame();
    EXPECT_EQ(entry.height(), 40);

    // The point lies 15 in from the right edge of the entry, well away from the symbol and title
    // at its start, so a hit there shows that the entry's frame takes the click and not just its
    // contents.
    test::pressAndRelease(item, QPointF(entry.right() - 15, entry.center().y()));
    EXPECT_EQ(chosen, 1);
}

TEST_F(ColouredSidebarTest, TheChosenEntryIsSemiboldAndHoverShowsOnOthers)
{
    ColourSidebarItem item(QStringLiteral("General"), QStringLiteral("gear"), HouseColour::fixed(Qt::gray), false, {});
    EXPECT_EQ(item.titleFont().weight(), QFont::Medium);
    item.setSelected(true);
    EXPECT_EQ(item.titleFont().weight(), QFont::DemiBold);
    // The entry is still chosen at this point: hovering is recorded regardless of the selection.
    test::enter(item);
    EXPECT_TRUE(item.isHovering());
}

struct HighlightCase
{
    const char *name;
    bool selected;
    bool hovering;
    QColor expected;
};

// Selection wins over hovering, so both chosen cases expect the same colour. The tint is the row's
// colour at an alpha of 0.16, left translucent and not mixed with a background.
TEST(ColourColumnRowLook, TheHighlightIsTheRowsColourWhenChosenAndTheHoverWashOtherwise)
{
    const HouseColour blue = HouseColour::fixed(QColor(0, 0, 255));
    QColor tinted(0, 0, 255);
    tinted.setAlphaF(0.16f);
    const HighlightCase cases[] = {
        { "chosen", true, false, tinted },
        { "chosen and hovered", true, true, tinted },
        { "hovered", false, true, House::hoverFill().light() },
        { "neither", false, false, QColor(Qt::transparent) },
    };
    for (const HighlightCase &entry : cases)
        EXPECT_EQ(ColourColumnRow::highlight(blue, entry.selected, entry.hovering, KitAppearance::light()), entry.expected) << entry.name;
}

TEST_F(ColouredSidebarTest, ClickingTheTrailingViewDoesNotChooseTheRow)
{
    int chosen = 0;
    ColourColumnRow row(QStringLiteral("wifi"), HouseColour::fixed(Qt::blue), QStringLiteral("Wi-Fi"), QStringLiteral("Home"), false, false,
        [&chosen] { ++chosen; }, [](QWidget *parent) { return new QLabel(QStringLiteral("Details"), parent); });
    row.resize(320, 50);
    row.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(row.isOn());
    // The highlight spans the full width but leaves 2 points free above and below: 50 - 2 - 2 =
    // 46.
    EXPECT_EQ(row.highlightFrame(), QRectF(0, 2, 320, 46));

    test::pressAndRelease(row, row.trailing()->geometry().center());
    EXPECT_EQ(chosen, 0);
    test::enter(row, row.trailing()->geometry().center());
    EXPECT_TRUE(row.isHovering()) << "hovering the trailing view still washes the row";
    // A press at the left of the same row does choose it, so the 0 above comes from the position
    // and not from a row that ignores clicks.
    test::pressAndRelease(row, QPointF(20, 25));
    EXPECT_EQ(chosen, 1);
}

// A release chooses only when the press began on the row's button too: a press on the trailing
// view released over the button, or a right press, chooses nothing.
TEST_F(ColouredSidebarTest, OnlyAPressAndAReleaseBothOnTheButtonChooseTheRow)
{
    int chosen = 0;
    ColourColumnRow row(QStringLiteral("wifi"), HouseColour::fixed(Qt::blue), QStringLiteral("Wi-Fi"), QStringLiteral("Home"), false, true,
        [&chosen] { ++chosen; }, [](QWidget *parent) { return new QLabel(QStringLiteral("Details"), parent); });
    row.resize(320, 50);
    row.show();
    QCoreApplication::processEvents();
    const QPointF onButton(20, 25);
    const QPointF onTrailing = QRectF(row.trailing()->geometry()).center();
    // Sends one half of a click straight to the row, past the child widget under the point, so the
    // row has to judge by position. The held buttons follow Qt's convention: a press includes its
    // own button, a release no longer does.
    const auto send = [&row](QEvent::Type type, QPointF at, Qt::MouseButton button) {
        QMouseEvent event(type, at, row.mapToGlobal(at), button, type == QEvent::MouseButtonPress ? button : Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(&row, &event);
    };
    send(QEvent::MouseButtonPress, onTrailing, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, onButton, Qt::LeftButton);
    EXPECT_EQ(chosen, 0) << "pressed on the trailing view";
    send(QEvent::MouseButtonPress, onButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, onButton, Qt::LeftButton);
    EXPECT_EQ(chosen, 0) << "a right press";
    send(QEvent::MouseButtonPress, onButton, Qt::LeftButton);
    // This release chooses nothing but still ends the press. If the row kept the press in mind,
    // the next release, which has no press of its own, would choose it.
    send(QEvent::MouseButtonRelease, onTrailing, Qt::LeftButton);
    EXPECT_EQ(chosen, 0) << "released on the trailing view";
    send(QEvent::MouseButtonRelease, onButton, Qt::LeftButton);
    EXPECT_EQ(chosen, 0) << "a second release of one press";
    // After all the refused attempts a proper click still works, and the count of exactly 1 shows
    // that none of them was stored up.
    send(QEvent::MouseButtonPress, onButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, onButton, Qt::LeftButton);
    EXPECT_EQ(chosen, 1);
}

// The tile, title and subtitle are one choice read together; the trailing view is beside it.
TEST_F(ColouredSidebarTest, ARowIsItsChoiceButtonAndTheTrailingControlSideBySide)
{
    int chosen = 0;
    ColourColumnRow row(QStringLiteral("wifi"), HouseColour::fixed(Qt::blue), QStringLiteral("Wi-Fi"), QStringLiteral("Home"), true, true,
        [&chosen] { ++chosen; }, [](QWidget *parent) { return new QPushButton(QStringLiteral("Details"), parent); });
    row.resize(320, 50);
    row.show();
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(&row);
    // An assertion, not an expectation, because the children are dereferenced below.
    ASSERT_EQ(node->childCount(), 2);
    QAccessibleInterface *choice = node->child(0);
    EXPECT_EQ(choice->role(), QAccessible::RadioButton);
    EXPECT_EQ(choice->text(QAccessible::Name), QStringLiteral("Wi-Fi, Home"));
    // The title and subtitle are folded into the name "Wi-Fi, Home"; as children of their own they
    // would be read out a second time.
    EXPECT_EQ(choice->childCount(), 0);
    EXPECT_TRUE(choice->state().checked);
    EXPECT_TRUE(choice->state().focusable);
    EXPECT_EQ(node->child(1)->text(QAccessible::Name), QStringLiteral("Details"));
    // Assistive technology reaches the same callback as the mouse, without any press or release.
    choice->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(chosen, 1);

    row.setSelected(false);
    // Asks the interface obtained before the change, so the state has to be worked out from the
    // row at each query and not copied when the interface was made.
    EXPECT_FALSE(choice->state().checked);
}

TEST_F(ColouredSidebarTest, TheShortRowFormIsOnAndHasNoTrailingView)
{
    ColourColumnRow row(QStringLiteral("wifi"), HouseColour::fixed(Qt::blue), QStringLiteral("Wi-Fi"), std::nullopt, true, {});
    EXPECT_TRUE(row.isOn());
    // With no function for a trailing view the pointer is null, so callers must check it before
    // use.
    EXPECT_EQ(row.trailing(), nullptr);
}

} // namespace
} // namespace tarnwick
