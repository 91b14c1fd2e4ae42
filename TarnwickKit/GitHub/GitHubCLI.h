#pragma once

#include <TarnwickKit/Developer/DevTool.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// How a reading through the GitHub command-line tool went. Only `failed` carries a message.
struct GitHubAccountState
{
    enum class Kind { failed, unknown, noCLI, signedOut, offline, ready };

    Kind kind = Kind::unknown;
    std::string message; // the user-facing text of `failed`; empty for every other case

    static GitHubAccountState failed(std::string message) { return { Kind::failed, std::move(message) }; }
    static GitHubAccountState unknown() { return { Kind::unknown, {} }; }
    static GitHubAccountState noCLI() { return { Kind::noCLI, {} }; }
    static GitHubAccountState signedOut() { return { Kind::signedOut, {} }; }
    static GitHubAccountState offline() { return { Kind::offline, {} }; }
    static GitHubAccountState ready() { return { Kind::ready, {} }; }

    // No tool or no sign-in: what a monitor shows is cleared.
    bool clearsShown() const { return kind == Kind::noCLI || kind == Kind::signedOut; }
    // Nothing new to show: the last good data stay beside this state.
    bool keepsShown() const { return kind == Kind::unknown || kind == Kind::offline || kind == Kind::failed; }

    friend bool operator==(const GitHubAccountState &, const GitHubAccountState &) = default;
};

// The shared access of the GitHub readers to the `gh` tool: where it is, the quiet environment
// it runs in, and what a run that gave no reading means. Stateless; any thread.
namespace GitHubCLI {

inline constexpr std::string_view couldNotStart = "GitHub CLI couldn’t start";
inline constexpr std::string_view saidNothing = "GitHub CLI stopped without saying why";
// Every reader's time limit for one run of the tool.
inline constexpr double timeout = 20;
inline constexpr std::size_t messageLimit = 140;

// The texts whose presence in the lower-cased error output marks a network failure.
const std::vector<std::string_view> &offlineSigns();

// Where the tool is looked for, in order. The home folder is asked for on every call.
std::vector<std::string> candidatePaths();
std::vector<std::string> candidatePaths(const std::string &home);
// The first candidate that is an executable file.
std::optional<std::string> locate();

// The entries laid over the child's environment.
std::map<std::string, std::optional<std::string>> environment();
// This process's environment with those entries and a completed search path.
DevTool::Environment childEnvironment();

// One run of the tool at `path`; nothing when it cannot be started.
std::optional<DevTool::Run> run(const std::string &path, const std::vector<std::string> &arguments,
                                const DevTool::Environment &environment, double limit = timeout);

// What a run that ended without a reading means: `signedOut`, `offline` or `failed`.
GitHubAccountState accountState(int32_t status, std::string_view errors, bool timedOut);
GitHubAccountState accountState(const DevTool::Run &run);
// The first meaningful line of the tool's complaint, without "gh: ", at most 140 characters.
std::string failureMessage(std::string_view errors);

// The common steps of a single-call reading: the tool's run, or the state that ends the
// reading before there is one (no tool, or it could not start).
struct Attempt
{
    std::optional<GitHubAccountState> state;
    DevTool::Run run;
};
Attempt attempt(const std::vector<std::string> &arguments, double limit = timeout);

} // namespace GitHubCLI

} // namespace tarnwick
