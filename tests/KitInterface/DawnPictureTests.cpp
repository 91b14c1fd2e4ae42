#include <TarnwickKit/Interface/DawnPicture.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace tarnwick {
namespace {

TEST(DawnPicture, IsMadeOnceAndTheSameForEveryCallerOnAnyThread)
{
    std::vector<std::future<const QPicture *>> callers;
    for (int index = 0; index < 4; ++index)
        callers.push_back(std::async(std::launch::async, [] { return TarnwickDawn::image(); }));
    const QPicture *first = TarnwickDawn::image();
    ASSERT_NE(first, nullptr);
    for (auto &caller : callers)
        EXPECT_EQ(caller.get(), first);
    EXPECT_EQ(TarnwickDawn::imageSize(), QSizeF(2560, 1664));
}

TEST(DawnPicture, FillsAFrameWithSkyAboveAndDarkHillsBelow)
{
    QImage image(256, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::green);
    {
        QPainter painter(&image);
        TarnwickDawn::paintFilling(painter, QRectF(image.rect()));
    }
    // A tall frame crops the sides and keeps the whole height: navy at the top, near-black hills
    // at the bottom, and no green left anywhere along the edges.
    const QColor top = image.pixelColor(128, 2);
    const QColor bottom = image.pixelColor(128, 397);
    EXPECT_GT(top.blue(), top.red());
    EXPECT_LT(top.lightness(), 90);
    EXPECT_LT(bottom.lightness(), 40);
    for (const QPoint corner : { QPoint(0, 0), QPoint(255, 0), QPoint(0, 399), QPoint(255, 399) })
        EXPECT_NE(image.pixelColor(corner), QColor(Qt::green));
}

} // namespace
} // namespace tarnwick
