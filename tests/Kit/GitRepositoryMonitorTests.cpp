/*
 * Drives RepositoriesMonitor in virtual time, with lambdas that stand for finding git, reading a
 * repository and asking for its top folder. A typical test names the paths a key wants, advances
 * the clock, then compares the recorded calls with the states the monitor holds. Queued work runs
 * only inside advance, so a check placed before it sees the pending stage and one after it sees
 * the result. The fake's answers come from installedGit and the answers map, which tests change
 * midway to stage a lost git or a changed repository.
 */
#include <Support/VirtualTime.h>

#include <TarnwickKit/Developer/GitRepositoryMonitor.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Paths = std::vector<std::string>;
using ProblemKind = RepositoryProblem::Kind;

// Only the git folder depends on the path ("/a" gives "/a/.git"), so two calls for one path
// compare equal. The test of equal states relies on that.
RepositoryState cleanState(const std::string &path)
{
    RepositoryStatus status;
    status.branch = "main";
    status.head = "0123456789abcdef";
    return { status, std::nullopt, std::nullopt, true, path + "/.git" };
}

// A monitor over a fake reader in virtual time: its queue runs on the test's loop.
class RepositoriesMonitorTest : public test::VirtualTimeTest
{
protected:
    std::shared_ptr<RepositoriesMonitor> makeMonitor()
    {
        return RepositoriesMonitor::make({
            [this] {
                ++locates;
                return installedGit;
            },
            [this](const std::string &path, const std::string &, const std::optional<std::string> &gitFolder) {
                // The call is recorded before the answer is chosen, so a read that ends in noGit
                // counts too.
                reads.push_back(path);
                knownGitFolders.push_back(gitFolder);
                // Looks at installedGit and not at the git path passed in, so a test can make git
                // vanish while the monitor still remembers where it was.
                if (!installedGit)
                    return RepositoryState { std::nullopt, std::nullopt,
                                             RepositoryProblem::of(ProblemKind::noGit), true };
                const auto answer = answers.find(path);
                return answer != answers.end() ? answer->second : cleanState(path);
            },
            [](const std::string &folder, const std::string &git) {
                // Joins both arguments, so the result shows which folder and which git the monitor
                // passed.
                return std::optional<std::string>(folder + " in " + git);
            },
            std::make_shared<LoopQueue>("test.git", loop),
            &activity,
            &clock(),
        });
    }

    TarnwickActivity activity { nullptr };
    std::optional<std::string> installedGit = "/usr/bin/git";
    int locates = 0;
    Paths reads;
    std::vector<std::optional<std::string>> knownGitFolders;
    std::map<std::string, RepositoryState> answers;
    // Declared last because its initialiser uses activity and the loop. It is also destroyed
    // first, while the members its lambdas write to still exist.
    std::shared_ptr<RepositoriesMonitor> monitor = makeMonitor();
};

TEST_F(RepositoriesMonitorTest, NewDemandReadsEachPathOnce)
{
    int published = 0;
    const auto subscription = monitor->subscribeToStates([&](const auto &) { ++published; });
    monitor->setWanted("panel", Paths { "/a", "/b" });
    // Paths count as being read from the moment they are wanted, before the queue has run.
    EXPECT_EQ(monitor->reading(), (std::set<std::string> { "/a", "/b" }));
    advance(0);
    EXPECT_EQ(reads, (Paths { "/a", "/b" }));
    EXPECT_EQ(monitor->states().size(), 2u);
    // One publication for each finished read, even though a single call asked for both paths.
    EXPECT_EQ(published, 2);
    EXPECT_EQ(monitor->hasGit(), true);
    EXPECT_EQ(monitor->git(), "/usr/bin/git");
    EXPECT_TRUE(monitor->reading().empty());
    // Both reads were scheduled before either had found git.
    EXPECT_EQ(locates, 2);
}

TEST_F(RepositoriesMonitorTest, OverlappingDemandsReadOnlyNewPaths)
{
    monitor->setWanted("panel", Paths { "/a" });
    advance(0);
    // "/a" already has a state from the first key, so only "/c" is read at once.
    monitor->setWanted("settings", Paths { "/a", "/c" });
    advance(0);
    EXPECT_EQ(reads, (Paths { "/a", "/c" }));
    monitor->setWanted("panel", std::nullopt);
    advance(0);
    EXPECT_EQ(reads, (Paths { "/a", "/c" }));
    EXPECT_TRUE(monitor->isPolling());
}

TEST_F(RepositoriesMonitorTest, PollsEveryIntervalUntilTheLastKeyGoes)
{
    monitor->setWanted("panel", Paths { "/a" });
    // Reads fall at 0, 1 and 2 intervals. The next is due at 3, so 2.5 gives exactly three.
    advance(RepositoriesMonitor::interval * 2.5);
    EXPECT_EQ(reads, (Paths { "/a", "/a", "/a" }));
    // Later reads pass on the git folder the first one found.
    EXPECT_EQ(knownGitFolders.back(), "/a/.git");

    monitor->setWanted("panel", std::nullopt);
    EXPECT_FALSE(monitor->isPolling());
    advance(RepositoriesMonitor::interval * 3);
    EXPECT_EQ(reads.size(), 3u);
    // Dropping the last key stops the timer but keeps the states already read.
    EXPECT_TRUE(monitor->states().contains("/a"));
}

TEST_F(RepositoriesMonitorTest, EmptyListKeepsPollingWithoutReads)
{
    // An empty list is still a demand and keeps the timer going. Only nullopt withdraws the key.
    monitor->setWanted("idle", Paths {});
    EXPECT_TRUE(monitor->isPolling());
    advance(RepositoriesMonitor::interval * 2);
    EXPECT_TRUE(reads.empty());
}

TEST_F(RepositoriesMonitorTest, EqualStatesArePublishedOnce)
{
    int published = 0;
    const auto subscription = monitor->subscribeToStates([&](const auto &) { ++published; });
    monitor->setWanted("panel", Paths { "/a" });
    advance(RepositoriesMonitor::interval);
    EXPECT_EQ(reads.size(), 2u);
    // The second read gave an equal state, so subscribers heard nothing of it.
    EXPECT_EQ(published, 1);

    answers["/a"] = cleanState("/a");
    // One differing field is enough to make the state unequal and have it published.
    answers["/a"].status->changeCount = 1;
    monitor->refresh("/a");
    advance(0);
    EXPECT_EQ(published, 2);
}

TEST_F(RepositoriesMonitorTest, PausedMonitorReadsOnWake)
{
    monitor->setWanted("panel", Paths { "/a" });
    advance(0);
    activity.pause(Pause::asleep);
    advance(RepositoriesMonitor::interval * 2);
    EXPECT_EQ(reads.size(), 1u);
    activity.resume(Pause::asleep);
    advance(0);
    // Waking gives one read at once, not one for each of the two intervals slept through.
    EXPECT_EQ(reads.size(), 2u);
}

TEST_F(RepositoriesMonitorTest, VanishedGitIsLocatedAgain)
{
    std::vector<std::optional<bool>> hasGit;
    const auto subscription = monitor->subscribeToHasGit([&](const auto &value) { hasGit.push_back(value); });
    monitor->setWanted("panel", Paths { "/a" });
    advance(0);

    installedGit.reset();
    // This poll still uses the remembered path, so locates stays at 1. The noGit answer makes the
    // monitor forget the path, and the next poll has to look for git again.
    advance(RepositoriesMonitor::interval);
    EXPECT_EQ(monitor->states().at("/a").problem, RepositoryProblem::of(ProblemKind::noGit));
    EXPECT_EQ(monitor->hasGit(), false);
    EXPECT_FALSE(monitor->git());
    EXPECT_EQ(locates, 1);

    installedGit = "/usr/local/bin/git";
    advance(RepositoriesMonitor::interval);
    EXPECT_EQ(locates, 2);
    EXPECT_EQ(monitor->git(), "/usr/local/bin/git");
    EXPECT_EQ(hasGit, (std::vector<std::optional<bool>> { true, false, true }));
}

TEST_F(RepositoriesMonitorTest, NoGitAtAllGivesNoGitStates)
{
    installedGit.reset();
    monitor->setWanted("panel", Paths { "/a" });
    advance(0);
    // With no git found the reader isn't called, and the monitor makes the noGit state itself.
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(monitor->states().at("/a"),
              (RepositoryState { std::nullopt, std::nullopt, RepositoryProblem::of(ProblemKind::noGit), true }));
    EXPECT_EQ(monitor->hasGit(), false);
}

TEST_F(RepositoriesMonitorTest, DemoShowsGivenStatesAndReadsNothing)
{
    monitor->setWanted("panel", Paths { "/a" });
    const RepositoriesMonitor::States demo { { "/demo", cleanState("/demo") } };
    // The read of "/a" is already queued here. It still runs, as reads shows, but its result must
    // not get into the demo states.
    monitor->setDemo(demo);
    advance(0);
    EXPECT_EQ(reads, (Paths { "/a" }));
    EXPECT_EQ(monitor->states(), demo);
    EXPECT_TRUE(monitor->reading().empty());
    EXPECT_EQ(monitor->hasGit(), true);

    monitor->refresh("/a");
    advance(RepositoriesMonitor::interval);
    EXPECT_EQ(reads, (Paths { "/a" }));
    EXPECT_EQ(monitor->states(), demo);

    monitor->setDemo(std::nullopt);
    EXPECT_FALSE(monitor->isDemo());
    EXPECT_TRUE(monitor->states().empty());
    // Tests for no value at all: leaving the demo makes the answer unknown again, which differs
    // from a known false.
    EXPECT_FALSE(monitor->hasGit());
    advance(0);
    // The "panel" demand outlived the demo, so its path is read afresh.
    EXPECT_EQ(reads, (Paths { "/a", "/a" }));
    EXPECT_TRUE(monitor->states().contains("/a"));
}

TEST_F(RepositoriesMonitorTest, TopFolderAnswersOnTheMainQueue)
{
    std::vector<std::optional<std::string>> answers;
    monitor->topFolder("/a/src", [&](auto top) { answers.push_back(top); });
    // The callback must not run inside the call itself, only once the loop turns.
    EXPECT_TRUE(answers.empty());
    advance(0);
    installedGit.reset();
    monitor->topFolder("/a/src", [&](auto top) { answers.push_back(top); });
    advance(0);
    // The fake would answer with any git path it was given, so the second nullopt shows that git
    // was looked for again and not found.
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>> { "/a/src in /usr/bin/git", std::nullopt }));
    EXPECT_FALSE(monitor->git());
}

} // namespace
