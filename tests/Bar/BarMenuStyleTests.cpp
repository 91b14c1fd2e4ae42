/*
 * Checks where a bar menu opens beside its button and how the menu is painted. The placement test
 * is pure geometry: it hands rectangles to BarMenus::placement and needs no widget. The look test
 * pops up a real menu, grabs it into an image and reads single pixels, so the style has to be
 * installed and pending events handled before the grab.
 */
#include <TarnwickBar/Controls/BarMenuStyle.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenu>

namespace tarnwick {
namespace {

struct PlacementCase
{
    const char *name;
    QRect control;
    QRect room;
    // True lines up the right edges of menu and control, false the left edges.
    bool alignTrailing;
    QRect expected;
};

// A 160 × 90 menu from a 26-point button.
TEST(BarMenuPlacement, BelowTheControlAboveWhereThereIsNoRoomAndAlwaysOnTheScreen)
{
    const QSize menu(160, 90);
    const QRect screen(0, 0, 1280, 800);
    // The menu keeps a 4-point gap: a control at y 40, 26 high, puts it at 40 + 26 + 4 = 70.
    // Trailing alignment gives x = 1000 + 26 - 160 = 866. From y 700 the menu would end at 820,
    // past 800, so it goes above at 700 - 4 - 90 = 606; from y 680 it ends at exactly 800 and
    // stays below.
    const PlacementCase cases[] {
        { "below, flush with the trailing edge", { 1000, 40, 26, 26 }, screen, true, { 866, 70, 160, 90 } },
        { "below, flush with the leading edge", { 100, 40, 26, 26 }, screen, false, { 100, 70, 160, 90 } },
        { "at the screen's right edge it moves in", { 1250, 40, 26, 26 }, screen, false, { 1120, 70, 160, 90 } },
        { "at the screen's left edge it moves in", { 4, 40, 26, 26 }, screen, true, { 0, 70, 160, 90 } },
        { "no room below: above", { 600, 700, 26, 26 }, screen, true, { 466, 606, 160, 90 } },
        { "just room below: still below", { 600, 680, 26, 26 }, screen, true, { 466, 710, 160, 90 } },
        { "a second screen on the right", { 2500, 40, 26, 26 }, { 1280, 0, 1280, 800 }, false, { 2400, 70, 160, 90 } },
        { "a screen too short either way: its top", { 600, 50, 26, 26 }, { 0, 0, 1280, 120 }, true, { 466, 0, 160, 90 } },
    };
    for (const PlacementCase &row : cases)
        EXPECT_EQ(BarMenus::placement(menu, row.control, row.room, row.alignTrailing), row.expected) << row.name;
}

// The menu is a rounded card: its corners are clear, its edges and rows drawn; the chosen row is a
// rounded band inset from the card's sides.
TEST(BarMenuStyleLook, TheMenuIsARoundedCardWithARoundedChosenRow)
{
    BarMenuStyle::install();
    QMenu menu;
    menu.addAction(QStringLiteral("New Note"));
    menu.addSeparator();
    QAction *other = menu.addAction(QStringLiteral("Groceries"));
    menu.setActiveAction(other);
    menu.popup(QPoint(0, 0));
    // popup() returns at once, so the events it queues are handled here before the menu is
    // grabbed.
    QApplication::processEvents();
    const QImage drawn = menu.grab().toImage();
    const int right = drawn.width() - 1;
    const int bottom = drawn.height() - 1;
    for (const QPoint corner : { QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom) })
        EXPECT_EQ(qAlpha(drawn.pixel(corner)), 0) << "a clear corner at " << corner.x() << "," << corner.y();
    EXPECT_EQ(qAlpha(drawn.pixel(drawn.width() / 2, 1)), 255) << "the card's top edge";
    EXPECT_EQ(qAlpha(drawn.pixel(1, drawn.height() / 2)), 255) << "the card's side";

    const QRect row = menu.actionGeometry(other);
    EXPECT_GE(row.left(), BarMenuStyle::rowInset) << "the rows stand clear of the card's sides";
    EXPECT_LE(row.right(), right - BarMenuStyle::rowInset);
    const QColor highlight = menu.palette().color(QPalette::Highlight);
    // Sampled near the right end at mid-height, clear of the rounded corners.
    EXPECT_EQ(drawn.pixelColor(row.right() - 4, row.center().y()).rgb(), highlight.rgb()) << "the band";
    EXPECT_NE(drawn.pixelColor(row.topLeft()).rgb(), highlight.rgb()) << "the band's corner is round";
    menu.hide();
}

} // namespace
} // namespace tarnwick
