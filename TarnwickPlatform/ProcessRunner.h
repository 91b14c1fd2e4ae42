#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// What a run allows after its time limit has passed.
struct ProcessGrace
{
    // From SIGTERM to SIGKILL of the child's process group.
    double kill = 2.0;
    // After SIGKILL, how long the pipes are still read: a process that left the group may hold
    // them open for as long as it lives.
    double drain = 2.0;
};

// One child process to run: started directly (never through a shell) as the leader of a
// process group of its own.
struct ProcessRequest
{
    std::string executable; // an absolute path
    std::vector<std::string> arguments; // without the program itself
    std::optional<std::map<std::string, std::string>> environment; // none: this process's own
    std::optional<std::string> input; // bytes for standard input; none: the null device
    double timeout = 0; // seconds from the start until the group is asked to end
    std::optional<std::string> workingDirectory; // none: this process's own
    ProcessGrace grace;
};

// How the child ended: its exit code, or the signal that ended it; the two are never mixed.
struct ProcessTermination
{
    enum class Reason { exited, signalled };

    Reason reason = Reason::exited;
    int code = 0; // the exit code, or the signal's number

    friend bool operator==(const ProcessTermination &, const ProcessTermination &) = default;
};

struct ProcessOutcome
{
    ProcessTermination termination;
    std::string output; // standard output, as written
    std::string errors; // standard error, as written
    bool timedOut = false; // the run was still going at the limit, so the group was signalled
};

namespace ProcessRunner {

// Runs the child and blocks until it has ended and both output pipes are read to their end.
// Standard output and error are read, and the input written, all at once, so no pipe can stall
// the child. At the limit the group gets SIGTERM, and SIGKILL after the kill grace; pipes still
// held after that are read for the drain grace and then given up. Nothing when the child cannot
// be started. Blocks its thread: never call it on the main thread.
std::optional<ProcessOutcome> run(const ProcessRequest &request);

} // namespace ProcessRunner

} // namespace tarnwick
