#include "GitHubFakeTool.h"

#include <TarnwickKit/GitHub/GitHubActions.h>
#include <TarnwickKit/GitHub/GitHubWeb.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

using namespace tarnwick;
using tarnwick::test::GitHubFakeTool;
using Status = GitHubWorkflowRun::Status;

namespace {

std::string actionsFixture(const std::string &name)
{
    std::ifstream file(GitHubFakeTool::fixture(name));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<int64_t> ids(const std::vector<GitHubWorkflowRun> &runs)
{
    std::vector<int64_t> result;
    for (const auto &run : runs)
        result.push_back(run.id);
    return result;
}

// Answers the runs requests of a/one and b/two from fixtures; every other repository is a 404.
std::string routedTool(const std::string &listing = "[]")
{
    return "case \"$4\" in\n"
           "  repos/a/one/*) cat '" + GitHubFakeTool::fixture("runs-one.json").string() + "' ;;\n"
           "  repos/b/two/*) cat '" + GitHubFakeTool::fixture("runs-two.json").string() + "' ;;\n"
           "  user/repos*) echo '" + listing + "' ;;\n"
           "  *) echo 'gh: Not Found (HTTP 404)' >&2; exit 1 ;;\n"
           "esac";
}

TEST(GitHubWorkflowRun, StatusFromGitHubsTexts)
{
    using Text = std::optional<std::string>;
    const std::vector<std::tuple<Text, Text, Status>> cases {
        { "completed", "success", Status::passed },
        { "completed", "timed_out", Status::failed },
        { "completed", "startup_failure", Status::failed },
        { "completed", "action_required", Status::actionRequired },
        { "completed", "neutral", Status::skipped },
        { "in_progress", "failure", Status::running },
        { "requested", std::nullopt, Status::queued },
        { "pending", "success", Status::queued },
        { "waiting", std::nullopt, Status::waiting },
        { "completed", std::nullopt, Status::skipped },
        { "completed", "whatever", Status::skipped },
        { "completed", "Success", Status::skipped },
        { std::nullopt, std::nullopt, Status::queued },
        { std::nullopt, "cancelled", Status::cancelled },
        { "odd", std::nullopt, Status::queued },
    };
    for (const auto &[status, conclusion, expected] : cases)
        EXPECT_EQ(GitHubWorkflowRunStatus::from(status, conclusion), expected)
            << status.value_or("-") << " " << conclusion.value_or("-");
}

TEST(GitHubWorkflowRun, StoredTextsAndTitles)
{
    EXPECT_EQ(GitHubWorkflowRunStatus::fromString("passed"), Status::passed);
    EXPECT_FALSE(GitHubWorkflowRunStatus::fromString("Passed"));
    EXPECT_EQ(GitHubWorkflowRunStatus::toString(Status::actionRequired), "actionRequired");
    EXPECT_EQ(GitHubWorkflowRunStatus::title(Status::actionRequired), "Needs approval");
    EXPECT_EQ(nlohmann::json("passed").get<Status>(), Status::passed);
    EXPECT_THROW(nlohmann::json("Passed").get<Status>(), nlohmann::json::exception);
    EXPECT_EQ(nlohmann::json(Status::actionRequired).dump(), "\"actionRequired\"");
    EXPECT_TRUE(GitHubWorkflowRunStatus::isActive(Status::waiting));
    EXPECT_FALSE(GitHubWorkflowRunStatus::isActive(Status::passed));
}

TEST(GitHubWorkflowRun, RepositoryName)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        { "a/b", "b" }, { "plain", "plain" }, { "owner/", "owner" }, { "", "" }, { "a/b/c//", "c" }, { "/", "/" },
    };
    for (const auto &[repository, name] : cases) {
        GitHubWorkflowRun run;
        run.repository = repository;
        EXPECT_EQ(run.repositoryName(), name) << repository;
    }
}

TEST(GitHubActionsReader, FullNames)
{
    const std::string hundred(100, 'x');
    const std::vector<std::pair<std::string, bool>> cases {
        { "owner/repo", true }, { "my-org/re_po.js", true }, { "a/" + hundred, true },
        { "a/" + hundred + "x", false }, { "a/b/c", false }, { "/b", false }, { "a/", false },
        { "./b", false }, { "a/..", false }, { "a b/c", false }, { "ä/b", false }, { "ab", false },
    };
    for (const auto &[name, valid] : cases)
        EXPECT_EQ(GitHubActionsReader::isValidFullName(name), valid) << name;
    EXPECT_EQ(GitHubActionsReader::runsPath("a/b"), "repos/a/b/actions/runs?per_page=10");
}

TEST(GitHubActionsReader, ListsRecentlyPushedRepositories)
{
    const auto names = GitHubActionsReader::decodeRepositories(actionsFixture("repositories.json"), Date { 1'800'000'000 }, 6);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string> { "me/fresh", "me/null-archived", "me/just-in", "me/future", "me/fifth", "me/sixth" }));
    EXPECT_FALSE(GitHubActionsReader::decodeRepositories(R"([{"full_name": 3}])", Date {}, 6));
    EXPECT_FALSE(GitHubActionsReader::decodeRepositories(R"({})", Date {}, 6));
}

TEST(GitHubActionsReader, DecodesRunsAndDropsUnusableOnes)
{
    const auto runs = GitHubActionsReader::decodeRuns(actionsFixture("runs-one.json"));
    ASSERT_TRUE(runs);
    ASSERT_EQ(ids(*runs), (std::vector<int64_t> { 101, 102, 106 }));
    const auto &full = (*runs)[0];
    EXPECT_EQ(full.repository, "a/one");
    EXPECT_EQ(full.workflow, "CI");
    EXPECT_EQ(full.title, "Fix the thing");
    EXPECT_EQ(full.branch, "main");
    EXPECT_EQ(full.status, Status::passed);
    EXPECT_EQ(full.started, Date { 1714557660 });
    EXPECT_EQ(full.updated, Date { 1714557900 });
    EXPECT_EQ(full.actor, "ann");
    const auto &bare = (*runs)[1];
    EXPECT_EQ(bare.repository, "a/one"); // from the page's path
    EXPECT_EQ(bare.workflow, "Workflow");
    EXPECT_EQ(bare.title, "");
    EXPECT_EQ(bare.started, Date { 1714554000 }); // its creation
    EXPECT_EQ(bare.updated, bare.started);
    EXPECT_FALSE((*runs)[2].actor);

    EXPECT_FALSE(GitHubActionsReader::decodeRuns(R"({"total_count": 0})"));
    EXPECT_FALSE(GitHubActionsReader::decodeRuns(R"({"workflow_runs": [{"id": "7"}]})"));
    const auto noDates = GitHubActionsReader::decodeRuns(R"({"workflow_runs": [{"id": 7, "html_url": "https://h/o/r/x"}]})");
    ASSERT_TRUE(noDates && noDates->size() == 1);
    EXPECT_EQ((*noDates)[0].started, GitHubWeb::distantPast);
}

TEST(GitHubActionsReader, MergesActiveFirstAndCuts)
{
    std::vector<GitHubWorkflowRun> runs;
    for (int index = 0; index < 20; ++index) {
        GitHubWorkflowRun run;
        run.id = index;
        run.status = index == 3 || index == 15 ? Status::queued : Status::passed;
        run.started = Date { static_cast<double>(index) };
        run.updated = Date { static_cast<double>(100 - index) };
        runs.push_back(run);
    }
    runs.push_back(runs[5]); // the same id again
    const auto merged = GitHubActionsReader::merge(runs, GitHubActionsReader::runLimit);
    EXPECT_EQ(ids(merged), (std::vector<int64_t> { 15, 3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10 }));
}

TEST(GitHubActionsReader, IntervalFollowsTheReading)
{
    GitHubWorkflowRun waiting;
    waiting.status = Status::waiting;
    GitHubWorkflowRun done;
    done.status = Status::passed;
    EXPECT_EQ(GitHubActionsReader::interval({ GitHubAccountState::offline(), { waiting }, {}, false }), 60);
    EXPECT_EQ(GitHubActionsReader::interval({ GitHubAccountState::ready(), {}, {}, false }), 180);
    EXPECT_EQ(GitHubActionsReader::interval({ GitHubAccountState::ready(), { done, waiting }, {}, false }), 30);
    EXPECT_EQ(GitHubActionsReader::interval({ GitHubAccountState::ready(), { done }, {}, false }), 180);
}

TEST(GitHubActionsReader, ReadsPickedRepositoriesAndMergesThem)
{
    GitHubFakeTool tool(routedTool());
    const auto reading = GitHubActionsReader::read({ "a/one", "not valid", "b/two", "a/one" }, std::nullopt);
    EXPECT_EQ(reading.state, GitHubAccountState::ready());
    EXPECT_FALSE(reading.partial);
    EXPECT_EQ(reading.repositories, (std::vector<std::string> { "a/one", "b/two", "a/one" }));
    EXPECT_EQ(ids(reading.runs), (std::vector<int64_t> { 106, 102, 201, 101 }));
    const auto runs = tool.runs();
    ASSERT_EQ(runs.size(), 3u);
    for (const auto &arguments : runs) {
        ASSERT_EQ(arguments.size(), 4u);
        EXPECT_EQ(arguments[0], "api");
        EXPECT_EQ(arguments[1], "-H");
        EXPECT_EQ(arguments[2], "Accept: application/vnd.github+json");
    }
}

TEST(GitHubActionsReader, OneFailingRepositoryMakesThePartial)
{
    GitHubFakeTool tool(routedTool());
    const auto some = GitHubActionsReader::read({ "c/missing", "a/one" }, std::nullopt);
    EXPECT_EQ(some.state, GitHubAccountState::ready());
    EXPECT_TRUE(some.partial);
    EXPECT_EQ(some.runs.size(), 3u);

    const auto none = GitHubActionsReader::read({ "c/missing", "d/gone" }, std::nullopt);
    EXPECT_EQ(none, (GitHubActionsReading { GitHubAccountState::failed("Not Found (HTTP 404)"), {}, { "c/missing", "d/gone" }, false }));
}

TEST(GitHubActionsReader, NoRequestStartingIsAFailure)
{
    GitHubFakeTool tool("");
    std::ofstream(GitHubFakeTool::path()) << "#!/nonexistent/interpreter\n";
    const auto reading = GitHubActionsReader::read({ "a/one", "b/two" }, std::nullopt);
    EXPECT_EQ(reading.state, GitHubAccountState::failed("GitHub CLI couldn’t start"));
    EXPECT_TRUE(reading.runs.empty());
    EXPECT_EQ(reading.repositories, (std::vector<std::string> { "a/one", "b/two" }));
}

TEST(GitHubActionsReader, AnEmptyKnownListStartsNothing)
{
    GitHubFakeTool tool(routedTool());
    EXPECT_EQ(GitHubActionsReader::read({ "bad" }, std::vector<std::string> {}),
              (GitHubActionsReading { GitHubAccountState::ready(), {}, {}, false }));
    EXPECT_TRUE(tool.runs().empty());
}

TEST(GitHubActionsReader, ListsRepositoriesWhenNothingIsPicked)
{
    GitHubFakeTool tool(routedTool(R"([{"full_name": "b/two", "pushed_at": "2999-01-01T00:00:00Z"}])"));
    const auto reading = GitHubActionsReader::read({}, std::nullopt);
    EXPECT_EQ(reading.repositories, (std::vector<std::string> { "b/two" }));
    EXPECT_EQ(ids(reading.runs), (std::vector<int64_t> { 201, 101 }));
    bool listed = false;
    for (const auto &arguments : tool.runs())
        listed = listed || arguments.at(3) == GitHubActionsReader::repositoriesPath;
    EXPECT_TRUE(listed);
}

TEST(GitHubActionsReader, AFailedListingIsClassified)
{
    GitHubFakeTool tool("echo 'HTTP 401: Bad credentials' >&2\nexit 1");
    EXPECT_EQ(GitHubActionsReader::read({}, std::nullopt), (GitHubActionsReading { GitHubAccountState::signedOut(), {}, {}, false }));
}

TEST(GitHubActionsReader, CapsTheRequestsRunningAtOnce)
{
    // Each child notes how many are running as it starts, then lingers a little so that
    // requests overlap whenever the reader lets them.
    const auto folder = test::testHome() / "running";
    std::filesystem::create_directories(folder);
    GitHubFakeTool tool("touch '" + folder.string() + "/'$$\n"
                        "ls '" + folder.string() + "' | wc -l >> '" + (test::testHome() / "counts").string() + "'\n"
                        "sleep 0.2\nrm '" + folder.string() + "/'$$\n"
                        "echo '{\"workflow_runs\": []}'");
    std::vector<std::string> picked;
    for (int index = 0; index < 12; ++index)
        picked.push_back("o/r" + std::to_string(index));
    const auto reading = GitHubActionsReader::read(picked, std::nullopt);
    EXPECT_EQ(reading.state, GitHubAccountState::ready());
    std::ifstream counts(test::testHome() / "counts");
    std::size_t most = 0;
    for (std::size_t count = 0; counts >> count;)
        most = std::max(most, count);
    EXPECT_GE(most, 1u);
    EXPECT_LE(most, GitHubActionsReader::concurrentRequests);
    EXPECT_EQ(tool.runs().size(), 12u);
}

} // namespace
