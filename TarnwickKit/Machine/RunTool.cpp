#include <TarnwickKit/Machine/RunTool.h>

#include <TarnwickKit/Developer/DevTool.h>

namespace tarnwick {

namespace {

// From the end request to SIGKILL of the group, and how long a pipe still held after that is read.
constexpr ProcessGrace runToolGrace { 1.0, 1.0 };

} // namespace

std::optional<std::string> runTool(
    const std::string &path, const std::vector<std::string> &arguments, double timeLimit)
{
    auto run = DevTool::run(path, arguments, std::nullopt, std::nullopt, timeLimit, runToolGrace);
    if (!run || !run->succeeded())
        return std::nullopt;
    return std::move(run->output);
}

} // namespace tarnwick
