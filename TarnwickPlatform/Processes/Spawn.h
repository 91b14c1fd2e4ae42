#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/types.h>

namespace tarnwick {

// Starts `executable` with `actions` for its streams, as the leader of its own process group (or
// of a new session), with the signal dispositions and mask this process changed set back.
// `environment` none: this process's own. None when the child could not be started.
std::optional<pid_t> spawnInOwnGroup(const std::string &executable,
    const std::vector<std::string> &arguments,
    const std::optional<std::map<std::string, std::string>> &environment,
    const posix_spawn_file_actions_t &actions, bool newSession = false);

} // namespace tarnwick
