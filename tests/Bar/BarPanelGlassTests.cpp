#include <TarnwickBar/Panels/BarPanelGlass.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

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
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        (BarPanelGlass(26).*step)(painter, panel, appearance);
        painter.end();
        return picture;
    }

    QRectF panel { 100, 40, 320, 200 };
};

TEST_F(BarPanelGlassPicture, theShadowFallsBelowThePanelAndNeverUnderIt)
{
    const QImage shadow = paint(&BarPanelGlass::paintOuterShadow, BarAppearanceState::dark());
    EXPECT_EQ(shadow.pixelColor(260, 140).alpha(), 0);
    EXPECT_EQ(shadow.pixelColor(260, 41).alpha(), 0);
    EXPECT_GT(shadow.pixelColor(260, 262).alpha(), 0);
    EXPECT_GT(shadow.pixelColor(260, 262).alpha(), shadow.pixelColor(260, 30).alpha());
}

// A panel is painted again for every blink of a text cursor in it: its blurred shadow is made
// once for each size, appearance and pixel ratio, and kept.
TEST_F(BarPanelGlassPicture, theShadowIsBlurredOnceForEachSizeAppearanceAndPixelRatio)
{
    const QImage first = paint(&BarPanelGlass::paintOuterShadow, BarAppearanceState::dark());
    const int made = BarPanelGlass::shadowsMade();
    EXPECT_EQ(paint(&BarPanelGlass::paintOuterShadow, BarAppearanceState::dark()), first);
    EXPECT_EQ(BarPanelGlass::shadowsMade(), made) << "the same shadow again is the kept one";

    const QImage light = paint(&BarPanelGlass::paintOuterShadow, BarAppearanceState::light());
    EXPECT_EQ(BarPanelGlass::shadowsMade(), made + 1);
    EXPECT_NE(light.pixelColor(260, 262), first.pixelColor(260, 262));

    panel.setHeight(240);
    const QImage taller = paint(&BarPanelGlass::paintOuterShadow, BarAppearanceState::dark());
    EXPECT_EQ(BarPanelGlass::shadowsMade(), made + 2);
    EXPECT_GT(taller.pixelColor(260, 302).alpha(), 0);

    QImage sharp(1040, 800, QImage::Format_ARGB32_Premultiplied);
    sharp.setDevicePixelRatio(2);
    sharp.fill(Qt::transparent);
    QPainter painter(&sharp);
    BarPanelGlass(26).paintOuterShadow(painter, panel, BarAppearanceState::dark());
    painter.end();
    EXPECT_EQ(BarPanelGlass::shadowsMade(), made + 3);
    EXPECT_EQ(sharp.pixelColor(520, 83).alpha(), 0) << "no shadow under the panel's top edge";
    EXPECT_EQ(sharp.pixelColor(520, 280).alpha(), 0);
    EXPECT_GT(sharp.pixelColor(520, 2 * 282).alpha(), 0);
}

TEST_F(BarPanelGlassPicture, theTintIsNearlyOpaqueUnderIncreasedContrast)
{
    const QImage standard = paint(&BarPanelGlass::paintBehind, BarAppearanceState::light());
    const QImage contrast = paint(&BarPanelGlass::paintBehind, BarAppearanceState::contrastLight());
    EXPECT_GT(contrast.pixelColor(260, 140).alphaF(), 0.98);
    EXPECT_LT(standard.pixelColor(260, 140).alphaF(), contrast.pixelColor(260, 140).alphaF());
}

TEST_F(BarPanelGlassPicture, theHighlightLightsTheTopAndNotTheBottom)
{
    const QImage over = paint(&BarPanelGlass::paintTopEdge, BarAppearanceState::light());
    EXPECT_GT(over.pixelColor(260, 40).alpha(), 150);
    EXPECT_EQ(over.pixelColor(260, 239).alpha(), 0);
    EXPECT_EQ(over.pixelColor(100, 200).alpha(), 0); // the lower side, past 43 % of the height
}

} // namespace
} // namespace tarnwick
