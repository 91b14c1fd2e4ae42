/*
 * Checks the offer to move a program into an applications folder: when it is made, which file
 * operations follow the answer, and what the user is told when one of them fails. The offer runs
 * against a fake system and scripted alert answers, and the tests compare the order of the logged
 * calls: make room, move or copy, lift the quarantine, spawn the relaunch, exit. A failing step
 * ends that chain and leads to a second alert. The last test instead runs the relaunch command
 * with real processes, to see that it waits for the old one to end.
 */
#include <Support/TestEnvironment.h>

#include <TarnwickKit/Activity/InstallLocationOffer.h>
#include <TarnwickPlatform/Files/AtomicFile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX has the program declare this itself. It hands the test's own environment to posix_spawn.
extern char **environ;

using namespace tarnwick;

namespace {

using Path = InstallLocation::Path;
using Error = InstallLocation::Error;

constexpr const char *displayName = "Tarnwick Pennant";
const Path downloads = "/home/me/Downloads/Tarnwick Pennant.app";
const Path installed = "/Applications/Tarnwick Pennant.app";

// The system as a test sets it up; every change it is asked to make is written to `calls`.
class FakeInstallLocation final : public InstallLocation
{
public:
    Path application = downloads;
    // Where a translocated application really lies. Left empty, the application's own location is
    // the one that gets moved.
    std::optional<Path> original;
    ApplicationsFolders folders { "/Applications", "/home/me/Applications" };
    std::set<Path> onDiskImage;
    bool systemFolderWritable = true;
    bool sourceDeletable = true;
    // What already lies at a path. The fake doesn't update this on a move or a trash, so it stays
    // as the test set it.
    std::map<Path, Item> items;
    // Each of these makes the matching call fail with that error; left empty, the call succeeds.
    std::optional<Error> createError;
    std::optional<Error> trashError;
    std::optional<Error> moveError;
    std::optional<Error> copyError;
    std::optional<Error> spawnError;
    std::vector<std::string> calls;
    std::vector<std::string> spawned;

    Path applicationLocation() const override { return application; }
    std::optional<std::string> bundleIdentifier() const override { return "app.hollowmarsh.bar"; }
    std::optional<Path> originalLocation(const Path &) const override { return original; }
    ApplicationsFolders applicationsFolders() const override { return folders; }
    bool isOnDiskImage(const Path &location) const override
    {
        return onDiskImage.contains(location);
    }
    bool isWritable(const Path &folder) const override
    {
        // The user's own folder reports false here whatever the flag says.
        return folder == folders.system && systemFolderWritable;
    }
    bool isDeletable(const Path &) const override { return sourceDeletable; }
    std::optional<Item> itemAt(const Path &location) const override
    {
        const auto found = items.find(location);
        return found == items.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<Error> createFolder(const Path &folder) override
    {
        return record("create " + folder.string(), createError);
    }
    std::optional<Error> moveToTrash(const Path &location) override
    {
        return record("trash " + location.string(), trashError);
    }
    std::optional<Error> move(const Path &from, const Path &to) override
    {
        return record("move " + from.string() + " to " + to.string(), moveError);
    }
    std::optional<Error> copy(const Path &from, const Path &to) override
    {
        return record("copy " + from.string() + " to " + to.string(), copyError);
    }
    void removeQuarantine(const Path &location) override
    {
        calls.push_back("unquarantine " + location.string());
    }
    std::string openCommand() const override { return "/usr/bin/open"; }
    // The tests expect this same number in the relaunch arguments, so the two have to change
    // together.
    int processIdentifier() const override { return 4242; }
    std::optional<Error> spawnInNewSession(const std::vector<std::string> &arguments) override
    {
        // Kept even when the spawn is set to fail.
        spawned = arguments;
        return record("spawn", spawnError);
    }
    // Only logged, since a real exit would end the test run. Control therefore returns to the
    // offer, and the test can look at what was left behind.
    void exitProcess() override { calls.push_back("exit"); }

private:
    std::optional<Error> record(std::string call, const std::optional<Error> &outcome)
    {
        // The suffix tells a failed attempt from a successful one in the same list: a spawn with
        // spawnError set reads "spawn (fails)".
        calls.push_back(std::move(call) + (outcome ? " (fails)" : ""));
        return outcome;
    }
};

class KitInstallOffer : public testing::Test
{
protected:
    // Answers each alert with the next scripted answer, and keeps the alerts shown.
    void answer(std::vector<AlertAnswer> answers) { m_answers = std::move(answers); }

    // Each call builds a new offer object, as a new launch would. Only the defaults, the fake
    // system and the position in the scripted answers carry over from one call to the next.
    void offer()
    {
        InstallLocationOffer(location, defaults,
            [this](const AlertModel &alert, std::function<void(AlertAnswer)> answered) {
                alerts.push_back(alert);
                // Once the script runs out, a default answer is given. A test that expects a
                // failure alert therefore needs to script only the answer to the first one.
                const AlertAnswer next
                    = m_shown < m_answers.size() ? m_answers[m_shown] : AlertAnswer {};
                ++m_shown;
                // Answered before the handler returns, so the steps that follow an answer have run
                // by the time offer returns.
                answered(next);
            }).offerAtLaunch(displayName);
    }

    bool declined() const
    {
        // A key that was never written counts as not declined.
        return defaults.boolean(InstallLocationOffer::declinedMoveKey).value_or(false);
    }

    FakeInstallLocation location;
    UserDefaults defaults;
    std::vector<AlertModel> alerts;

private:
    std::vector<AlertAnswer> m_answers;
    std::size_t m_shown = 0;
};

// The number is the index of the button in the alert's list, 0 for Move and 1 for Not Now. The
// flag is the "Don’t ask again" box.
const AlertAnswer moveToApplications { 0, false };
const AlertAnswer notNow { 1, false };
const AlertAnswer notNowForGood { 1, true };

TEST(KitInstallLocationRules, InsideAnApplicationsFolderAtAnyDepth)
{
    // One folder is written with a trailing slash and one without, and both have to match.
    const InstallLocation::ApplicationsFolders folders { "/Applications",
        "/home/me/Applications/" };
    // The rows rule out a plain comparison of prefixes: /ApplicationsOld begins with the same
    // letters, and /Applications/../tmp leads out of the folder again. The folder itself doesn't
    // count as inside.
    const std::pair<const char *, bool> rows[] = {
        { "/Applications/Tarnwick Pennant.app", true },
        { "/Applications/Tools/Tarnwick Pennant.app", true },
        { "/home/me/Applications/Tarnwick Pennant.app", true },
        { "/home/me/Applications/./Tarnwick Pennant.app", true },
        { "/Applications", false },
        { "/Applications/", false },
        { "/ApplicationsOld/Tarnwick Pennant.app", false },
        { "/Applications/../tmp/Tarnwick Pennant.app", false },
        { "/home/me/Downloads/Tarnwick Pennant.app", false },
        { "/Volumes/Tarnwick/Tarnwick Pennant.app", false },
    };
    for (const auto &[location, inside] : rows)
        EXPECT_EQ(InstallLocationOffer::isInApplications(location, folders), inside) << location;
}

TEST(KitInstallLocationRules, AlertTexts)
{
    // The flag says whether the application runs from a disk image, which adds a sentence before
    // and after the usual text.
    EXPECT_EQ(InstallLocationOffer::moveAlert(displayName, false),
        (AlertModel { "Move Tarnwick Pennant to your programs folder?",
            "In your programs folder it starts from the same place each time, and updates install in place.",
            { "Move", "Not Now" }, "Don’t ask again" }));
    EXPECT_EQ(InstallLocationOffer::moveAlert(displayName, true).informativeText,
        "It’s running from the disk image. In your programs folder it starts from the same place each time, "
        "and updates install in place. You can eject the disk image afterwards.");
    EXPECT_EQ(
        InstallLocationOffer::failureAlert(displayName, { "The disk is full.", std::nullopt }),
        (AlertModel { "Tarnwick Pennant couldn’t be moved",
            "The disk is full. You can move it to your programs folder with the file manager instead.", { "OK" },
            std::nullopt }));
}

TEST_F(KitInstallOffer, NothingIsOfferedInsideApplicationsOrOnceDeclinedForGood)
{
    location.application = "/Applications/Tools/Tarnwick Pennant.app";
    offer();
    // Back outside the folders, so that only the stored refusal can hold back the second offer.
    location.application = downloads;
    defaults.setBoolean(InstallLocationOffer::declinedMoveKey, true);
    offer();
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(location.calls.empty());
}

TEST_F(KitInstallOffer, NotNowAsksAgainNextLaunchUnlessTheBoxIsTicked)
{
    answer({ notNow, notNowForGood, notNow });
    offer();
    EXPECT_FALSE(declined());
    offer();
    EXPECT_TRUE(declined());
    offer();
    // Three launches but two alerts: the ticked box in the second answer stops the third, and the
    // last scripted answer goes unused.
    EXPECT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts.front(), InstallLocationOffer::moveAlert(displayName, false));
    EXPECT_TRUE(location.calls.empty());
}

TEST_F(KitInstallOffer, MovingMovesRemovesTheQuarantineAndRelaunches)
{
    answer({ { 0, true } });
    offer();
    // The quarantine is lifted at the new path, so it has to follow the move and come before the
    // relaunch opens that copy. Exit comes last because the process has to be alive to start the
    // relaunch.
    EXPECT_EQ(location.calls,
        (std::vector<std::string> { "move " + downloads.string() + " to " + installed.string(),
            "unquarantine " + installed.string(), "spawn", "exit" }));
    // The arguments carry the ID of the running process, which the relaunch waits for, and the new
    // path rather than the old one.
    EXPECT_EQ(location.spawned,
        InstallLocationOffer::relaunchArguments(4242, "/usr/bin/open", installed));
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_FALSE(declined()) << "the box only counts with Not Now";
}

TEST_F(KitInstallOffer, FromADiskImageTheApplicationIsCopied)
{
    location.application = "/Volumes/Tarnwick/Tarnwick Pennant.app";
    // The fake looks up the exact path, so the application itself goes into the set and not the
    // volume.
    location.onDiskImage.insert(location.application);
    answer({ moveToApplications });
    offer();
    EXPECT_EQ(alerts.front(), InstallLocationOffer::moveAlert(displayName, true));
    EXPECT_EQ(location.calls.front(),
        "copy /Volumes/Tarnwick/Tarnwick Pennant.app to " + installed.string());
    EXPECT_EQ(location.calls.back(), "exit");
}

TEST_F(KitInstallOffer, ATranslocatedApplicationMovesItsOriginal)
{
    // macOS can run a quarantined application from a temporary path like this one. Moving that
    // path would miss the file the user downloaded, so the original is the source.
    location.application = "/private/var/folders/xy/T/AppTranslocation/1A2B/d/Tarnwick Pennant.app";
    location.original = downloads;
    answer({ moveToApplications });
    offer();
    EXPECT_EQ(location.calls.front(), "move " + downloads.string() + " to " + installed.string());
}

// One way for the move to fail. The calls are the complete expected log, so a row also proves that
// nothing ran after the failing step; the description is the first part of the alert's text.
struct MoveFailureCase
{
    const char *name;
    std::function<void(FakeInstallLocation &)> arrange;
    std::vector<std::string> calls;
    std::string description;
};

// GoogleTest finds this by the argument's type and prints the name; without it a failing case
// would be shown as raw bytes.
void PrintTo(const MoveFailureCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

// At namespace scope, so the lambdas in the table can use these errors without capturing them.
const Error denied { "Permission denied.", std::nullopt };
const Error noSpace { "The disk is full.", std::nullopt };

std::vector<MoveFailureCase> moveFailureCases()
{
    const std::string move = "move " + downloads.string() + " to " + installed.string();
    const std::string copy = "copy " + downloads.string() + " to " + installed.string();
    return {
        { "CopyAfterARefusedMoveFails",
            [](auto &location) {
                // A refused move is followed by an attempt to copy, so both appear in the log. The
                // two errors have different texts, which shows that the alert reports the copy's.
                location.moveError = denied;
                location.copyError = noSpace;
            },
            { move + " (fails)", copy + " (fails)" }, noSpace.description },
        { "CopyOfAnUndeletableSourceFails",
            [](auto &location) {
                // A source that can't be deleted can't be moved away either, so the log starts
                // with the copy.
                location.sourceDeletable = false;
                location.copyError = noSpace;
            },
            { copy + " (fails)" }, noSpace.description },
        { "AnotherApplicationHasTheName",
            [](auto &location) { location.items[installed] = { "org.example.other" }; }, {},
            "The file “Tarnwick Pennant.app” couldn’t be saved in the folder “Applications” "
            "because "
            "a file with the same name already exists." },
        { "AnOlderCopyCannotBeTrashed",
            [](auto &location) {
                // The same identifier as the running application, so this item may be replaced. In
                // the row before, a different identifier stops the offer before it changes
                // anything.
                location.items[installed] = { "app.hollowmarsh.bar" };
                location.trashError = denied;
            },
            { "trash " + installed.string() + " (fails)" }, denied.description },
        { "TheUsersApplicationsFolderCannotBeMade",
            [](auto &location) {
                // The user's own folder is only turned to when the shared one can't be written, so
                // both settings are needed to reach the failing create.
                location.systemFolderWritable = false;
                location.createError = denied;
            },
            { "create /home/me/Applications (fails)" }, denied.description },
    };
}

class KitInstallOfferFailures : public KitInstallOffer,
                                public testing::WithParamInterface<MoveFailureCase>
{
};

TEST_P(KitInstallOfferFailures, ShowTheErrorAndKeepRunning)
{
    GetParam().arrange(location);
    answer({ moveToApplications });
    offer();
    EXPECT_EQ(location.calls, GetParam().calls);
    // The offer and then the failure. Asserted rather than expected, because the lines below read
    // the last alert.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts.back().message, "Tarnwick Pennant couldn’t be moved");
    EXPECT_EQ(alerts.back().informativeText,
        GetParam().description + " You can move it to your programs folder with the file manager instead.");
    // A failed move isn't a refusal, so nothing is stored that would stop the next launch from
    // asking.
    EXPECT_FALSE(declined());
}

INSTANTIATE_TEST_SUITE_P(KitInstallLocation, KitInstallOfferFailures,
    testing::ValuesIn(moveFailureCases()),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(KitInstallOffer, AnOlderCopyOfThisApplicationGoesToTheTrashFirst)
{
    location.items[installed] = { "app.hollowmarsh.bar" };
    answer({ moveToApplications });
    offer();
    // The old copy has to go first, as the move needs its path to be free.
    EXPECT_EQ(location.calls.at(0), "trash " + installed.string());
    EXPECT_EQ(location.calls.at(1), "move " + downloads.string() + " to " + installed.string());
}

TEST_F(KitInstallOffer, WithoutTheSharedFolderTheUsersOwnIsMadeAndUsed)
{
    location.systemFolderWritable = false;
    answer({ moveToApplications });
    offer();
    EXPECT_EQ(location.calls.at(0), "create /home/me/Applications");
    EXPECT_EQ(location.calls.at(1),
        "move " + downloads.string() + " to /home/me/Applications/Tarnwick Pennant.app");
}

// The relaunch used to ignore its start and end the process regardless, so a failed start made
// the application vanish after it had been moved.
TEST_F(KitInstallOffer, AFailedRelaunchKeepsTheApplicationRunningAndSaysWhereItIs)
{
    location.spawnError = Error { "“/bin/sh”: Resource temporarily unavailable.", std::nullopt };
    answer({ moveToApplications });
    offer();
    // With the failed spawn as the last entry, no exit was asked for. The move had already
    // succeeded, so the alert is given the installed path.
    EXPECT_EQ(location.calls.back(), "spawn (fails)");
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts.back(),
        InstallLocationOffer::relaunchFailureAlert(displayName, installed, *location.spawnError));
    EXPECT_EQ(alerts.back().message, "Tarnwick Pennant couldn’t be reopened");
}

TEST(KitInstallLocationOnLinux, AProgramIsInstalledWhereItRuns)
{
    UserDefaults defaults;
    bool offered = false;
    InstallLocationOffer(InstallLocation::system(), defaults, [&](const AlertModel &, std::function<void(AlertAnswer)>) {
        offered = true;
    }).offerAtLaunch(displayName);
    EXPECT_FALSE(offered);
    // A returned value is an error, so this expects starting a program that doesn't exist to be
    // reported to the caller.
    EXPECT_TRUE(InstallLocation::system().spawnInNewSession({ "/nonexistent/sh" }));
}

// Runs in the test's private home, so anything a mangled command would create lands there.
class KitRelaunchScript : public testing::Test
{
protected:
    void SetUp() override
    {
        // The working directory belongs to the whole process, so it is remembered here and put
        // back in TearDown for the tests that follow.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(test::testHome());
    }
    void TearDown() override { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

// Returns -1 when the process can't be started. The sleep ends by itself after 60 seconds, so a
// test that stops early doesn't leave it behind for good.
pid_t startSleeper()
{
    pid_t pid = -1;
    char *arguments[] = { const_cast<char *>("/bin/sleep"), const_cast<char *>("60"), nullptr };
    return ::posix_spawn(&pid, arguments[0], nullptr, nullptr, arguments, environ) == 0 ? pid : -1;
}

// Reads at least once, then every 10 ms until the bound has passed. An empty file counts as not
// there yet, because a shell creates the target of a redirection before the command writes to it.
std::optional<std::string> readWithin(
    const std::filesystem::path &file, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    do {
        if (auto text = AtomicFile::read(file); text && !text->empty())
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

TEST_F(KitRelaunchScript, OpensTheNewCopyOnlyAfterTheProcessEndsWhateverItsPath)
{
    const auto home = test::testHome();
    const auto opened = home / "opened";
    // Quotes, command substitutions, semicolons and a final backslash would change the command if
    // the path were read as shell text. Each touch would then leave a file that the end of the
    // test looks for.
    const Path folder
        = home / "it’s a \"quoted\" $(touch pwned) `touch pwned2`; touch pwned3 'x' \\";
    const Path application = folder / "Tarnwick Pennant.app";
    std::filesystem::create_directories(folder);
    // The application is a script that writes the path it was started under, so the content of the
    // file proves which path was opened as well as that it was.
    ASSERT_TRUE(AtomicFile::write(
        application, "#!/bin/sh\nprintf '%s' \"$0\" > '" + opened.string() + "'\n"));
    std::filesystem::permissions(application, std::filesystem::perms::owner_all);

    const pid_t sleeper = startSleeper();
    ASSERT_GT(sleeper, 0);
    // With exec as the open command, the relaunching shell runs the script directly and no desktop
    // opener is needed.
    const auto arguments = InstallLocationOffer::relaunchArguments(sleeper, "exec", application);
    ASSERT_FALSE(InstallLocation::system().spawnInNewSession(arguments));

    EXPECT_EQ(readWithin(opened, std::chrono::milliseconds(300)), std::nullopt)
        << "opened while the old process still ran";
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);

    // The sleeper had to be reaped as well as killed, since a dead child keeps its process ID
    // until its parent waits for it. The bound is generous but costs nothing on success, as the
    // read returns once there is text.
    EXPECT_EQ(readWithin(opened, std::chrono::seconds(10)), application.string());
    for (const char *name : { "pwned", "pwned2", "pwned3" })
        EXPECT_FALSE(std::filesystem::exists(home / name)) << name;
    // The relaunching shell is this process's child; reap it so no later test sees a zombie.
    while (::waitpid(-1, nullptr, 0) > 0) { }
}

} // namespace
