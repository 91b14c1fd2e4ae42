/*
 * Checks the glass look of a bar panel by painting into transparent or filled images and reading
 * pixels back. The early tests cover the colours and the single painting steps of BarPanelGlass,
 * above all the outer shadow and the question of which repaints may leave it out. The later ones
 * render a whole BarPanel and check that the kept glass pictures give the same result as painting
 * afresh. Counters of pictures made are compared as differences from a value read within the test,
 * since they run on across tests.
 */
#include <TarnwickBar/App/DesktopAppearance.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBar/Panels/BarPanelGlass.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// QColor has no constructor that mixes whole-number channels with a fractional opacity, so the
// opacity, from 0 to 1, is set afterwards.
QColor rgba(int red, int green, int blue, double opacity)
{
    QColor colour(red, green, blue);
    colour.setAlphaF(opacity);
    return colour;
}

TEST(BarPanelGlass, eachColourResolvesForLightDarkAndIncreasedContrast)
{
    struct Row
    {
        const char *name;
        const BarColor &colour;
        QColor light;
        QColor dark;
        QColor contrastLight;
        QColor contrastDark;
    };
    const QColor shadowBlue = rgba(30, 30, 70, 0.2);
    // Increased contrast changes only the fill and the outline. The fill rises to 0.96 in both
    // appearances, and the dark outline turns from black to white. The highlight, edge and shadow
    // rows repeat their standard colours.
    const std::vector<Row> table {
        { "glassFill", BarPanelGlass::glassFill(), rgba(246, 247, 251, 0.62),
            rgba(36, 37, 44, 0.58), rgba(246, 247, 251, 0.96), rgba(36, 37, 44, 0.96) },
        { "glassHighlight", BarPanelGlass::glassHighlight(), rgba(255, 255, 255, 0.8),
            rgba(255, 255, 255, 0.14), rgba(255, 255, 255, 0.8), rgba(255, 255, 255, 0.14) },
        { "glassEdge", BarPanelGlass::glassEdge(), rgba(255, 255, 255, 0.5),
            rgba(255, 255, 255, 0.12), rgba(255, 255, 255, 0.5), rgba(255, 255, 255, 0.12) },
        { "glassOutline", BarPanelGlass::glassOutline(), rgba(0, 0, 0, 0.07), rgba(0, 0, 0, 0.5),
            rgba(0, 0, 0, 0.4), rgba(255, 255, 255, 0.4) },
        { "shadowFar", BarPanelGlass::shadowFar(), shadowBlue, rgba(0, 0, 0, 0.45), shadowBlue,
            rgba(0, 0, 0, 0.45) },
        { "shadowNear", BarPanelGlass::shadowNear(), rgba(30, 30, 70, 0.08), rgba(0, 0, 0, 0.25),
            rgba(30, 30, 70, 0.08), rgba(0, 0, 0, 0.25) },
    };
    for (const Row &row : table) {
        EXPECT_EQ(row.colour.color(BarAppearanceState::light()), row.light) << row.name;
        EXPECT_EQ(row.colour.color(BarAppearanceState::dark()), row.dark) << row.name;
        EXPECT_EQ(row.colour.color(BarAppearanceState::contrastLight()), row.contrastLight)
            << row.name;
        EXPECT_EQ(row.colour.color(BarAppearanceState::contrastDark()), row.contrastDark)
            << row.name;
    }
}

TEST(BarPanelGlass, theTopHighlightFadesOutByTwiceTheRadiusOverAHundredAndTwenty)
{
    EXPECT_DOUBLE_EQ(BarPanelGlass::highlightFadeStop(26), 52.0 / 120);
    // Twice 40 over 120 would be about 0.67, so this row shows that the stop is held at one half.
    // Radius 26 gives about 0.43 and stays under that limit.
    EXPECT_DOUBLE_EQ(BarPanelGlass::highlightFadeStop(40), 0.5);
}

class BarPanelGlassPicture : public testing::Test
{
protected:
    // A 320 x 200 panel at (100, 40) in a picture with room for its shadow.
    QImage paint(void (BarPanelGlass::*step)(QPainter &, const QRectF &,
                     const BarAppearanceState &) const,
        const BarAppearanceState &appearance)
    {
        QImage picture(520, 400, QImage::Format_ARGB32_Premultiplied);
        // Starting from clear pixels means that any alpha found later was put there by the step
        // under test.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        (BarPanelGlass(26).*step)(painter, panel, appearance);
        painter.end();
        return picture;
    }

    // Covers pixels 100 to 419 across and 40 to 239 down. A test may resize it before painting.
    QRectF panel { 100, 40, 320, 200 };
};

TEST_F(BarPanelGlassPicture, theShadowFallsBelowThePanelAndNeverUnderIt)
{
    const QImage shadow = paint(&BarPanelGlass::paintOuterShadow, BarAppearanceState::dark());
    EXPECT_EQ(shadow.pixelColor(260, 140).alpha(), 0);
    EXPECT_EQ(shadow.pixelColor(260, 41).alpha(), 0);
    EXPECT_GT(shadow.pixelColor(260, 262).alpha(), 0);
    // The first point is 22 below the panel and the second only 10 above it. The farther one must
    // still be darker, which shows that the shadow is shifted downwards.
    EXPECT_GT(shadow.pixelColor(260, 262).alpha(), shadow.pixelColor(260, 30).alpha());
}

// A repaint the root's shadow cannot meet skips it, so every pixel the glass calls the panel's own
// must be clear of shadow, at any scale and in either appearance, and the rest must be asked for.
TEST_F(BarPanelGlassPicture, aRepaintSkipsTheShadowOnlyWhereItHasNoPixel)
{
    const BarPanelGlass glass(26);
    for (const double ratio : { 1.0, 1.5, 2.0 }) {
        for (const auto &appearance : { BarAppearanceState::light(), BarAppearanceState::dark() }) {
            QImage picture(
                (QSizeF(520, 400) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            // Painting stays in logical units after this, while pixelColor below reads device
            // pixels.
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            glass.paintOuterShadow(painter, panel, appearance);
            painter.end();
            int skipped = 0;
            for (int y = 0; y < 400; ++y) {
                for (int x = 0; x < 520; ++x) {
                    if (glass.shadowMeets(QRegion(x, y, 1, 1), panel))
                        continue;
                    ++skipped;
                    // The device pixels that a logical pixel touches, partly covered ones
                    // included. At scale 1.5, x = 0 maps to 0 to 1 and x = 1 maps to 1 to 2, so
                    // neighbours may share one. Rounding both ends down would miss such shared
                    // pixels.
                    const QRect pixels(QPoint(int(x * ratio), int(y * ratio)),
                        QPoint(int(std::ceil((x + 1) * ratio)) - 1,
                            int(std::ceil((y + 1) * ratio)) - 1));
                    for (int deviceY = pixels.top(); deviceY <= pixels.bottom(); ++deviceY) {
                        for (int deviceX = pixels.left(); deviceX <= pixels.right(); ++deviceX)
                            ASSERT_EQ(picture.pixelColor(deviceX, deviceY).alpha(), 0)
                                << "shadow at (" << x << ", " << y << ") at scale " << ratio;
                    }
                }
            }
            // Without this, a shadowMeets that answered true everywhere would pass. The panel has
            // 320 x 200 = 64000 pixels, and more than 58900 of them must be skipped.
            EXPECT_GT(skipped, 310 * 190) << "the panel's inside, all but its corners";
        }
    }
    struct Row
    {
        const char *what;
        QRegion exposed;
        bool meets;
    };
    // The second row ends at x = 419, the panel's last column, and the fourth starts at 420, the
    // first one outside. The last row joins a piece inside with one that crosses the edge: a
    // single piece that meets the shadow is enough.
    const std::vector<Row> table {
        { "a text cursor inside", QRegion(200, 120, 2, 18), false },
        { "a figure at the trailing edge, between the corners", QRegion(380, 100, 40, 20), false },
        { "the top-leading corner", QRegion(101, 41, 4, 4), true },
        { "the first pixel beyond the panel's edge", QRegion(420, 100, 1, 10), true },
        { "below the panel", QRegion(200, 250, 10, 10), true },
        { "inside and across the edge", QRegion(200, 120, 2, 18) + QRegion(419, 100, 3, 3), true },
    };
    for (const Row &row : table)
        EXPECT_EQ(glass.shadowMeets(row.exposed, panel), row.meets) << row.what;
}

// A panel is painted again for every blink of a text cursor in it: its blurred shadow is made
// once for each size, appearance and pixel ratio, and kept.
TEST_F(BarPanelGlassPicture, theShadowIsBlurredOnceForEachSizeAppearanceAndPixelRatio)
{
    const QImage first = paint(&BarPanelGlass::paintOuterShadow, BarAppearanceState::dark());
    // Read after the first paint, so it does not matter whether that paint made its shadow or
    // found it kept.
    const int made = BarPanelGlass::shadowsMade();
    EXPECT_EQ(paint(&BarPanelGlass::paintOuterShadow, BarAppearanceState::dark()), first);
    EXPECT_EQ(BarPanelGlass::shadowsMade(), made) << "the same shadow again is the kept one";

    const QImage light = paint(&BarPanelGlass::paintOuterShadow, BarAppearanceState::light());
    EXPECT_EQ(BarPanelGlass::shadowsMade(), made + 1);
    EXPECT_NE(light.pixelColor(260, 262), first.pixelColor(260, 262));

    // Moves the bottom edge from 240 to 280, so the row at 302 is again 22 below the panel, like
    // 262 before.
    panel.setHeight(240);
    const QImage taller = paint(&BarPanelGlass::paintOuterShadow, BarAppearanceState::dark());
    EXPECT_EQ(BarPanelGlass::shadowsMade(), made + 2);
    EXPECT_GT(taller.pixelColor(260, 302).alpha(), 0);

    // The same 520 x 400 logical picture at two device pixels each. The paint helper works at
    // ratio 1 only, so the step is called directly.
    QImage sharp(1040, 800, QImage::Format_ARGB32_Premultiplied);
    sharp.setDevicePixelRatio(2);
    sharp.fill(Qt::transparent);
    QPainter painter(&sharp);
    BarPanelGlass(26).paintOuterShadow(painter, panel, BarAppearanceState::dark());
    painter.end();
    EXPECT_EQ(BarPanelGlass::shadowsMade(), made + 3);
    // Device row 83 is logical 41.5, just inside the top edge at 40. Row 280 is the panel's middle
    // at 140, and row 564 lies 2 below the bottom edge at 280.
    EXPECT_EQ(sharp.pixelColor(520, 83).alpha(), 0) << "no shadow under the panel's top edge";
    EXPECT_EQ(sharp.pixelColor(520, 280).alpha(), 0);
    EXPECT_GT(sharp.pixelColor(520, 2 * 282).alpha(), 0);
}

TEST_F(BarPanelGlassPicture, theTintIsNearlyOpaqueUnderIncreasedContrast)
{
    const QImage standard = paint(&BarPanelGlass::paintBehind, BarAppearanceState::light());
    const QImage contrast = paint(&BarPanelGlass::paintBehind, BarAppearanceState::contrastLight());
    // The fill alone is 0.96 opaque under increased contrast, so more than that one coat is needed
    // to pass 0.98.
    EXPECT_GT(contrast.pixelColor(260, 140).alphaF(), 0.98);
    EXPECT_LT(standard.pixelColor(260, 140).alphaF(), contrast.pixelColor(260, 140).alphaF());
}

TEST_F(BarPanelGlassPicture, theHighlightLightsTheTopAndNotTheBottom)
{
    const QImage over = paint(&BarPanelGlass::paintTopEdge, BarAppearanceState::light());
    // A white highlight of opacity 0.8 has an alpha of about 204 at full strength, so 150 leaves
    // room for fading within the first row.
    EXPECT_GT(over.pixelColor(260, 40).alpha(), 150);
    EXPECT_EQ(over.pixelColor(260, 239).alpha(), 0);
    EXPECT_EQ(over.pixelColor(100, 200).alpha(), 0); // the lower side, past 43 % of the height
}

// The glass under and over a panel's content is painted once into a picture for each size,
// appearance and pixel ratio; a repaint of a few pixels (a blinking cursor's) is drawn from it.
class BarPanelGlassLayers : public testing::Test
{
protected:
    // Fixes the height but keeps the panel's own width, so the pixel positions used below do not
    // depend on the height its content asks for.
    BarPanelGlassLayers() { panel.resize(panel.width(), 180); }
    // The forced appearance lives in a shared object and would otherwise carry over into later
    // tests.
    void TearDown() override { DesktopAppearance::shared().force(std::nullopt); }

    QImage paintAll(double pixelRatio = 1)
    {
        QImage picture((QSizeF(panel.size()) * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(pixelRatio);
        picture.fill(Qt::transparent);
        panel.render(&picture);
        return picture;
    }

    // The picture with only `part` cleared and painted again.
    QImage repaint(QImage picture, const QRect &part)
    {
        // The picture came in by value, so the caller's copy keeps its pixels and can serve again
        // for the next part.
        QPainter clear(&picture);
        // The default mode would blend transparent paint over the old pixels and leave them as
        // they were; Source replaces them.
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        clear.fillRect(part, Qt::transparent);
        clear.end();
        // Render places the region's top-left corner at the given offset, so the part's own corner
        // is passed to put it back where it came from.
        panel.render(&picture, part.topLeft(), QRegion(part));
        return picture;
    }

    BarPanel panel { { new BarPanelTitle(QStringLiteral("Notes")) } };
};

TEST_F(BarPanelGlassLayers, areMadeOnceForEachSizeAppearanceAndPixelRatio)
{
    DesktopAppearance::shared().force(BarAppearanceState::light());
    // Each new combination adds two pictures, so the expected counts rise by 2, 4, 6 and 8 while
    // repeats add none.
    const int made = BarPanelGlassLayer::picturesMade();
    const QImage light = paintAll();
    EXPECT_EQ(BarPanelGlassLayer::picturesMade(), made + 2) << "the glass under and over the content";
    EXPECT_EQ(paintAll(), light);
    EXPECT_EQ(BarPanelGlassLayer::picturesMade(), made + 2) << "painted again from the kept pictures";

    DesktopAppearance::shared().force(BarAppearanceState::dark());
    EXPECT_NE(paintAll(), light);
    EXPECT_EQ(BarPanelGlassLayer::picturesMade(), made + 4);

    panel.resize(panel.width(), 220);
    const QImage taller = paintAll();
    EXPECT_EQ(BarPanelGlassLayer::picturesMade(), made + 6);
    // Row 210 lies below the old height of 180, so glass stretched no further than the old picture
    // would leave it clear.
    EXPECT_GT(taller.pixelColor(160, 210).alpha(), 0) << "the glass reaches the new bottom";

    paintAll(2);
    EXPECT_EQ(BarPanelGlassLayer::picturesMade(), made + 8);
    paintAll(2);
    EXPECT_EQ(BarPanelGlassLayer::picturesMade(), made + 8);
}

TEST_F(BarPanelGlassLayers, aRepaintOfAFewPixelsDrawsWhatAFullPaintDraws)
{
    // A strip like a text cursor, the top-left corner, a band along the bottom edge and a strip at
    // the right edge.
    std::vector<QRect> parts { QRect(150, 90, 2, 17), QRect(0, 0, 30, 30), QRect(100, 170, 60, 10),
        QRect(317, 60, 3, 40) };
    // Steps in from a side and along a corner's diagonal: the glass over the content is clear in
    // the middle and not drawn there, and none of its edge may be left out with it.
    for (int step = 0; step < 24; ++step) {
        parts.emplace_back(step, 90, 1, 1);
        parts.emplace_back(step, step, 1, 1);
    }
    for (const BarAppearanceState appearance :
        { BarAppearanceState::light(), BarAppearanceState::contrastDark() }) {
        DesktopAppearance::shared().force(appearance);
        for (const double pixelRatio : { 1.0, 2.0 }) {
            // The whole image is compared, not just the part, so a repaint that spills over is
            // caught too: translucent glass drawn twice on a pixel would change it.
            const QImage whole = paintAll(pixelRatio);
            for (const QRect &part : parts)
                EXPECT_EQ(repaint(whole, part), whole) << part.x() << "," << part.y() << " at " << pixelRatio;
        }
    }
}

TEST_F(BarPanelGlassLayers, aRepaintAfterTheAppearanceChangesDrawsTheNewGlass)
{
    DesktopAppearance::shared().force(BarAppearanceState::light());
    const QImage light = paintAll();
    DesktopAppearance::shared().force(BarAppearanceState::dark());
    const QImage dark = paintAll();
    // Going back to light makes the light glass the last one painted, so the small repaint under
    // dark is the first to meet the change.
    DesktopAppearance::shared().force(BarAppearanceState::light());
    paintAll();
    DesktopAppearance::shared().force(BarAppearanceState::dark());
    const QRect part(0, 0, 40, 40);
    // Only the part can match, because the rest of the repainted image still shows the light
    // panel.
    EXPECT_EQ(repaint(light, part).copy(part), dark.copy(part));
}

// Drawn from its pictures onto what lies under the panel, the glass is the glass painted straight
// onto it, to the rounding of its translucent coats: painted straight, each of them rounds once
// more, to eight bits.
TEST_F(BarPanelGlassLayers, drawnFromItsPicturesTheGlassIsTheGlassPaintedStraight)
{
    const QSize size(320, 180);
    for (const BarAppearanceState appearance : { BarAppearanceState::light(), BarAppearanceState::dark(),
             BarAppearanceState::contrastLight(), BarAppearanceState::contrastDark() }) {
        for (const double pixelRatio : { 1.0, 2.0 }) {
            // Both ways of painting start from an identical opaque ground, bluish for dark
            // appearances and yellowish for light ones, so any difference comes from the glass
            // alone.
            const auto ground = [&] {
                QImage picture((QSizeF(size) * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
                picture.setDevicePixelRatio(pixelRatio);
                picture.fill(appearance.isDark ? QColor(30, 80, 140) : QColor(250, 210, 120));
                return picture;
            };
            QImage straight = ground();
            QPainter painter(&straight);
            BarPanelGlass(26).paintBehind(painter, QRectF(QPointF(), QSizeF(size)), appearance);
            BarPanelGlass(26).paintOver(painter, QRectF(QPointF(), QSizeF(size)), appearance);
            // The painter is used again for the second image, and begin fails on one that is still
            // active.
            painter.end();
            QImage layered = ground();
            painter.begin(&layered);
            // Same radius, steps and order as above, since coats blended in another order would
            // give other colours.
            BarPanelGlassLayer(26, &BarPanelGlass::paintBehind).paint(painter, size, appearance);
            BarPanelGlassLayer(26, &BarPanelGlass::paintOver).paint(painter, size, appearance);
            painter.end();
            // The worst difference in any one channel of any pixel; an average could hide a wrong
            // edge.
            int largest = 0;
            for (int y = 0; y < straight.height(); ++y) {
                for (int x = 0; x < straight.width(); ++x) {
                    const QRgb a = straight.pixel(x, y);
                    const QRgb b = layered.pixel(x, y);
                    largest = std::max({ largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b)) });
                }
            }
            // Allows 4 steps out of 255 per channel for the rounding. The message prints the dark
            // and contrast flags side by side, so "10" means dark without increased contrast.
            EXPECT_LE(largest, 4) << appearance.isDark << appearance.increasedContrast << " at " << pixelRatio;
        }
    }
}

} // namespace
} // namespace tarnwick
