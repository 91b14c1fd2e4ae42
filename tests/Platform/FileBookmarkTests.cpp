/*
 * Checks bookmarks that find a file again after it was renamed, moved, trashed, saved over or
 * deleted. The fixture builds a folder tree, a made-up mount table and a trash path under the test
 * home, and tests hand these to the code through `places`. A bookmark is made from an existing
 * file, the file is then changed on disk, and resolving gives either a path with a stale flag or a
 * FileError. Tests about volumes write their own mount table before they ask about a path.
 */
#include <Support/TestEnvironment.h>

#include <TarnwickPlatform/Files/FileBookmark.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

class FileBookmarkTest : public testing::Test
{
protected:
    void SetUp() override
    {
        root = test::testHome() / "files";
        fs::create_directories(root / "Documents");
        fs::create_directories(root / "Archive/2024");
        // The order is positional: folders that hold mounted volumes, the mount table, the home
        // trash. The trash folder is not created here, so a test that moves a file into it creates
        // it first.
        places = { { root / "media" }, root / "mountinfo", root / "Trash" };
        // Comes after `places` is filled, because writeMounts opens places.mountInfo.
        writeMounts({});
    }

    fs::path makeFile(const fs::path &path, std::string_view text = "report")
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned. The parent folder must already exist.
        std::ofstream(path) << text;
        return path;
    }

    void writeMounts(const std::vector<fs::path> &mountPoints)
    {
        // Opening truncates the file, so each call replaces the earlier table instead of adding to
        // it.
        std::ofstream file(places.mountInfo);
        // Lines follow the Linux mountinfo layout: mount id, parent id, device, root, mount point,
        // options. The root filesystem is listed even when mountPoints is empty; further mounts
        // get ids 30, 31 and so on, with 22 as parent.
        file << "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
        int id = 30;
        for (const auto &point : mountPoints)
            file << id++ << " 22 8:17 / " << point.string() << " rw shared:2 - ext4 /dev/sdb1 rw\n";
    }

    // For cases where resolving must succeed. An error is recorded as a test failure and gives an
    // empty Resolution, so the caller's later checks still run.
    FileBookmark::Resolution resolved(const FileBookmark &bookmark)
    {
        const auto result = bookmark.resolve(places);
        EXPECT_TRUE(std::holds_alternative<FileBookmark::Resolution>(result));
        return std::holds_alternative<FileBookmark::Resolution>(result)
            ? std::get<FileBookmark::Resolution>(result)
            : FileBookmark::Resolution {};
    }

    fs::path root;
    FilePlaces places;
};

TEST_F(FileBookmarkTest, SurvivesItsBytesAndRejectsOtherBytes)
{
    const auto bookmark = FileBookmark::make(makeFile(root / "Documents/Report.pdf")).value();
    EXPECT_EQ(bookmark.path, fs::canonical(root / "Documents/Report.pdf"));
    EXPECT_EQ(FileBookmark::decode(bookmark.encoded()), bookmark);

    // The first 20 bytes precede the path, so the loop can attach a bad path to a genuine header
    // or alter the first four bytes. The explicit length 4 keeps the NUL inside "/a\0b"; without
    // it the string would end at "/a", an ordinary absolute path.
    const std::string header = bookmark.encoded().substr(0, 20);
    for (const std::string &bytes :
        { std::string(), std::string("book"), header, header + "relative/path",
            "XXXX" + bookmark.encoded().substr(4), header + std::string("/a\0b", 4) })
        EXPECT_FALSE(FileBookmark::decode(bytes)) << bytes.size() << " bytes";
    EXPECT_FALSE(FileBookmark::make(root / "Documents/missing.pdf"));
}

TEST_F(FileBookmarkTest, FindsTheFileWhereverItWentOnItsDevice)
{
    const auto original = makeFile(root / "Documents/Report.pdf");
    const auto bookmark = FileBookmark::make(original).value();
    const auto here = resolved(bookmark);
    EXPECT_EQ(here.path, bookmark.path);
    EXPECT_FALSE(here.isStale);

    // A rename within one filesystem keeps the inode, which still identifies the file when its
    // stored path is gone.
    fs::rename(original, root / "Documents/Renamed.pdf");
    const auto renamed = resolved(bookmark);
    EXPECT_EQ(renamed.path, fs::canonical(root / "Documents/Renamed.pdf"));
    EXPECT_TRUE(renamed.isStale);

    // The same bookmark is used again and still holds Documents/Report.pdf, so the search must
    // reach a folder outside the one it remembers.
    fs::rename(root / "Documents/Renamed.pdf", root / "Archive/2024/Moved.pdf");
    const auto moved = resolved(bookmark);
    EXPECT_EQ(moved.path, fs::canonical(root / "Archive/2024/Moved.pdf"));
    EXPECT_TRUE(moved.isStale);
}

TEST_F(FileBookmarkTest, LooksInTheTrashAndTakesAFileSavedInPlace)
{
    const auto original = makeFile(root / "Documents/Notes.txt");
    const auto bookmark = FileBookmark::make(original).value();
    fs::create_directories(places.homeTrash / "files");
    fs::rename(original, places.homeTrash / "files/Notes.txt");
    EXPECT_EQ(resolved(bookmark).path, fs::canonical(places.homeTrash / "files/Notes.txt"));

    // An editor's atomic save puts a new inode at the old path (made while the old one still
    // exists, so its inode number cannot be reused).
    makeFile(root / "Documents/.Notes.txt.new", "saved again");
    // While the trashed file exists, the bookmark's own inode can still be found. Removing it
    // leaves the stored path as the match.
    fs::remove(places.homeTrash / "files/Notes.txt");
    fs::rename(root / "Documents/.Notes.txt.new", original);
    const auto saved = resolved(bookmark);
    EXPECT_EQ(saved.path, bookmark.path);
    // Stale although the path is unchanged, because another inode now sits there.
    EXPECT_TRUE(saved.isStale);
}

TEST_F(FileBookmarkTest, AMissingFileIsAnErrorWithItsErrnoBeneath)
{
    const auto original = makeFile(root / "Documents/Gone.txt");
    const auto bookmark = FileBookmark::make(original).value();
    fs::remove(original);
    const auto result = bookmark.resolve(places);
    // Must stop the test on failure, since std::get throws when the variant holds the other type.
    ASSERT_TRUE(std::holds_alternative<FileError>(result));
    const auto &error = std::get<FileError>(result);
    EXPECT_EQ(error.code, FileError::readNoSuchFile);
    ASSERT_TRUE(error.underlying);
    EXPECT_EQ(error.underlying->domain, FileError::Domain::posix);
    EXPECT_EQ(error.underlying->code, ENOENT);
    // checkReachable returns the error, so a value means failure and an empty result means the
    // path can be reached. Folders count as reachable too.
    EXPECT_TRUE(FileBookmark::checkReachable(original).has_value());
    EXPECT_FALSE(FileBookmark::checkReachable(root / "Documents").has_value());
}

TEST_F(FileBookmarkTest, AnUnreadableFolderIsAPermissionError)
{
    const auto file = makeFile(root / "Documents/Secret.txt");
    const auto isPermissionError = [&] {
        const auto error = FileBookmark::checkReachable(file);
        return error && error->code == FileError::readNoPermission;
    };
    // Without search permission on the folder, looking up the file inside fails. The result is
    // kept in a variable so that the permissions are restored before anything is checked, and
    // cleanup can enter the folder again.
    if (::geteuid() != 0) {
        fs::permissions(root / "Documents", fs::perms::none);
        const bool refused = isPermissionError();
        fs::permissions(root / "Documents", fs::perms::owner_all);
        EXPECT_TRUE(refused);
        return;
    }
    // Root reads everything: look as an unprivileged user instead.
    fs::permissions(root / "Documents", fs::perms::owner_all);
    // The child reports through its exit code: 0 for the expected permission error, 1 for any
    // other result, 2 when it could not change user.
    constexpr int cannotDrop = 2;
    // Giving up root cannot be undone, so it happens in a child process and the test runner keeps
    // its rights.
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        // The group goes first, because after setuid the process may no longer change it. The
        // child leaves with _exit, which skips the exit handlers and buffered output inherited
        // from the parent.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(cannotDrop);
        ::_exit(isPermissionError() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == cannotDrop)
        GTEST_SKIP() << "cannot switch to an unprivileged user here";
    // A child killed by a signal fails here as well, since WIFEXITED is then false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FileBookmarkTest, AVolumeIsMissingWhenNoMountHoldsItsPath)
{
    writeMounts({ root / "media/alice/Present" });
    struct Case
    {
        fs::path path;
        bool missing;
    };
    // Present is the one mount below media. PresentToo begins with the same letters but is a
    // different folder, so paths must be compared by whole components. Paths outside media, and
    // media itself, belong to no missing volume.
    const Case cases[] = {
        { root / "media/alice/Backup/a.txt", true },
        { root / "media/alice/Present/a.txt", false },
        { root / "media/alice/Present", false },
        { root / "media/alice/PresentToo/a.txt", true },
        { root / "Documents/a.txt", false },
        { root / "media", false },
    };
    for (const auto &[path, missing] : cases)
        EXPECT_EQ(places.isOnMissingVolume(path), missing) << path;

    // With no readable mount table nothing can be said about mounts, so even the Backup path from
    // above is not reported missing.
    places.mountInfo = root / "no-such-mountinfo";
    EXPECT_FALSE(places.isOnMissingVolume(root / "media/alice/Backup/a.txt"));
}

TEST_F(FileBookmarkTest, TrashFoldersAreTheHomeTrashAndThoseAtTheTopOfTheVolume)
{
    const auto volume = root / "media/alice/Present";
    writeMounts({ volume });
    const auto uid = std::to_string(::getuid());
    // The comparison includes the order: home trash first, then the two per-user folders at the
    // volume's top. For uid 1000 these are .Trash-1000/files and .Trash/1000/files. The volume
    // exists in the mount table alone, so the folders are listed without being on disk.
    const std::vector<fs::path> expected { places.homeTrash / "files",
        volume / (".Trash-" + uid) / "files", volume / ".Trash" / uid / "files" };
    EXPECT_EQ(places.trashFoldersFor(volume / "sub/a.txt"), expected);
    EXPECT_TRUE(places.isInHomeTrash(places.homeTrash / "files/a.txt"));
    EXPECT_FALSE(places.isInHomeTrash(root / "TrashCan/a.txt"));
}

} // namespace
