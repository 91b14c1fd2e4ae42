/*
 * Tests when BarGitFeed reads its repositories, what it keeps between reads and when it publishes.
 * GitFeedTest replaces the git lookup and the read with recorders and puts the feed's queue on the
 * test's loop: setWanted or a change asks for a read, running the loop or advancing the clock
 * carries it out, and the test then counts the recorded reads. GitFeedRepositoryTest instead makes
 * a real repository and lets inotify and git do the work, so there the tests have to wait for
 * results.
 */
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickBarCore/Feeds/BarGitFeed.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Developer/GitRepositoryReader.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<BarGitRepository>;

constexpr std::string_view systemGit = "/usr/bin/git";

// A successful read without a problem. The git folder matters because the feed hands it back on
// its next read of the same repository.
RepositoryState cleanState(const std::string &gitFolder)
{
    RepositoryState state;
    state.read = true;
    state.gitFolder = gitFolder;
    return state;
}

// A feed in virtual time whose reads run on the test's loop and are recorded, never run git.
class GitFeedTest : public test::VirtualTimeTest
{
protected:
    // The arguments of one call to the environment's read function, kept so that tests can check
    // order, git path and reuse.
    struct Read
    {
        std::string folder;
        std::string git;
        std::optional<std::string> gitFolder;
    };

    std::shared_ptr<BarGitFeed> makeFeed(BarGitFeed::Timing timing = {})
    {
        BarGitFeed::Environment environment;
        environment.activity = &activity;
        environment.clock = &clock();
        // Reads queue up on the test's loop, so a test can look at the feed between asking for a
        // read and its result.
        environment.queue = std::make_shared<LoopQueue>("test.git", loop);
        environment.locateGit = [this] {
            ++locates;
            return gitAnswer;
        };
        environment.read = [this](const std::string &folder, const std::string &git,
                               const std::optional<std::string> &gitFolder) {
            reads.push_back({ folder, git, gitFolder });
            return cleanState(folder + "/.git");
        };
        auto feed = BarGitFeed::make(timing, std::move(environment));
        // Kept in the fixture so that the subscription outlasts this function. The counter is not
        // reset here, so tests compare it with a value taken earlier.
        publications = std::make_shared<Subscription>(
            feed->subscribeToRepositories([this](const Rows &) { ++published; }));
        return feed;
    }

    std::vector<std::string> readFolders() const
    {
        std::vector<std::string> folders;
        for (const auto &read : reads)
            folders.push_back(read.folder);
        return folders;
    }

    TarnwickActivity activity { nullptr };
    std::optional<std::string> gitAnswer = std::string(systemGit);
    int locates = 0;
    std::vector<Read> reads;
    int published = 0;
    std::shared_ptr<Subscription> publications;
};

TEST_F(GitFeedTest, ChangesAreReadAfterSettleAndNoSoonerThanSpacing)
{
    struct Case
    {
        double changedAt;
        double readAt;
    };
    // Read at 0 with spacing 30 and settle 3; a second change a second later adds nothing.
    for (const Case &change : { Case { 10, 30 }, Case { 40, 43 } }) {
        // Each case gets a new feed, so the reads of the previous one must go; the first read at 0
        // then makes the count 1.
        reads.clear();
        const auto feed = makeFeed();
        feed->setWanted(true, { "/w/repo" });
        loop.runUntilIdle();
        advance(change.changedAt);
        feed->foldersChanged({ "/w/repo/src/main.c" }, false);
        advance(1);
        feed->foldersChanged({ "/w/repo/src/other.c" }, false);
        // Brings the clock to 0.1 s before the expected read. For the change at 40 that is 40 + 1
        // + 1.9 = 42.9, and the next step passes 43. A change at 10 has settled by 13 but waits
        // for the spacing to end at 30. The settle time runs from the first change, as the second
        // one does not delay the read.
        advance(change.readAt - change.changedAt - 1.1);
        EXPECT_EQ(reads.size(), 1u) << "changed at " << change.changedAt;
        advance(0.2);
        EXPECT_EQ(reads.size(), 2u) << "changed at " << change.changedAt;
        advance(100);
        EXPECT_EQ(reads.size(), 2u) << "changed at " << change.changedAt;
    }
}

TEST_F(GitFeedTest, RescanSchedulesEveryListedFolder)
{
    const auto feed = makeFeed();
    feed->setWanted(true, { "/w/a", "/w/b" });
    loop.runUntilIdle();
    // Takes the feed past the spacing of 30 s, so that only the settle time of 3 s stands between
    // the rescan and the reads.
    advance(60);
    reads.clear();
    feed->foldersChanged({}, true);
    advance(3);
    EXPECT_EQ(readFolders(), (std::vector<std::string> { "/w/a", "/w/b" }));
}

TEST_F(GitFeedTest, ChangedPathsMapToTheirRepository)
{
    const auto feed = makeFeed();
    feed->setWanted(true, { "/Users/a/repo", "/Users/b/" });
    // A path belongs to a folder by whole components, so repository is not inside repo.
    // node_modules and build are ignored at any depth shown here; inside .git, objects and hooks
    // are ignored, but index and refs count, since they change with the state. An objects folder
    // outside .git is ordinary content. The answer is the folder as it was listed, trailing slash
    // included.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases {
        { "/Users/a/repo/src/main.c", "/Users/a/repo" },
        { "/Users/a/repo/.git/index", "/Users/a/repo" },
        { "/Users/a/repo/.git", "/Users/a/repo" },
        { "/Users/a/repo/.git/refs/heads/main", "/Users/a/repo" },
        { "/Users/a/repo", "/Users/a/repo" },
        { "/Users/a/repo/node_modules/x/y.js", std::nullopt },
        { "/Users/a/repo/src/build/out.o", std::nullopt },
        { "/Users/a/repo/.git/objects/ab", std::nullopt },
        { "/Users/a/repo/.git/hooks", std::nullopt },
        { "/Users/a/repo/objects/ab", "/Users/a/repo" },
        { "/Users/a/repository/file", std::nullopt },
        { "/Users/b/notes.txt", "/Users/b/" },
        { "/elsewhere", std::nullopt },
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(feed->repository(path), expected) << path;
}

TEST_F(GitFeedTest, FolderGivenThroughALinkMatchesItsRealPath)
{
    const fs::path real = test::testHome() / "real";
    fs::create_directories(real);
    const fs::path link = test::testHome() / "link";
    fs::create_directory_symlink(real, link);
    const auto feed = makeFeed();
    feed->setWanted(true, { link.string() });

    // Changes are given with the real path, but the rows are keyed by the listed one, so the
    // answer must be the link. The ignored folders apply after that translation too.
    EXPECT_EQ(feed->repository((real / "src/a.c").string()), link.string());
    EXPECT_EQ(feed->repository((real / "dist/a.js").string()), std::nullopt);
}

TEST_F(GitFeedTest, OpeningThePanelReadsOnlyStaleFolders)
{
    const auto feed = makeFeed();
    feed->setWanted(true, { "/w/repo" });
    loop.runUntilIdle();
    advance(4);
    // The first read is 4 s old here and still fresh; at 6 s, after the next advance, it is stale
    // and read again.
    feed->refreshStale();
    loop.runUntilIdle();
    EXPECT_EQ(reads.size(), 1u);
    advance(2);
    feed->refreshStale();
    loop.runUntilIdle();
    EXPECT_EQ(reads.size(), 2u);
}

TEST_F(GitFeedTest, FallbackReadsFoldersNotReadForNineTenthsOfItsPeriod)
{
    const auto feed = makeFeed();
    feed->setWanted(true, { "/w/a" });
    loop.runUntilIdle();
    advance(2);
    feed->setWanted(true, { "/w/a", "/w/b" }); // reads b, restarts the timer
    loop.runUntilIdle();
    // The limit is 0.9 × 600 = 540 s, which puts a just past it and b just short of it.
    advance(539); // a read 541 s ago, b 539 s ago
    reads.clear();
    feed->fallbackTick();
    loop.runUntilIdle();
    EXPECT_EQ(readFolders(), std::vector<std::string> { "/w/a" });

    reads.clear();
    // Calling the tick by hand did not restart the timer. At 61 s, a is far below the limit of 540
    // s and is left out.
    advance(61); // the timer's tick, 600 s after it started: b is 600 s old, a 61 s
    EXPECT_EQ(readFolders(), std::vector<std::string> { "/w/b" });
}

TEST_F(GitFeedTest, ReadsSkippedWhilePausedRunOnceOnWake)
{
    const auto feed = makeFeed();
    activity.pause(Pause::asleep);
    feed->setWanted(true, { "/w/repo" });
    // The list, a change and a refresh all ask for the same folder during the pause; missed is a
    // set, so they merge into one read on waking.
    feed->foldersChanged({ "/w/repo/a" }, false);
    advance(60);
    feed->refreshStale();
    advance(60);
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(feed->missed(), std::set<std::string> { "/w/repo" });

    activity.resume(Pause::asleep);
    advance(1);
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_TRUE(feed->missed().empty());
}

TEST_F(GitFeedTest, ChangingTheListKeepsStaysReadsAddedAndDropsRemoved)
{
    const auto feed = makeFeed();
    feed->setWanted(true, { "/w/a", "/w/b" });
    loop.runUntilIdle();
    reads.clear();
    feed->setWanted(true, { "/w/b", "/w/c" });
    // Looked at before the loop runs: b keeps its old state without a new read, while c is listed
    // at once but has no state yet.
    EXPECT_EQ(feed->repositories(),
        (Rows { BarGitRepository("/w/b", cleanState("/w/b/.git")), BarGitRepository("/w/c") }));
    EXPECT_FALSE(feed->lastRead("/w/a"));
    EXPECT_TRUE(feed->lastRead("/w/b"));
    loop.runUntilIdle();
    EXPECT_EQ(readFolders(), std::vector<std::string> { "/w/c" });
}

TEST_F(GitFeedTest, TheSameListAndFlagChangeNothing)
{
    const auto feed = makeFeed();
    feed->setWanted(true, { "/w/a" });
    loop.runUntilIdle();
    const int before = published;
    // The call with equal arguments must return without a read or a publication, so callers may
    // repeat it freely.
    feed->setWanted(true, { "/w/a" });
    loop.runUntilIdle();
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_EQ(published, before);
}

TEST_F(GitFeedTest, SwitchingOffEmptiesTheListAndDropsResultsInFlight)
{
    const auto feed = makeFeed();
    feed->setWanted(true, { "/w/a" });
    // The read is queued but has not run yet, which makes it the one in flight when the feed is
    // switched off.
    EXPECT_EQ(feed->reading(), std::set<std::string> { "/w/a" });
    feed->setWanted(false, { "/w/a" });
    EXPECT_TRUE(feed->repositories().empty());
    // Taken after the switch, so that a publication for the emptied list is not counted.
    const int before = published;
    loop.runUntilIdle();
    // The queued read still runs; it is its result that must be thrown away, or the row would come
    // back to a feed that is off.
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_TRUE(feed->reading().empty());
    EXPECT_TRUE(feed->repositories().empty());
    EXPECT_EQ(published, before);
    EXPECT_FALSE(feed->hasFallbackTimer());
}

TEST_F(GitFeedTest, WantedAgainReadsEveryFolderAtOnce)
{
    const auto feed = makeFeed();
    feed->setWanted(true, { "/w/a", "/w/b" });
    loop.runUntilIdle();
    feed->setWanted(false, { "/w/a", "/w/b" });
    reads.clear();
    // No virtual time has passed since the first reads, so neither the spacing nor the freshness
    // of those reads may hold these back.
    feed->setWanted(true, { "/w/a", "/w/b" });
    loop.runUntilIdle();
    EXPECT_EQ(readFolders(), (std::vector<std::string> { "/w/a", "/w/b" }));
}

TEST_F(GitFeedTest, ScheduledReadsAreDroppedOnStop)
{
    const auto feed = makeFeed();
    feed->setWanted(true, { "/w/a" });
    loop.runUntilIdle();
    feed->foldersChanged({ "/w/a/x" }, false);
    feed->stop();
    feed->setWanted(true, { "/w/a" });
    loop.runUntilIdle();
    // Removes the reads that the new setWanted made itself. The 60 s that follow cover settle and
    // spacing but end well before the fallback period of 600 s, so a read now could only come from
    // the schedule that stop had to drop.
    reads.clear();
    advance(60);
    EXPECT_TRUE(reads.empty());
}

TEST_F(GitFeedTest, WithoutGitEveryRowShowsNoGitAndEachReadLooksAgain)
{
    gitAnswer = std::nullopt;
    const auto feed = makeFeed();
    feed->setWanted(true, { "/w/a", "/w/b" });
    loop.runUntilIdle();
    for (const auto &row : feed->repositories()) {
        ASSERT_TRUE(row.state && row.state->problem) << row.path;
        EXPECT_EQ(row.state->problem->kind, RepositoryProblem::Kind::noGit);
        EXPECT_TRUE(row.state->read);
    }
    EXPECT_TRUE(reads.empty());
    // One lookup for each of the two folders: a failed search is not remembered, so git installed
    // later is found. The refresh below adds two more, making 4.
    EXPECT_EQ(locates, 2);
    EXPECT_FALSE(feed->git());
    advance(6);
    feed->refreshStale();
    loop.runUntilIdle();
    EXPECT_EQ(locates, 4);
}

TEST_F(GitFeedTest, KnownGitAndGitFolderAreReused)
{
    const auto feed = makeFeed();
    feed->setWanted(true, { "/w/a" });
    loop.runUntilIdle();
    advance(6);
    feed->refreshStale();
    loop.runUntilIdle();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(locates, 1);
    // Nothing is known on the first read; the second gets the git folder from the state that the
    // first one returned.
    EXPECT_EQ(reads[0].gitFolder, std::nullopt);
    EXPECT_EQ(reads[1].git, systemGit);
    EXPECT_EQ(reads[1].gitFolder, "/w/a/.git");
}

TEST_F(GitFeedTest, AnUnchangedStatePublishesNothing)
{
    const auto feed = makeFeed();
    feed->setWanted(true, { "/w/a" });
    loop.runUntilIdle();
    const int before = published;
    advance(6);
    feed->refreshStale();
    loop.runUntilIdle();
    // The read did take place; since its state equals the old one, subscribers hear nothing.
    EXPECT_EQ(reads.size(), 2u);
    EXPECT_EQ(published, before);
}

// A real repository, watched with inotify and read with the system's git.
class GitFeedRepositoryTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        if (!DevTool::firstExecutable({ std::string(systemGit) }))
            GTEST_SKIP() << "git is not installed at " << systemGit;
        folder = test::testHome() / "repo";
        // Made before the feed starts to watch, so that creating the folder is not itself a change
        // in the repository.
        fs::create_directories(folder / "node_modules");
        write(folder / "readme.txt", "one\n");
        git({ "init", "-q" });
        git({ "add", "readme.txt" });
        git({ "commit", "-q", "-m", "first" });
    }

    void git(std::vector<std::string> arguments)
    {
        // A commit needs an author, and passing one here keeps the test independent of the
        // machine's git configuration.
        std::vector<std::string> full { "-C", folder.string(), "-c", "user.name=Test", "-c",
            "user.email=test@example.com" };
        full.insert(full.end(), arguments.begin(), arguments.end());
        // ASSERT_TRUE works only in a function returning void, and a failure ends this call, not
        // the calling test.
        ASSERT_TRUE(DevTool::run(
            std::string(systemGit), full, RepositoryReader::gitEnvironment(), std::nullopt, 30));
    }

    static void write(const fs::path &path, std::string_view text) { std::ofstream(path) << text; }

    std::shared_ptr<BarGitFeed> makeFeed()
    {
        // Queue and git lookup keep the environment's defaults, so reads do not go through the
        // test's LoopQueue. That is why the counter is atomic and the tests wait for results.
        BarGitFeed::Environment environment;
        environment.activity = &activity;
        environment.clock = &clock();
        environment.read = [this](const std::string &path, const std::string &executable,
                               const std::optional<std::string> &gitFolder) {
            // Counted before the read begins, so reaching a count does not mean that the result
            // has arrived.
            ++reads;
            return RepositoryReader::read(path, executable, gitFolder);
        };
        return BarGitFeed::make({}, std::move(environment));
    }

    // Lets the watch deliver, a virtual second per turn, until the reads reach `count` or the
    // patience runs out.
    bool readsReach(int count, std::chrono::milliseconds patience)
    {
        return runUntil(
            [&] {
                // inotify delivers in real time while settle and spacing run on the virtual clock,
                // so each turn has to move the clock as well.
                advance(1);
                return reads >= count;
            },
            patience);
    }

    TarnwickActivity activity { nullptr };
    fs::path folder;
    std::atomic<int> reads = 0;
};

TEST_F(GitFeedRepositoryTest, AnEditTriggersOneReadAndIgnoredFoldersNone)
{
    const auto feed = makeFeed();
    feed->setWanted(true, { folder.string() });
    ASSERT_TRUE(feed->isWatching());
    ASSERT_TRUE(runUntil([&] {
        const auto rows = feed->repositories();
        return rows.size() == 1 && rows[0].state;
    }));
    const auto first = feed->repositories()[0].state;
    EXPECT_FALSE(first->problem);
    ASSERT_TRUE(first->status);
    // Gets the spacing after the first read out of the way, so that it cannot be what holds back a
    // read for the ignored file.
    advance(BarGitFeed::Timing {}.spacing);

    write(folder / "node_modules" / "x.js", "ignored\n");
    // The first read made the count 1, so false means that the ignored file caused none.
    EXPECT_FALSE(readsReach(2, std::chrono::milliseconds(600)));

    write(folder / "readme.txt", "two\n");
    ASSERT_TRUE(readsReach(2, std::chrono::seconds(15)));
    // Waits for the counted read to finish before the rows are compared.
    ASSERT_TRUE(runUntil([&] { return feed->reading().empty(); }));
    // One edit may raise several inotify events, yet they must end in a single read, and that read
    // must not set off another.
    EXPECT_FALSE(readsReach(3, std::chrono::milliseconds(600)));
    // The file now differs from the committed text, so the new status cannot equal the clean one.
    EXPECT_NE(feed->repositories()[0].state, first);
}

} // namespace
