/*
 * Checks the calendar's own arithmetic (streaks, weekly sum, month labels, level columns) on
 * values built in memory, then the reader that turns GitHub's JSON into such a calendar. The
 * reader is tested through parse() on plain text and through read(), which runs a `gh` command.
 * For read() a GitHubFakeTool must be constructed first, since its constructor writes the script
 * that answers in place of `gh`.
 */
#include "GitHubFakeTool.h"

#include <TarnwickKit/GitHub/GitHubContributions.h>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

using namespace tarnwick;
using tarnwick::test::GitHubFakeTool;
using Day = GitHubContributionDay;

namespace {

// Builds one week per inner list. The weekday runs on across weeks instead of starting again, so {
// { 1, 2 }, { 3, 4, 5 } } gets weekdays 0, 1 and 2, 3, 4. All days share firstDate, so the result
// suits tests of counts, not of dates or months.
GitHubContributions calendarOf(const std::vector<std::vector<int64_t>> &counts, const std::string &firstDate = "2024-05-01")
{
    GitHubContributions calendar { "octo", std::nullopt, 0, {} };
    int day = 0;
    for (const auto &week : counts) {
        std::vector<Day> days;
        for (const auto count : week) {
            days.push_back({ firstDate, day % 7, count, count > 0 ? 1 : 0 });
            ++day;
        }
        calendar.weeks.push_back(days);
    }
    return calendar;
}

TEST(GitHubContributions, Streaks)
{
    struct Case { std::vector<int64_t> counts; int64_t current; int64_t longest; };
    // A single zero at the end does not break the current streak: 3, 0, 2, 5, 0 still gives 2,
    // from the days with 2 and 5. A second zero does, so 4, 0, 0 gives 0 while the longest stays
    // 1.
    const std::vector<Case> cases {
        { { 3, 0, 2, 5, 0 }, 2, 2 },
        { { 3, 0, 2, 5, 1 }, 3, 3 },
        { { 4, 0, 0 }, 0, 1 },
        { { 1, 1, 1, 0, 1 }, 1, 3 },
    };
    for (const auto &each : cases) {
        const auto calendar = calendarOf({ each.counts });
        EXPECT_EQ(calendar.currentStreak(), each.current);
        EXPECT_EQ(calendar.longestStreak(), each.longest);
    }
    const GitHubContributions empty { "o", std::nullopt, 0, {} };
    EXPECT_EQ(empty.currentStreak(), 0);
    EXPECT_EQ(empty.longestStreak(), 0);
    EXPECT_EQ(empty.thisWeek(), 0);
    EXPECT_TRUE(empty.days().empty());
    EXPECT_TRUE(empty.monthStarts().empty());
    EXPECT_TRUE(empty.levels(5).empty());
    // Just the last week is summed: 3 + 4 + 5 = 12, without the 1 and 2 of the week before.
    EXPECT_EQ(calendarOf({ { 1, 2 }, { 3, 4, 5 } }).thisWeek(), 12);
}

// The counts come from the tool's output: a sum past the 64-bit range stops at its top.
TEST(GitHubContributions, ThisWeekSaturates)
{
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    const std::string reply = R"({"data":{"viewer":{"login":"octo","contributionsCollection":{)"
                              R"("contributionCalendar":{"weeks":[{"contributionDays":[)"
                              R"({"date":"2024-05-01","weekday":0,"contributionCount":9223372036854775807},)"
                              R"({"date":"2024-05-02","weekday":1,"contributionCount":9223372036854775807}]}]}}}}})";
    // Parsing must keep a count at the very top of the range, or the sum below would not reach the
    // limit.
    const auto parsed = GitHubContributionsReader::parse(reply);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->thisWeek(), most);
    // Once at the top the sum has to stay there while further days are added; signed overflow
    // would be undefined behaviour. The next line reaches the limit exactly, with most - 2 + 1 +
    // 1, and needs no clamping.
    EXPECT_EQ(calendarOf({ { most, 1, most } }).thisWeek(), most);
    EXPECT_EQ(calendarOf({ { most - 2, 1, 1 } }).thisWeek(), most);
}

TEST(GitHubContributions, MonthStarts)
{
    const auto week = [](const std::string &date) { return std::vector<Day> { { date, 0, 0, 0 } }; };
    GitHubContributions calendar { "o", std::nullopt, 0,
        { week("2024-05-01"), week("2024-05-08"), week("2024-xx"), week("2024-06-05"), week("2024-06-12"),
          week("2024-07-03") } };
    using Start = GitHubContributions::MonthStart;
    // Each pair is a week's index and its month. Weeks 1 and 4 repeat the month before them, and
    // week 2 has no readable month, so it neither starts one nor hides June at index 3.
    EXPECT_EQ(calendar.monthStarts(), (std::vector<Start> { { 0, 5 }, { 3, 6 }, { 5, 7 } }));
    calendar.weeks[0] = week("2024-04-28");
    // April would sit at index 0 with May right beside it at index 1, so April gets no entry. In
    // the first calendar May at 0 is kept, its neighbour being three weeks away.
    EXPECT_EQ(calendar.monthStarts(), (std::vector<Start> { { 1, 5 }, { 3, 6 }, { 5, 7 } }));
    EXPECT_EQ((Day { "2024-07-9", 0, 0, 0 }).month(), 7);
    // Empty pieces between dashes are passed over, which leaves 2024, 07 and 09. Three pieces are
    // needed, so "2024-07" has no month, and neither has a date whose middle piece is not a
    // number.
    EXPECT_EQ((Day { "-2024--07--09-", 0, 0, 0 }).month(), 7);
    EXPECT_FALSE((Day { "2024-07", 0, 0, 0 }).month());
    EXPECT_FALSE((Day { "2024-ju-01", 0, 0, 0 }).month());
}

TEST(GitHubContributions, LevelColumns)
{
    GitHubContributions calendar { "o", std::nullopt, 0,
        { { { "a", 0, 0, 1 } }, { { "b", 0, 0, 9 }, { "c", 2, 0, -1 }, { "d", 2, 0, 3 }, { "e", 8, 0, 2 } } } };
    // Asking for one column takes the last week, not the first. Its level 9 is cut to 4; weekday 2
    // appears twice and the later day wins with 3; weekday 8 lies outside the week and is dropped.
    // Two of seven slots are filled, which leaves the five empty ones counted below.
    const auto columns = calendar.levels(1);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0][0], 4);
    EXPECT_EQ(columns[0][2], 3);
    EXPECT_EQ(std::count(columns[0].begin(), columns[0].end(), std::nullopt), 5);
    // Asking for more weeks than there are gives the two that exist, without padding.
    EXPECT_EQ(calendar.levels(10).size(), 2u);
    EXPECT_TRUE(calendar.levels(0).empty());
    EXPECT_TRUE(calendar.levels(-2).empty());
}

TEST(GitHubContributionsReader, ParsesAndDropsBadDays)
{
    std::ifstream file(GitHubFakeTool::fixture("contributions.json"));
    std::stringstream text;
    text << file.rdbuf();
    const auto calendar = GitHubContributionsReader::parse(text.str());
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->login, "octo");
    EXPECT_EQ(calendar->profile, "https://github.com/octo"); // the look-alike host gives way
    // The total is not rebuilt from the days: the counts kept below add up to 17.
    EXPECT_EQ(calendar->total, 0);
    ASSERT_EQ(calendar->weeks.size(), 2u);
    EXPECT_EQ(calendar->weeks[0], (std::vector<Day> { { "2024-05-01", 3, 1, 1 }, { "2024-05-02", 4, 0, 0 }, { "2024-05-03", 5, 3, 2 } }));
    EXPECT_EQ(calendar->weeks[1], (std::vector<Day> { { "2024-05-12", 0, 4, 1 }, { "2024-05-13", 1, 0, 0 }, { "2024-05-14", 2, 9, 4 } }));
}

TEST(GitHubContributionsReader, RefusesAnswersWithoutACalendar)
{
    // A calendar without a login is refused, and so is a login without a calendar. In the last
    // text the single day has a weekday of the wrong type, and that refuses the whole answer
    // instead of dropping the day.
    for (const char *text : { "", "[]", R"({"data": null})", R"({"data": {"viewer": null}})",
                              R"({"data": {"viewer": {"contributionsCollection": {"contributionCalendar": {}}}}})",
                              R"({"data": {"viewer": {"login": "o", "contributionsCollection": {}}}})",
                              R"({"data": {"viewer": {"login": "o", "contributionsCollection": {"contributionCalendar": {"weeks": [{"contributionDays": [{"weekday": "1"}]}]}}}}})" })
        EXPECT_FALSE(GitHubContributionsReader::parse(text)) << text;
    // With a login present, a calendar that lacks its weeks is still an answer, just an empty one.
    const auto noWeeks = GitHubContributionsReader::parse(
        R"({"data": {"viewer": {"login": "o", "url": "https://gist.github.com/o", "contributionsCollection": {"contributionCalendar": {}}}}})");
    ASSERT_TRUE(noWeeks);
    EXPECT_TRUE(noWeeks->weeks.empty());
    EXPECT_EQ(noWeeks->profile, "https://gist.github.com/o");
}

TEST(GitHubContributionsReader, ProfileAddressRule)
{
    const std::vector<std::pair<std::string, bool>> cases {
        { "https://github.com/o", true }, { "https://api.github.com/o", true }, { "https://github.com:8443/o?x", true },
        { "http://github.com/o", false }, { "https://evilgithub.com/o", false }, { "https://GitHub.com/o", false },
        { "https:///o", false }, { "https://github.com@evil.com/o", false }, { "mailto:o@github.com", false },
    };
    for (const auto &[address, accepted] : cases)
        EXPECT_EQ(GitHubContributionsReader::profileURL(address).has_value(), accepted) << address;
}

TEST(GitHubContributionsReader, ReadsThroughTheTool)
{
    // The script prints a good calendar but exits with 2; a calendar that parses outweighs the
    // status.
    auto tool = GitHubFakeTool::printing("contributions.json", 2);
    const auto reading = GitHubContributionsReader::read();
    EXPECT_EQ(reading.state, GitHubAccountState::ready());
    ASSERT_TRUE(reading.contributions);
    const auto runs = tool.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string> { "api", "graphql", "-f", GitHubContributionsReader::queryArgument() }));
    // The comparison above has queryArgument() on both sides, so this length is what notices an
    // edit to the query. Change it together with the query text.
    EXPECT_EQ(GitHubContributionsReader::queryArgument().size(), 236u);
}

TEST(GitHubContributionsReader, ExitFourWithoutACalendarIsSignedOut)
{
    // The printed text is one that parse() refuses, so the exit status decides, and 4 means signed
    // out.
    GitHubFakeTool tool("echo '{\"data\": null}'\nexit 4");
    EXPECT_EQ(GitHubContributionsReader::read(), (GitHubContributionsReading { GitHubAccountState::signedOut(), std::nullopt }));
}

} // namespace
