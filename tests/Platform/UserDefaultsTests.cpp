/*
 * Tests how settings and other small files are kept on disk, and what is said when that goes
 * wrong. A UserDefaults loads its file, answers from memory and writes at each real change; a
 * change that cannot be written stays in memory until a timed retry or saveAgain() gets it out.
 * What became of a damaged or unreadable file is put in KeptFiles, a list shared by the process,
 * so tests call take() to empty it before the step they check. Tests often open a second
 * UserDefaults on the same file, because the first would answer from memory. The later tests cover
 * the helpers for files, JSON nesting and Base64.
 */
#include <Support/TestEnvironment.h>
#include <Support/FileFailures.h>
#include <Support/VirtualTime.h>

#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Files/UserDefaults.h>
#include <TarnwickPlatform/Runtime/Quitting.h>
#include <TarnwickPlatform/Files/XdgPaths.h>
#include <TarnwickPlatform/Files/JSONNesting.h>
#include <TarnwickPlatform/Files/KeptFiles.h>
#include <TarnwickPlatform/Support/Base64.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

TEST(XdgPaths, FollowTheVariablesAndFallBackBelowHome)
{
    EXPECT_EQ(XdgPaths::dataHome(), test::testHome() / ".local/share");
    EXPECT_EQ(XdgPaths::defaultsFolder(), test::testHome() / ".config/tarnwick");
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask, and an unset
    // XDG_CONFIG_HOME falls back to .config below the home folder.
    EXPECT_EQ(XdgPaths::applicationSupport(), test::testHome() / ".local/share");
    EXPECT_EQ(XdgPaths::configHome(), test::testHome() / ".config");
}

TEST(UserDefaults, EveryKindOfValueSurvivesAReopen)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.test");
    // The explicit length of 10 keeps the leading zero byte, which would otherwise end the string
    // at once. The bytes also hold quotes, braces and 0xff, which is not valid UTF-8, so they
    // could not go into JSON as plain text.
    const std::string bytes("\0\x01{\"a\":1}\xff", 10);
    {
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.setData("data", bytes));
        EXPECT_TRUE(defaults.setString("text", "Grüße \"quoted\""));
        EXPECT_TRUE(defaults.setNumber("number", 2.5));
        EXPECT_TRUE(defaults.setBoolean("flag", true));
        EXPECT_TRUE(defaults.setDate("date", Date { 1'700'000'000.25 }));
        EXPECT_TRUE(defaults.setString("gone", "x"));
        EXPECT_TRUE(defaults.remove("gone"));
    }
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.data("data"), bytes);
    EXPECT_EQ(reopened.string("text"), "Grüße \"quoted\"");
    EXPECT_EQ(reopened.number("number"), 2.5);
    EXPECT_EQ(reopened.boolean("flag"), true);
    // The quarter second has to survive too; .25 is exact in binary, so plain equality will do.
    EXPECT_EQ(reopened.date("date"), Date { 1'700'000'000.25 });
    EXPECT_FALSE(reopened.string("gone"));
}

TEST(UserDefaults, AValueOfAnotherKindReadsAsAbsent)
{
    UserDefaults defaults;
    defaults.setString("key", "text");
    // A getter answers for its own kind and gives nothing for another. The text is not converted,
    // and asking for the wrong kind leaves it in place.
    EXPECT_FALSE(defaults.data("key"));
    EXPECT_FALSE(defaults.number("key"));
    EXPECT_FALSE(defaults.boolean("key"));
    EXPECT_EQ(defaults.string("key"), "text");
}

TEST(UserDefaults, AFileThatCannotBeParsedIsMovedAsideAndTheDomainStartsEmpty)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.test");
    ASSERT_TRUE(AtomicFile::write(file, "{ not json"));

    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.value("anything"));
    EXPECT_FALSE(fs::exists(file));

    int brokenCopies = 0;
    for (const auto &entry : fs::directory_iterator(file.parent_path())) {
        // The suffix after .broken- varies, so the copy is found by its prefix; it must hold the
        // very bytes that could not be parsed.
        if (entry.path().filename().string().starts_with("app.hollowmarsh.test.json.broken-")) {
            ++brokenCopies;
            EXPECT_EQ(AtomicFile::read(entry.path()), "{ not json");
        }
    }
    EXPECT_EQ(brokenCopies, 1);

    // The file's old place is free again, so this change makes a new file there.
    defaults.setBoolean("fresh", true);
    EXPECT_EQ(UserDefaults(file).boolean("fresh"), true);
}

TEST(UserDefaults, AFailedWriteKeepsTheLastGoodFile)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.test");
    UserDefaults defaults(file);
    ASSERT_TRUE(defaults.setString("key", "good"));

    // A file-size limit makes the next write fail part-way, as a full disk would.
    rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and that is the path under test.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The soft limit alone is lowered, so it can be raised again afterwards. A value of 4096 bytes
    // cannot fit in 64.
    small.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The result is kept and checked later, once limit and handler are back, because the limit
    // applies to any file this process writes, a test report included.
    const bool written = defaults.setString("key", std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(UserDefaults(file).string("key"), "good");
    // One entry in the folder: the good file is there and no half-written temporary lies beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1);
}

class UserDefaultsRetryTest : public test::VirtualTimeTest
{
protected:
    const fs::path file = UserDefaults::fileForDomain("app.hollowmarsh.test");
};

TEST_F(UserDefaultsRetryTest, AFailedWriteIsTriedAgainLaterAndLaterUntilTheFileHoldsTheChange)
{
    UserDefaults defaults(file);
    ASSERT_TRUE(defaults.setString("look", "light"));
    int told = 0;
    const auto saving = defaults.subscribeToSaving([&] { ++told; });
    {
        test::FullDisk full;
        EXPECT_FALSE(defaults.setString("look", "dark"));
        EXPECT_EQ(defaults.notSaved(), AtomicFile::Failure::diskFull);
        EXPECT_EQ(defaults.string("look"), "dark") << "the change stays in memory";
        // The first retry falls due while the disk is still full, so it fails as well and
        // lengthens the wait for the next one.
        advance(UserDefaults::firstRetryDelay);
        EXPECT_EQ(defaults.notSaved(), AtomicFile::Failure::diskFull);
    }
    // Two writes have failed but subscribers were told once. They hear that saving has stopped
    // working and later that it works again, not of each failed try.
    EXPECT_EQ(told, 1);
    // The next try waits twice as long as the first.
    advance(2 * UserDefaults::firstRetryDelay - 0.5);
    // Half a second before the second retry the disk still holds the old value. It has to be read
    // through a new object, as defaults itself already answers dark.
    EXPECT_EQ(UserDefaults(file).string("look"), "light");
    advance(0.5);
    EXPECT_FALSE(defaults.notSaved());
    EXPECT_EQ(told, 2);
    EXPECT_EQ(UserDefaults(file).string("look"), "dark");
    EXPECT_EQ(loop.pendingCount(), 0u) << "nothing is tried once saved";
}

TEST_F(UserDefaultsRetryTest, WhatAFailedWriteLeftOutIsWrittenAtQuit)
{
    UserDefaults defaults(file);
    {
        test::FullDisk full;
        EXPECT_FALSE(defaults.setBoolean("flag", true));
        // An explicit save fails too while the disk is full, and it must not lose the change for
        // the next call.
        EXPECT_FALSE(defaults.saveAgain());
    }
    // No time has been advanced, so it is this call and not a timed retry that writes the flag.
    EXPECT_TRUE(defaults.saveAgain());
    EXPECT_FALSE(defaults.notSaved());
    EXPECT_EQ(UserDefaults(file).boolean("flag"), true);
}

// What the check in the child sees of a domain over a file it may not read.
bool leftAloneAndNotSaved(const fs::path &file, AtomicFile::Failure failure)
{
    // Empties the list first, so that what is taken after the constructor comes from this file
    // alone.
    KeptFiles::take();
    UserDefaults defaults(file);
    const auto said = KeptFiles::take();
    const bool toldOnce = said.size() == 1 && said[0].where == file
        && said[0].outcome == KeptFiles::Kept::Outcome::leftUnreadable;
    // Both halves are needed: a domain that simply has no such value would also give nothing for
    // it.
    const bool startsEmpty = !defaults.value("bar.settings") && defaults.isUnreadable();
    // The order of the operands matters. The change has to be tried first, and fail, before memory
    // and the reason are looked at; saveAgain() must then fail as well rather than put a new file
    // in the old one's place.
    const bool keptInMemory = !defaults.setString("look", "dark") && defaults.string("look") == "dark"
        && defaults.notSaved() == failure && !defaults.saveAgain();
    return toldOnce && startsEmpty && keptInMemory;
}

TEST(UserDefaults, AFileItMayNotReadIsLeftAsItIsSaidAndNeverWrittenOver)
{
    const auto folder = test::testHome() / "config";
    const auto file = folder / "app.hollowmarsh.bar.json";
    fs::create_directories(folder);

    // A FIFO in the file's place: opening it must not wait for a writer.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_TRUE(leftAloneAndNotSaved(file, AtomicFile::Failure::notAFile));
    EXPECT_TRUE(fs::is_fifo(file));
    fs::remove(file);

    // A file of the user's that they may not read, in a folder they may write to.
    const std::string held = R"({"bar.settings":{"data":"e30="}})";
    ASSERT_TRUE(AtomicFile::write(file, held));
    fs::permissions(file, fs::perms::none);
    // The child's user needs to pass through the test home to reach the folder, and others_exec
    // gives just that.
    fs::permissions(test::testHome(), fs::perms::owner_all | fs::perms::others_exec);
    // The folder is handed to the child's user so that a new file could be made there. The old
    // file then has to stay because the code leaves it alone, not because the folder forbids the
    // change.
    ASSERT_EQ(::chown(folder.c_str(), test::childUser(), test::childUser()), 0);
    ASSERT_EQ(::chown(file.c_str(), test::childUser(), test::childUser()), 0);
    // Runs in a child under another user, since a process with root's rights can read a file
    // whatever its mode. An empty answer means that the switch could not be made, which is a
    // reason to skip and not a failure.
    const auto answer = test::inUnprivilegedChild(
        [&] { return leftAloneAndNotSaved(file, AtomicFile::Failure::noPermission); });
    if (!answer)
        GTEST_SKIP() << "cannot switch to an unprivileged user, for whom the file is unreadable";
    EXPECT_TRUE(*answer);
    fs::permissions(file, fs::perms::owner_read);
    EXPECT_EQ(AtomicFile::read(file), held) << "the file is as the user left it";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1) << "nothing was written beside it";
}

// A write puts a new file in the old one's place, so a changed inode number shows that a write
// happened and an equal one that none did. If stat fails, the zeroed struct gives 0.
ino_t inodeOf(const fs::path &path)
{
    struct stat status
    {
    };
    ::stat(path.c_str(), &status);
    return status.st_ino;
}

// Matches the file's whole name followed by ".broken-", so copies that belong to another domain in
// the same folder are not counted. The folder has to exist, or the iterator throws.
std::vector<fs::path> brokenCopies(const fs::path &file)
{
    std::vector<fs::path> copies;
    for (const auto &entry : fs::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with(file.filename().string() + ".broken-"))
            copies.push_back(entry.path());
    }
    return copies;
}

// Another program empties, damages or removes the settings file while the program runs: what the
// program holds is written back, at the next change or at the latest at quit, and said once.
TEST(UserDefaults, AFileEmptiedDamagedOrRemovedUnderTheProgramIsWrittenBack)
{
    enum class Harm { emptied, damaged, removed };
    for (const auto harm : { Harm::emptied, Harm::damaged, Harm::removed }) {
        for (const auto atQuit : { true, false }) {
            SCOPED_TRACE(std::to_string(static_cast<int>(harm)) + (atQuit ? " at quit" : " at a change"));
            const auto file = UserDefaults::fileForDomain("app.hollowmarsh.harmed");
            // Each of the six rounds starts without the folder, so copies left by the round before
            // are not found again.
            fs::remove_all(file.parent_path());
            // A temporary object writes the value and is gone; defaults then loads it. Memory and
            // disk agree before the harm is done, so whatever comes back later must come from
            // memory.
            UserDefaults(file).setString("modules", "five");
            UserDefaults defaults(file);
            KeptFiles::take();
            if (harm == Harm::emptied)
                fs::resize_file(file, 0);
            if (harm == Harm::damaged)
                AtomicFile::write(file, "{ half written");
            if (harm == Harm::removed)
                fs::remove(file);
            // At quit nothing has changed in memory, so saveAgain() cannot rely on a pending
            // change: it has to look at the file to notice the harm.
            EXPECT_TRUE(atQuit ? defaults.saveAgain() : defaults.setBoolean("flag", true));
            EXPECT_TRUE(defaults.saveAgain());
            EXPECT_EQ(UserDefaults(file).string("modules"), "five");
            std::vector<KeptFiles::Kept::Outcome> said;
            std::size_t copies = 0;
            for (const auto &kept : KeptFiles::take()) {
                said.push_back(kept.outcome);
                if (kept.outcome == KeptFiles::Kept::Outcome::startedAfresh) {
                    ++copies;
                    EXPECT_EQ(AtomicFile::read(kept.where), "{ half written");
                }
            }
            ASSERT_FALSE(said.empty());
            // restored comes last for each kind of harm. For the damaged file startedAfresh is
            // said as well, and its where names the copy that was kept.
            EXPECT_EQ(said.back(), KeptFiles::Kept::Outcome::restored);
            EXPECT_EQ(copies, harm == Harm::damaged ? 1u : 0u) << "an emptied file is not worth a copy";
        }
    }
}

// Each damaged file is kept, and the copy that pushes the oldest out says that only the newest
// copies are kept; a link to nothing is said as that, not as a file that may not be read.
TEST(UserDefaults, WhatIsSaidOfAFileSaysWhenOlderCopiesGoAndWhyItWasLeftAlone)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.harmed");
    fs::remove_all(file.parent_path());
    UserDefaults(file).setString("modules", "five");
    UserDefaults defaults(file);
    std::vector<std::size_t> onlyNewest;
    // Counts up to and including keptBrokenCopies, so there is one round more than there are
    // copies kept, and the last one pushes the oldest out. The expected list has four entries, so
    // the limit is 3: rounds 0 to 2 say 0, and round 3 says 3.
    for (std::size_t round = 0; round <= AtomicFile::keptBrokenCopies; ++round) {
        AtomicFile::write(file, "{ half written " + std::to_string(round));
        KeptFiles::take();
        // Nothing was changed through defaults; the save itself finds the damaged file, keeps a
        // copy and writes the settings back.
        ASSERT_TRUE(defaults.saveAgain());
        for (const auto &kept : KeptFiles::take()) {
            if (kept.outcome == KeptFiles::Kept::Outcome::startedAfresh)
                onlyNewest.push_back(kept.onlyNewestKept);
        }
    }
    EXPECT_EQ(onlyNewest, (std::vector<std::size_t> { 0, 0, 0, AtomicFile::keptBrokenCopies }));

    fs::remove(file);
    fs::create_symlink(file.parent_path() / "elsewhere.json", file);
    KeptFiles::take();
    UserDefaults linked(file);
    const auto said = KeptFiles::take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].outcome, KeptFiles::Kept::Outcome::leftUnreadable);
    EXPECT_EQ(said[0].failure, AtomicFile::Failure::danglingLink);
}

// What no notice could show at the end waits in a file for the next start, which says it once.
TEST(KeptFiles, WhatTheEndSaidIsSaidAtTheNextStartOnce)
{
    const auto untold = test::testHome() / "untold.json";
    const KeptFiles::Kept copy { "the settings", "/home/a/bar.settings.json.broken-1-0",
        KeptFiles::Kept::Outcome::startedAfresh, AtomicFile::Failure::other, 3 };
    const KeptFiles::Kept link { "the preferences a.json", "/home/a/a.json",
        KeptFiles::Kept::Outcome::leftUnreadable, AtomicFile::Failure::danglingLink, 0 };
    KeptFiles::take();
    KeptFiles::say(copy);
    KeptFiles::keepUntold(untold);
    KeptFiles::say(link);
    // The file already holds the first notice. This call must add to it and not replace it, since
    // both are expected back in the order they were said.
    KeptFiles::keepUntold(untold);
    EXPECT_TRUE(KeptFiles::take().empty()) << "kept for the next start, not shown now";

    KeptFiles::sayUntold(untold);
    EXPECT_EQ(KeptFiles::take(), (std::vector { copy, link }));
    // The first sayUntold() used up what was stored, so a second start has nothing to repeat.
    KeptFiles::sayUntold(untold);
    EXPECT_TRUE(KeptFiles::take().empty()) << "said once";

    // One entry has an outcome number that is not accepted and the other is a bare 7 where an
    // object belongs. Both are dropped quietly, without a notice and without an exception.
    AtomicFile::write(untold, R"([{"what":"x","where":"/y","outcome":99,"failure":0,"onlyNewestKept":0},7])");
    KeptFiles::sayUntold(untold);
    EXPECT_TRUE(KeptFiles::take().empty()) << "nothing the program did not write";
}

// An end begun while the program starts (a signal before the loop runs) leaves what no notice could
// show for the next start, rather than taking it to say to no one.
TEST(KeptFiles, AnEndBegunWhileStartingLeavesTheUntoldForTheNextStart)
{
    // In this style the child starts the test program anew instead of going on from a plain fork,
    // so threads left by other tests cannot upset it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Quitting::begin() changes state for a whole process, so it is called in a child that then
    // ends. The exit code carries the verdict: 0 if the file is still there and nothing was put in
    // the list. std::_Exit leaves at once, without running destructors or exit handlers.
    EXPECT_EXIT(
        {
            const auto untold = test::testHome() / "untold.json";
            KeptFiles::take();
            KeptFiles::say({ "the settings", "/home/a/bar.settings.json.broken-1-0",
                KeptFiles::Kept::Outcome::startedAfresh, AtomicFile::Failure::other, 3 });
            KeptFiles::keepUntold(untold);
            Quitting::begin();
            KeptFiles::sayUntold(untold);
            std::_Exit(std::filesystem::exists(untold) && KeptFiles::take().empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A settings file linked from elsewhere stays a link and the file it names takes each change; a
// link to nothing is left as it is and said.
TEST(UserDefaults, ALinkedFileKeepsItsLinkAndALinkToNothingIsLeftAlone)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.linked");
    const auto elsewhere = test::testHome() / "dotfiles" / "settings.json";
    fs::create_directories(file.parent_path());
    fs::create_directories(elsewhere.parent_path());
    AtomicFile::write(elsewhere, R"({"look":"dark"})");
    fs::create_symlink(elsewhere, file);
    {
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.string("look"), "dark");
        EXPECT_TRUE(defaults.setString("look", "light"));
    }
    // Renaming a new file over the path itself would have turned the link into a plain file and
    // left the file it names unchanged.
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(UserDefaults(elsewhere).string("look"), "light");
    EXPECT_EQ(fs::read_symlink(file), elsewhere);

    // With its target gone the link now points to nothing.
    fs::remove(elsewhere);
    KeptFiles::take();
    UserDefaults dangling(file);
    EXPECT_TRUE(dangling.isUnreadable());
    // Writing through the link would create the missing target, and writing over it would destroy
    // the link. The checks below make sure that neither happened.
    EXPECT_FALSE(dangling.setString("look", "dark"));
    EXPECT_EQ(dangling.notSaved(), AtomicFile::Failure::danglingLink);
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_TRUE(fs::is_symlink(file));
    const auto said = KeptFiles::take();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].outcome, KeptFiles::Kept::Outcome::leftUnreadable);
    fs::remove(file);
}

// Writing a settings file keeps who may read it, as editors do, whether it is the file itself or
// a link to it; a new file is the user's alone.
TEST(UserDefaults, AWriteKeepsTheFilesPermissionsAndGroupPlainOrLinked)
{
    // May be empty, when there is no other group to give the file to. The group checks are then
    // left out and the permission checks still run.
    const auto group = test::otherGroup();
    for (const bool linked : { false, true }) {
        SCOPED_TRACE(linked ? "linked" : "plain");
        const auto file = UserDefaults::fileForDomain("app.hollowmarsh.shared-mode");
        const auto target = linked ? test::testHome() / "dotfiles" / "settings.json" : file;
        fs::create_directories(file.parent_path());
        fs::create_directories(target.parent_path());
        AtomicFile::write(target, R"({"look":"dark"})");
        ::chmod(target.c_str(), 0644);
        if (group) {
            // An owner of -1 tells chown to leave the owner as it is and change the group alone.
            ASSERT_EQ(::chown(target.c_str(), static_cast<uid_t>(-1), *group), 0);
        }
        if (linked)
            fs::create_symlink(target, file);

        // A file made anew would get its own mode and group, so the write has to carry over those
        // of the file it replaces: 0644 here, not the 0600 that a fresh file gets below.
        EXPECT_TRUE(UserDefaults(file).setString("look", "light"));
        EXPECT_EQ(UserDefaults(target).string("look"), "light");
        EXPECT_EQ(fs::is_symlink(file), linked);
        struct stat status
        {
        };
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        // The mask drops the file type and keeps the permission bits together with setuid, setgid
        // and sticky.
        EXPECT_EQ(status.st_mode & 07777, 0644u);
        if (group) {
            EXPECT_EQ(status.st_gid, *group);
        }
        // Both have to go before the next round, which puts a link where the plain file was;
        // create_symlink fails if the path is taken. In the plain round the two paths are the
        // same, and removing a missing file is no error.
        fs::remove(file);
        fs::remove(target);
    }
    const auto fresh = UserDefaults::fileForDomain("app.hollowmarsh.fresh-mode");
    EXPECT_TRUE(UserDefaults(fresh).setString("look", "dark"));
    struct stat status
    {
    };
    ASSERT_EQ(::stat(fresh.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// Temporaries a killed write left behind: only this program's own and only old ones go.
TEST(UserDefaults, OnlyStaleTemporariesOfItsOwnFileAreRemovedOnOpening)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.temporaries");
    fs::create_directories(file.parent_path());
    const auto folder = file.parent_path();
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    // The flag says whether opening the domain must remove the file. The first is old and its own,
    // the second is its own but new, and the third is old but belongs to another domain.
    const std::pair<std::string, bool> temporaries[] = {
        { ".app.hollowmarsh.temporaries.json.kAROn7", true },
        { ".app.hollowmarsh.temporaries.json.fresh1", false },
        { ".app.hollowmarsh.other.json.kAROn7", false },
    };
    for (const auto &[name, stale] : temporaries) {
        AtomicFile::write(folder / name, "partial");
        // The other domain's temporary is made old as well, so it is spared for its name and not
        // for its age.
        if (name.find("fresh") == std::string::npos)
            fs::last_write_time(folder / name, old);
    }
    UserDefaults defaults(file);
    for (const auto &[name, stale] : temporaries)
        EXPECT_EQ(fs::exists(folder / name), !stale) << name;
}

TEST(UserDefaults, ValuesOfEveryShapeAreKeptAndNothingIsWrittenUnlessSomethingChanged)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.test");
    // Holds a list, an object, a null and a data entry that is not Base64: things the typed
    // getters do not give back, but which a rewrite of the file must not lose.
    const auto shapes = nlohmann::json::parse(R"({"list":[1,"two",{"three":3}],)"
                                              R"("object":{"a":1,"b":[true,null]},)"
                                              R"("badData":{"data":"not base64!"},"null":null,)"
                                              R"("name":"x","flag":true})");
    ASSERT_TRUE(AtomicFile::write(file, shapes.dump()));
    const auto written = inodeOf(file);
    {
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.jsonText("object"), R"({"a":1,"b":[true,null]})");
        // The list has no value to give, so it reads as absent, while jsonText() above hands out
        // the object as JSON text.
        EXPECT_FALSE(defaults.value("list"));
        EXPECT_TRUE(defaults.setString("name", "x"));
        EXPECT_TRUE(defaults.setBoolean("flag", true));
        EXPECT_TRUE(defaults.remove("absent"));
        EXPECT_EQ(inodeOf(file), written) << "setting what is there writes nothing";

        // A single real change writes the file again, and with it the entries that the program
        // itself cannot read.
        EXPECT_TRUE(defaults.setString("name", "y"));
        EXPECT_NE(inodeOf(file), written);
    }
    auto expected = shapes;
    expected["name"] = "y";
    // Both sides are compared as parsed JSON, so spacing and the order of the keys do not matter.
    EXPECT_EQ(nlohmann::json::parse(*AtomicFile::read(file)), expected);

    UserDefaults reopened(file);
    // An entry of an unreadable shape can still be replaced or removed by its key, and badData,
    // which is not touched, stays as it was.
    EXPECT_TRUE(reopened.setString("list", "replaced"));
    EXPECT_TRUE(reopened.remove("object"));
    const auto after = nlohmann::json::parse(*AtomicFile::read(file));
    EXPECT_EQ(after["list"], "replaced");
    EXPECT_FALSE(after.contains("object"));
    EXPECT_EQ(after["badData"], shapes["badData"]);
}

TEST(UserDefaults, AFileTooLargeOrNestedTooDeepIsMovedAsideUnparsedAndSaid)
{
    const auto file = UserDefaults::fileForDomain("app.hollowmarsh.test");
    // The first content is over the limit because its value alone fills largestFile and the key
    // and braces come on top. The second is 100,000 brackets deep, which could exhaust the stack
    // of a parser that recurses, so the depth has to be checked before parsing.
    const std::string contents[] = {
        R"({"name":")" + std::string(UserDefaults::largestFile, 'a') + R"("})",
        R"({"name":"x","deep":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
    };
    for (const auto &content : contents) {
        fs::remove_all(file.parent_path());
        KeptFiles::take();
        ASSERT_TRUE(AtomicFile::write(file, content));
        UserDefaults defaults(file);
        // In both contents name comes at the front, so finding it would mean that part of the file
        // had been used.
        EXPECT_FALSE(defaults.value("name"));
        const auto copies = brokenCopies(file);
        ASSERT_EQ(copies.size(), 1u);
        // The copy is whole: it was not cut off at the size limit.
        EXPECT_EQ(fs::file_size(copies[0]), content.size());
        const auto said = KeptFiles::take();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].where, copies[0]);
        EXPECT_EQ(said[0].outcome, KeptFiles::Kept::Outcome::startedAfresh);
    }
}

TEST(AtomicFile, ALimitedReadRefusesALargerFileBeforeReadingIt)
{
    const auto file = test::testHome() / "sparse";
    {
        std::ofstream create(file);
    }
    // Sparse: 200 MB that take no room, and would take 200 MB of memory if read.
    fs::resize_file(file, 200'000'000);
    EXPECT_EQ(AtomicFile::read(file, 1024).status, AtomicFile::LimitedRead::Status::tooLarge);
    // Exactly the limit is still allowed: tooLarge means more bytes than the limit, not as many.
    fs::resize_file(file, 1024);
    const auto read = AtomicFile::read(file, 1024);
    EXPECT_EQ(read.status, AtomicFile::LimitedRead::Status::read);
    EXPECT_EQ(read.bytes.size(), 1024u);
    EXPECT_EQ(AtomicFile::read(test::testHome() / "absent", 1024).status,
        AtomicFile::LimitedRead::Status::missing);
}

TEST(AtomicFile, CopiesKeptBesideAFileLeaveItAndNeverReuseAName)
{
    const auto file = test::testHome() / "document.json";
    ASSERT_TRUE(AtomicFile::write(file, "current"));
    // The last argument is what the copy holds; it is not read from the file, which still says
    // current at the end. The two calls follow at once with the same label, so a name made from a
    // coarse time alone would clash.
    const auto first = AtomicFile::keepCopy(file, "before-rewrite", "one");
    const auto second = AtomicFile::keepCopy(file, "before-rewrite", "two");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(first->filename().string().starts_with("document.json.before-rewrite-"));
    EXPECT_EQ(AtomicFile::read(*first), "one");
    EXPECT_EQ(AtomicFile::read(*second), "two");
    EXPECT_EQ(AtomicFile::read(file), "current");
    // Looks for the name anywhere and not just at the start, because temporaries have a dot before
    // it. The file and its two copies make 3, and a leftover temporary would make 4.
    const auto named = [](const fs::directory_entry &entry) {
        return entry.path().filename().string().find("document.json") != std::string::npos;
    };
    EXPECT_EQ(std::ranges::count_if(fs::directory_iterator(test::testHome()), named), 3)
        << "no temporary file is left";
}

TEST(JSONNesting, CountsOnlyBracketsOutsideStrings)
{
    // The brackets open as [, [, { and [, which is a depth of 4, and 4 is not deeper than 4. The
    // next line has one more and reaches 5.
    EXPECT_FALSE(JSONNesting::deeperThan(R"([[{"a":[1]}]])", 4));
    EXPECT_TRUE(JSONNesting::deeperThan(R"([[{"a":[[1]]}]])", 4));
    // The outer list and the object make 2. Brackets in strings do not count, whether in a value
    // or a key, and the escaped quote must not be taken for the end of its string.
    EXPECT_FALSE(JSONNesting::deeperThan(R"(["[[[[[", "\"[[[[[", {"k[[[[":1}])", 2));
    // The brackets are not closed: depth is counted as they open, so the text need not be valid
    // JSON.
    EXPECT_TRUE(JSONNesting::deeperThan(std::string(513, '['), JSONNesting::deepest));
    // After the first pair come three stray closers and then three openers, a depth of 3. A count
    // allowed to fall to -3 would climb back to 0 and miss it.
    EXPECT_TRUE(JSONNesting::deeperThan("[]]]][[[]", 2)) << "a stray closer hides no depth";
}

TEST(AtomicFile, MovingAsideNeverReusesAName)
{
    const auto file = test::testHome() / "document.json";
    ASSERT_TRUE(AtomicFile::write(file, "one"));
    // Moving aside leaves the path free, so the next write makes a new file there. The second move
    // follows at once and must not land on the first copy.
    const auto first = AtomicFile::moveAside(file);
    ASSERT_TRUE(AtomicFile::write(file, "two"));
    const auto second = AtomicFile::moveAside(file);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(AtomicFile::read(*first), "one");
    EXPECT_EQ(AtomicFile::read(*second), "two");
}

TEST(Base64, RoundTripsEveryLengthAndRejectsBadText)
{
    // One to four bytes go through each remainder of three: f needs two padding signs, fo one, foo
    // none, and foob starts over with two. The last row has bytes that are not text and needs the
    // slash of the alphabet.
    const struct {
        std::string bytes, text;
    } cases[] = { { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" },
                  { "foob", "Zm9vYg==" }, { "\xff\xfe", "//4=" } };
    for (const auto &c : cases) {
        EXPECT_EQ(Base64::encode(c.bytes), c.text);
        EXPECT_EQ(Base64::decode(c.text), c.bytes);
    }
    // In turn: padding that is one sign short, a lone character with three signs, a character
    // outside the alphabet, more text after the padding, and padding at the front.
    for (const char *bad : { "Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "=Zg=" })
        EXPECT_FALSE(Base64::decode(bad)) << bad;
}

} // namespace
