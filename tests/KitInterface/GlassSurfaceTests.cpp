/*
 * Paints glass borders and backgrounds into transparent images and reads single pixels back, then
 * compares the material and border colours for light and dark appearance. Starting from full
 * transparency means a pixel's alpha shows exactly what was painted there.
 */
#include <TarnwickKit/Interface/GlassSurface.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <vector>

namespace tarnwick {
namespace {

QImage blank(QSize size)
{
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    return picture;
}

TEST(GlassSurface, theBorderIsOnePointOfWhiteAtEighteenPercentFullyInsideTheShape)
{
    QImage picture = blank(QSize(120, 80));
    QPainter painter(&picture);
    GlassSurface::paintBorder(painter, QRectF(0, 0, 120, 80), 18);
    // Ends painting before the pixels are read, so the picture is complete and no longer in use by
    // the painter.
    painter.end();
    const QColor edge = picture.pixelColor(60, 0);
    EXPECT_NEAR(edge.alphaF(), 0.18, 0.01);
    EXPECT_EQ(edge.red(), 255);
    // A border centred on the outline would spill half its width outside and look fainter; this
    // one fills row 0 and leaves row 1 untouched.
    EXPECT_EQ(picture.pixelColor(60, 1).alpha(), 0);
    EXPECT_EQ(picture.pixelColor(60, 40).alpha(), 0);
    EXPECT_EQ(picture.pixelColor(1, 1).alpha(), 0); // outside the 18-pt corner
}

TEST(GlassSurface, clearGlassLetsMoreThroughThanRegular)
{
    for (const KitAppearance appearance : { KitAppearance::light(), KitAppearance::dark() }) {
        EXPECT_LT(GlassSurface::material(GlassClarity::clear, appearance).alphaF(),
            GlassSurface::material(GlassClarity::regular, appearance).alphaF());
    }
    EXPECT_GT(GlassSurface::material(GlassClarity::regular, KitAppearance::light()).lightness(),
        GlassSurface::material(GlassClarity::regular, KitAppearance::dark()).lightness());
}

TEST(GlassSurface, theMaterialFillsOnlyTheRoundedShape)
{
    QImage picture = blank(QSize(120, 80));
    QPainter painter(&picture);
    GlassSurface::paintBackground(painter, QRectF(0, 0, 120, 80), 18, GlassClarity::regular,
        KitAppearance::light());
    painter.end();
    EXPECT_EQ(picture.pixelColor(1, 1).alpha(), 0);
    // The tolerance allows for rounding alpha to 8 bits.
    EXPECT_NEAR(picture.pixelColor(60, 40).alphaF(),
        GlassSurface::material(GlassClarity::regular, KitAppearance::light()).alphaF(), 0.01);
}

TEST(CardGlass, theBorderIsFainterInTheDark)
{
    EXPECT_NEAR(CardGlass::borderColour(KitAppearance::dark()).alphaF(), 0.12, 0.005);
    EXPECT_NEAR(CardGlass::borderColour(KitAppearance::light()).alphaF(), 0.4, 0.005);
    // QColor::rgb() leaves alpha out, so this compares the hue alone and the 0.12 does not matter.
    EXPECT_EQ(CardGlass::borderColour(KitAppearance::dark()).rgb(), QColor(Qt::white).rgb());
}

} // namespace
} // namespace tarnwick
