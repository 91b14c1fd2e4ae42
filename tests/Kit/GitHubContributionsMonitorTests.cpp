/*
 * Drives a contributions monitor through its reads, demand, demo mode and profile opening, in
 * virtual time. The monitor's reader returns a copy of `next`, but background work stays in
 * `pending` until land() runs it, so a test may still change `next` after the refresh that queued
 * the read. Counters in the fixture record reader calls, onLook calls and published calendars, and
 * the tests compare them with the values the monitor holds.
 */
#include "GitHubMonitorTestSupport.h"

#include <TarnwickKit/GitHub/GitHubContributionsMonitor.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// One week holding a single day is enough here. The total is a parameter so that a test can tell
// two calendars apart: the demo one carries 99 where the live default carries 7.
GitHubContributionsReading readyCalendar(int64_t total = 7)
{
    return { GitHubAccountState::ready(),
             GitHubContributions { "octo", "https://github.com/octo", total, { { { "2024-05-01", 3, 7, 4 } } } } };
}

class GitHubContributionsMonitorTest : public test::GitHubMonitorTest
{
protected:
    void SetUp() override
    {
        monitor = GitHubContributionsMonitor::make([this] { ++reads; return next; }, environment());
        monitor->onLook = [this] { ++looks; };
        // Subscribing must not itself count as a publication: ApplyRulesPerState expects 1 after
        // its first calendar. The subscriptions are declared after the monitor, so they are
        // destroyed before it.
        subscriptions.push_back(monitor->contributions().subscribe([this](const auto &) { ++calendarPublished; }));
    }

    void readAndLand(GitHubContributionsReading reading)
    {
        next = std::move(reading);
        monitor->refresh();
        land();
    }

    GitHubContributionsReading next = readyCalendar();
    std::shared_ptr<GitHubContributionsMonitor> monitor;
    std::vector<Subscription> subscriptions;
    int looks = 0;
    int calendarPublished = 0;
};

TEST_F(GitHubContributionsMonitorTest, OneReadAtATime)
{
    monitor->refresh();
    monitor->refresh();
    // The second refresh finds a read under way and queues nothing; it does not reach onLook
    // either, hence one look for two calls.
    EXPECT_EQ(pending.size(), 1u);
    EXPECT_TRUE(monitor->isLooking());
    land();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(monitor->state().value(), GitHubAccountState::ready());
    EXPECT_EQ(monitor->checked().value(), clock().now());
}

TEST_F(GitHubContributionsMonitorTest, DemandPollsEveryHalfHourAndFiveMinutesWhileOffline)
{
    monitor->setWanted("view", true);
    land();
    // One short of the interval nothing may be due; the advance by 1 below completes it and must
    // queue the poll.
    advance(GitHubContributionsMonitor::interval - 1);
    EXPECT_TRUE(pending.empty());
    next = { GitHubAccountState::offline(), std::nullopt };
    advance(1);
    land();
    EXPECT_EQ(monitor->pollInterval(), GitHubContributionsMonitor::offlineInterval);
    EXPECT_TRUE(monitor->contributions().value()); // kept beside the offline state
    // After the offline reading the next poll is due one shorter interval later, and the ready
    // answer that lands then restores the normal one.
    advance(GitHubContributionsMonitor::offlineInterval);
    EXPECT_EQ(pending.size(), 1u);
    next = readyCalendar();
    land();
    EXPECT_EQ(monitor->pollInterval(), GitHubContributionsMonitor::interval);
}

TEST_F(GitHubContributionsMonitorTest, ApplyRulesPerState)
{
    readAndLand(readyCalendar());
    const auto checked = monitor->checked().value();
    advance(5);
    readAndLand({ GitHubAccountState::failed("nope"), std::nullopt });
    EXPECT_EQ(monitor->state().value(), GitHubAccountState::failed("nope"));
    // A failed reading leaves the time of the last good one. The clock moved by 5 in between, so a
    // monitor that stamped failures as well would differ here.
    EXPECT_EQ(monitor->checked().value(), checked);
    readAndLand(readyCalendar());
    // The count also shows that the failure kept the calendar: clearing it and filling it again
    // would have been published too.
    EXPECT_EQ(calendarPublished, 1); // equal calendar, not published again
    EXPECT_EQ(monitor->checked().value(), clock().now());
    readAndLand({ GitHubAccountState::signedOut(), std::nullopt });
    EXPECT_FALSE(monitor->contributions().value());
    EXPECT_FALSE(monitor->checked().value());
}

TEST_F(GitHubContributionsMonitorTest, DemoModeAndTheProfile)
{
    monitor->refresh();
    const Date given { 1'700'000'000 };
    monitor->showDemo(readyCalendar(99), given);
    EXPECT_EQ(looks, 1);
    next = { GitHubAccountState::signedOut(), std::nullopt };
    land();
    // The read queued before the demo still ends the looking, but its signed-out answer is
    // dropped: the total stays 99 and the given date stands.
    EXPECT_FALSE(monitor->isLooking());
    EXPECT_EQ(monitor->contributions().value()->total, 99);
    EXPECT_EQ(monitor->checked().value(), given);
    monitor->refresh(); // a look in demo mode only tells the client
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(looks, 2);
    monitor->openProfile();
    EXPECT_TRUE(opened.empty());

    monitor->showDemo(std::nullopt);
    EXPECT_EQ(monitor->state().value(), GitHubAccountState::unknown());
    EXPECT_FALSE(monitor->contributions().value());
    EXPECT_TRUE(pending.empty()); // nobody wants it
    // Without a calendar there is no profile address, so this opens the plain site, the first
    // entry expected in `opened`; the call after the ready reading opens the second.
    monitor->openProfile();
    next = readyCalendar();
    monitor->refresh();
    land();
    monitor->setWanted("view", true); // looked just now: the demand alone does not look again
    monitor->openProfile();
    EXPECT_EQ(opened, (std::vector<std::string> { "https://github.com", "https://github.com/octo" }));
    // Now the view wants the calendar, so ending the demo queues a read at once, although the
    // clock has not moved since the last one.
    monitor->showDemo(readyCalendar());
    monitor->showDemo(std::nullopt);
    EXPECT_EQ(pending.size(), 1u);
}

} // namespace
