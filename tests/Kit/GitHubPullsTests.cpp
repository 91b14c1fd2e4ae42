/*
 * Checks how GitHub's search answer becomes a pull request reading: which entries survive and in
 * what order, which documents are refused whole, and how totals relate to the lists. Most of this
 * goes through parse() on text. The last two tests call read() with a script in place of `gh`, to
 * check the arguments it receives and how output, exit status and error text are weighed.
 */
#include "GitHubFakeTool.h"

#include <TarnwickKit/GitHub/GitHubPulls.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace tarnwick;
using tarnwick::test::GitHubFakeTool;

namespace {

std::string pullsFixture()
{
    std::ifstream file(GitHubFakeTool::fixture("pulls.json"));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Reduces a list to its numbers in list order, so one comparison covers both which requests were
// kept and how they were sorted.
std::vector<int64_t> numbers(const std::vector<GitHubPullRequest> &list)
{
    std::vector<int64_t> result;
    for (const auto &request : list)
        result.push_back(request.number);
    return result;
}

TEST(GitHubPullsReader, ParsesTheEdgeListOfTheFixture)
{
    const auto reading = GitHubPullsReader::parse(pullsFixture());
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->state, GitHubAccountState::ready());
    EXPECT_EQ(reading->login, "octo");
    // http, repository-less and number-less entries and the null are dropped; the tie keeps
    // GitHub's order; the one without a time comes last.
    EXPECT_EQ(numbers(reading->reviews), (std::vector<int64_t> { 4, 5, 1, 3 }));
    // The total comes from the answer and may be far above the four requests listed.
    EXPECT_EQ(reading->reviewTotal, 57);
    EXPECT_EQ(numbers(reading->mine), (std::vector<int64_t> { 10, 11, 12 }));
    EXPECT_EQ(reading->mineTotal, 3);
    EXPECT_TRUE(reading->partial);

    const auto &tie = reading->reviews[0];
    EXPECT_EQ(tie.author, "bo");
    EXPECT_TRUE(tie.isDraft);
    EXPECT_EQ(tie.checks, GitHubPullRequest::Checks::none);
    EXPECT_FALSE(tie.decision);
    EXPECT_EQ(tie.reference(), "b/two#4");
    EXPECT_EQ(tie.shortReference(), "two#4");
    EXPECT_FALSE(reading->reviews[3].author);

    const auto &approved = reading->mine[0];
    EXPECT_EQ(approved.decision, GitHubPullRequest::Decision::approved);
    EXPECT_EQ(approved.checks, GitHubPullRequest::Checks::failing); // the null last entry is passed over
    EXPECT_FALSE(approved.author);
    EXPECT_FALSE(reading->mine[1].decision); // "approved" in lower case
    EXPECT_EQ(reading->mine[1].checks, GitHubPullRequest::Checks::none); // last rollup null
    EXPECT_EQ(reading->mine[2].decision, GitHubPullRequest::Decision::changesRequested);
    EXPECT_EQ(reading->mine[2].checks, GitHubPullRequest::Checks::pending);
}

TEST(GitHubPullsReader, RefusesDocumentsThatAreNoAnswer)
{
    // Both `review` and `mine` must be there, so the third text fails for lack of `mine`. A value
    // of the wrong type, such as a count given as "3" or a title given as 2, refuses the document,
    // whereas an entry that merely lacks its number is dropped, as the fixture shows.
    const std::vector<std::string> refused {
        "not json",
        R"({"data": null, "errors": [{"message": "x"}]})",
        R"({"data": {"review": {"nodes": []}}})",
        R"({"data": {"review": {}, "mine": {"issueCount": "3"}}})",
        R"({"data": {"review": {}, "mine": {}}, "errors": [null]})",
        R"({"data": {"review": {"nodes": [{"number": 1, "title": 2}]}, "mine": {}}})",
    };
    for (const auto &text : refused)
        EXPECT_FALSE(GitHubPullsReader::parse(text)) << text;
}

TEST(GitHubPullsReader, TotalsAreNeverBelowTheList)
{
    const auto reading = GitHubPullsReader::parse(R"({"data": {"review": {"issueCount": 0, "nodes": [
        {"number": 1, "title": "t", "url": "https://x/1", "repository": {"nameWithOwner": "o"}}]},
        "mine": {"nodes": []}}})");
    ASSERT_TRUE(reading);
    // The answer says 0 but one request is listed, so the total is raised to 1. `mine` has neither
    // count nor entries and gets 0.
    EXPECT_EQ(reading->reviewTotal, 1);
    EXPECT_EQ(reading->mineTotal, 0);
    EXPECT_FALSE(reading->login);
    EXPECT_FALSE(reading->partial);
    // A repository name without a slash is used whole; with one, just the part after it remains,
    // as "b/two" gives "two#4".
    EXPECT_EQ(reading->reviews[0].shortReference(), "o#1");

    // A missing review total falls back to the list's size of 1, while a total of 5 over an empty
    // list stands: totals are raised to the list, never lowered to it.
    const auto made = GitHubPullsReading::make(GitHubAccountState::ready(), std::nullopt, reading->reviews, {},
                                               std::nullopt, 5, false);
    EXPECT_EQ(made.reviewTotal, 1);
    EXPECT_EQ(made.mineTotal, 5);
}

TEST(GitHubPullsReader, AsksWithTheGraphQLDocument)
{
    auto tool = GitHubFakeTool::printing("pulls.json", 1);
    const auto reading = GitHubPullsReader::read();
    EXPECT_EQ(reading.state, GitHubAccountState::ready()); // a decodable answer wins over the status
    const auto runs = tool.runs();
    ASSERT_EQ(runs.size(), 1u);
    // The script records arguments separated by NUL, so the query's line breaks do not split it
    // and it counts as one argument.
    ASSERT_EQ(runs[0].size(), 4u);
    EXPECT_EQ(runs[0][0], "api");
    EXPECT_EQ(runs[0][1], "graphql");
    EXPECT_EQ(runs[0][2], "-f");
    EXPECT_EQ(runs[0][3], "query=" + GitHubPullsReader::query());
    // The check above uses query() on both sides; these two pin the start and the end of the text
    // itself.
    EXPECT_TRUE(GitHubPullsReader::query().starts_with("query {\n  viewer { login }\n  review: search(query: \"is:pr"));
    EXPECT_TRUE(GitHubPullsReader::query().ends_with("} } } } } }\n  }\n}"));
}

TEST(GitHubPullsReader, AnAnswerWithoutDataIsClassifiedByTheErrorOutput)
{
    // The output is valid JSON without data, so the error output supplies the message, with its
    // leading "gh: " removed.
    GitHubFakeTool tool("echo '{\"data\": null}'\necho 'gh: Field missing on type Query' >&2\nexit 1");
    const auto reading = GitHubPullsReader::read();
    EXPECT_EQ(reading, GitHubPullsReading::empty(GitHubAccountState::failed("Field missing on type Query")));
}

} // namespace
