// Processes: starting, running and supervising children, and the table of running processes.
#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The most a run keeps of what its child prints, per stream: the readers of supervised tools
// need kilobytes (a JSON reply, a status listing, one line of an error), so a child that prints
// without end costs no more than this. What comes after it is read and dropped, so the child is
// never stalled on a full pipe.
inline constexpr std::size_t defaultOutputLimit = 8 * 1024 * 1024; // standard output
inline constexpr std::size_t defaultErrorsLimit = 1024 * 1024; // standard error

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
    std::size_t outputLimit = defaultOutputLimit;
    std::size_t errorsLimit = defaultErrorsLimit;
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
    std::string output; // standard output, as written, up to the request's limit
    std::string errors; // standard error, as written, up to the request's limit
    bool timedOut = false; // the run was still going at the limit, so the group was signalled
    bool outputCut = false; // the child printed more than the limit to either stream
};

namespace ProcessRunner {

// Runs the child and blocks until it has ended and both output pipes are read to their end.
// Standard output and error are read, and the input written, all at once, so no pipe can stall
// the child. At the limit the group gets SIGTERM, and SIGKILL after the kill grace; pipes still
// held after that are read for the drain grace and then given up. Nothing when the child cannot
// be started, or once the program has begun to end: a run under way then has its group killed at
// once. Blocks its thread: never call it on the main thread.
std::optional<ProcessOutcome> run(const ProcessRequest &request);

} // namespace ProcessRunner

} // namespace tarnwick
