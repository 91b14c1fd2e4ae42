/*
 * Exercises the pull request monitor in virtual time: when it reads, what it keeps or clears for
 * each account state, which addresses it opens, and how demo mode shuts out live readings. Reads
 * wait in `pending` until land() runs them, so `next` is looked up at landing and not when the
 * read is queued. Publication counters tell a value that was published again from one that merely
 * stayed equal.
 */
#include "GitHubMonitorTestSupport.h"

#include <TarnwickKit/GitHub/GitHubPullsMonitor.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// The address is built from the number, so a test can tell from `opened` which request was opened.
GitHubPullRequest pullRequest(int64_t number)
{
    GitHubPullRequest request;
    request.url = "https://github.com/o/r/pull/" + std::to_string(number);
    request.number = number;
    request.title = "t";
    request.repository = "o/r";
    return request;
}

// The review total of 9 exceeds the single request listed, so a check on it shows that the monitor
// passes on the reading's total and not the size of the list.
GitHubPullsReading readyReading()
{
    auto reading = GitHubPullsReading::empty(GitHubAccountState::ready());
    reading.login = "octo";
    reading.reviews = { pullRequest(1) };
    reading.mine = { pullRequest(2), pullRequest(3) };
    reading.reviewTotal = 9;
    reading.mineTotal = 2;
    return reading;
}

class GitHubPullsMonitorTest : public test::GitHubMonitorTest
{
protected:
    void SetUp() override
    {
        monitor = GitHubPullsMonitor::make([this] { ++reads; return next; }, environment());
        // These counters are expected to start at zero: TheSameFailureIsPublishedOnce counts 1
        // after its first failure, so subscribing must not call back by itself.
        subscriptions.push_back(monitor->state().subscribe([this](const auto &) { ++statePublished; }));
        subscriptions.push_back(monitor->reviews().subscribe([this](const auto &) { ++reviewsPublished; }));
    }

    void readAndLand(GitHubPullsReading reading)
    {
        next = std::move(reading);
        monitor->refresh();
        land();
    }

    GitHubPullsReading next = readyReading();
    std::shared_ptr<GitHubPullsMonitor> monitor;
    std::vector<Subscription> subscriptions;
    int statePublished = 0;
    int reviewsPublished = 0;
};

TEST_F(GitHubPullsMonitorTest, DemandLooksOnceAndEveryFiveMinutes)
{
    monitor->setWanted("view", true);
    // New demand reads at once instead of waiting for the first interval to pass.
    EXPECT_EQ(pending.size(), 1u);
    EXPECT_TRUE(monitor->refreshing().value());
    monitor->look(); // a look during a reading is dropped
    EXPECT_EQ(pending.size(), 1u);
    land();
    EXPECT_FALSE(monitor->refreshing().value());
    EXPECT_EQ(monitor->state().value(), GitHubAccountState::ready());
    EXPECT_EQ(monitor->reviewTotal().value(), 9);
    EXPECT_EQ(monitor->checked().value(), clock().now());
    advance(GitHubPullsMonitor::interval);
    EXPECT_EQ(pending.size(), 1u);
}

TEST_F(GitHubPullsMonitorTest, PausesHoldTheTimerBack)
{
    monitor->setWanted("view", true);
    land();
    activity.pause(Pause::locked);
    advance(3 * GitHubPullsMonitor::interval);
    EXPECT_TRUE(pending.empty());
    // Three intervals went by during the pause, yet resuming queues one read: missed polls are not
    // made up one by one.
    activity.resume(Pause::locked);
    EXPECT_EQ(pending.size(), 1u);
}

TEST_F(GitHubPullsMonitorTest, OfflineKeepsTheListsAndShortensTheInterval)
{
    readAndLand(readyReading());
    const auto checked = monitor->checked().value();
    advance(10);
    // The first ready reading has published already; zeroing the counters makes the checks below
    // count just what the later readings do.
    statePublished = reviewsPublished = 0;
    readAndLand(GitHubPullsReading::empty(GitHubAccountState::offline()));
    EXPECT_EQ(monitor->state().value(), GitHubAccountState::offline());
    EXPECT_EQ(monitor->reviews().value().size(), 1u);
    // The clock moved by 10 before the offline reading, so an equal time shows that this reading
    // was not stamped.
    EXPECT_EQ(monitor->checked().value(), checked);
    EXPECT_EQ(monitor->pollInterval(), GitHubPullsMonitor::offlineInterval);
    readAndLand(GitHubPullsReading::empty(GitHubAccountState::offline()));
    EXPECT_EQ(statePublished, 1);
    EXPECT_EQ(reviewsPublished, 0);
    readAndLand(readyReading());
    EXPECT_EQ(monitor->pollInterval(), GitHubPullsMonitor::interval);
    EXPECT_EQ(reviewsPublished, 0); // equal lists are not published again
    EXPECT_EQ(monitor->checked().value(), clock().now());
}

TEST_F(GitHubPullsMonitorTest, TheSameFailureIsPublishedOnce)
{
    readAndLand(GitHubPullsReading::empty(GitHubAccountState::failed("boom")));
    readAndLand(GitHubPullsReading::empty(GitHubAccountState::failed("boom")));
    EXPECT_EQ(statePublished, 1);
    // Failures are compared by their message: "boom" twice is one state, "bang" is a new one.
    readAndLand(GitHubPullsReading::empty(GitHubAccountState::failed("bang")));
    EXPECT_EQ(statePublished, 2);
}

TEST_F(GitHubPullsMonitorTest, SignedOutClearsEverythingEachTime)
{
    auto partial = readyReading();
    // Starting from a partial reading gives the check for a false `partial` below something to
    // clear.
    partial.partial = true;
    readAndLand(partial);
    for (int round = 0; round < 2; ++round) {
        readAndLand(GitHubPullsReading::empty(GitHubAccountState::signedOut()));
        EXPECT_TRUE(monitor->reviews().value().empty());
        EXPECT_TRUE(monitor->mine().value().empty());
        EXPECT_EQ(monitor->reviewTotal().value(), 0);
        EXPECT_EQ(monitor->mineTotal().value(), 0);
        EXPECT_FALSE(monitor->login().value());
        EXPECT_FALSE(monitor->checked().value());
        EXPECT_FALSE(monitor->partial().value());
    }
    // One publication for the ready list and one for each signed-out round. The second round
    // publishes although the list is already empty, unlike equal ready lists, which stay silent.
    EXPECT_EQ(reviewsPublished, 3);
}

TEST_F(GitHubPullsMonitorTest, OpeningsLookOnceAMinuteAfterTheLast)
{
    monitor->setWanted("view", true);
    land();
    monitor->open(pullRequest(1));
    // The second opening restarts the wait. Counted from the first opening, the look would come at
    // 60; after the second at 30 it comes at 90, so at 89 nothing is pending.
    advance(30);
    monitor->open("https://github.com/o/r/pull/2");
    advance(59);
    EXPECT_TRUE(pending.empty());
    advance(1);
    EXPECT_EQ(pending.size(), 1u);
    EXPECT_EQ(opened, (std::vector<std::string> { "https://github.com/o/r/pull/1", "https://github.com/o/r/pull/2" }));
}

TEST_F(GitHubPullsMonitorTest, OnlyHttpsAddressesAreOpened)
{
    for (const char *address : { "http://github.com/x", "file:///etc/passwd", "javascript:alert(1)", "not a url", "" })
        monitor->open(address);
    EXPECT_TRUE(opened.empty());
}

TEST_F(GitHubPullsMonitorTest, ASecondLookNeedsDemand)
{
    // Nobody has called setWanted, so the delay after an opening passes without a read.
    monitor->open(pullRequest(1));
    advance(GitHubPullsMonitor::secondLookDelay);
    EXPECT_TRUE(pending.empty());
}

TEST_F(GitHubPullsMonitorTest, DemoShowsItsReadingAndDropsLiveOnes)
{
    monitor->setWanted("view", true);
    const Date given { 1'700'000'000 };
    monitor->showDemo(readyReading(), given);
    EXPECT_TRUE(monitor->isDemo());
    EXPECT_EQ(monitor->checked().value(), given);
    // The queued read will pick this up at landing. Were it applied, the review list would be
    // empty; the demo's one request has to remain, while `refreshing` still has to end.
    next = GitHubPullsReading::empty(GitHubAccountState::signedOut());
    land(); // the reading under way when the demo began
    EXPECT_FALSE(monitor->refreshing().value());
    EXPECT_EQ(monitor->reviews().value().size(), 1u);
    monitor->refresh();
    EXPECT_TRUE(pending.empty());

    // Without a date the demo is stamped with the current time.
    monitor->showDemo(readyReading());
    EXPECT_EQ(monitor->checked().value(), clock().now());
}

TEST_F(GitHubPullsMonitorTest, EndingTheDemoResetsAndReadsOnlyWhenWanted)
{
    monitor->showDemo(readyReading());
    monitor->showDemo(std::nullopt);
    EXPECT_FALSE(monitor->isDemo());
    EXPECT_EQ(monitor->state().value(), GitHubAccountState::unknown());
    EXPECT_TRUE(monitor->reviews().value().empty());
    EXPECT_FALSE(monitor->checked().value());
    EXPECT_TRUE(pending.empty());

    monitor->setWanted("view", true);
    land();
    // With the view still asking, the end of the demo queues a read immediately, without any
    // advance of the clock.
    monitor->showDemo(readyReading());
    monitor->showDemo(std::nullopt);
    EXPECT_EQ(pending.size(), 1u);
}

TEST_F(GitHubPullsMonitorTest, AReleasedMonitorDropsItsReading)
{
    monitor->refresh();
    // The queued work outlives the fixture's pointer to the monitor. The reader captures the
    // fixture, not the monitor, so it still runs and counts 1, and landing must finish with no
    // monitor left to take the result.
    monitor.reset();
    land();
    EXPECT_EQ(reads, 1);
}

} // namespace
