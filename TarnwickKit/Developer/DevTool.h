#pragma once

#include <TarnwickPlatform/Processes/ProcessRunner.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one way the developer monitors, the git reader and the GitHub monitors start outside
// command-line tools: by absolute path, never through a shell, with a time limit after which
// the tool's process group is ended, and both output pipes read to their end. Of what a tool
// prints, a run keeps at most 8 MiB of standard output and 1 MiB of standard error
// (`defaultOutputLimit`, `defaultErrorsLimit`); the rest is read and dropped.
namespace tarnwick::DevTool {

using Environment = std::map<std::string, std::string>;

// The result of one run.
struct Run
{
    // The exit code, or the number of the signal that ended the child (see `termination`).
    int32_t status = 0;
    std::string output; // standard output, unaltered
    std::string errors; // standard error, decoded as UTF-8 with invalid sequences replaced
    bool timedOut = false; // the run was still going at its limit, so the runner ended it
    // Whether `status` is an exit code or a signal's number, which share one range of values.
    ProcessTermination::Reason termination = ProcessTermination::Reason::exited;
    // The tool printed more than a run keeps: `output` or `errors` holds only its beginning.
    bool outputCut = false;

    // `output` decoded as UTF-8 with invalid sequences replaced: the form callers parse.
    std::string text() const;
    // Exited by itself with status 0.
    bool succeeded() const;

    friend bool operator==(const Run &, const Run &) = default;
};

// Runs `executable` with `arguments` and blocks until it has ended. Without an environment the
// child inherits this process's; without input its standard input is the null device. Nothing
// when it cannot be launched. Never on the main thread.
std::optional<Run> run(const std::string &executable, const std::vector<std::string> &arguments,
                       const std::optional<Environment> &environment,
                       const std::optional<std::string> &input, double timeout,
                       const ProcessGrace &grace = {});
// The same for front ends that need the whole request (a working folder, for one).
std::optional<Run> run(const ProcessRequest &request);

// `run` without input on a background thread; the completion gets its result on `resultQueue`.
void runInBackground(std::string executable, std::vector<std::string> arguments,
                     std::optional<Environment> environment, double timeout,
                     std::function<void(std::optional<Run>)> completion,
                     Queue &resultQueue = Queue::main());

// This process's environment with the entries laid over it (an entry without a value removes
// the variable), and a search path that holds the places where tools are installed.
Environment environment(const std::map<std::string, std::optional<std::string>> &entries);

// The first path that is an executable file; nothing when none is.
std::optional<std::string> firstExecutable(const std::vector<std::string> &paths);

// The non-empty lines of a tool's output, split at every line break (LF, VT, FF, CR, NEL, LS, PS).
std::vector<std::string_view> lines(std::string_view text);

// Without spaces and tabs at both ends.
std::string_view trimmedBlanks(std::string_view text);

// A whole integer as tools write it: an optional "+" or "-", then digits of the base only;
// nothing when it is anything else or does not fit.
std::optional<int64_t> integer(std::string_view text, int base = 10);

// "scheme://host:port" for a server the monitors link to; nothing when the host cannot stand in
// a URL (empty, or characters outside the URL syntax).
std::optional<std::string> webURL(std::string_view scheme, std::string_view host, int64_t port);

// Bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string decodedUTF8(std::string_view bytes);

} // namespace tarnwick::DevTool
