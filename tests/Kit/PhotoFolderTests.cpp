#include <TarnwickKit/Photos/ImageTypes.h>
#include <TarnwickKit/Photos/PhotoFolder.h>
#include <TarnwickPlatform/AtomicFile.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tarnwick;

namespace {

const std::filesystem::path photoFixtures = std::filesystem::path(TARNWICK_FIXTURES_DIR) / "photos";

const ImageTypes &photoFixtureTypes()
{
    static const ImageTypes types({ photoFixtures / "mime" });
    return types;
}

std::vector<std::string> photoNames(const std::vector<std::filesystem::path> &files)
{
    std::vector<std::string> result;
    for (const auto &file : files)
        result.push_back(file.filename().string());
    return result;
}

void touchPhotoFile(const std::filesystem::path &file)
{
    std::ofstream(file) << "x";
}

TEST(PhotoFolder, NamesArePhotosByTheirTypeInTheMimeDatabase)
{
    const std::vector<std::pair<const char *, bool>> cases {
        { "holiday.jpg", true }, { "HOLIDAY.JPG", true }, { ".holiday.jpg", false },
        { "holiday", false }, { "holiday.", false }, { "portrait.heic", true },
        { "notes.txt", false }, { "album.photosbundle", false }, // an image type that is a folder
        { "scan.pict2", true }, // a subclass of an image type
        { "old.old", true }, // an alias of an image type
        { "raw.EXACT", true }, { "raw.exact", false }, // a case-sensitive glob
    };
    for (const auto &[name, photo] : cases)
        EXPECT_EQ(PhotoFolder::isPhoto(name, photoFixtureTypes()), photo) << name;
}

TEST(PhotoFolder, TheSystemDatabaseKnowsCameraPictures)
{
    if (!std::filesystem::exists("/usr/share/mime/globs2"))
        GTEST_SKIP() << "the shared MIME database (shared-mime-info) is not installed";
    EXPECT_TRUE(PhotoFolder::isPhoto("IMG_0001.JPG"));
    EXPECT_TRUE(PhotoFolder::isPhoto("IMG_0002.heic"));
    EXPECT_TRUE(PhotoFolder::isPhoto("shot.png"));
    EXPECT_FALSE(PhotoFolder::isPhoto("notes.txt"));
    EXPECT_FALSE(PhotoFolder::isPhoto("song.mp3"));
}

TEST(PhotoFolder, ListingIsInNameOrderWithDigitsByValueAndStable)
{
    const auto all = [](const std::filesystem::path &) { return true; };
    EXPECT_EQ(photoNames(PhotoFolder::photos(
                  { "/p/img10.jpg", "/p/Img3.jpg", "/p/img2.jpg" }, all, photoFixtureTypes())),
        (std::vector<std::string> { "img2.jpg", "Img3.jpg", "img10.jpg" }));
    EXPECT_EQ(PhotoFolder::photos(
                  { "/b/same.jpg", "/a/same.jpg", "/a/notes.txt" }, all, photoFixtureTypes()),
        (std::vector<std::filesystem::path> { "/b/same.jpg", "/a/same.jpg" }));
}

TEST(PhotoFolder, ListingStopsAtFiveHundredPhotosAndAsksOnlyAboutPhotos)
{
    std::vector<std::filesystem::path> files;
    for (int index = 0; index < 700; ++index)
        files.push_back("/p/photo" + std::to_string(index) + ".jpg");
    for (int index = 0; index < 300; ++index)
        files.push_back("/p/a" + std::to_string(index) + ".txt");
    int asked = 0;
    const auto counting = [&](const std::filesystem::path &file) {
        ++asked;
        EXPECT_EQ(file.extension(), ".jpg");
        return true;
    };
    const auto listed = PhotoFolder::photos(files, counting, photoFixtureTypes());
    ASSERT_EQ(listed.size(), 500u);
    EXPECT_EQ(listed.front().filename(), "photo0.jpg");
    EXPECT_EQ(listed.back().filename(), "photo499.jpg");
    EXPECT_EQ(asked, 500);
    files.resize(499);
    EXPECT_EQ(PhotoFolder::photos(files, counting, photoFixtureTypes()).size(), 499u);
}

TEST(PhotoFolder, AFolderListsItsOwnRegularPhotoFiles)
{
    const auto folder
        = std::filesystem::temp_directory_path() / ("photos-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "album.jpg");
    std::filesystem::create_directories(folder / "nested");
    for (const char *name : { "b.jpg", "A.png", ".hidden.jpg", "notes.txt", "nested/c.jpg" })
        touchPhotoFile(folder / name);
    std::filesystem::create_symlink(folder / "b.jpg", folder / "link.jpg");
    EXPECT_EQ(
        photoNames(PhotoFolder::photos(folder)), (std::vector<std::string> { "A.png", "b.jpg" }));
    EXPECT_TRUE(PhotoFolder::photos(folder / "missing").empty());
    EXPECT_TRUE(PhotoFolder::photos(folder / "b.jpg").empty());
    std::filesystem::remove_all(folder);
}

TEST(PhotoFolder, ABookmarkFindsAMovedFolder)
{
    const auto parent
        = std::filesystem::temp_directory_path() / ("bookmarks-" + std::to_string(::getpid()));
    std::filesystem::remove_all(parent);
    std::filesystem::create_directories(parent / "Holiday");
    const auto bookmark = PhotoFolder::bookmark(parent / "Holiday");
    ASSERT_TRUE(bookmark);
    std::filesystem::rename(parent / "Holiday", parent / "Holiday 2024");
    const auto resolved = PhotoFolder::resolve(*bookmark, FilePlaces {});
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, parent / "Holiday 2024");
    EXPECT_FALSE(resolved->scoped);
    EXPECT_FALSE(PhotoFolder::resolve("not a bookmark", FilePlaces {}));
    EXPECT_FALSE(PhotoFolder::bookmark(parent / "missing"));
    std::filesystem::remove_all(parent);
}

TEST(PhotoFolder, ThumbnailPixelsBoundTheLongerSide)
{
    using Size = PhotoFolder::PixelSize;
    struct Case
    {
        std::optional<Size> size;
        double pixels;
        std::int64_t expected;
    };
    const std::vector<Case> cases {
        { Size { 4000, 3000 }, 800, 1067 },
        { Size { 3000, 4000 }, 800, 1067 },
        { Size { 300, 200 }, 800, 300 },
        { Size { 9000, 3000 }, 2000, 4096 },
        { std::nullopt, 800, 800 },
        { std::nullopt, 5000, 5000 },
        { Size { 100, 50 }, 10, 64 },
        { Size { 0, 600 }, 800, 800 },
        { Size { 400, 300 }, 0, 64 },
        { std::nullopt, -5, 64 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(PhotoFolder::thumbnailPixels(c.size, c.pixels), c.expected) << c.pixels;
}

TEST(PhotoFolder, ThumbnailsDecodeScaledAndUpright)
{
    struct Case
    {
        const char *file;
        double pixels;
        int width;
        int height;
    };
    const std::vector<Case> cases {
        { "landscape.jpg", 150, 200, 150 },
        { "landscape.jpg", 2000, 400, 300 },
        { "rotated.jpg", 150, 150, 200 },
        { "small.png", 100, 150, 100 },
        { "small.png", 64, 96, 64 },
    };
    for (const auto &c : cases) {
        const auto image = PhotoFolder::thumbnail(photoFixtures / c.file, c.pixels);
        ASSERT_TRUE(image) << c.file;
        EXPECT_EQ(image->width, c.width) << c.file << " " << c.pixels;
        EXPECT_EQ(image->height, c.height) << c.file << " " << c.pixels;
    }
    // The stored picture is red on its left half; turned upright, that half is on top.
    const auto rotated = PhotoFolder::thumbnail(photoFixtures / "rotated.jpg", 150).value();
    const auto red = [&](int x, int y) {
        return rotated.pixels[(static_cast<std::size_t>(y) * rotated.width + x) * 4];
    };
    EXPECT_GT(red(75, 10), 150);
    EXPECT_LT(red(75, 190), 100);
}

TEST(PhotoFolder, HugeHeadersAndDamagedFilesGiveNoThumbnail)
{
    const auto huge = AtomicFile::read(photoFixtures / "huge.png").value();
    EXPECT_EQ(PhotoFolder::pixelSize(huge), (PhotoFolder::PixelSize { 100000, 100000 }));
    EXPECT_FALSE(PhotoFolder::thumbnail(photoFixtures / "huge.png", 800));
    EXPECT_FALSE(PhotoFolder::thumbnail(photoFixtures / "broken.jpg", 800));
    EXPECT_FALSE(PhotoFolder::thumbnail(photoFixtures / "missing.jpg", 800));
    const auto jpeg = AtomicFile::read(photoFixtures / "landscape.jpg").value();
    EXPECT_EQ(PhotoFolder::pixelSize(jpeg), (PhotoFolder::PixelSize { 400, 300 }));
    EXPECT_FALSE(PhotoFolder::pixelSize(jpeg.substr(0, 10)));
}

} // namespace
