/*
 * Checks how usage records become daily summaries, first as plain arithmetic and then through the
 * asynchronous reader. The arithmetic tests build day windows from a calendar and pass records to
 * summarize, covering overlaps, midnight and clock changes. The reader tests run its queues on a
 * manual loop, so nothing is answered until the loop runs, and they count database reads to
 * observe what is remembered. The last test uses real serial queues to check which thread the
 * answers arrive on.
 */
#include "ScreenTimeFixture.h"

#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/ScreenTime/MacScreenTime.h>
#include <TarnwickKit/ScreenTime/MacScreenTimeDay.h>
#include <TarnwickPlatform/Runtime/ManualLoop.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <gtest/gtest.h>

#include <numeric>

namespace tarnwick {

namespace {

// This zone changes its clocks, which gives the 23-hour and 25-hour days needed below.
constexpr std::string_view newYork = "America/New_York";

// A moment given in UTC.
Date utc(int64_t year, int64_t month, int64_t day, double hour, double minute = 0)
{
    return IcuCalendar::gregorian("UTC").date(year, month, day)->adding(hour * 3600 + minute * 60);
}

// A moment on New York's wall clock, on a day whose clocks do not change.
Date newYorkTime(int64_t year, int64_t month, int64_t day, double hour, double minute = 0)
{
    return IcuCalendar::gregorian(newYork).date(year, month, day)->adding(hour * 3600 + minute * 60);
}

MacScreenTimeRecord record(const std::string &bundleID, Date start, Date end)
{
    return { bundleID, start.referenceSeconds(), end.referenceSeconds() };
}

// Used to check that the hourly buckets add up to the day's total, so time is neither lost nor
// counted twice between them.
double sum(const std::array<double, 24> &hours)
{
    return std::accumulate(hours.begin(), hours.end(), 0.0);
}

// Runs one day through the same two steps as the reader tests depend on: a window from the
// calendar, then a summary of it. Passing 2030 as the current moment puts the tested days in the
// past, so their windows are not cut short at now.
MacScreenTimeDay summarizeDay(const std::vector<MacScreenTimeRecord> &records, Date dayStart)
{
    const auto calendar = IcuCalendar::gregorian(newYork);
    const auto windows = MacScreenTimeDays::windows({ dayStart }, utc(2030, 1, 1, 0), calendar);
    return MacScreenTimeDays::summarize(records, windows.front().first.referenceSeconds(),
        windows.front().second.referenceSeconds(), calendar, MacScreenTimeDays::excludedBundleIDs());
}

} // namespace

// Two apps are in use from 10:00 to 11:00, so each gets 3,600 seconds while the total counts that
// hour once. The first app's two records overlap and merge to one hour instead of 80 minutes; the
// touching records at noon join to another. The total is 3,600 + 3,600 + 600 = 7,800.
TEST(ScreenTimeSummary, AppsCountOnceAndTheTotalCountsTimeOnce)
{
    const Date day = newYorkTime(2024, 6, 12, 0);
    const auto summary = summarizeDay(
        {
            record("com.b.two", newYorkTime(2024, 6, 12, 10), newYorkTime(2024, 6, 12, 11)),
            record("com.a.one", newYorkTime(2024, 6, 12, 10), newYorkTime(2024, 6, 12, 10, 40)),
            record("com.a.one", newYorkTime(2024, 6, 12, 10, 20), newYorkTime(2024, 6, 12, 11)),
            record("com.c.touching", newYorkTime(2024, 6, 12, 12), newYorkTime(2024, 6, 12, 12, 30)),
            record("com.c.touching", newYorkTime(2024, 6, 12, 12, 30), newYorkTime(2024, 6, 12, 13)),
            record("app.hollowmarsh.orrery", newYorkTime(2024, 6, 12, 14), newYorkTime(2024, 6, 12, 15)),
            record("com.apple.loginwindow", newYorkTime(2024, 6, 12, 14), newYorkTime(2024, 6, 12, 15)),
            record("com.apple.ScreenSaver.Engine", newYorkTime(2024, 6, 12, 14), newYorkTime(2024, 6, 12, 15)),
            record("app.hollowmarsh.elsewhere", newYorkTime(2024, 6, 12, 16), newYorkTime(2024, 6, 12, 16, 10)),
        },
        day);
    EXPECT_EQ(summary.day, day);
    // Apps are ordered by time used, longest first, and equal times by bundle ID, which is why the
    // first two are swapped from the input order. The last app shares a prefix with an excluded
    // one and is still listed, so exclusion does not go by that prefix.
    EXPECT_EQ(summary.apps,
        (std::vector<MacScreenTimeApp> { { "com.a.one", 3600 }, { "com.b.two", 3600 },
            { "com.c.touching", 3600 }, { "app.hollowmarsh.elsewhere", 600 } }));
    EXPECT_DOUBLE_EQ(summary.totalSeconds, 7800);
    EXPECT_DOUBLE_EQ(summary.hourlySeconds[10], 3600);
    // The three records at 14:00 belong to excluded apps, so that hour stays at zero.
    EXPECT_DOUBLE_EQ(summary.hourlySeconds[14], 0);
    EXPECT_DOUBLE_EQ(sum(summary.hourlySeconds), summary.totalSeconds);
    EXPECT_EQ(summary.lastRecorded, newYorkTime(2024, 6, 12, 16, 10));
    // This sums the apps after the first three. A negative count acts as zero and gives 3 × 3,600
    // + 600 = 11,400, more than the total because simultaneous use is counted per app; a count
    // beyond the list gives 0.
    EXPECT_DOUBLE_EQ(summary.otherSeconds(3), 600);
    EXPECT_DOUBLE_EQ(summary.otherSeconds(-1), 11'400);
    EXPECT_DOUBLE_EQ(summary.otherSeconds(9), 0);
}

TEST(ScreenTimeSummary, ARecordAcrossMidnightSplitsBetweenDays)
{
    const auto calendar = IcuCalendar::gregorian(newYork);
    const std::vector<MacScreenTimeRecord> records
        = { record("com.a", newYorkTime(2024, 6, 12, 23, 30), newYorkTime(2024, 6, 13, 0, 30)) };
    // The windows meet at midnight, so the single hour from 23:30 to 00:30 must yield 1,800
    // seconds on either side with no second shared or dropped.
    const auto windows = MacScreenTimeDays::windows(
        { newYorkTime(2024, 6, 12, 0), newYorkTime(2024, 6, 13, 0) }, utc(2030, 1, 1, 0), calendar);
    ASSERT_EQ(windows.size(), 2u);
    const auto first = MacScreenTimeDays::summarize(records, windows[0].first.referenceSeconds(),
        windows[0].second.referenceSeconds(), calendar, {});
    const auto second = MacScreenTimeDays::summarize(records, windows[1].first.referenceSeconds(),
        windows[1].second.referenceSeconds(), calendar, {});
    EXPECT_DOUBLE_EQ(first.hourlySeconds[23], 1800);
    EXPECT_DOUBLE_EQ(second.hourlySeconds[0], 1800);
    EXPECT_DOUBLE_EQ(first.totalSeconds + second.totalSeconds, 3600);
}

// The whole of each day in use: 23 hours when the clocks go forward, 25 when they go back.
TEST(ScreenTimeSummary, DaysWhoseClocksChangeKeepEveryHour)
{
    struct Case
    {
        int64_t month;
        int64_t day;
        double hours;
        // In March the hour from 2:00 does not exist and stays at 0. In November the hour from
        // 1:00 occurs twice and collects 7,200 seconds, so a bucket can exceed 3,600.
        std::size_t changedHour;
        double changedSeconds;
    };
    for (const Case c : { Case { 3, 10, 23, 2, 0 }, Case { 11, 3, 25, 1, 7200 } }) {
        const auto calendar = IcuCalendar::gregorian(newYork);
        // 17:00 UTC falls around midday in New York in both seasons, so startOfDay finds the
        // intended local date.
        const Date start = calendar.startOfDay(utc(2024, c.month, c.day, 17));
        // The record starts an hour early and runs 30 hours past the day's start, which covers
        // even a 25-hour day. The summary must clip it to 82,800 seconds in March and 90,000 in
        // November.
        const auto summary = summarizeDay(
            { record("com.a", start.adding(-3600), start.adding(30 * 3600)) }, start);
        EXPECT_DOUBLE_EQ(summary.totalSeconds, c.hours * 3600) << c.month;
        EXPECT_DOUBLE_EQ(summary.hourlySeconds[c.changedHour], c.changedSeconds) << c.month;
        EXPECT_DOUBLE_EQ(summary.hourlySeconds[12], 3600) << c.month;
        EXPECT_DOUBLE_EQ(sum(summary.hourlySeconds), summary.totalSeconds) << c.month;
    }
}

TEST(ScreenTimeSummary, AverageCountsOnlyDaysWithApps)
{
    MacScreenTimeDay empty;
    MacScreenTimeDay used;
    used.apps = { { "com.a", 100 } };
    used.totalSeconds = 100;
    MacScreenTimeDay more = used;
    more.totalSeconds = 300;
    // With no used day there is nothing to divide by, so the result is absent instead of zero.
    EXPECT_FALSE(MacScreenTimeDays::averageSeconds({ empty, empty }));
    // The empty day is left out of the divisor: (100 + 300) / 2 = 200.
    EXPECT_EQ(MacScreenTimeDays::averageSeconds({ used, empty, more }), 200);
}

namespace {

// The reader over a test database, its queues and main queue in virtual time, counting the
// database reads.
class ScreenTimeReaderTest : public testing::Test
{
protected:
    ScreenTimeReaderTest()
    {
        MacScreenTimeEnvironment environment;
        environment.database = fixture.path;
        environment.clock = &loop.clock();
        // Both queues are driven by the same loop as the main queue, so queued work waits for
        // runUntilIdle or advance and the tests stay on one thread.
        environment.dayQueue = std::make_shared<LoopQueue>("days", loop);
        environment.recordsQueue = std::make_shared<LoopQueue>("records", loop);
        environment.calendar = [] { return IcuCalendar::gregorian(newYork); };
        // The real database read is wrapped, so a test can tell an answer from memory from one
        // that went to the file.
        environment.readRecords = [this](const std::filesystem::path &path, double from, double to,
                                      const Clock &clock) {
            ++reads;
            return MacScreenTimeDatabase::readRecords(path, from, to, clock);
        };
        environment.workspace.openApplication = [this](std::string_view id) {
            opened.emplace_back(id);
            return false;
        };
        // The host's own ID is given here so that its use can be left out of the summaries, as the
        // test of today's use expects.
        environment.runningBundleID = "com.example.host";
        reader = MacScreenTime::make(std::move(environment));
    }

    std::optional<MacScreenTimeDay> summary(Date moment)
    {
        // The outer optional records that the callback ran and the inner one is its answer, so a
        // reader that stays silent is not mistaken for one that answers with no day. The callback
        // writes to this local, so the loop must finish before the method returns.
        std::optional<std::optional<MacScreenTimeDay>> result;
        reader->summary(moment, [&](std::optional<MacScreenTimeDay> day) { result = std::move(day); });
        loop.runUntilIdle();
        EXPECT_TRUE(result) << "no answer";
        return result.value_or(std::nullopt);
    }

    std::optional<std::vector<MacScreenTimeDay>> recentDays(int count)
    {
        std::optional<std::optional<std::vector<MacScreenTimeDay>>> result;
        reader->recentDays(count, [&](auto days) { result = std::move(days); });
        loop.runUntilIdle();
        EXPECT_TRUE(result) << "no answer";
        return result.value_or(std::nullopt);
    }

    // 2024-11-05 12:00 New York.
    ManualLoop loop { utc(2024, 11, 5, 17) };
    MainLoopBinding mainBinding { loop };
    test::KnowledgeFixture fixture { test::testHome() / "Knowledge/knowledgeC.db" };
    int reads = 0;
    std::vector<std::string> opened;
    // Declared last and so destroyed first, while the loop, the clock and the counters that its
    // environment refers to still exist.
    std::shared_ptr<MacScreenTime> reader;
};

} // namespace

TEST_F(ScreenTimeReaderTest, ADayIsRememberedFor30Seconds)
{
    fixture.add("com.a", newYorkTime(2024, 11, 4, 10), newYorkTime(2024, 11, 4, 11));
    fixture.close();
    const Date yesterday = newYorkTime(2024, 11, 4, 15);
    ASSERT_TRUE(summary(yesterday));
    // The second request is answered from memory, so the two calls together cost one read.
    EXPECT_EQ(summary(yesterday)->apps, (std::vector<MacScreenTimeApp> { { "com.a", 3600 } }));
    EXPECT_EQ(reads, 1);
    loop.advance(29.9);
    ASSERT_TRUE(summary(yesterday));
    EXPECT_EQ(reads, 1);
    // This brings the age to 30 seconds, at which the remembered day has expired; at 29.9 it was
    // still used.
    loop.advance(0.1);
    ASSERT_TRUE(summary(yesterday));
    EXPECT_EQ(reads, 2);
    // No time passes here, so the extra read comes from clearing the cache alone.
    reader->clearCache();
    ASSERT_TRUE(summary(yesterday));
    EXPECT_EQ(reads, 3);
}

TEST_F(ScreenTimeReaderTest, TwoCallersMissingTheSameDayReadOnce)
{
    fixture.close();
    int answers = 0;
    // Both requests are made before the loop runs, so the second arrives while the first is
    // unanswered and must share its read. The database has no rows, yet both get a day, because an
    // empty day is still an answer.
    for (int caller = 0; caller < 2; ++caller)
        reader->today([&](std::optional<MacScreenTimeDay> day) { answers += day ? 1 : 0; });
    EXPECT_EQ(answers, 0) << "answers come on the main queue";
    loop.runUntilIdle();
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(reads, 1);
}

TEST_F(ScreenTimeReaderTest, TodayCountsUseOnlyUntilNow)
{
    fixture.add("com.a", newYorkTime(2024, 11, 5, 11), newYorkTime(2024, 11, 5, 13));
    fixture.add("com.example.host", newYorkTime(2024, 11, 5, 9), newYorkTime(2024, 11, 5, 10));
    fixture.close();
    const auto today = summary(loop.clock().now());
    ASSERT_TRUE(today);
    // Now is 12:00, so the record from 11:00 to 13:00 counts for one hour, and the host's hour
    // from 9:00 is excluded. The last recorded moment is likewise cut to now.
    EXPECT_DOUBLE_EQ(today->totalSeconds, 3600);
    EXPECT_EQ(today->lastRecorded, loop.clock().now());
    // A day that has not begun is empty, not absent.
    const auto tomorrow = summary(newYorkTime(2024, 11, 6, 9));
    ASSERT_TRUE(tomorrow);
    EXPECT_TRUE(tomorrow->isEmpty());
    EXPECT_EQ(tomorrow->totalSeconds, 0);
    EXPECT_FALSE(tomorrow->lastRecorded);
}

TEST_F(ScreenTimeReaderTest, RecentDaysAreOneToTwentyEight)
{
    fixture.close();
    const Date today = IcuCalendar::gregorian(newYork).startOfDay(loop.clock().now());
    // Counts are clamped to 1 through 28, so 0 and -5 give one day and 40 gives 28. Today comes
    // last in the list.
    for (const auto &[count, expected] : { std::pair { 0, 1 }, { -5, 1 }, { 7, 7 }, { 40, 28 } }) {
        const auto days = recentDays(count);
        ASSERT_TRUE(days);
        ASSERT_EQ(days->size(), static_cast<std::size_t>(expected)) << count;
        EXPECT_EQ(days->back().day, today);
    }
    // A week across the day the clocks went back starts each day at local midnight.
    const auto week = recentDays(7);
    EXPECT_EQ(week->front().day, newYorkTime(2024, 10, 30, 0));
    // November 4 begins at 05:00 UTC, whereas days before the change on November 3 began at 04:00.
    // Stepping back in blocks of 24 hours would miss local midnight on one side.
    EXPECT_EQ(week->at(5).day, utc(2024, 11, 4, 5));
}

TEST_F(ScreenTimeReaderTest, WithoutAccessNothingIsRead)
{
    fixture.close();
    // With the file gone the access check already fails, so both requests answer with nothing and
    // the counted read function is not called.
    std::filesystem::remove(fixture.path);
    EXPECT_FALSE(summary(loop.clock().now()));
    EXPECT_FALSE(recentDays(3));
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(reader->access(), MacScreenTimeAccess::unavailable);
}

TEST_F(ScreenTimeReaderTest, TheAccessAnswerIsRememberedFor5Seconds)
{
    fixture.close();
    // The bytes are kept so that the same valid database can be put back after it is removed.
    const auto saved = fixture.folderBytes();
    std::filesystem::remove(fixture.path);
    EXPECT_EQ(reader->access(), MacScreenTimeAccess::unavailable);
    std::ofstream(fixture.path, std::ios::binary) << saved.at("knowledgeC.db");
    // The file is back, yet the refusal is still remembered at 4.9 seconds; at 5 seconds the file
    // is checked again.
    loop.advance(4.9);
    EXPECT_EQ(reader->access(), MacScreenTimeAccess::unavailable);
    loop.advance(0.1);
    EXPECT_EQ(reader->access(), MacScreenTimeAccess::granted);
}

TEST_F(ScreenTimeReaderTest, SettingsLinksOpenTheDesktopsSettings)
{
    reader->openFullDiskAccessSettings();
    reader->openScreenTimeSettings();
    // Both links ask for the same application. The callback reports failure, and it is still
    // called once per link.
    EXPECT_EQ(opened, (std::vector<std::string> { "org.gnome.Settings", "org.gnome.Settings" }));
}

} // namespace tarnwick

namespace tarnwick {

namespace {

class ScreenTimeQueuesTest : public test::VirtualTimeTest
{
};

} // namespace

// With the reader's own serial queues, results still come back on the main queue, in order.
TEST_F(ScreenTimeQueuesTest, ResultsComeBackOnTheMainQueue)
{
    test::KnowledgeFixture fixture(test::testHome() / "Knowledge/knowledgeC.db");
    // The record lasts 600 - 60 = 540 seconds. For the day to hold all of it, the loop's current
    // moment must be at least ten minutes past midnight UTC.
    fixture.add("com.a", loop.clock().now().adding(-600), loop.clock().now().adding(-60));
    fixture.close();
    MacScreenTimeEnvironment environment;
    environment.database = fixture.path;
    environment.clock = &loop.clock();
    environment.dayQueue = std::make_shared<SerialQueue>(std::string(MacScreenTime::dayQueueLabel));
    environment.recordsQueue
        = std::make_shared<SerialQueue>(std::string(MacScreenTime::recordsQueueLabel));
    environment.calendar = [] { return IcuCalendar::gregorian("UTC"); };
    const auto reader = MacScreenTime::make(std::move(environment));

    // The test's own thread acts as the main thread, and its ID is taken before any request is
    // made so that the callbacks can compare against it.
    const auto mainThread = std::this_thread::get_id();
    // The callbacks append without a lock, which relies on both running on the main thread, as
    // they check.
    std::vector<std::string> answers;
    reader->today([&](std::optional<MacScreenTimeDay> day) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        answers.push_back(day ? std::to_string(day->totalSeconds) : "none");
    });
    reader->records(loop.clock().now().adding(-3600), loop.clock().now(), [&](auto records) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        answers.push_back(records ? std::to_string(records->size()) : "none");
    });
    // Waiting for both answers also keeps the locals captured by reference alive until the
    // callbacks have run.
    ASSERT_TRUE(runUntil([&] { return answers.size() == 2; }));
    // Counting checks that each answer came once without fixing which came first. std::to_string
    // prints a double with six decimals, hence the zeros.
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "540.000000"), 1);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "1"), 1);
}

} // namespace tarnwick
