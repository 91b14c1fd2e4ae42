/*
 * Checks the two ways a strip image gets its colour against what QPainter makes of the same input,
 * pixel for pixel. tintedMask must equal a source-in fill, and paintTintedMask, which writes
 * straight into the target's pixels, must equal drawing the tinted mask scaled down. Where it
 * cannot do that it must return false and leave the target alone.
 */
#include <TarnwickBar/Bar/BarStrip.h>

#include <gtest/gtest.h>

#include <QPainter>

namespace tarnwick {
namespace {

// What the raster engine makes of filling the mask with the colour in the source-in mode.
QImage paintedTint(const QImage &mask, const QColor &colour)
{
    QImage tinted = mask;
    QPainter tint(&tinted);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(tinted.rect(), colour);
    tint.end();
    return tinted;
}

TEST(BarStripTint, aMaskTakesTheColourExactlyAsPaintingItSourceInWould)
{
    // Every coverage a mask pixel can have, as a rendered item leaves it: black, premultiplied.
    QImage mask(256, 2, QImage::Format_ARGB32_Premultiplied);
    // The column number is the alpha. Source-in keeps only the mask's alpha, so the black row and
    // the coloured row have to end up with the same tint.
    for (int alpha = 0; alpha < 256; ++alpha) {
        mask.setPixel(alpha, 0, qPremultiply(qRgba(0, 0, 0, alpha)));
        mask.setPixel(alpha, 1, qPremultiply(qRgba(40, 200, 90, alpha)));
    }
    for (const QColor &colour : { QColor(Qt::black), QColor(Qt::white), QColor(230, 230, 230),
             QColor(255, 128, 0, 200), QColor(0, 0, 0, 0) })
        EXPECT_EQ(BarStrip::tintedMask(mask, colour), paintedTint(mask, colour)) << colour.name(QColor::HexArgb).toStdString();
}

// A mask with every coverage, and colour in it as a rendered picture may have.
QImage patternedMask(QSize size)
{
    QImage mask(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Spreads the coverages unevenly, so that neighbours differ: x = 5, y = 1 gives (185 +
            // 101) % 256 = 30.
            const int alpha = (x * 37 + y * 101) % 256;
            mask.setPixel(x, y, qPremultiply(qRgba(x % 3 ? 0 : 200, 90, 10, alpha)));
        }
    }
    return mask;
}

TEST(BarStripTint, aMaskPaintedWithoutAPainterGivesThePaintersPixels)
{
    const QColor background(239, 239, 239);
    // The step is the number of mask pixels per target pixel each way: at 3, a mask of 156 by 66
    // is averaged down to 52 by 22.
    for (const int step : { 1, 2, 3, 4 }) {
        QImage mask = patternedMask(QSize(52 * step, 22 * step));
        mask.setDevicePixelRatio(step);
        for (const QColor &colour :
            { QColor(Qt::black), QColor(30, 30, 30), QColor(255, 128, 0, 200) }) {
            QImage expected(52, 22, QImage::Format_RGB32);
            expected.fill(background);
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.drawImage(QRectF(expected.rect()), BarStrip::tintedMask(mask, colour));
            painter.end();

            QImage pixels(52, 22, QImage::Format_RGB32);
            pixels.fill(background);
            ASSERT_TRUE(BarStrip::paintTintedMask(pixels, mask, colour)) << step;
            EXPECT_EQ(pixels, expected)
                << step << " " << colour.name(QColor::HexArgb).toStdString();
        }
    }
}

TEST(BarStripTint, aMaskThatIsNotAWholeMultipleIsLeftToThePainter)
{
    // Against 52 by 22, the first two miss a multiple by one pixel, the third is 1 times wide but
    // 2 times high, and the last is smaller than the target.
    for (const QSize size : { QSize(103, 44), QSize(104, 43), QSize(52, 44), QSize(26, 11) }) {
        QImage pixels(52, 22, QImage::Format_RGB32);
        pixels.fill(Qt::white);
        const QImage untouched = pixels;
        EXPECT_FALSE(BarStrip::paintTintedMask(pixels, patternedMask(size), Qt::black))
            << size.width() << "x" << size.height();
        EXPECT_EQ(pixels, untouched);
    }
}

} // namespace
} // namespace tarnwick
