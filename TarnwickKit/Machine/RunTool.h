#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The kit's synchronous runner of a command-line tool with a time limit, a front end on the
// developer tools' one spawn core: the tool runs as a process group of its own, standard input
// on the null device, standard output read to its end. At the limit the group is asked to end
// and killed after a short grace, so neither a tool that ignores the request nor a leftover
// grandchild holding the pipe keeps the caller much past the limit. Answers the output only
// when the tool started and exited by itself with status 0. Blocks its caller.
std::optional<std::string> runTool(
    const std::string &path, const std::vector<std::string> &arguments, double timeLimit);

} // namespace tarnwick
