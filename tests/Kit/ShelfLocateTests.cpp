/*
 * Checks how a shelf item leads to the present place of its file, and how the shelf takes in the
 * answers. The locating tests create an item while its file exists, then move, trash, delete or
 * lock the file and expect found, gone, waiting or unseen. The mount table and the trash folder
 * are passed in as places, so volumes can be described in a text file without mounting anything.
 * The remaining tests work on plain values: trash paths, error chains, patches whose entries may
 * be out of date, and the paths a shelf holds.
 */
#include <Support/TestEnvironment.h>

#include <TarnwickKit/Documents/SharedShelf.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

using Item = SharedShelf::Item;
using Location = SharedShelf::Location;
using Patch = SharedShelf::Patch;

const Location gone { Location::Gone {} };
const Location waiting { Location::Waiting {} };

class ShelfLocateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Links in the test home are resolved up front, because located paths are compared with
        // paths built from root and would differ if one side went through a link.
        root = fs::canonical(test::testHome()) / "Shelf";
        fs::create_directories(root / "Desk");
        fs::create_directories(root / "Projects/2024");
        fs::create_directories(root / "media/alice/Present");
        places = { { root / "media" }, root / "mountinfo", XdgPaths::dataHome() / "Trash" };
        // The fifth field of a mountinfo line is the mount point, so this table says that the root
        // and Present are mounted. Backup is left out, which makes a path below it belong to an
        // absent volume. The temporary stream closes at the end of the statement, so the text is
        // on disk before a test reads it.
        std::ofstream(places.mountInfo)
            << "22 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n"
            << "30 22 8:17 / " << (root / "media/alice/Present").string()
            << " rw shared:2 - ext4 /dev/sdb1 rw\n";
    }

    // The file is written first because an item can be made only from a file that exists. The path
    // goes into the URL unescaped, so the names used here must not contain spaces or percent
    // signs.
    Item itemFor(const fs::path &path)
    {
        std::ofstream(path) << "contents";
        return Item::make("file://" + path.string(), false, Date { 1 }).value();
    }

    Location located(const Item &item) const { return SharedShelf::locate(item, places); }

    // EXPECT does not stop a test, so on a wrong kind of result this returns an empty Found
    // instead of dereferencing null, and the caller's own checks run on.
    static Location::Found found(const Location &location)
    {
        EXPECT_TRUE(std::holds_alternative<Location::Found>(location.value));
        const auto *value = std::get_if<Location::Found>(&location.value);
        return value ? *value : Location::Found {};
    }

    fs::path root;
    FilePlaces places;
};

TEST_F(ShelfLocateTest, FollowsAFileThatWasRenamedOrMoved)
{
    const auto item = itemFor(root / "Desk/Report.pdf");
    // A file still in its place comes back without a refreshed bookmark, so there is nothing to
    // store.
    EXPECT_EQ(located(item), (Location { Location::Found { root / "Desk/Report.pdf", {} } }));

    fs::rename(root / "Desk/Report.pdf", root / "Desk/Final.pdf");
    const auto renamed = found(located(item));
    EXPECT_EQ(renamed.url, root / "Desk/Final.pdf");
    EXPECT_EQ(SharedShelf::bookmarkPath(renamed.refreshed.value_or("")),
        (root / "Desk/Final.pdf").string());

    // The item still carries the bookmark from Report.pdf, as the refreshed one was not put back.
    // The file must therefore be followed across both moves from the oldest information.
    fs::rename(root / "Desk/Final.pdf", root / "Projects/2024/Final.pdf");
    const auto moved = found(located(item));
    EXPECT_EQ(moved.url, root / "Projects/2024/Final.pdf");
    EXPECT_TRUE(moved.refreshed);
}

TEST_F(ShelfLocateTest, AFileInTheTrashOrDeletedIsGone)
{
    const auto item = itemFor(root / "Desk/Old.txt");
    fs::create_directories(places.homeTrash / "files");
    // The file still exists after this move and could be followed; lying in the trash is enough to
    // count as gone.
    fs::rename(root / "Desk/Old.txt", places.homeTrash / "files/Old.txt");
    EXPECT_EQ(located(item), gone);
    fs::remove(places.homeTrash / "files/Old.txt");
    EXPECT_EQ(located(item), gone);
}

TEST_F(ShelfLocateTest, TheStoredPathServesWhenTheBookmarkGivesNothing)
{
    std::ofstream(root / "Desk/Plain.txt") << "plain";
    // An empty bookmark and one that cannot be decoded take the same way: the stored path is used,
    // and a new bookmark for that path is handed back.
    for (const std::string &bookmark : { std::string(), std::string("not a bookmark") }) {
        const Item item { UUID::random(), bookmark, "Plain.txt", Date {}, false,
            (root / "Desk/Plain.txt").string() };
        const auto result = found(located(item));
        EXPECT_EQ(result.url, root / "Desk/Plain.txt");
        EXPECT_EQ(SharedShelf::bookmarkPath(result.refreshed.value_or("")),
            (root / "Desk/Plain.txt").string());
    }
}

TEST_F(ShelfLocateTest, AFileOnAVolumeThatIsNotMountedIsWaiting)
{
    // Neither the file nor the Backup folder exists. The path lies below the media folder but
    // under no listed mount point, so the item waits for its volume instead of being given up.
    const auto backup = root / "media/alice/Backup/Photos/cat.jpg";
    const Item byPath { UUID::random(), "", "cat.jpg", Date {}, false, backup.string() };
    EXPECT_TRUE(byPath.isWaiting(places));
    EXPECT_EQ(located(byPath), waiting);

    // Here the path is known only from inside the bookmark, which must be enough to recognise the
    // absent volume.
    const Item byBookmark { UUID::random(), FileBookmark { 1, 2, backup }.encoded(), "cat.jpg",
        Date {}, false, std::nullopt };
    EXPECT_EQ(located(byBookmark), waiting);

    // The counterpart: Present is in the mount table, so a missing file on it has really been
    // deleted.
    const auto deletedWhileMounted = itemFor(root / "media/alice/Present/dog.jpg");
    fs::remove(root / "media/alice/Present/dog.jpg");
    EXPECT_FALSE(deletedWhileMounted.isWaiting(places));
    EXPECT_EQ(located(deletedWhileMounted), gone);
}

TEST_F(ShelfLocateTest, AFileThatCannotBeLookedAtIsUnseen)
{
    const auto item = itemFor(root / "Desk/Secret.txt");
    const Location unseen { Location::Unseen {} };
    if (::geteuid() != 0) {
        // Without permissions on the folder its entries cannot be looked up, so absence cannot be
        // told from a refusal. The rights come back before the check, so that the folder can be
        // used and removed again whatever the result.
        fs::permissions(root / "Desk", fs::perms::none);
        const auto location = located(item);
        fs::permissions(root / "Desk", fs::perms::owner_all);
        EXPECT_EQ(location, unseen);
        return;
    }
    // Root reads everything: look as an unprivileged user instead.
    fs::permissions(root / "Desk", fs::perms::owner_all);
    // The child reports through its exit code: 0 for unseen, 1 for another result, 2 if it could
    // not change user.
    constexpr int cannotDrop = 2;
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        // The group has to change first, since after setuid the process no longer has the right to
        // change it. The child leaves with _exit so that it does not run the exit handlers or
        // flush the buffers copied from the test process.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(cannotDrop);
        ::_exit(located(item) == unseen ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first here and
    // below.
    if (WIFEXITED(status) && WEXITSTATUS(status) == cannotDrop)
        GTEST_SKIP() << "cannot switch to an unprivileged user here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ShelfTrash, AnyTrashComponentOrTheHomeTrash)
{
    // Whole components are compared: .Trash, .Trashes and .Trash- followed by a number count,
    // while .Trash-me and .Trashcan do not. A plain Trash folder counts below the data home but
    // not in /home/a.
    const std::pair<fs::path, bool> cases[] = {
        { "/home/a/.Trash/x.txt", true },
        { "/Volumes/B/.Trashes/501/x.txt", true },
        { "/media/a/Stick/.Trash-1000/files/x.txt", true },
        { XdgPaths::dataHome() / "Trash/files/x.txt", true },
        { "/media/a/Stick/.Trash-me/x.txt", false },
        { "/home/a/Trash/x.txt", false },
        { "/home/a/.Trashcan/x.txt", false },
    };
    for (const auto &[path, inTrash] : cases)
        EXPECT_EQ(SharedShelf::isInTrash(path), inTrash) << path;
}

TEST(ShelfErrors, PermissionFailuresAnywhereInTheChainAreUnseen)
{
    using Domain = FileError::Domain;
    const auto posix = [](int code) {
        return std::make_shared<const FileError>(FileError { Domain::posix, code, {} });
    };
    const auto wrapped = [](int code, std::shared_ptr<const FileError> under) {
        return FileError { Domain::file, code, std::move(under) };
    };
    // Codes are read together with their domain: 257 is unseen as a file error but not as a POSIX
    // one. EPERM and EACCES count at any depth shown; in the sixth row EPERM sits under 256, which
    // sits under 4. A bare 256 says nothing about permission.
    const std::pair<FileError, bool> cases[] = {
        { wrapped(257, {}), true },
        { wrapped(513, {}), true },
        { *posix(EPERM), true },
        { *posix(EACCES), true },
        { wrapped(256, posix(EACCES)), true },
        { wrapped(4, std::make_shared<const FileError>(wrapped(256, posix(EPERM)))), true },
        { wrapped(260, posix(ENOENT)), false },
        { wrapped(256, {}), false },
        { *posix(257), false },
    };
    for (std::size_t index = 0; index < std::size(cases); ++index)
        EXPECT_EQ(SharedShelf::isUnseenError(cases[index].first), cases[index].second) << index;
}

class ShelfPatchTest : public testing::Test
{
protected:
    static Item item(std::string bookmark, std::optional<std::string> path, bool made = false)
    {
        return { UUID::random(), std::move(bookmark), "name", Date {}, made, std::move(path) };
    }
};

TEST_F(ShelfPatchTest, AppliesOnlyEntriesWhoseBookmarkIsStillTheOneLookedAt)
{
    const auto a = item("A", "/a");
    const auto b = item("B", "/b");
    const auto c = item("C", "/c");
    SharedShelf shelf({ a, b, c }, true, {}, {}, {});
    Patch patch;
    // Each entry carries the bookmark that was looked at. For a it is still "A", so a goes; b has
    // "B", not "other", and stays; the random id matches no item. In found, b matches and gets a
    // new name and path but keeps its bookmark, as none is given, while c was looked at under
    // another bookmark and remains untouched.
    patch.gone = { { a.id, "A" }, { b.id, "other" }, { UUID::random(), "X" } };
    patch.found = { { b.id, { "B", std::nullopt, "b2", "/b2" } },
        { c.id, { "changed since", "C2", "c2", "/c2" } } };
    shelf.apply(patch);

    ASSERT_EQ(shelf.items.size(), 2u);
    EXPECT_EQ(shelf.items[0].id, b.id);
    EXPECT_EQ(shelf.items[0].bookmark, "B");
    EXPECT_EQ(shelf.items[0].name, "b2");
    EXPECT_EQ(shelf.items[0].path, "/b2");
    EXPECT_EQ(shelf.items[1], c);

    const auto before = shelf;
    EXPECT_TRUE(Patch {}.isEmpty());
    shelf.apply(Patch {});
    EXPECT_EQ(shelf, before);
}

TEST_F(ShelfPatchTest, MadeItemsLeavingAreThoseNoLongerThereByIDOrPath)
{
    // Each item gets a random id. In the newer shelf, renamed is recognised by its id, reAdded by
    // its path despite a new id, and viaBookmark by the path inside its bookmark. left and notMade
    // are both missing, but only left was made.
    const auto renamed = item("", "/made/renamed", true);
    const auto reAdded = item("", "/made/readded", true);
    const auto viaBookmark
        = item(FileBookmark { 1, 2, "/made/bookmarked" }.encoded(), std::nullopt, true);
    const auto left = item("", "/made/left", true);
    const auto notMade = item("", "/plain/left", false);
    const SharedShelf older({ renamed, reAdded, viaBookmark, left, notMade }, true, {}, {}, {});

    auto renamedNow = renamed;
    renamedNow.name = "new name";
    auto reAddedNow = item("", "/made/readded");
    auto bookmarkedNow = item("", "/made/bookmarked");
    const SharedShelf newer({ renamedNow, reAddedNow, bookmarkedNow }, true, {}, {}, {});

    const auto leaving = SharedShelf::madeLeaving(older, newer);
    ASSERT_EQ(leaving.size(), 1u);
    EXPECT_EQ(leaving[0], left);
}

TEST_F(ShelfPatchTest, HeldPathsAreStoredAndBookmarkPaths)
{
    const SharedShelf none(
        { item("", std::nullopt), item("garbage", std::nullopt) }, true, {}, {}, {});
    EXPECT_TRUE(none.heldPaths().empty());
    // One item can hold two paths, the stored one and the one in its bookmark. The latter is
    // folded, so /private/tmp/b appears as /tmp/b.
    const SharedShelf some(
        { item(FileBookmark { 1, 2, "/private/tmp/b" }.encoded(), "/a") }, true, {}, {}, {});
    EXPECT_EQ(some.heldPaths(), (std::unordered_set<std::string> { "/a", "/tmp/b" }));
}

} // namespace
