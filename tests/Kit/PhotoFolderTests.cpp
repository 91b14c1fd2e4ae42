/*
 * Checks the path from a folder to its thumbnails: which names count as photos, how a listing is
 * stepped through, filtered, sorted and limited, and how a file's header is read before its
 * picture is decoded to a small upright image. Fixture pictures with known sizes and colours show
 * scaling and rotation, and a fixture MIME database keeps most name checks independent of the
 * machine. Other cases build damaged, oversized or lying files and folders that fail while being
 * read, and expect an empty result at little cost in memory. Temporary folders are made afresh by
 * each case that needs one.
 */
#include <Support/FailingFolderReads.h>
#include <Support/ProgressiveJPEG.h>
#include <Support/TestEnvironment.h>

#include <TarnwickKit/Photos/ImageTypes.h>
#include <TarnwickKit/Photos/PhotoCodecLibrary.h>
#include <TarnwickKit/Photos/PhotoFolder.h>
#include <TarnwickKit/Photos/PhotoHeaders.h>
#include <TarnwickPlatform/Files/AtomicFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

const std::filesystem::path photoFixtures = std::filesystem::path(TARNWICK_FIXTURES_DIR) / "photos";

const ImageTypes &photoFixtureTypes()
{
    // Loaded once on first use and shared by the cases after that.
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
    // One byte that is no picture is enough, because listing goes by name and kind of file and
    // does not look inside.
    std::ofstream(file) << "x";
}

TEST(PhotoFolder, NamesArePhotosByTheirTypeInTheMimeDatabase)
{
    // Case is ignored unless the glob itself is case-sensitive. A leading dot, a missing extension
    // or an empty one rules a name out.
    const std::vector<std::pair<const char *, bool>> cases {
        { "holiday.jpg", true }, { "HOLIDAY.JPG", true }, { ".holiday.jpg", false },
        { "holiday", false }, { "holiday.", false }, { "portrait.heic", true },
        { "notes.txt", false }, { "album.photosbundle", false }, // an image type that is a folder
        { "old.old", true }, // an alias of a decoded image type
        { "raw.EXACT", true }, { "raw.exact", false }, // a case-sensitive glob
        { "clip.gif", true }, { "phone.webp", true },
        // Image types no decoder reads, also subclasses of a decoded one, are no photos.
        { "scan.pict2", false }, { "camera.cr2", false }, { "drawing.svg", false },
    };
    for (const auto &[name, photo] : cases)
        EXPECT_EQ(PhotoFolder::isPhoto(name, photoFixtureTypes()), photo) << name;
}

TEST(PhotoFolder, TheSystemDatabaseKnowsCameraPictures)
{
    // These checks use the machine's own database, without which no name has a type.
    if (!std::filesystem::exists("/usr/share/mime/globs2"))
        GTEST_SKIP() << "the shared MIME database (shared-mime-info) is not installed";
    EXPECT_TRUE(PhotoFolder::isPhoto("IMG_0001.JPG"));
    EXPECT_TRUE(PhotoFolder::isPhoto("IMG_0002.heic"));
    EXPECT_TRUE(PhotoFolder::isPhoto("shot.png"));
    for (const char *name : { "a.gif", "b.webp", "c.tif", "d.tiff", "e.heif", "f.jpeg" })
        EXPECT_TRUE(PhotoFolder::isPhoto(name)) << name;
    for (const char *name : { "a.nef", "b.cr2", "c.svg", "d.xcf", "e.bmp" })
        EXPECT_FALSE(PhotoFolder::isPhoto(name)) << name;
    EXPECT_FALSE(PhotoFolder::isPhoto("notes.txt"));
    EXPECT_FALSE(PhotoFolder::isPhoto("song.mp3"));
}

TEST(PhotoFolder, ListingIsInNameOrderWithDigitsByValueAndStable)
{
    const auto all = [](const std::filesystem::path &) { return true; };
    // Ignoring case and comparing numbers by value gives 2, 3, 10. Plain byte order would put
    // "Img3" first and "img10" before "img2".
    EXPECT_EQ(photoNames(PhotoFolder::photos(
                  { "/p/img10.jpg", "/p/Img3.jpg", "/p/img2.jpg" }, all, photoFixtureTypes())),
        (std::vector<std::string> { "img2.jpg", "Img3.jpg", "img10.jpg" }));
    // Equal names keep the order they came in; the folder part of the path does not break the tie.
    EXPECT_EQ(PhotoFolder::photos(
                  { "/b/same.jpg", "/a/same.jpg", "/a/notes.txt" }, all, photoFixtureTypes()),
        (std::vector<std::filesystem::path> { "/b/same.jpg", "/a/same.jpg" }));
}

TEST(PhotoFolder, ListingStopsAtFiveHundredPhotosAndAsksOnlyAboutPhotos)
{
    std::vector<std::filesystem::path> files;
    // 700 photos exceed the limit of 500, and the 300 text files would sort before them by name.
    // The filter is asked 500 times, so text files are dropped before it and asking stops once the
    // list is full.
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
    // One below the limit, where the whole list comes back.
    files.resize(499);
    EXPECT_EQ(PhotoFolder::photos(files, counting, photoFixtureTypes()).size(), 499u);
}

TEST(PhotoFolder, AFolderListsItsOwnRegularPhotoFiles)
{
    // The process ID keeps test runs at the same time apart, and the folder is emptied first in
    // case an earlier run with that ID left it behind.
    const auto folder
        = std::filesystem::temp_directory_path() / ("photos-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "album.jpg");
    std::filesystem::create_directories(folder / "nested");
    for (const char *name : { "b.jpg", "A.png", ".hidden.jpg", "notes.txt", "nested/c.jpg" })
        touchPhotoFile(folder / name);
    // Not listed, although it leads to a photo that is. The folder named "album.jpg" is left out
    // too, and "nested" is not searched.
    std::filesystem::create_symlink(folder / "b.jpg", folder / "link.jpg");
    EXPECT_EQ(
        photoNames(PhotoFolder::photos(folder)), (std::vector<std::string> { "A.png", "b.jpg" }));
    // A missing folder, or a file in its place, gives an empty list and no exception.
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
    // Made before the rename, so the path in use at that time is gone when the bookmark is
    // resolved: it has to find the folder itself.
    const auto bookmark = PhotoFolder::bookmark(parent / "Holiday");
    ASSERT_TRUE(bookmark);
    std::filesystem::rename(parent / "Holiday", parent / "Holiday 2024");
    const auto resolved = PhotoFolder::resolve(*bookmark, FilePlaces {});
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, parent / "Holiday 2024");
    EXPECT_FALSE(resolved->scoped);
    // Text that is no bookmark and a folder that does not exist both give no value.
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
    // The request is for the shorter side and the result is the longer one: 4000 by 3000 at 800
    // gives 800 * 4000 / 3000, rounded to 1067. It stays within the picture's own longer side (300
    // by 200 gives 300) and within 4096 (9000 by 3000 at 2000 would be 6000), but does not go
    // below 64. Without a usable size, as with a side of 0, the request itself is the result,
    // again at least 64.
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
    // The landscape picture is 400 by 300: at 150 its shorter side becomes 150 and the longer one
    // 200, and at 2000 it keeps its size, as pictures are not enlarged. The rotated one has its
    // sides swapped.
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
        // Four bytes for each pixel, red first, with rows following each other without padding:
        // (75, 10) in a picture 150 wide is at (10 * 150 + 75) * 4 = 6300.
        return rotated.pixels[(static_cast<std::size_t>(y) * rotated.width + x) * 4];
    };
    // Bounds instead of exact values, since JPEG compression and scaling shift colours a little.
    // The points lie in the middle of the width, near the top and the bottom.
    EXPECT_GT(red(75, 10), 150);
    EXPECT_LT(red(75, 190), 100);
}

TEST(PhotoFolder, HugeHeadersAndDamagedFilesGiveNoThumbnail)
{
    const auto huge = AtomicFile::read(photoFixtures / "huge.png").value();
    // The header is still read and its size stated; it is the thumbnail that is refused.
    EXPECT_EQ(PhotoFolder::pixelSize(huge), (PhotoFolder::PixelSize { 100000, 100000 }));
    EXPECT_FALSE(PhotoFolder::thumbnail(photoFixtures / "huge.png", 800));
    EXPECT_FALSE(PhotoFolder::thumbnail(photoFixtures / "broken.jpg", 800));
    EXPECT_FALSE(PhotoFolder::thumbnail(photoFixtures / "missing.jpg", 800));
    const auto jpeg = AtomicFile::read(photoFixtures / "landscape.jpg").value();
    EXPECT_EQ(PhotoFolder::pixelSize(jpeg), (PhotoFolder::PixelSize { 400, 300 }));
    // Ten bytes end before the frame header, which holds the size.
    EXPECT_FALSE(PhotoFolder::pixelSize(jpeg.substr(0, 10)));
}

// Steps through the given names, then fails or ends.
PhotoFolder::FolderSteps scriptedSteps(std::vector<std::string> names, bool failsAtTheEnd)
{
    // The position lives in the closure, so one result serves one listing. Once the names are used
    // up, each further call gives the same last step again.
    return [names = std::move(names), failsAtTheEnd, next = std::size_t { 0 }]() mutable {
        if (next < names.size())
            return PhotoFolder::FolderStep { "/p/" + names[next++], false };
        return PhotoFolder::FolderStep { std::nullopt, failsAtTheEnd };
    };
}

TEST(PhotoFolder, AListingThatFailsPartOfTheWayGivesNoPhotos)
{
    const auto all = [](const std::filesystem::path &) { return true; };
    const std::vector<std::string> names { "b.jpg", "notes.txt", "a.jpg" };
    EXPECT_EQ(photoNames(PhotoFolder::photos(scriptedSteps(names, false), all, photoFixtureTypes())),
        (std::vector<std::string> { "a.jpg", "b.jpg" }));
    // Starts filled, so that an empty list afterwards can come from nothing but the assignment.
    std::vector<std::filesystem::path> listed { "/p/x.jpg" };
    EXPECT_NO_THROW(
        listed = PhotoFolder::photos(scriptedSteps(names, true), all, photoFixtureTypes()));
    // Both photos were stepped through before the failure, yet the part already read is not handed
    // out.
    EXPECT_TRUE(listed.empty());
    EXPECT_TRUE(PhotoFolder::photos(scriptedSteps({}, true), all, photoFixtureTypes()).empty());
}

// A real read error after the first entries (a removable or network folder going away) ends
// the steps with a failure; nothing throws.
TEST(PhotoFolder, AFolderWhoseReadingFailsEndsItsStepsWithoutThrowing)
{
    const auto folder
        = std::filesystem::temp_directory_path() / ("failing-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const char *name : { "a.jpg", "b.jpg", "c.png" })
        touchPhotoFile(folder / name);
    // The work sums up what it saw as text, and the expectation is checked after the run, outside
    // the failing reads.
    const auto outcome = test::runWithFailingFolderReads([&](const auto &failReads) {
        const auto steps = PhotoFolder::folderSteps(folder);
        auto step = steps(); // the first read of the folder's entries
        if (!failReads())
            return std::string();
        // The step taken before the failure was set up counts too. Directory entries arrive in
        // blocks, so names fetched by that first read still come out before the error shows.
        int entries = step.entry ? 1 : 0;
        while ((step = steps()).entry)
            ++entries;
        // Asked once more after the end: a failed listing must go on saying that it failed, and
        // not look like one that ended well.
        const bool failedAgain = steps().failed;
        const bool listsNothing = PhotoFolder::photos(folder).empty();
        return std::to_string(entries) + " entries" + (step.failed ? ", failed" : ", ended")
            + (failedAgain ? ", stays failed" : "") + (listsNothing ? ", lists nothing" : "");
    });
    std::filesystem::remove_all(folder);
    if (!outcome)
        GTEST_SKIP() << "seccomp filters cannot be installed here";
    EXPECT_EQ(*outcome, "3 entries, failed, stays failed, lists nothing");
}

TEST(PhotoFolder, AFolderListingStepsThroughEveryEntryAndEnds)
{
    const auto folder
        = std::filesystem::temp_directory_path() / ("steps-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const char *name : { "a.jpg", "b.txt", "c.png" })
        touchPhotoFile(folder / name);
    const auto steps = PhotoFolder::folderSteps(folder);
    std::vector<std::string> names;
    PhotoFolder::FolderStep step;
    // The last step is kept after the loop, because its `failed` flag tells an ordinary end from
    // an error.
    while ((step = steps()).entry)
        names.push_back(step.entry->filename().string());
    // A directory gives its entries in no set order. The text file is among them, as steps do not
    // filter; that is done by photos().
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "a.jpg", "b.txt", "c.png" }));
    EXPECT_FALSE(step.failed);
    std::filesystem::remove_all(folder);
}

// The rise of the peak resident size while `work` runs, in KiB, measured in a child process so
// that nothing the test itself has touched before counts.
long peakMemoryRiseKiB(const std::function<void()> &work)
{
    int report[2];
    if (::pipe(report) != 0)
        return -1;
    const pid_t child = ::fork();
    // The peak never falls during the life of a process, so an earlier peak in the test's own
    // process would hide the rise. The child compares two readings of its own instead.
    if (child == 0) {
        ::close(report[0]);
        rusage before {};
        ::getrusage(RUSAGE_SELF, &before);
        work();
        rusage after {};
        ::getrusage(RUSAGE_SELF, &after);
        // On Linux ru_maxrss is in KiB. The child then leaves by _exit(), which skips the exit
        // handlers and buffered output it shares with the test program.
        const long rise = after.ru_maxrss - before.ru_maxrss;
        (void)!::write(report[1], &rise, sizeof rise);
        ::_exit(0);
    }
    ::close(report[1]);
    // The parent's writing end is closed by now, so if the child dies before reporting, the read
    // meets the end of the pipe instead of waiting. The short count then gives -1, which callers
    // must treat as a failed measurement.
    long rise = -1;
    if (child < 0 || ::read(report[0], &rise, sizeof rise) != sizeof rise)
        rise = -1;
    ::close(report[0]);
    // Collects the ended child. After a failed fork the ID is -1, with which waitpid() would wait
    // for any child at all.
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return rise;
}

// A file of `size` bytes, sparse past `start`: it costs no disk, only what a reader makes of it.
void writeSparsePhoto(const std::filesystem::path &file, const std::string &start, off_t size)
{
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before truncate() extends it.
    std::ofstream(file, std::ios::binary) << start;
    ASSERT_EQ(::truncate(file.c_str(), size), 0);
}

// The landscape fixture up to its compressed data, its frame header claiming another size.
std::string jpegHeaderClaiming(int width, int height)
{
    auto bytes = AtomicFile::read(photoFixtures / "landscape.jpg").value();
    // Finds the baseline frame marker, which the fixture must contain, as the result is used
    // unchecked. Marker, segment length and precision take five bytes; then come height and width,
    // two bytes each with the high byte first. A width of 60000 is written as EA 60, and 65535 is
    // the largest that fits.
    const auto frame = bytes.find("\xFF\xC0");
    const auto scan = bytes.find("\xFF\xDA");
    bytes[frame + 5] = static_cast<char>(height >> 8);
    bytes[frame + 6] = static_cast<char>(height & 0xFF);
    bytes[frame + 7] = static_cast<char>(width >> 8);
    bytes[frame + 8] = static_cast<char>(width & 0xFF);
    // The length of the scan header counts its own two bytes but not the marker, so marker
    // position + 2 + length is where the compressed data would begin.
    const auto scanLength = static_cast<unsigned char>(bytes[scan + 2]) * 256
        + static_cast<unsigned char>(bytes[scan + 3]);
    return bytes.substr(0, scan + 2 + scanLength);
}

TEST(PhotoFolder, HugeOrLyingFilesCostLittleMemory)
{
    const auto folder
        = std::filesystem::temp_directory_path() / ("sparse-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    constexpr off_t gibibyte = off_t { 1 } << 30;
    // Well below what careless reading would cost: a whole file takes 200 MiB or more, and 8000 by
    // 4000 pixels take about 92 MiB at three bytes each.
    constexpr long budgetKiB = 32 * 1024;
    struct Case
    {
        const char *name;
        std::string start;
        off_t size;
    };
    const std::vector<Case> cases {
        { "zeros.jpg", "", gibibyte },
        { "claims-huge.jpg", jpegHeaderClaiming(60000, 60000), gibibyte },
        // Within the limits: decoded from the file a row at a time into the thumbnail.
        { "claims-large.jpg", jpegHeaderClaiming(8000, 4000), off_t { 200 } << 20 },
    };
    for (const auto &c : cases) {
        // Each file is written, measured and removed in turn. A rise of -1 means that nothing was
        // measured and fails the first check, so it cannot pass as a small one.
        const auto file = folder / c.name;
        writeSparsePhoto(file, c.start, c.size);
        const long rise = peakMemoryRiseKiB([&] { (void)PhotoFolder::thumbnail(file, 400); });
        EXPECT_GE(rise, 0) << c.name;
        EXPECT_LT(rise, budgetKiB) << c.name;
        std::filesystem::remove(file);
    }
    std::filesystem::remove_all(folder);
}

TEST(PhotoFolder, EachDecodedFormatGivesAnUprightThumbnail)
{
    struct Case
    {
        const char *file;
        double pixels;
        int width;
        int height;
        bool redOnTop; // the stored picture is red on its left half
    };
    // The GIF and WebP pictures are 200 by 120: at 60 the shorter side becomes 60 and the longer
    // one 100, and at 200 they keep their size. Pictures that are turned have the sides the other
    // way round.
    const std::vector<Case> cases {
        { "photo.webp", 60, 100, 60, false },
        { "photo.gif", 60, 100, 60, false },
        { "interlaced.gif", 200, 200, 120, false },
        { "photo.tif", 60, 60, 100, true }, // orientation 6 in its directory
        { "photo.heic", 60, 60, 100, true }, // turned by its rotation property
        { "photo.heic", 400, 120, 200, true },
    };
    for (const auto &c : cases) {
        const auto image = PhotoFolder::thumbnail(photoFixtures / c.file, c.pixels);
        ASSERT_TRUE(image) << c.file;
        EXPECT_EQ(image->width, c.width) << c.file;
        EXPECT_EQ(image->height, c.height) << c.file;
        // Stops the case on a buffer of another size, since the colour checks below index into it
        // directly.
        ASSERT_EQ(image->pixels.size(), static_cast<std::size_t>(c.width) * c.height * 4);
        const auto red = [&](int x, int y) {
            return image->pixels[(static_cast<std::size_t>(y) * image->width + x) * 4];
        };
        const int w = image->width;
        const int h = image->height;
        // A quarter turn clockwise brings the left half to the top, so red is looked for at the
        // top edge; otherwise at the left one. The points lie two pixels inside the edges.
        if (c.redOnTop) {
            EXPECT_GT(red(w / 2, 2), 150) << c.file;
            EXPECT_LT(red(w / 2, h - 3), 100) << c.file;
        } else {
            EXPECT_GT(red(2, h / 2), 150) << c.file;
            EXPECT_LT(red(w - 3, h / 2), 100) << c.file;
        }
        // The fourth byte of the first pixel is its opacity, here full.
        EXPECT_EQ(image->pixels[3], 255) << c.file;
    }
}

TEST(PhotoFolder, HeadersOfEveryFormatStateTheStoredSize)
{
    // The TIFF states 200 by 120 although its thumbnail is upright, so the header size is the one
    // before turning. A caller must not take it for the shape of the thumbnail.
    const std::vector<std::pair<const char *, PhotoFolder::PixelSize>> cases {
        { "photo.webp", { 200, 120 } }, { "photo.gif", { 200, 120 } },
        { "interlaced.gif", { 200, 120 } }, { "photo.tif", { 200, 120 } },
        { "photo.heic", { 120, 200 } }, // the extent property of its primary item
    };
    for (const auto &[file, size] : cases) {
        const auto bytes = AtomicFile::read(photoFixtures / file).value();
        EXPECT_EQ(PhotoFolder::pixelSize(bytes), size) << file;
        // Eight bytes are too few for each of these formats. In a GIF, for example, the width ends
        // there and the height is still to come.
        EXPECT_FALSE(PhotoFolder::pixelSize(bytes.substr(0, 8))) << file;
    }
}

// A codec library is taken only when it opens and has every function its decoder calls; a format
// whose library is missing then decodes to nothing, as a damaged file does.
TEST(PhotoFolder, CodecLibrariesLoadOnlyWhenOpenedWhole)
{
    struct Case
    {
        const char *format;
        std::function<bool(const std::string &)> loads;
        const char *soname;
    };
    // The names carry the major version, so the library installed for running programs is enough
    // and no development files are needed. The three checks are a whole library, one that cannot
    // be opened and one that opens without the needed functions.
    const std::vector<Case> cases {
        { "gif", gifCodecLoads, "libgif.so.7" },
        { "webp", webpCodecLoads, "libwebp.so.7" },
        { "tiff", tiffCodecLoads, "libtiff.so.6" },
        { "heif", heifCodecLoads, "libheif.so.1" },
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(c.loads(c.soname)) << c.format;
        EXPECT_FALSE(c.loads("libtarnwick-missing-codec.so.0")) << c.format;
        // Opens, but has none of the decoder's functions.
        EXPECT_FALSE(c.loads("libc.so.6")) << c.format;
    }
}

// Small files whose headers claim pictures past the limits are refused before decoding.
TEST(PhotoFolder, HeadersPastTheLimitsGiveNoThumbnail)
{
    const auto folder
        = std::filesystem::temp_directory_path() / ("claims-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto gif = AtomicFile::read(photoFixtures / "photo.gif").value();
    // Width and height follow the six-byte signature of a GIF, two bytes each, so the claim is
    // 65535 by 65535.
    gif.replace(6, 4, "\xFF\xFF\xFF\xFF");
    auto webp = AtomicFile::read(photoFixtures / "photo.webp").value();
    // In a lossy WebP the sides follow this start code, low byte first with 14 bits each. FF 3F is
    // 16383, the largest that fits, and about 268 million pixels in all.
    const auto vp8 = webp.find("\x9d\x01\x2a");
    webp.replace(vp8 + 3, 4, "\xFF\x3F\xFF\x3F");
    const std::vector<std::pair<const char *, std::string>> cases {
        { "huge.gif", gif }, { "huge.webp", webp },
        { "huge.tif", std::string("II*\0\x08\0\0\0\x02\0\0\x01\x04\0\x01\0\0\0\xA0\x86\x01\0"
                                  "\x01\x01\x04\0\x01\0\0\0\xA0\x86\x01\0\0\0\0\0", 38) },
    };
    for (const auto &[name, bytes] : cases) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        const auto size = PhotoFolder::pixelSize(bytes);
        ASSERT_TRUE(size) << name;
        // The claim is read and stated as it is, so the refusal below is due to the limit and not
        // to an unreadable header.
        EXPECT_GT(size->width * size->height, 33554432.0) << name;
        EXPECT_FALSE(PhotoFolder::thumbnail(folder / name, 100)) << name;
    }
    std::filesystem::remove_all(folder);
}

// Sound encoders write about ten scans; a file may repeat one thousands of times, each a pass over
// every block of the picture, so past a hundred it is refused.
TEST(PhotoFolder, AProgressiveFileIsReadUpToAHundredScans)
{
    const auto folder = test::testHome() / "scans";
    std::filesystem::create_directories(folder);
    struct Case
    {
        int extraScans; // after the standard ten
        bool decodes;
    };
    // With the standard ten, 90 extra scans make exactly 100 and are read, while 91 make 101 and
    // are refused.
    const Case cases[] = { { 0, true }, { 90, true }, { 91, false }, { 5000, false } };
    for (const auto &c : cases) {
        const auto file = folder / ("scans-" + std::to_string(c.extraScans) + ".jpg");
        std::ofstream(file, std::ios::binary) << test::progressiveJPEG(64, 48, c.extraScans);
        EXPECT_EQ(PhotoFolder::thumbnail(file, 32).has_value(), c.decodes) << c.extraScans;
    }
}

// Bytes that end where the next page cannot be read, so a read past them faults.
class BytesBeforeAGuardPage
{
public:
    BytesBeforeAGuardPage()
        : m_page(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)))
        , m_memory(static_cast<char *>(
              ::mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
    {
        ::mprotect(m_memory + m_page, m_page, PROT_NONE);
    }
    ~BytesBeforeAGuardPage() { ::munmap(m_memory, 2 * m_page); }

    // Puts the bytes against the end of the first page: ten bytes in a page of 4096 start at 4086.
    // Input longer than a page is cut to one page. The view points into the shared page, so it
    // holds until the next call.
    std::string_view place(std::string_view bytes)
    {
        const auto size = std::min(bytes.size(), m_page);
        char *start = m_memory + m_page - size;
        std::copy_n(bytes.data(), size, start);
        return { start, size };
    }

private:
    std::size_t m_page;
    char *m_memory;
};

// Every prefix of every format's header, and a HEIF file that ends inside its primary item box,
// after its item properties: the header walkers read nothing past the bytes they are given.
TEST(PhotoFolder, HeaderWalkersReadNothingPastTheirBytes)
{
    using namespace std::string_literals;
    // The literals are split because a hexadecimal escape takes in every hex digit after it:
    // "\x10" joined with "ftyp" would swallow the "f". The suffix keeps the zero bytes in the
    // string.
    const auto ftyp = "\0\0\0\x10" "ftyp" "heic" "\0\0\0\0"s;
    // The outer box states 28 bytes: 8 for its header, 4 for version and flags and 8 for each
    // inner box. The last one is thus a bare header, and the item number expected after it would
    // lie in the guarded page.
    const auto endsInsidePitm = ftyp + "\0\0\0\x1c" "meta" "\0\0\0\0" "\0\0\0\x08" "iprp" "\0\0\0\x08" "pitm"s;
    BytesBeforeAGuardPage guarded;
    EXPECT_EQ(readPhotoHeader(guarded.place(endsInsidePitm)).value().format, PhotoFormat::heif);
    for (const char *name : { "photo.heic", "landscape.jpg", "small.png", "photo.gif", "photo.webp", "photo.tif" }) {
        const auto bytes = AtomicFile::read(photoFixtures / name).value();
        // Starts with no bytes at all and goes up to 4096, which fits in one page. The results are
        // dropped, as a read past the end shows itself by a crash.
        for (std::size_t length = 0; length <= std::min<std::size_t>(bytes.size(), 4096); ++length)
            (void)readPhotoHeader(guarded.place(std::string_view(bytes).substr(0, length)));
    }
}

} // namespace
