#include <TarnwickKit/Interface/BrandMark.h>

#include <gtest/gtest.h>

#include <QPainter>

#include <vector>

namespace tarnwick {
namespace {

TEST(TarnwickMark, menuBarImagesKeepTheGlyphAtMostNineAndAHalfPointsHigh)
{
    struct Row
    {
        double height;
        QSizeF size;
    };
    const std::vector<Row> table {
        { 22, { 20, 22 } },
        { 16, { 17, 16 } },
        { 18.3, { 20, 18.3 } }, // just past where the glyph stops growing
        { 40, { 20, 40 } },
    };
    for (const Row &row : table)
        EXPECT_EQ(TarnwickMark::menuBarImage(row.height).size, row.size) << row.height;
}

TEST(TarnwickMark, imagesAreNamedTemplatesOfTheMark)
{
    const TarnwickGlyphImage menuBar = TarnwickMark::menuBarImage(22);
    EXPECT_TRUE(menuBar.isTemplate);
    EXPECT_EQ(menuBar.accessibilityDescription, "Tarnwick");
    EXPECT_TRUE(menuBar.icon(2).isMask());

    const TarnwickGlyphImage wide = TarnwickMark::image(100);
    EXPECT_EQ(wide.size, QSizeF(100, 56));
    EXPECT_EQ(wide.accessibilityDescription, "Tarnwick");
}

TEST(TarnwickMark, anotherGlyphInTheMenuBarIsScaledLikeTheMark)
{
    const TarnwickGlyph wide { "Wide", QRectF(0, 0, 51.2, 28.6), [](QPainter &) { } };
    // The mark's scale for 22 pt (9.5 / 14.3) over twice the mark's width: ceil(34.01) + 2.
    EXPECT_EQ(wide.menuBarImage(22).size, QSizeF(37, 22));
}

TEST(TarnwickMark, withoutAPainterNothingIsDrawnAndFailureIsReported)
{
    EXPECT_FALSE(TarnwickMark::render(nullptr, QRectF(0, 0, 20, 22), TarnwickMark::glyph(), 1));
    QPainter inactive;
    EXPECT_FALSE(TarnwickMark::render(&inactive, QRectF(0, 0, 20, 22), TarnwickMark::glyph(), 1));
}

// At width 256 the scale is 10 and the glyph fills the image: glyph point (x, y) is pixel
// ((x - 2.2) * 10, (y - 10.7) * 10).
TEST(TarnwickMark, drawsTheBoldWaveOpaqueAndTheSecondInSoftInk)
{
    const QImage picture = TarnwickMark::image(256).rendered(1);
    ASSERT_EQ(picture.size(), QSize(256, 143));
    const auto alphaAt = [&picture](double x, double y) {
        return picture.pixelColor(int((x - 2.2) * 10), int((y - 10.7) * 10)).alpha();
    };
    EXPECT_EQ(alphaAt(11.3, 12.5), 255); // the first wave's crest
    EXPECT_NEAR(alphaAt(11.3, 20.1), 153, 2); // the second wave's crest, black at 60 %
    EXPECT_NEAR(alphaAt(11.3, 21.2), 153, 2); // inside its 2.6-pt line
    EXPECT_EQ(alphaAt(11.3, 22.0), 0); // outside it
    EXPECT_EQ(alphaAt(11.3, 16.0), 0); // between the waves
}

TEST(TarnwickMark, theRuleIsSoftAndLeavesFullInk)
{
    QImage picture(300, 100, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.scale(10, 10);
    TarnwickMark::drawRule(painter, 5);
    EXPECT_EQ(painter.pen().color(), QColor(0, 0, 0));
    painter.end();
    EXPECT_NEAR(picture.pixelColor(150, 50).alpha(), 153, 2);
    EXPECT_EQ(picture.pixelColor(150, 64).alpha(), 0);
    EXPECT_EQ(picture.pixelColor(20, 50).alpha(), 0); // the rule starts at 4.3
}

} // namespace
} // namespace tarnwick
