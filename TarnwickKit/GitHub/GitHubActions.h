#pragma once

#include <TarnwickKit/GitHub/GitHubCLI.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// One GitHub Actions workflow run as the family's views show it.
struct GitHubWorkflowRun
{
    // The run's state in eight cases; the first three are the active ones.
    enum class Status { queued, running, waiting, passed, failed, cancelled, skipped, actionRequired };

    int64_t id = 0;
    std::string repository; // "owner/name"
    std::string workflow;
    std::string title;
    std::string branch;
    Status status = Status::queued;
    std::string url; // always https
    Date started;
    Date updated;
    std::optional<std::string> actor;

    // The last non-empty piece of `repository`, or all of it.
    std::string repositoryName() const;

    friend bool operator==(const GitHubWorkflowRun &, const GitHubWorkflowRun &) = default;
};

namespace GitHubWorkflowRunStatus {

// From GitHub's run `status` and `conclusion` texts; never fails.
GitHubWorkflowRun::Status from(const std::optional<std::string> &status,
                               const std::optional<std::string> &conclusion);
// The stored text, and back (exact, case-sensitive).
std::string_view toString(GitHubWorkflowRun::Status status);
std::optional<GitHubWorkflowRun::Status> fromString(std::string_view text);
std::string_view title(GitHubWorkflowRun::Status status);
bool isActive(GitHubWorkflowRun::Status status);

} // namespace GitHubWorkflowRunStatus

// A status in JSON is its stored text alone; any other text fails to decode.
void to_json(nlohmann::json &json, const GitHubWorkflowRun::Status &status);
void from_json(const nlohmann::json &json, GitHubWorkflowRun::Status &status);

// The outcome of one read of the workflow runs.
struct GitHubActionsReading
{
    GitHubAccountState state;
    std::vector<GitHubWorkflowRun> runs; // ordered and cut
    std::vector<std::string> repositories; // asked for, failed ones included
    bool partial = false;

    friend bool operator==(const GitHubActionsReading &, const GitHubActionsReading &) = default;
};

// Reads the latest runs of the picked repositories, or of the user's recently pushed ones, one
// `gh` child per repository, a few at a time. Stateless; blocking, never on the main thread.
namespace GitHubActionsReader {

inline constexpr int runsPerRepository = 10;
inline constexpr std::size_t repositoryLimit = 6;
inline constexpr std::size_t runLimit = 12;
inline constexpr double recentWindow = 2'592'000;
inline constexpr double activeInterval = 30;
inline constexpr double idleInterval = 180;
inline constexpr double offlineInterval = 60;
inline constexpr std::string_view repositoriesPath
    = "user/repos?sort=pushed&direction=desc&per_page=20&affiliation=owner,collaborator,organization_member";
inline constexpr std::string_view acceptHeader = "Accept: application/vnd.github+json";
// At most this many runs requests run at once, however many names were picked.
inline constexpr std::size_t concurrentRequests = 4;

GitHubActionsReading read(const std::vector<std::string> &picked,
                          const std::optional<std::vector<std::string>> &known);

bool isValidFullName(std::string_view name);
std::string runsPath(std::string_view fullName);
std::optional<std::vector<std::string>> decodeRepositories(std::string_view bytes, Date now, std::size_t limit);
std::optional<std::vector<GitHubWorkflowRun>> decodeRuns(std::string_view bytes);
std::vector<GitHubWorkflowRun> merge(std::vector<GitHubWorkflowRun> runs, std::size_t limit);
double interval(const GitHubActionsReading &reading);

} // namespace GitHubActionsReader

} // namespace tarnwick
