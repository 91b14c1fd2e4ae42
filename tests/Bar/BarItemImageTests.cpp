/*
 * Checks how a bar item's picture is sized, coloured and refreshed when a view shows it. The
 * sizing cases call the sizing rule directly, while the others build a view or a vector picture
 * from a content and read back its size, flags or painted pixels. One case forces the shared
 * desktop appearance and must release it before it ends.
 */
#include <TarnwickBar/Bar/BarItemImage.h>
#include <TarnwickBar/App/DesktopAppearance.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace tarnwick {
namespace {

BarItemContent textItem(const std::string &text)
{
    BarItemContent content;
    content.pieces.push_back(BarItemContent::Text { text, text });
    content.accessibilityLabel = "CPU " + text;
    return content;
}

TEST(BarItemImageSizingTest, ScaleWinsThenFittingThenNaturalSize)
{
    const QSizeF natural(40, 22);
    struct Case
    {
        BarItemImageSizing sizing;
        QSizeF offered;
        QSizeF frame;
    };
    // A scale of 2 turns 40 x 22 into 80 x 44 even where only 10 x 10 is offered or a width of 98
    // is set. Without a scale the 98 is used until the offer is narrower, so an offer of 60 gives
    // 60; the height stays 22.
    const std::vector<Case> cases {
        { { std::nullopt, 22, 2.0 }, { 10, 10 }, { 80, 44 } },
        { { 98.0, 22, 2.0 }, { 200, 50 }, { 80, 44 } },
        { { 98.0, 22, std::nullopt }, { 200, 50 }, { 98, 22 } },
        { { 98.0, 22, std::nullopt }, { 60, 50 }, { 60, 22 } },
        { { std::nullopt, 22, std::nullopt }, { 200, 50 }, { 40, 22 } },
    };
    for (const auto &[sizing, offered, frame] : cases)
        EXPECT_EQ(sizing.frame(natural, offered), frame);
}

TEST(BarItemImageViewTest, NaturalSizeAndDescriptionComeFromThePainter)
{
    BarItemImageView view(textItem("42%"), {});
    EXPECT_EQ(view.naturalSize(), QSizeF(BarItemPicture::contentWidth(textItem("42%")), 22));
    EXPECT_EQ(view.picture().accessibilityDescription, QStringLiteral("CPU 42%"));
    EXPECT_TRUE(view.picture().isVector());

    // Nothing to draw still leaves a view 22 points high, only without width.
    BarItemImageView empty(BarItemContent {}, {});
    EXPECT_EQ(empty.naturalSize(), QSizeF(0, 22));
}

TEST(BarItemImageViewTest, OnlyASwatchKeepsItsOwnColours)
{
    BarItemContent swatch;
    swatch.pieces.push_back(BarItemContent::Swatch { "#FF0000" });
    EXPECT_FALSE(BarItemImageView(swatch, {}).isTemplate());
    EXPECT_TRUE(BarItemImageView(textItem("42%"), {}).isTemplate());
}

TEST(BarItemImageViewTest, ATemplateTakesTheForegroundAndASwatchItsOwnColour)
{
    const auto drawn = [](const BarItemContent &content, std::optional<QColor> tint) {
        const BarItemImage picture = BarItemPicture::vectorImage(content, false);
        QImage image(picture.size.toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        BarItemImageView::draw(painter, picture, QRectF(QPointF(0, 0), picture.size), tint);
        painter.end();
        return image;
    };
    const QImage text = drawn(textItem("88"), QColor(0, 0, 255));
    bool sawInk = false;
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x) {
            const QColor pixel = text.pixelColor(x, y);
            // Only opaque pixels are compared, since the colour read back from a faint
            // premultiplied edge is rounded.
            if (pixel.alpha() == 255) {
                sawInk = true;
                EXPECT_EQ(pixel.rgb() & 0xFFFFFF, 0x0000FFu);
            }
        }
    // Guards against a picture without opaque ink, for which the loop above would compare nothing.
    EXPECT_TRUE(sawInk);

    BarItemContent swatch;
    swatch.pieces.push_back(BarItemContent::Swatch { "#FF0000" });
    const QImage red = drawn(swatch, std::nullopt);
    EXPECT_EQ(red.pixelColor(red.width() / 2, red.height() / 2).rgb() & 0xFFFFFF, 0xFF0000u);
}

TEST(BarItemImageViewTest, IncreasedContrastChangesTheNextPicture)
{
    BarItemContent ring;
    ring.pieces.push_back(BarItemContent::Ring { 0.5 });
    BarItemImageView view(ring, {});
    // Asks the view for its picture at each call, so the same view has to pick up the appearance
    // in force at that moment.
    const auto render = [&] {
        const BarItemImage picture = view.picture();
        QImage image(picture.size.toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        picture.draw(painter, QRectF(QPointF(0, 0), picture.size));
        painter.end();
        return image;
    };
    DesktopAppearance::shared().force(BarAppearanceState::light());
    const QImage plain = render();
    DesktopAppearance::shared().force(BarAppearanceState::contrastLight());
    const QImage strong = render();
    // Ends the forced state, which would otherwise reach later tests through the shared object.
    DesktopAppearance::shared().force(std::nullopt);
    EXPECT_NE(plain, strong);
}

} // namespace
} // namespace tarnwick
