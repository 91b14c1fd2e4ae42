#pragma once

#include <TarnwickKit/AIUsage/AIUsageReport.h>
#include <TarnwickKit/Developer/GitRepositoryStatus.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One picked repository as the git feed publishes it; its path is its identity.
struct BarGitRepository
{
    BarGitRepository() = default;
    explicit BarGitRepository(
        std::string path, std::optional<RepositoryState> state = std::nullopt);

    std::string path;
    // None until the folder has been read.
    std::optional<RepositoryState> state;

    // The last path component; the whole path when that is empty.
    std::string name() const;

    friend bool operator==(const BarGitRepository &, const BarGitRepository &) = default;
};

// What the developer modules read: the AI usage snapshot and the picked repositories.
struct BarDevState
{
    BarDevState() = default;
    BarDevState(AIUsageSnapshot aiUsage, std::vector<BarGitRepository> repositories);

    AIUsageSnapshot aiUsage;
    std::vector<BarGitRepository> repositories;

    friend bool operator==(const BarDevState &, const BarDevState &) = default;
};

} // namespace tarnwick
