#include <TarnwickBar/Welcome/BarDesktopPicture.h>

#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickPlatform/Runtime/Queue.h>

#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

std::string fileURI(const fs::path &path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString().toStdString();
}

fs::path writeImage(const fs::path &path, QSize size, QColor colour)
{
    fs::create_directories(path.parent_path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return path;
}

fs::path writeStore(const fs::path &path, const std::string &thumbnailPath)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<plist version=\"1.0\"><dict>"
                           "<key>name</key><string>Dunes</string>"
                           "<key>thumbnailPath</key><string>"
                        << thumbnailPath << "</string></dict></plist>\n";
    return path;
}

class BarDesktopPictureTest : public test::VirtualTimeTest
{
protected:
    fs::path home = test::testHome();
    fs::path wallpapers = home / ".local/share/backgrounds";
};

TEST_F(BarDesktopPictureTest, ReadsOnlyFilesOutsideTheRefusedFolders)
{
    const fs::path outside = writeImage(wallpapers / "dunes.png", { 4, 4 }, Qt::red);
    const fs::path documents = writeImage(home / "Documents" / "dunes.png", { 4, 4 }, Qt::red);
    for (const char *folder : { "Desktop", "Downloads", "Library/Mobile Documents/x",
             "Library/CloudStorage/Drive", "Library/Containers/app",
             "Library/Group Containers/group" })
        writeImage(home / folder / "dunes.png", { 4, 4 }, Qt::red);
    fs::create_symlink(documents, wallpapers / "linked.png");
    fs::create_symlink(home / "Documents", wallpapers / "folder-link");

    struct Case
    {
        std::string uri;
        bool readable;
    };
    const std::vector<Case> cases {
        { fileURI(outside), true },
        { fileURI(documents), false },
        { fileURI(home / "Desktop/dunes.png"), false },
        { fileURI(home / "Downloads/dunes.png"), false },
        { fileURI(home / "Library/Mobile Documents/x/dunes.png"), false },
        { fileURI(home / "Library/CloudStorage/Drive/dunes.png"), false },
        { fileURI(home / "Library/Containers/app/dunes.png"), false },
        { fileURI(home / "Library/Group Containers/group/dunes.png"), false },
        // A link outside the refused folders that leads into one.
        { fileURI(wallpapers / "linked.png"), false },
        { fileURI(wallpapers / "folder-link" / "dunes.png"), false },
        // ".." that climbs back into one.
        { "file://" + (wallpapers / ".." / ".." / ".." / "Documents" / "dunes.png").string(),
            false },
        { fileURI(wallpapers), false },
        { fileURI(wallpapers / "gone.png"), false },
        { "https://example.com/dunes.png", false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(BarDesktopPicture::isReadable(c.uri, home), c.readable) << c.uri;
}

TEST_F(BarDesktopPictureTest, LoadsABoundedThumbnailAndItsAverageColour)
{
    const fs::path red = writeImage(wallpapers / "red.png", { 2000, 1000 }, QColor(255, 0, 0));

    const auto loaded = BarDesktopPicture::load(fileURI(red), 900, home);

    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->thumbnail.size(), QSize(900, 450));
    EXPECT_DOUBLE_EQ(loaded->red, 1.0);
    EXPECT_DOUBLE_EQ(loaded->green, 0.0);
    EXPECT_DOUBLE_EQ(loaded->blue, 0.0);
}

TEST_F(BarDesktopPictureTest, AWallpaperStoreLoadsTheThumbnailItNames)
{
    const fs::path thumbnail = writeImage(wallpapers / "thumb.png", { 4, 4 }, Qt::blue);
    const fs::path hidden = writeImage(home / "Documents" / "thumb.png", { 4, 4 }, Qt::blue);
    const fs::path inner = writeStore(wallpapers / "inner.madesktop", thumbnail.string());

    struct Case
    {
        std::string name;
        std::string thumbnailPath;
        bool loads;
    };
    const std::vector<Case> cases {
        { "names an image", thumbnail.string(), true },
        { "names another store", inner.string(), false },
        { "names a refused file", hidden.string(), false },
        { "names nothing that exists", (wallpapers / "gone.png").string(), false },
    };
    for (const Case &c : cases) {
        const fs::path store = writeStore(wallpapers / "outer.madesktop", c.thumbnailPath);
        EXPECT_EQ(BarDesktopPicture::load(fileURI(store), 900, home).has_value(), c.loads)
            << c.name;
    }

    std::ofstream(wallpapers / "broken.madesktop") << "not a property list";
    EXPECT_EQ(BarDesktopPicture::load(fileURI(wallpapers / "broken.madesktop"), 900, home),
        std::nullopt);
}

TEST_F(BarDesktopPictureTest, RefreshLoadsEachDistinctPictureOnceAndKeepsItAfterAFailure)
{
    const fs::path red = writeImage(wallpapers / "red.png", { 4, 4 }, QColor(255, 0, 0));
    const fs::path green = writeImage(wallpapers / "green.png", { 4, 4 }, QColor(0, 255, 0));
    std::ofstream(wallpapers / "broken.png") << "not an image";
    std::optional<std::string> desktop = fileURI(red);
    const auto loader = std::make_shared<SerialQueue>("test.desktop-picture");
    const auto picture = BarDesktopPicture::make({ [&] { return desktop; }, home, loader });
    int published = 0;
    const Subscription counting = picture->picture().subscribe([&](const auto &) { ++published; });
    // The look-up and the load each pass through the loader and back to the main queue.
    const auto refreshAndSettle = [&] {
        picture->refresh();
        for (int round = 0; round < 2; ++round) {
            bool passed = false;
            loader->async([&passed] { Queue::main().async([&passed] { passed = true; }); });
            ASSERT_TRUE(runUntil([&] { return passed; }));
        }
    };

    refreshAndSettle();
    EXPECT_EQ(published, 1);
    EXPECT_EQ(picture->tint().value(), QColor::fromRgbF(1, 0, 0));

    refreshAndSettle();
    EXPECT_EQ(published, 1);

    desktop = fileURI(green);
    refreshAndSettle();
    EXPECT_EQ(published, 2);
    EXPECT_EQ(picture->tint().value(), QColor::fromRgbF(0, 1, 0));

    desktop = fileURI(wallpapers / "broken.png");
    refreshAndSettle();
    EXPECT_EQ(picture->url(), desktop);
    EXPECT_EQ(published, 2);
    EXPECT_EQ(picture->tint().value(), QColor::fromRgbF(0, 1, 0));

    desktop = fileURI(home / "Documents" / "red.png");
    writeImage(home / "Documents" / "red.png", { 4, 4 }, Qt::red);
    refreshAndSettle();
    EXPECT_EQ(picture->url(), fileURI(wallpapers / "broken.png"));
    EXPECT_EQ(published, 2);
}

} // namespace
} // namespace tarnwick
