#include <TarnwickKit/GitHub/GitHubActions.h>
#include <TarnwickKit/GitHub/GitHubContributions.h>
#include <TarnwickKit/GitHub/GitHubPulls.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// What the code host's tool prints: the pull requests, the repositories and their workflow
// runs, and the contributions calendar with the figures drawn from it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    (void)GitHubPullsReader::parse(bytes);
    (void)GitHubActionsReader::decodeRepositories(bytes, Date { 1797292800 }, GitHubActionsReader::repositoryLimit);
    if (auto runs = GitHubActionsReader::decodeRuns(bytes))
        (void)GitHubActionsReader::merge(std::move(*runs), GitHubActionsReader::runLimit);
    if (const auto calendar = GitHubContributionsReader::parse(bytes)) {
        (void)calendar->currentStreak();
        (void)calendar->longestStreak();
        (void)calendar->thisWeek();
        (void)calendar->monthStarts();
        (void)calendar->levels(53);
    }
    return 0;
}
