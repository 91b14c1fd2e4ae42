/*
 * Follows a desktop picture from the printed setting to the painted view. DesktopPictureFiles
 * turns the setting's text into a URI and the URI into a local path; DesktopPicture then loads it,
 * unless it lies in a protected folder, and works out the frame it is drawn in. The loading tests
 * write real images under the test home and pass a home folder explicitly, so protected folders
 * are judged relative to that one. The frame tests are plain arithmetic and need no files.
 */
#include <TarnwickKit/Interface/DesktopPicture.h>

#include <Support/TestEnvironment.h>

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// The path goes in as it is, without percent-encoding, so folder names with spaces reach the
// loader unescaped.
std::string fileURI(const fs::path &path)
{
    return "file://" + path.string();
}

// Creates missing parent folders first, as QImage::save does not. A failed save is recorded but
// does not stop the test, so the path is returned either way.
fs::path writeImage(const fs::path &path, QSize size, QColor colour)
{
    fs::create_directories(path.parent_path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return path;
}

TEST(DesktopPictureFiles, ReadsGSettingsStrings)
{
    struct Case
    {
        std::string printed;
        std::optional<std::string> value;
    };
    // Either kind of quote is stripped and an escaped quote is unescaped. Output that is not a
    // quoted string, such as an empty array, gives nullopt.
    const std::vector<Case> cases {
        { "'file:///usr/share/backgrounds/a.jpg'\n", "file:///usr/share/backgrounds/a.jpg" },
        { "\"file:///home/u/it's.png\"\n", "file:///home/u/it's.png" },
        { "'file:///home/u/it\\'s.png'", "file:///home/u/it's.png" },
        { "''\n", "" },
        { "@as []\n", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopPictureFiles::settingString(c.printed), c.value) << c.printed;
}

TEST(DesktopPictureFiles, OnlyFileURIsHaveALocalPath)
{
    // The percent-encoded space is decoded. A bare path is refused below because it has no file
    // scheme.
    EXPECT_EQ(DesktopPictureFiles::localPath("file:///home/u/My%20Picture.png"),
        fs::path("/home/u/My Picture.png"));
    EXPECT_EQ(DesktopPictureFiles::localPath("https://example.com/a.png"), std::nullopt);
    EXPECT_EQ(DesktopPictureFiles::localPath("/home/u/a.png"), std::nullopt);
}

TEST(DesktopPicture, RefusesPicturesInProtectedFoldersEvenThroughLinksAndDotDot)
{
    const fs::path home = test::testHome() / "u";
    const fs::path pictures = home / "Pictures";
    writeImage(pictures / "beach.png", { 8, 8 }, Qt::red);
    // Shares its first letters with the protected Pictures folder but must stay readable, so a
    // bare text prefix is not enough to decide.
    writeImage(home / "PicturesOld" / "beach.png", { 8, 8 }, Qt::red);
    writeImage(home / "Library" / "Mobile Documents" / "x" / "beach.png", { 8, 8 }, Qt::red);
    writeImage(test::testHome() / "elsewhere" / "beach.png", { 8, 8 }, Qt::red);
    fs::create_directories(home / "Wallpapers");
    fs::create_symlink(pictures / "beach.png", home / "Wallpapers" / "linked.png");

    struct Case
    {
        fs::path path;
        bool read;
    };
    // The link and the dot-dot path are refused for where they lead, not how they are spelt. A
    // folder and a missing file give no picture either.
    const std::vector<Case> cases {
        { pictures / "beach.png", false },
        { home / "PicturesOld" / "beach.png", true },
        { home / "Library" / "Mobile Documents" / "x" / "beach.png", false },
        { test::testHome() / "elsewhere" / "beach.png", true },
        // A link outside that leads into the protected folder.
        { home / "Wallpapers" / "linked.png", false },
        // A path that only seems to lie outside.
        { home / "PicturesOld" / ".." / "Pictures" / "beach.png", false },
        { home / "Wallpapers", false },
        { home / "missing.png", false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopPicture::loadPicture(fileURI(c.path), home).has_value(), c.read)
            << c.path;
    EXPECT_EQ(DesktopPicture::loadPicture("https://example.com/a.png", home), std::nullopt);
    EXPECT_EQ(DesktopPicture::loadPicture(std::nullopt, home), std::nullopt);
}

TEST(DesktopPicture, ALargePictureArrivesAsABoundedThumbnail)
{
    const fs::path file = writeImage(test::testHome() / "big.png", { 3200, 1000 }, Qt::blue);

    const auto picture = DesktopPicture::loadPicture(fileURI(file), test::testHome() / "u");

    ASSERT_TRUE(picture);
    // Both sides are halved, from 3200 by 1000 to 1600 by 500, which keeps the proportions.
    EXPECT_EQ(picture->size(), QSize(1600, 500));
}

TEST(DesktopPicture, ThePictureCoversTheSpaceFromItsTopEdge)
{
    // The larger of 800/1600 and 600/800 wins, so the scale is 0.75 and the picture becomes 1200
    // by 600. The extra 400 in width is split evenly, hence x at -200.
    EXPECT_EQ(DesktopPicture::coverFrame({ 800, 600 }, { 1600, 800 }),
        QRectF(-200, 0, 1200, 600));
    // A taller picture keeps its top edge and overflows at the bottom.
    EXPECT_EQ(DesktopPicture::coverFrame({ 800, 600 }, { 800, 1600 }),
        QRectF(0, 0, 800, 1600));
}

TEST(DesktopPicture, TheDawnShowsFromThirtyPercentDown)
{
    struct Case
    {
        QSizeF space;
        QRectF frame;
    };
    // The top 30% of the dawn lies above the space, so its height must be at least 600/0.7 =
    // 857.14, which makes it 1318.68 wide. In the flat space 300/0.7 would be too narrow, so the
    // width of 1000 decides: the height is 650 and y is -0.3 * 650 = -195.
    const std::vector<Case> cases {
        { { 800, 600 }, { -259.34, -257.14, 1318.68, 857.14 } },
        { { 1000, 300 }, { 0, -195, 1000, 650 } },
    };
    for (const Case &c : cases) {
        const QRectF frame = DesktopPicture::dawnFrame(c.space, { 2560, 1664 });
        EXPECT_NEAR(frame.x(), c.frame.x(), 0.01) << c.space.width();
        EXPECT_NEAR(frame.y(), c.frame.y(), 0.01) << c.space.width();
        EXPECT_NEAR(frame.width(), c.frame.width(), 0.01) << c.space.width();
        EXPECT_NEAR(frame.height(), c.frame.height(), 0.01) << c.space.width();
    }
}

TEST(DesktopPicture, PreferringDawnDrawsTheDawnRatherThanTheFallback)
{
    DesktopPicture view(true);
    view.resize(120, 80);

    const QImage drawn = view.grab().toImage();

    // The centre is taken from the grabbed image's own size, which can exceed 120 by 80 on a
    // high-density screen.
    const QColor centre = drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
    EXPECT_NE(centre.rgb(), DesktopPicture::fallbackColour.rgb());
    EXPECT_NE(centre.alpha(), 0);
}

} // namespace
} // namespace tarnwick
