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
    for (int alpha = 0; alpha < 256; ++alpha) {
        mask.setPixel(alpha, 0, qPremultiply(qRgba(0, 0, 0, alpha)));
        mask.setPixel(alpha, 1, qPremultiply(qRgba(40, 200, 90, alpha)));
    }
    for (const QColor &colour : { QColor(Qt::black), QColor(Qt::white), QColor(230, 230, 230),
             QColor(255, 128, 0, 200), QColor(0, 0, 0, 0) })
        EXPECT_EQ(BarStrip::tintedMask(mask, colour), paintedTint(mask, colour)) << colour.name(QColor::HexArgb).toStdString();
}

} // namespace
} // namespace tarnwick
