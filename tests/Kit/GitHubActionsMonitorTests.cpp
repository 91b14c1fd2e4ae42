#include "GitHubMonitorTestSupport.h"

#include <TarnwickKit/GitHub/GitHubActionsMonitor.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Names = std::vector<std::string>;

GitHubWorkflowRun workflowRun(int64_t id, GitHubWorkflowRun::Status status)
{
    GitHubWorkflowRun run;
    run.id = id;
    run.repository = "o/r";
    run.status = status;
    run.url = "https://github.com/o/r/actions/runs/" + std::to_string(id);
    return run;
}

GitHubActionsReading readyRuns(GitHubWorkflowRun::Status status = GitHubWorkflowRun::Status::passed)
{
    return { GitHubAccountState::ready(), { workflowRun(1, status) }, { "o/r" }, false };
}

class GitHubActionsMonitorTest : public test::GitHubMonitorTest
{
protected:
    struct Call
    {
        Names picked;
        std::optional<Names> known;
    };

    void SetUp() override
    {
        monitor = GitHubActionsMonitor::make(
            [this](const Names &picked, const std::optional<Names> &known) {
                calls.push_back({ picked, known });
                return next;
            },
            environment());
        subscriptions.push_back(monitor->state().subscribe([this](const auto &) { ++statePublished; }));
        subscriptions.push_back(monitor->runs().subscribe([this](const auto &) { ++runsPublished; }));
    }

    void readAndLand(GitHubActionsReading reading)
    {
        next = std::move(reading);
        monitor->refresh();
        land();
    }

    GitHubActionsReading next = readyRuns();
    std::shared_ptr<GitHubActionsMonitor> monitor;
    std::vector<Subscription> subscriptions;
    std::vector<Call> calls;
    int statePublished = 0;
    int runsPublished = 0;
};

TEST_F(GitHubActionsMonitorTest, RemembersTheListingForTenMinutes)
{
    readAndLand(readyRuns());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].known);
    EXPECT_EQ(monitor->recent().value(), Names { "o/r" });
    advance(GitHubActionsMonitor::foundLifetime - 1);
    readAndLand(readyRuns());
    EXPECT_EQ(calls[1].known, Names { "o/r" });
    advance(1);
    readAndLand(readyRuns());
    EXPECT_FALSE(calls[2].known); // the listing is 600 s old: list again
    advance(GitHubActionsMonitor::foundLifetime);
    readAndLand(readyRuns());
    EXPECT_FALSE(calls[3].known);
}

TEST_F(GitHubActionsMonitorTest, PickedNamesAreReadWithoutAKnownList)
{
    readAndLand(readyRuns());
    monitor->setPicked({ "a/b" });
    EXPECT_TRUE(pending.empty()); // nobody wants it
    readAndLand(readyRuns());
    EXPECT_EQ(calls.back().picked, Names { "a/b" });
    EXPECT_FALSE(calls.back().known);
}

TEST_F(GitHubActionsMonitorTest, APickChangedDuringAReadLooksAgain)
{
    monitor->setWanted("view", true);
    monitor->look();
    EXPECT_EQ(pending.size(), 1u); // the second look did nothing
    monitor->setPicked({ "a/b" }); // under way: caught when the reading lands
    EXPECT_EQ(pending.size(), 1u);
    land();
    EXPECT_EQ(pending.size(), 1u);
    land();
    EXPECT_EQ(calls.back().picked, Names { "a/b" });
    monitor->setPicked({ "a/b" });
    EXPECT_TRUE(pending.empty());
}

TEST_F(GitHubActionsMonitorTest, IntervalFollowsActivityAndTheOfflineState)
{
    monitor->setWanted("view", true);
    next = readyRuns(GitHubWorkflowRun::Status::running);
    land();
    EXPECT_TRUE(monitor->hasActive());
    EXPECT_EQ(monitor->pollInterval(), 30);
    advance(30);
    next = { GitHubAccountState::offline(), {}, {}, false };
    land();
    EXPECT_EQ(monitor->state().value(), GitHubAccountState::offline());
    EXPECT_EQ(monitor->runs().value().size(), 1u);
    EXPECT_EQ(monitor->checked().value(), Date { clock().now().adding(-30) });
    EXPECT_EQ(monitor->pollInterval(), 60);
    advance(60);
    next = readyRuns();
    land();
    EXPECT_EQ(monitor->pollInterval(), 180);
}

TEST_F(GitHubActionsMonitorTest, FailuresAndSignOut)
{
    readAndLand(readyRuns());
    statePublished = runsPublished = 0;
    readAndLand({ GitHubAccountState::failed("x"), {}, {}, false });
    readAndLand({ GitHubAccountState::failed("x"), {}, {}, false });
    EXPECT_EQ(statePublished, 1);
    readAndLand({ GitHubAccountState::failed("y"), {}, {}, false });
    EXPECT_EQ(statePublished, 2);
    EXPECT_EQ(runsPublished, 0);
    readAndLand({ GitHubAccountState::signedOut(), {}, {}, false });
    EXPECT_TRUE(monitor->runs().value().empty());
    EXPECT_TRUE(monitor->repositories().value().empty());
    EXPECT_TRUE(monitor->recent().value().empty());
    EXPECT_FALSE(monitor->checked().value());
    readAndLand(readyRuns());
    EXPECT_FALSE(calls.back().known); // the listing was forgotten
}

TEST_F(GitHubActionsMonitorTest, OpeningARunLooksTwentySecondsAfterTheLast)
{
    monitor->setWanted("view", true);
    land();
    monitor->open(workflowRun(1, GitHubWorkflowRun::Status::passed));
    advance(10);
    monitor->open(workflowRun(2, GitHubWorkflowRun::Status::passed));
    advance(19);
    EXPECT_TRUE(pending.empty());
    advance(1);
    EXPECT_EQ(pending.size(), 1u);
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(GitHubActionsMonitorTest, DemoMode)
{
    monitor->setWanted("view", true);
    monitor->showDemo(readyRuns(GitHubWorkflowRun::Status::queued), { "x/y" });
    EXPECT_TRUE(monitor->isDemo());
    EXPECT_EQ(monitor->recent().value(), Names { "x/y" });
    EXPECT_EQ(monitor->checked().value(), clock().now());
    next = { GitHubAccountState::signedOut(), {}, {}, false };
    land(); // the read under way is dropped
    EXPECT_FALSE(monitor->refreshing().value());
    EXPECT_EQ(monitor->runs().value().size(), 1u);
    monitor->refresh();
    EXPECT_TRUE(pending.empty());
    monitor->showDemo(std::nullopt);
    EXPECT_EQ(monitor->state().value(), GitHubAccountState::unknown());
    EXPECT_TRUE(monitor->runs().value().empty());
    EXPECT_EQ(pending.size(), 1u);
}

} // namespace
