/*
 * Checks the settings window's setup, the split between resizing edges and the moving area, and
 * the glass and rim layers that form its visible shape. The layers are tested both as child
 * widgets that follow the window's size and through their static paint functions, which draw into
 * a plain image.
 */
#include <TarnwickKit/Interface/KitSettingsWindow.h>

#include "KitWidgetEvents.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(HouseSettingsWindowSetup, IsAFramelessClearWindowWithItsToolbarIdentifier)
{
    HouseSettingsWindow window(QStringLiteral("app.hollowmarsh.settings"), QSizeF(720, 480));
    EXPECT_EQ(window.toolbarIdentifier(), QStringLiteral("app.hollowmarsh.settings"));
    EXPECT_EQ(window.size(), QSize(720, 480));
    EXPECT_EQ(window.windowCornerRadius(), 30);
    // A frameless window has no title bar, yet the close and minimize hints must stay set
    // alongside the frameless one.
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
}

TEST(HouseSettingsWindowSetup, EdgesResizeAndTheRestMoves)
{
    const QSizeF size(400, 300);
    // A point near two sides gets both edges: (398, 299) in a 400 by 300 window is 2 from the
    // right and 1 from the bottom. The centre gets none, which leaves it for moving.
    const std::pair<QPointF, Qt::Edges> cases[] = {
        { { 200, 150 }, Qt::Edges() },
        { { 2, 150 }, Qt::LeftEdge },
        { { 398, 299 }, Qt::RightEdge | Qt::BottomEdge },
        { { 200, 1 }, Qt::TopEdge },
    };
    for (const auto &[point, edges] : cases)
        EXPECT_EQ(HouseSettingsWindow::resizeEdges(size, point), edges) << point.x() << "," << point.y();
}

TEST(HouseWindowLayers, GlassAndRimCoverTheWindowAndTheRimTakesNoClicks)
{
    HouseSettingsWindow window(QStringLiteral("settings"), QSizeF(400, 300));
    auto *glass = new HouseWindowGlass(30, &window);
    auto *rim = new HouseWindowRim(30, &window);
    window.show();
    // Resizing after the layers exist shows that they follow the window and do not just take its
    // size at creation.
    window.resize(500, 320);
    QCoreApplication::processEvents();
    EXPECT_EQ(glass->geometry(), window.rect());
    EXPECT_EQ(rim->geometry(), window.rect());
    EXPECT_TRUE(rim->testAttribute(Qt::WA_TransparentForMouseEvents));
    // childAt passes over widgets that are transparent for the mouse. The glass covers this point
    // as well, so a null result means that neither layer takes the click.
    EXPECT_EQ(window.childAt(QPoint(1, 150)), nullptr) << "a click at the rim reaches what lies below it";
}

TEST(HouseWindowLayers, TheLightGlassIsAVeilAndTheRimStaysInsideTheShape)
{
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        HouseWindowGlass::paint(painter, QRectF(0, 0, 200, 200), 30, KitAppearance::light());
        HouseWindowRim::paint(painter, QRectF(0, 0, 200, 200), 30, KitAppearance::light());
    }
    // The image started fully transparent, so the alpha is what was painted: 0.7 * 255 = 178.5,
    // rounded to 179. The rim must add nothing in the middle.
    EXPECT_EQ(qAlpha(image.pixel(100, 100)), qRound(0.7 * 255)) << "the light base layer is clear";
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0) << "the corner lies outside the 30-pt rounding";
    EXPECT_GT(qAlpha(image.pixel(100, 199)), qRound(0.7 * 255)) << "the hairline is drawn at the bottom edge, inside";
}

} // namespace
} // namespace tarnwick
