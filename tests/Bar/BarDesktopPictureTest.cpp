/*
 * Checks three things about a desktop picture: whether its location may be read at all, what
 * loading it yields, and how a live object keeps up when the desktop changes. Most tests put real
 * files under the test home and pass file URIs together with that home, so the answers depend on
 * what is on disk, including links and the folders the user has configured. The mount-point and
 * file-system tests also feed in bare paths and type numbers. The last test drives the whole cycle
 * of look-up, load and publication through a serial queue and the main queue, and has to drain
 * both before it checks anything.
 */
#include <TarnwickBar/Welcome/BarDesktopPicture.h>

#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickPlatform/Runtime/Queue.h>

#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/statfs.h>
#include <unistd.h>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

std::string fileURI(const fs::path &path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString().toStdString();
}

// Creates missing parent folders first, so callers can name a file in a folder that does not exist
// yet. PNG is lossless, so the colour read back is exactly the one filled in. A failed save marks
// the test as failed but still returns the path.
fs::path writeImage(const fs::path &path, QSize size, QColor colour)
{
    fs::create_directories(path.parent_path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return path;
}

// The stream is a temporary, closed at the end of its statement, so the file is complete on disk
// before the path is returned. The thumbnail path goes into the XML unescaped and so must not
// contain characters such as an ampersand.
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
    // Initialised from home, so it has to stay declared after it.
    fs::path wallpapers = home / ".local/share/backgrounds";
};

TEST_F(BarDesktopPictureTest, ReadsOnlyFilesOutsideTheRefusedFolders)
{
    // A German desktop's folders as xdg-user-dirs names them; downloads switched off (the home).
    fs::create_directories(home / ".config");
    // Mixes the forms an entry can take: relative to $HOME, an absolute path for the documents,
    // and "$HOME/" for the downloads. That last one names the home itself and must not cause
    // everything below it to be refused, which the cases "Bilder" and "" check. The file has to
    // exist before the first isReadable call.
    std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                          "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                          "XDG_DOCUMENTS_DIR=\"" << (home / "Dokumente").string() << "\"\n"
                                                          "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"
                                                          "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    const fs::path outside = writeImage(wallpapers / "dunes.png", { 4, 4 }, Qt::red);
    // Uses the English folder name although the configuration names "Dokumente"; the cases below
    // expect it to be refused all the same.
    const fs::path documents = writeImage(home / "Documents" / "dunes.png", { 4, 4 }, Qt::red);
    struct Case
    {
        std::string where;
        bool readable;
    };
    // "Desktop" and "Downloads" stay refused when the configuration names other folders.
    // "Dropbox-notes" is readable, so a folder name has to match as a whole and not just by its
    // beginning. The empty name puts the picture directly in the home.
    const std::vector<Case> folders {
        { "Desktop", false },
        { "Downloads", false },
        { "Schreibtisch", false },
        { "Dokumente", false },
        { "Dropbox", false },
        { "Nextcloud/Photos", false },
        { "ownCloud", false },
        { "OneDrive", false },
        { "MEGA", false },
        { "Sync", false },
        { ".var/app/org.example.Viewer/data", false },
        { "snap/viewer/common", false },
        { "Bilder", true },
        { "Dropbox-notes", true },
        { "Library/CloudStorage/Drive", true },
        { "", true },
    };
    for (const Case &c : folders) {
        const fs::path file = writeImage(home / c.where / "dunes.png", { 4, 4 }, Qt::red);
        EXPECT_EQ(BarDesktopPicture::isReadable(fileURI(file), home), c.readable) << c.where;
    }
    // Both links lead to a picture that exists and decodes, so a refusal comes from where they
    // lead and not from a missing file.
    fs::create_symlink(documents, wallpapers / "linked.png");
    fs::create_symlink(home / "Documents", wallpapers / "folder-link");

    // The ".." case is joined by hand so that the segments reach isReadable as written: from
    // .local/share/backgrounds three steps up arrive at the home, then Documents follows. The last
    // three cases are a folder, a missing file and a URI that is not a file, none of which counts
    // as readable.
    const std::vector<Case> cases {
        { fileURI(outside), true },
        { fileURI(documents), false },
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
        EXPECT_EQ(BarDesktopPicture::isReadable(c.where, home), c.readable) << c.where;
}

// Removable media, other disks and the desktop's network mounts, by where they are mounted.
TEST_F(BarDesktopPictureTest, RefusesWhereDisksAndNetworkPlacesAreMounted)
{
    const std::string gvfs = "/run/user/" + std::to_string(getuid()) + "/gvfs";
    // None of these paths is created here; the answer comes from the path alone. "/mediathek"
    // begins with the letters of "/media" but is another folder, and a place under /run/user is
    // not refused merely for being there.
    const struct
    {
        const char *path;
        bool refused;
    } cases[] {
        { "/media/ada/USB STICK/dunes.png", true },
        { "/run/media/ada/CAMERA/DCIM/dunes.png", true },
        { "/mnt/backup/dunes.png", true },
        { "/usr/share/backgrounds/gnome/dunes.png", false },
        { "/mediathek/dunes.png", false },
        { "/run/user/1/other/dunes.png", false },
        { "/Volumes/USB/dunes.png", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(BarDesktopPicture::isRefusedFolder(c.path, home), c.refused) << c.path;
    EXPECT_TRUE(BarDesktopPicture::isRefusedFolder(gvfs + "/smb-share:server=nas,share=photos/dunes.png", home));
}

// Network shares and FUSE by statfs's type; a disk or memory of this machine is read.
TEST_F(BarDesktopPictureTest, RefusesFilesOnNetworkAndFuseFileSystems)
{
    // The type is unsigned because values such as 0xFF534D42 do not fit a signed 32-bit integer.
    // 9p and tmpfs differ only in the last digit, 0x01021997 against 0x01021994, yet fall on
    // opposite sides, so the whole number has to be compared.
    const struct
    {
        const char *name;
        std::uint32_t type;
        bool remote;
    } types[] {
        { "nfs", 0x6969, true },
        { "smb", 0x517B, true },
        { "cifs", 0xFF534D42, true },
        { "smb2", 0xFE534D42, true },
        { "afs", 0x5346414F, true },
        { "coda", 0x73757245, true },
        { "ncp", 0x564C, true },
        { "ceph", 0x00C36400, true },
        { "9p", 0x01021997, true },
        { "fuse", 0x65735546, true },
        { "ext4", 0xEF53, false },
        { "btrfs", 0x9123683E, false },
        { "xfs", 0x58465342, false },
        { "tmpfs", 0x01021994, false },
        { "overlay", 0x794C7630, false },
    };
    for (const auto &row : types)
        EXPECT_EQ(BarDesktopPicture::isRemoteFileSystem(row.type), row.remote) << row.name;

    // The real thing: a file in memory is this machine's, the same file through FUSE is not.
    const fs::path memory = "/dev/shm";
    // The word struct is needed because a function of the same name hides the type.
    struct statfs system {};
    // The type is looked at only after statfs has succeeded. Skipping here leaves the function,
    // but the table above has already been checked.
    if (::statfs(memory.c_str(), &system) != 0 || system.f_type != 0x01021994 || ::access(memory.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no writable tmpfs at /dev/shm";
    // Lies outside the test home, so it is removed by hand below; the process id keeps
    // simultaneous runs apart.
    const fs::path local = memory / ("tarnwick-picture-" + std::to_string(getpid()));
    const fs::path picture = writeImage(local / "dunes.png", { 4, 4 }, Qt::red);
    EXPECT_TRUE(BarDesktopPicture::isReadable(fileURI(picture), home));

    const fs::path mirror = wallpapers / "mirror";
    fs::create_directories(mirror);
    const std::string mount = "bindfs " + local.string() + " " + mirror.string() + " 2>&1";
    // Zero means the command ran and succeeded, so a machine without bindfs ends in the skip at
    // the bottom and not in a failure.
    const bool mounted = std::system(mount.c_str()) == 0;
    if (mounted) {
        // A missing file is refused too, so this first shows that the picture is visible through
        // the mount.
        EXPECT_TRUE(fs::exists(mirror / "dunes.png"));
        EXPECT_FALSE(BarDesktopPicture::isReadable(fileURI(mirror / "dunes.png"), home));
        const std::string unmount = "fusermount -u " + mirror.string() + " 2>/dev/null || umount " + mirror.string();
        EXPECT_EQ(std::system(unmount.c_str()), 0);
    }
    // Comes before the skip, which returns from the test and would leave the folder behind.
    fs::remove_all(local);
    if (!mounted)
        GTEST_SKIP() << "needs bindfs and /dev/fuse for a FUSE mount";
}

TEST_F(BarDesktopPictureTest, LoadsABoundedThumbnailAndItsAverageColour)
{
    const fs::path red = writeImage(wallpapers / "red.png", { 2000, 1000 }, QColor(255, 0, 0));

    // The longer side is brought down to 900: 2000 by 1000 is scaled by 0.45 and becomes 900 by
    // 450, keeping its proportions.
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
    // The inner store names a good image, so when the outer store fails to load through it, the
    // reason is that a store may not lead to another store.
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
        // Opening the stream truncates the file, so each case replaces the path written by the one
        // before.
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
    // The look-up lambda holds this by reference, so assigning to it plays the part of the user
    // changing the desktop picture.
    std::optional<std::string> desktop = fileURI(red);
    const auto loader = std::make_shared<SerialQueue>("test.desktop-picture");
    const auto picture = BarDesktopPicture::make({ [&] { return desktop; }, home, loader });
    int published = 0;
    const Subscription counting = picture->picture().subscribe([&](const auto &) { ++published; });
    // The look-up and the load each pass through the loader and back to the main queue.
    const auto refreshAndSettle = [&] {
        picture->refresh();
        // Each round queues a marker behind the work already on the loader and then behind what
        // that work sent to the main queue. The first round lets the look-up finish and start the
        // load, the second lets the load finish. With one round the checks could run before the
        // picture is published.
        for (int round = 0; round < 2; ++round) {
            bool passed = false;
            loader->async([&passed] { Queue::main().async([&passed] { passed = true; }); });
            ASSERT_TRUE(runUntil([&] { return passed; }));
        }
    };

    refreshAndSettle();
    EXPECT_EQ(published, 1);
    EXPECT_EQ(picture->tint().value(), QColor::fromRgbF(1, 0, 0));

    // The address has not changed, so nothing is published again and the count stays at 1.
    refreshAndSettle();
    EXPECT_EQ(published, 1);

    desktop = fileURI(green);
    refreshAndSettle();
    EXPECT_EQ(published, 2);
    EXPECT_EQ(picture->tint().value(), QColor::fromRgbF(0, 1, 0));

    // This file may be read but does not decode. The address moves on to it, while the green tint
    // and the count of 2 stay as they were.
    desktop = fileURI(wallpapers / "broken.png");
    refreshAndSettle();
    EXPECT_EQ(picture->url(), desktop);
    EXPECT_EQ(published, 2);
    EXPECT_EQ(picture->tint().value(), QColor::fromRgbF(0, 1, 0));

    desktop = fileURI(home / "Documents" / "red.png");
    // The picture exists before the refresh, so only its folder can be the reason for refusing it.
    // Unlike the broken file, a refused one does not even replace the address.
    writeImage(home / "Documents" / "red.png", { 4, 4 }, Qt::red);
    refreshAndSettle();
    EXPECT_EQ(picture->url(), fileURI(wallpapers / "broken.png"));
    EXPECT_EQ(published, 2);
}

} // namespace
} // namespace tarnwick
