/*
 * Holds the developer modules' plain values: constructors move their arguments into place, and a
 * repository's name is derived from its path on request, so the two cannot disagree.
 */
#include <TarnwickBarCore/Feeds/BarDeveloperState.h>
#include <TarnwickKit/Developer/GitRepositoryReader.h>

namespace tarnwick {

BarGitRepository::BarGitRepository(std::string path, std::optional<RepositoryState> state)
    : path(std::move(path))
    , state(std::move(state))
{
}

std::string BarGitRepository::name() const
{
    return RepositoryReader::folderName(path);
}

BarDevState::BarDevState(AIUsageSnapshot aiUsage, std::vector<BarGitRepository> repositories)
    : aiUsage(std::move(aiUsage))
    , repositories(std::move(repositories))
{
}

} // namespace tarnwick
