#pragma once

#include <TarnwickKit/Developer/GitRepositoryStatus.h>

#include <optional>
#include <utility>

namespace tarnwick::test {

// A repository read in full, in the given status.
inline RepositoryState stateWith(
    RepositoryStatus status, std::optional<RepositoryOperation> operation = {})
{
    RepositoryState state;
    state.status = std::move(status);
    state.operation = operation;
    state.read = true;
    return state;
}

// On "main", compared with its upstream and level with it.
inline RepositoryStatus onBranch()
{
    RepositoryStatus status;
    status.branch = "main";
    status.head = "0123456789abcdef";
    status.upstream = "origin/main";
    status.compared = true;
    return status;
}

} // namespace tarnwick::test
