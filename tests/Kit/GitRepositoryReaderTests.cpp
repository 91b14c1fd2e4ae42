/*
 * Checks RepositoryReader against real repositories made by the system's git, then checks its text
 * and name helpers on fixed input. In the fixture, repository, commit and published build up a
 * folder through git(), and read() hands it to the reader for the state to compare. Fixture tests
 * are skipped where the system's git can't be run, while the plain tests at the end start no
 * process. Some tests swap git for a small shell script, or change permissions or owners, to reach
 * failures a healthy repository wouldn't give.
 */
#include <Support/TestEnvironment.h>

#include <TarnwickKit/Developer/GitRepositoryReader.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;
using ProblemKind = RepositoryProblem::Kind;
using StandingKind = RepositoryStanding::Kind;

constexpr std::string_view systemGit = "/usr/bin/git";
// A user id that owns nothing on the machine.
constexpr uid_t strangerId = 54'321;

// Creates missing parent folders and replaces earlier content. The stream is a temporary, so the
// file is written out and closed before the next statement, which may run git on it or execute it.
void writeFile(const fs::path &path, std::string_view text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Sets the whole mode to owner read, write and execute, replacing the one the file was created
// with.
void makeExecutable(const fs::path &path, std::string_view script)
{
    writeFile(path, script);
    fs::permissions(path, fs::perms::owner_all);
}

// Real repositories made with the system's git in the test's private home.
class GitRepositoryReaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!DevTool::firstExecutable({ std::string(systemGit) }))
            GTEST_SKIP() << "git is not installed at " << systemGit;
    }

    // Runs git in the folder with identity and default branch given on the command line, so
    // commits work and the branch is "main" whatever the machine's own configuration says. Only a
    // failure to start fails the test. The exit status isn't checked, which the merge and rebase
    // test needs, as both commands stop on a conflict there.
    std::string git(const fs::path &folder, std::vector<std::string> arguments)
    {
        std::vector<std::string> full { "-C", folder.string(), "-c", "user.name=Test", "-c",
                                        "user.email=test@example.com", "-c", "init.defaultBranch=main",
                                        "-c", "advice.detachedHead=false" };
        full.insert(full.end(), arguments.begin(), arguments.end());
        const auto run = DevTool::run(std::string(systemGit), full, RepositoryReader::gitEnvironment(),
                                      std::nullopt, 30);
        EXPECT_TRUE(run) << "git did not start";
        return run ? run->text() + run->errors : std::string();
    }

    // Leaves one commit on main holding readme.txt with the line "one", and no remote. Tests count
    // their changes from this state.
    fs::path repository(const std::string &name)
    {
        const fs::path folder = root / name;
        fs::create_directories(folder);
        git(folder, { "init", "-q" });
        writeFile(folder / "readme.txt", "one\n");
        git(folder, { "add", "-A" });
        git(folder, { "commit", "-q", "-m", "first" });
        return folder;
    }

    // Stages everything in the folder, so changes a test left uncommitted would go into this
    // commit as well.
    void commit(const fs::path &folder, const std::string &file, const std::string &text)
    {
        writeFile(folder / file, text);
        git(folder, { "add", "-A" });
        git(folder, { "commit", "-q", "-m", file + " " + text });
    }

    // A repository whose "origin" is a bare repository holding its first commit as main.
    fs::path published(const std::string &name)
    {
        const fs::path folder = repository(name);
        const fs::path remote = root / (name + "-origin.git");
        git(root, { "init", "-q", "--bare", remote.string() });
        git(folder, { "remote", "add", "origin", remote.string() });
        // -u records origin/main as the upstream of main. Without it git status would report no
        // upstream and no ahead or behind counts.
        git(folder, { "push", "-q", "-u", "origin", "main" });
        return folder;
    }

    // By default no git folder is passed, so the reader has to find it.
    RepositoryState read(const fs::path &folder, std::optional<std::string> gitFolder = std::nullopt)
    {
        return RepositoryReader::read(folder.string(), std::string(systemGit), gitFolder);
    }

    // Gives nullopt when the state has no standing, so a failed read shows up as a mismatch and
    // not as a bad dereference.
    static std::optional<StandingKind> standingOf(const RepositoryState &state)
    {
        const auto standing = state.standing();
        return standing ? std::optional(standing->kind) : std::nullopt;
    }

    // Tests that make a repository give it a name of its own below this folder, so none of them
    // builds on another's commits.
    fs::path root = test::testHome() / "repositories";
};

TEST_F(GitRepositoryReaderTest, CleanRepositoryWithoutRemotes)
{
    const auto folder = repository("clean");
    const auto state = read(folder);
    // Stops here on a problem, since the lines below dereference the status.
    ASSERT_FALSE(state.problem) << state.problem->message;
    EXPECT_TRUE(state.read);
    // Committed and not upToDate, because there is no upstream to compare with.
    EXPECT_EQ(standingOf(state), StandingKind::committed);
    EXPECT_EQ(state.status->branch, "main");
    EXPECT_EQ(state.gitFolder, (folder / ".git").string());
    EXPECT_FALSE(state.operation);
}

TEST_F(GitRepositoryReaderTest, ChangesAreCounted)
{
    const auto folder = repository("changes");
    writeFile(folder / "readme.txt", "two\n");
    // The spaces check that a path is taken whole and isn't cut at the first blank.
    writeFile(folder / "notes with spaces.txt", "new\n");
    const auto state = read(folder);
    ASSERT_TRUE(state.status);
    // The untracked file is counted in both numbers: one modified plus one untracked gives 2, of
    // which 1 is untracked.
    EXPECT_EQ(state.status->changeCount, 2);
    EXPECT_EQ(state.status->untrackedCount, 1);
    EXPECT_EQ(state.standing()->text("origin", "en_US"), "2 changes to commit");
    // Git lists tracked changes before untracked files, so readme.txt comes first although "notes"
    // sorts before it.
    EXPECT_EQ(state.status->changes[0].path, "readme.txt");
    EXPECT_EQ(state.status->changes[1].path, "notes with spaces.txt");
}

TEST_F(GitRepositoryReaderTest, AheadBehindAndDiverged)
{
    const auto folder = published("tracking");
    EXPECT_EQ(standingOf(read(folder)), StandingKind::upToDate);

    commit(folder, "a.txt", "ahead");
    auto state = read(folder);
    EXPECT_EQ(standingOf(state), StandingKind::ahead);
    EXPECT_EQ(state.status->ahead, 1);

    git(folder, { "push", "-q" });
    // The push left origin/main at two commits. Going back one locally leaves the branch a single
    // commit behind, with nothing of its own to push.
    git(folder, { "reset", "-q", "--hard", "HEAD~1" });
    state = read(folder);
    EXPECT_EQ(standingOf(state), StandingKind::behind);
    EXPECT_EQ(state.status->behind, 1);

    // The new commit sits on the first one, beside the pushed one, so each side now has one commit
    // the other lacks.
    commit(folder, "b.txt", "diverged");
    state = read(folder);
    EXPECT_EQ(standingOf(state), StandingKind::diverged);
    EXPECT_EQ(state.standing()->text("origin", "en_US"), "1 to push, 1 to pull");
}

TEST_F(GitRepositoryReaderTest, UpstreamGoneFromRemote)
{
    const auto folder = published("gone");
    // Deletes only the remote-tracking ref. The branch's upstream setting stays, so git still
    // names origin/main but has nothing to compare with, which is read as gone.
    git(folder, { "update-ref", "-d", "refs/remotes/origin/main" });
    const auto state = read(folder);
    EXPECT_EQ(standingOf(state), StandingKind::gone);
    EXPECT_EQ(state.standing()->text(state.status->remoteName()), "Gone from origin");
}

TEST_F(GitRepositoryReaderTest, RemotesAreListedOnlyWithoutUpstream)
{
    const auto folder = repository("unpublished");
    // Adding a remote only writes configuration, so the path needn't exist.
    git(folder, { "remote", "add", "fork", "/nowhere/fork.git" });
    auto state = read(folder);
    EXPECT_EQ(standingOf(state), StandingKind::unpublished);
    EXPECT_EQ(state.status->remotes, (std::vector<std::string> { "fork" }));
    EXPECT_EQ(state.status->remoteName(), "fork");

    // The fork remote is still configured, yet the list comes back empty for a detached head. An
    // empty list therefore doesn't mean that the repository has no remotes.
    git(folder, { "checkout", "-q", "--detach" });
    state = read(folder);
    EXPECT_EQ(standingOf(state), StandingKind::detached);
    EXPECT_TRUE(state.status->remotes.empty());
}

TEST_F(GitRepositoryReaderTest, FreshRepositoryHasNoCommits)
{
    const fs::path folder = root / "fresh";
    fs::create_directories(folder);
    git(folder, { "init", "-q" });
    // After init the branch has a name but no commit yet.
    EXPECT_EQ(standingOf(read(folder)), StandingKind::noCommits);
}

TEST_F(GitRepositoryReaderTest, MergeAndRebaseInProgress)
{
    const auto folder = repository("operations");
    git(folder, { "checkout", "-q", "-b", "other" });
    commit(folder, "readme.txt", "theirs\n");
    git(folder, { "checkout", "-q", "main" });
    // Both branches now change the only line of readme.txt in different ways, so joining them must
    // conflict.
    commit(folder, "readme.txt", "ours\n");

    // Stops on the conflict and leaves the merge open, which is the state to be read.
    git(folder, { "merge", "other" });
    auto state = read(folder);
    EXPECT_EQ(state.operation, RepositoryOperation::merging);
    EXPECT_EQ(state.status->conflictCount, 1);
    EXPECT_EQ(state.standing()->text("origin", "en_US"), "1 conflict to fix");
    // The open merge has to go first, as git won't start a rebase on top of it.
    git(folder, { "merge", "--abort" });

    // Replays the "ours" commit on top of other, hits the same conflict and stays in progress.
    git(folder, { "rebase", "other" });
    state = read(folder);
    EXPECT_EQ(state.operation, RepositoryOperation::rebasing);
    EXPECT_EQ(standingOf(state), StandingKind::operation);
}

TEST_F(GitRepositoryReaderTest, KnownGitFolderIsUsedUnchanged)
{
    const auto folder = repository("known");
    const std::string elsewhere = (root / "no-such-git-folder").string();
    const auto state = read(folder, elsewhere);
    // The given folder comes back as it was, without a check that it exists. Operation markers are
    // looked for inside it, so a wrong folder gives no operation and no problem either.
    EXPECT_EQ(state.gitFolder, elsewhere);
    EXPECT_FALSE(state.operation);
}

TEST_F(GitRepositoryReaderTest, FailedReads)
{
    fs::create_directories(root);
    const auto bare = root / "bare.git";
    git(root, { "init", "-q", "--bare", bare.string() });
    const auto plain = root / "plain";
    fs::create_directories(plain);
    writeFile(root / "file.txt", "x");

    struct Case
    {
        fs::path folder;
        RepositoryProblem problem;
    };
    // A missing path, a plain file and a path below a file all count as missing, though the system
    // reports different errors for them. The plain folder and the bare repository do exist, so
    // there it is git that fails.
    const std::vector<Case> cases {
        { root / "missing", RepositoryProblem::of(ProblemKind::missing) },
        { root / "file.txt", RepositoryProblem::of(ProblemKind::missing) },
        { root / "file.txt" / "below", RepositoryProblem::of(ProblemKind::missing) },
        { plain, RepositoryProblem::of(ProblemKind::notRepository) },
        { bare, RepositoryProblem::failed("It’s a bare repository, with no files to show") },
    };
    for (const auto &[folder, problem] : cases) {
        const auto state = read(folder);
        EXPECT_EQ(state.problem, problem) << folder;
        // The flag says that a read has finished, not that it succeeded.
        EXPECT_TRUE(state.read);
        EXPECT_FALSE(state.status);
        EXPECT_FALSE(state.gitFolder);
    }
}

TEST_F(GitRepositoryReaderTest, LoopOfLinksIsAFailureNotMissing)
{
    fs::create_directories(root);
    // A link to itself can't be resolved, so the system reports too many links and not a missing
    // file. The reader passes that message on.
    fs::create_symlink(root / "loop", root / "loop");
    const auto state = read(root / "loop");
    ASSERT_TRUE(state.problem);
    EXPECT_EQ(state.problem->kind, ProblemKind::failed);
    EXPECT_EQ(state.problem->message, "Too many levels of symbolic links");
}

TEST_F(GitRepositoryReaderTest, UnreadableFolderIsNoAccess)
{
    const auto folder = root / "locked";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::none);
    // Root may read a folder whatever its mode, so the result is tried first instead of assumed.
    if (::access(folder.c_str(), R_OK) == 0) {
        // GTEST_SKIP returns from the test, so the permissions have to be put back before it.
        fs::permissions(folder, fs::perms::owner_all);
        GTEST_SKIP() << "this user may read any folder (running as root), so nothing is forbidden";
    }
    EXPECT_EQ(read(folder).problem, RepositoryProblem::of(ProblemKind::noAccess));
    // Gives the folder its access back so that it can be listed and removed later.
    fs::permissions(folder, fs::perms::owner_all);
}

TEST_F(GitRepositoryReaderTest, FolderOfAnotherUserIsNotTrusted)
{
    const auto folder = repository("stranger");
    std::error_code error;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        // lchown changes a link itself and not its target. A failure is remembered and the loop
        // goes on, so the decision to skip is made once below.
        if (::lchown(entry.path().c_str(), strangerId, strangerId) != 0)
            error.assign(errno, std::generic_category());
    }
    // The iterator yields only what lies below the folder, so the folder itself is given away
    // here.
    if (::lchown(folder.c_str(), strangerId, strangerId) != 0 || error)
        GTEST_SKIP() << "this user may not give files to another user (chown not permitted)";
    EXPECT_EQ(read(folder).problem,
              RepositoryProblem::failed("Git doesn’t trust this folder, as another user owns it"));
}

TEST_F(GitRepositoryReaderTest, GitThatCannotStart)
{
    const auto folder = repository("nogit");
    // The repository is sound and only the executable is missing, so the blame must fall on git
    // and not on the folder.
    const auto state = RepositoryReader::read(folder.string(), (root / "no-git").string(), std::nullopt);
    EXPECT_EQ(state.problem, RepositoryProblem::of(ProblemKind::noGit));
}

TEST_F(GitRepositoryReaderTest, SlowStatusTimesOut)
{
    const auto folder = repository("slow");
    const auto slowGit = root / "bin" / "git";
    // The message alone would be read as notRepository, so the test also shows that a timeout
    // outranks what git printed before it. With exec the sleep takes over the script's process,
    // and stopping that process leaves no child behind.
    makeExecutable(slowGit, "#!/bin/sh\necho 'fatal: not a git repository' >&2\nexec sleep 30\n");
    RepositoryReader::Limits limits;
    limits.status = 0.2;
    const auto state = RepositoryReader::read(folder.string(), slowGit.string(), std::nullopt, limits);
    EXPECT_EQ(state.problem, RepositoryProblem::of(ProblemKind::timedOut));
}

TEST_F(GitRepositoryReaderTest, StatusCannotRunTheRepositorysMonitorHook)
{
    const auto folder = repository("hooked");
    const auto marker = root / "hook-ran";
    const auto hook = root / "bin" / "fsmonitor";
    makeExecutable(hook, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    // Git status runs the program named by this setting, which comes from the repository's own
    // configuration. The reader has to keep that from happening just by looking at a folder.
    git(folder, { "config", "core.fsmonitor", hook.string() });
    EXPECT_FALSE(read(folder).problem);
    // The hook would have created the marker, so its absence shows that the hook didn't run during
    // the read.
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(GitRepositoryReaderTest, TopFolder)
{
    const auto folder = repository("top");
    fs::create_directories(folder / "src" / "deep");
    // Hides the fixture's git() for the rest of this test, so the repository has to be made before
    // it.
    const std::string git(systemGit);
    EXPECT_EQ(RepositoryReader::topFolder((folder / "src" / "deep").string(), git), folder.string());
    fs::create_directories(root / "outside");
    EXPECT_FALSE(RepositoryReader::topFolder((root / "outside").string(), git));
    // The folder is a repository, but a git that can't start gives nullopt just as a folder
    // outside one does.
    EXPECT_FALSE(RepositoryReader::topFolder(folder.string(), (root / "no-git").string()));
}

TEST_F(GitRepositoryReaderTest, LocatingGit)
{
    const auto developer = root / "developer";
    RepositoryReader::GitSearch search;
    // The places are tried in order: the listed executables, then the folder printed by the tool,
    // then the default developer folder. The test starts with all of them absent and adds them
    // from last to first, so each new one must beat those found before.
    search.executables = { (root / "none" / "git").string() };
    search.developerFolderTool = (root / "none" / "xcode-select").string();
    search.defaultDeveloperFolder = developer.string();
    EXPECT_FALSE(RepositoryReader::gitPath(search));

    makeExecutable(developer / "usr" / "bin" / "git", "#!/bin/sh\n");
    EXPECT_EQ(RepositoryReader::gitPath(search), (developer / "usr" / "bin" / "git").string());

    const auto chosen = root / "chosen";
    makeExecutable(chosen / "usr" / "bin" / "git", "#!/bin/sh\n");
    // The blanks around the printed path must be trimmed, or the git below it wouldn't be found.
    makeExecutable(search.developerFolderTool, "#!/bin/sh\necho '  " + chosen.string() + "  '\n");
    EXPECT_EQ(RepositoryReader::gitPath(search), (chosen / "usr" / "bin" / "git").string());

    search.executables.push_back(std::string(systemGit));
    // A listed executable wins even while both developer folders hold a git.
    EXPECT_EQ(RepositoryReader::gitPath(search), std::string(systemGit));
    EXPECT_EQ(RepositoryReader::gitPath(), std::string(systemGit));
}

// One row of git's error text, whether the run was cut off, and the problem they must give.
struct ProblemCase
{
    const char *errors;
    bool timedOut;
    RepositoryProblem problem;
};

TEST(RepositoryReaderProblems, Classification)
{
    // The first two rows differ only in timedOut, which decides before the text is looked at.
    // Known phrases then pick a kind or a fixed message. Other text falls back to its first error
    // line, so "fatal: index file corrupt" becomes "Index file corrupt", and no text at all gives
    // a general message.
    const std::vector<ProblemCase> cases {
        { "fatal: not a git repository (or any parent)", true, RepositoryProblem::of(ProblemKind::timedOut) },
        { "fatal: not a git repository (or any parent)", false, RepositoryProblem::of(ProblemKind::notRepository) },
        { "fatal: this operation must be run in a work tree", false,
          RepositoryProblem::failed("It’s a bare repository, with no files to show") },
        { "error: open(\"x\"): Permission denied", false, RepositoryProblem::of(ProblemKind::noAccess) },
        { "fatal: Operation not permitted", false, RepositoryProblem::of(ProblemKind::noAccess) },
        { "fatal: detected dubious ownership in repository", false,
          RepositoryProblem::failed("Git doesn’t trust this folder, as another user owns it") },
        { "fatal: index file corrupt", false, RepositoryProblem::failed("Index file corrupt") },
        { "", false, RepositoryProblem::failed("Git couldn’t read it") },
    };
    for (const auto &[errors, timedOut, problem] : cases)
        EXPECT_EQ(RepositoryReader::problem(errors, timedOut), problem) << errors;
}

TEST(RepositoryReaderProblems, FirstErrorLine)
{
    const std::vector<std::pair<const char *, std::optional<std::string>>> cases {
        { "fatal: bad object HEAD", "Bad object HEAD" },
        { "error: could not lock config", "Could not lock config" },
        { "warning: x\r\n  \t\nfatal:  error: \u00A0disk full \n", "Disk full" },
        { "hint: one\nhint: two", "Hint: one" },
        { "\n  \n", std::nullopt },
        { "fatal:", std::nullopt },
        { "fatal: é est là", "É est là" },
    };
    for (const auto &[errors, line] : cases)
        EXPECT_EQ(RepositoryReader::firstErrorLine(errors), line) << errors;
}

TEST(RepositoryReaderOperation, MarkerRule)
{
    using Names = std::set<std::string_view>;
    // Several markers may exist at once, so their order matters: a rebase beats a merge, and a
    // merge beats a bisect. Git uses rebase-apply both for rebasing and for applying patches, and
    // only the "applying" entry inside tells them apart.
    const std::vector<std::pair<Names, std::optional<RepositoryOperation>>> cases {
        { {}, std::nullopt },
        { { "rebase-merge", "MERGE_HEAD" }, RepositoryOperation::rebasing },
        { { "rebase-apply" }, RepositoryOperation::rebasing },
        { { "rebase-apply", "rebase-apply/applying" }, RepositoryOperation::applying },
        { { "MERGE_HEAD", "BISECT_LOG" }, RepositoryOperation::merging },
        { { "CHERRY_PICK_HEAD" }, RepositoryOperation::cherryPicking },
        { { "REVERT_HEAD" }, RepositoryOperation::reverting },
        { { "BISECT_LOG" }, RepositoryOperation::bisecting },
    };
    for (const auto &[names, operation] : cases)
        EXPECT_EQ(RepositoryReader::operation([&](std::string_view name) { return names.contains(name); }),
                  operation);
}

TEST(RepositoryReaderFolderName, LastComponent)
{
    // One trailing slash is dropped before the last part is taken, but "/" alone stays as it is so
    // that the root still has a name.
    const std::vector<std::pair<std::string_view, std::string>> cases {
        { "/home/me/code/app", "app" }, { "/home/me/code/app/", "app" }, { "/", "/" },
        { "relative", "relative" }, { "", "" },
    };
    for (const auto &[path, name] : cases)
        EXPECT_EQ(RepositoryReader::folderName(path), name) << path;
}

TEST(RepositoryReaderEnvironment, GitIsQuietAndUntranslated)
{
    ::setenv("GIT_DIR", "/elsewhere", 1);
    // GIT_DIR is set while the environment is asked for, because an inherited one would point git
    // at another repository than the folder being read.
    const auto &environment = RepositoryReader::gitEnvironment();
    ::unsetenv("GIT_DIR");
    // Keeps git's messages in English. The classification of problems matches English phrases and
    // would miss translated ones.
    EXPECT_EQ(environment.at("LC_ALL"), "C");
    // Makes git fail when it needs a password instead of waiting for someone to type at a
    // terminal.
    EXPECT_EQ(environment.at("GIT_TERMINAL_PROMPT"), "0");
    EXPECT_EQ(environment.at("GIT_ASKPASS"), "");
    EXPECT_EQ(environment.count("GIT_WORK_TREE"), 0u);
    EXPECT_EQ(environment.count("GIT_DIR"), 0u);
}

} // namespace
