/*
 * Tests how a strip draws and takes clicks when it shows through a surface instead of a window of
 * its own. The recording surface notes each call and paints the pixels into one picture, so tests
 * can check both what was sent and where it landed. Setting an image or changing an item's
 * visibility makes the strip call the surface by itself; redrawSurface() asks for a full pass. The
 * last test runs a surface strip and a windowed strip through the same steps.
 */
#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBar/Bar/BarStripSurface.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>

#include <functional>
#include <vector>

namespace tarnwick {
namespace {

// Records what the strip hands over, and keeps the whole strip's picture as a compositor would.
class RecordingSurface final : public BarStripSurface
{
public:
    // Two pixels to a point: boxes arrive in points and images in pixels, so an item 30 points
    // wide comes with 60 pixels.
    double scale() const override { return 2; }
    void setShown(bool shown) override { onScreen = shown; }
    void clear(const QColor &background) override
    {
        ++clears;
        picture.fill(background);
    }
    void showItem(const QRect &box, const QImage &pixels) override
    {
        shown.push_back({ box, pixels.size() });
        for (int y = 0; y < pixels.height(); ++y) {
            // The box's x is in points and is doubled to find the pixel column. Its y is not used,
            // which holds as long as items sit at the top of the strip.
            for (int x = 0; x < pixels.width(); ++x)
                picture.setPixel(box.x() * 2 + x, y, pixels.pixel(x, y));
        }
    }

    struct Shown
    {
        QRect box;
        QSize pixels;
        bool operator==(const Shown &) const = default;
    };
    int clears = 0;
    bool onScreen = false;
    std::vector<Shown> shown;
    QImage picture { 400 * 2, BarStrip::itemHeight * 2, QImage::Format_RGB32 };
};

BarItemImage blackImageOfWidth(double width)
{
    BarItemImage image;
    image.size = QSizeF(width, BarStrip::itemHeight);
    // The bitmap is made at twice the logical size to match the surface's scale, and the device
    // pixel ratio set below tells Qt so.
    image.bitmap = QImage(static_cast<int>(width * 2), BarStrip::itemHeight * 2, QImage::Format_ARGB32_Premultiplied);
    image.bitmap.fill(Qt::black);
    image.bitmap.setDevicePixelRatio(2);
    return image;
}

class BarStripThroughSurface : public testing::Test
{
protected:
    void SetUp() override
    {
        strip.setGeometry(0, 0, 400, BarStrip::itemHeight);
        strip.showThrough(surface);
        right = strip.addButton();
        left = strip.addButton();
        right->setImage(blackImageOfWidth(30));
        left->setImage(blackImageOfWidth(20));
        // Adding the buttons and giving them images has already drawn to the surface, so the
        // records are emptied and tests count just their own calls.
        surface.clears = 0;
        surface.shown.clear();
    }

    // Declared before the strip, which keeps using it, so that the surface is destroyed after the
    // strip.
    RecordingSurface surface;
    BarStrip strip;
    std::shared_ptr<BarStripButton> right;
    std::shared_ptr<BarStripButton> left;
};

TEST_F(BarStripThroughSurface, showsEveryItemInItsBoxAtTheSurfacesScaleWithoutAWindow)
{
    // Items are laid out from the right edge with 8 points of margin and 8 between them. The first
    // button added starts at 400 - 8 - 30 = 362, the second at 362 - 8 - 20 = 334.
    strip.redrawSurface();
    EXPECT_EQ(surface.clears, 1);
    const std::vector<RecordingSurface::Shown> expected {
        { QRect(400 - 8 - 30, 0, 30, 22), QSize(60, 44) },
        { QRect(400 - 8 - 30 - 8 - 20, 0, 20, 22), QSize(40, 44) },
    };
    EXPECT_EQ(surface.shown.size(), 2u);
    for (const auto &item : expected)
        EXPECT_NE(std::find(surface.shown.begin(), surface.shown.end(), item), surface.shown.end())
            << item.box.x();
    // Qt sets this attribute once a widget's native window is created, so it must still be unset
    // here.
    EXPECT_FALSE(strip.testAttribute(Qt::WA_WState_Created));
    // The item's ink lands in its box; the gaps keep the strip's background.
    const QRgb background = surface.picture.pixel(2 * 400 - 4, 20);
    // Point 377 is the middle of the right item (362 to 392). Point 358 below falls in the gap
    // between the items (354 to 362) and must match the background sampled in the right margin.
    EXPECT_EQ(surface.picture.pixel(2 * (400 - 8 - 15), 20), qRgb(0, 0, 0));
    EXPECT_EQ(surface.picture.pixel(2 * (400 - 8 - 30 - 4), 20), background);
}

TEST_F(BarStripThroughSurface, aNewImageOfTheSameWidthSendsThatItemAloneAndAWiderOneRedrawsTheStrip)
{
    left->setImage(blackImageOfWidth(20));
    EXPECT_EQ(surface.clears, 0);
    ASSERT_EQ(surface.shown.size(), 1u);
    EXPECT_EQ(surface.shown.front().box, strip.buttonRect(*left));

    surface.shown.clear();
    // Growing from 30 to 40 moves the left item from 334 to 324, so its old pixels would remain
    // without a clear. Both items are then sent again.
    right->setImage(blackImageOfWidth(40));
    EXPECT_EQ(surface.clears, 1);
    EXPECT_EQ(surface.shown.size(), 2u);
}

TEST_F(BarStripThroughSurface, mouseEventsHandedToTheStripClickItsItems)
{
    int sent = 0;
    left->setAction([&sent] { ++sent; });
    // The strip sits at 0,0, so one point can serve as the local, scene and global position of the
    // event.
    const QPointF point = strip.buttonRect(*left).center();
    // A click takes both events. Qt reports the buttons held after the event, hence none on
    // release.
    for (const auto type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        QMouseEvent event(type, point, point, point, Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&strip, &event);
    }
    EXPECT_EQ(sent, 1);
}

// A strip with nothing to show holds no room: off the screen while no item shows, whether it
// shows through a surface or as a window of its own, and back once one does.
TEST(BarStripEdge, holdsTheScreensEdgeOnlyWhileAnItemShows)
{
    RecordingSurface surface;
    BarStrip throughSurface;
    throughSurface.setGeometry(0, 0, 400, BarStrip::itemHeight);
    throughSurface.showThrough(surface);
    BarStrip window;
    window.placeOnScreen(QGuiApplication::primaryScreen());
    const struct
    {
        // Held by reference, since widgets cannot be copied; the loop also compares addresses to
        // name the strip in its messages.
        BarStrip &strip;
        std::function<bool()> onScreen;
    } strips[] = {
        { throughSurface, [&surface] { return surface.onScreen; } },
        { window, [&window] { return window.isVisible(); } },
    };
    for (const auto &[strip, onScreen] : strips) {
        const char *kind = &strip == &window ? "window" : "surface";
        EXPECT_FALSE(onScreen()) << kind << ": with no item";
        // A button alone has no width until it gets an image, so adding it must not bring the
        // strip on screen.
        const auto button = strip.addButton();
        EXPECT_FALSE(onScreen()) << kind << ": an item with no picture yet takes no room";
        button->setImage(blackImageOfWidth(20));
        EXPECT_TRUE(onScreen()) << kind;
        button->setVisible(false);
        EXPECT_FALSE(onScreen()) << kind << ": its one item hidden";
        button->setVisible(true);
        EXPECT_TRUE(onScreen()) << kind << ": the item shown again";
        strip.removeButton(button);
        EXPECT_FALSE(onScreen()) << kind << ": its one item removed";
    }
}

} // namespace
} // namespace tarnwick
