#pragma once

#include <TarnwickKit/Developer/ShellCommand.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// Runs saved commands in the background with zsh, at most one run per command: both output
// streams gathered in bounded memory, a stop on request or at the time limit (SIGTERM to the
// command's process group, SIGKILL two seconds later), and every ending reported through
// `onFinish`. Main thread only.
class ShellCommandRunner : public std::enable_shared_from_this<ShellCommandRunner>
{
public:
    static constexpr std::string_view shell = "/bin/zsh";
    // Reads the user's .zshrc with its output discarded, then evaluates the command ($1), which
    // is never spliced into the script.
    static constexpr std::string_view prelude
        = "__tarnwick_rc=\"${ZDOTDIR:-$HOME}/.zshrc\"; [[ -r $__tarnwick_rc ]] && source "
          "$__tarnwick_rc >/dev/null 2>&1 </dev/null; unset __tarnwick_rc; eval \"$1\"";

    static constexpr double minimumTimeLimit = 1;
    // Far enough to mean "no limit" for limits no clock can reach.
    static constexpr double maximumTimeLimit = 1e9;
    static constexpr double killDelay = 2;
    // How long a finished shell waits for the end of its output, and how often it looks.
    static constexpr double outputWait = 0.5;
    static constexpr double outputRetry = 0.05;

    using Running = std::map<UUID, Date>;
    using FinishHandler = std::function<void(const UUID &, const ShellCommandResult &)>;

    static std::shared_ptr<ShellCommandRunner> make(const Clock &clock = Clock::system());
    ~ShellCommandRunner();
    ShellCommandRunner(const ShellCommandRunner &) = delete;
    ShellCommandRunner &operator=(const ShellCommandRunner &) = delete;

    // The commands running now and when each started.
    const Running &running() const { return m_running.value(); }
    [[nodiscard]] Subscription subscribeToRunning(Published<Running>::Handler handler);

    void setOnFinish(FinishHandler handler) { m_onFinish = std::move(handler); }
    bool readsStartupFiles() const { return m_readsStartupFiles; }
    // A login shell that also reads .zshrc (true), or a shell that reads no startup file.
    void setReadsStartupFiles(bool reads) { m_readsStartupFiles = reads; }

    // False, and nothing else, for a blank command or one already running. A run that cannot
    // start has reported `couldNotStart` before this returns true. Without an environment the
    // shell gets this process's own.
    bool run(const ShellCommand &command,
             std::optional<std::map<std::string, std::string>> environment = std::nullopt);
    void stop(const UUID &id);
    bool isRunning(const UUID &id) const { return running().contains(id); }
    // The last line a running command printed (empty before any); none when it is not running.
    std::optional<std::string> currentLine(const UUID &id) const;

private:
    class Job;

    explicit ShellCommandRunner(const Clock &clock);

    std::vector<std::string> shellArguments(const std::string &command) const;
    void reportCouldNotStart(const UUID &id, Date started, std::string lastLine);
    void stopRun(const UUID &id, bool timedOut);
    void finish(const UUID &id, const std::weak_ptr<Job> &run, Date firstTry);
    void setRunning(Running running);

    const Clock &m_clock;
    Published<Running> m_running;
    FinishHandler m_onFinish;
    bool m_readsStartupFiles = true;
    std::map<UUID, std::shared_ptr<Job>> m_jobs;
};

} // namespace tarnwick
