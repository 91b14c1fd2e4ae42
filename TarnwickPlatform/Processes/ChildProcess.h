#pragma once

#include <TarnwickPlatform/Processes/ProcessRunner.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tarnwick {

// A child started, without waiting for it, as the leader of a process group of its own. It is
// left unreaped until this object goes, so its id (and its group's) cannot be reused while
// anyone may still signal it; the owner keeps the object until it will signal no more.
class ChildProcess
{
public:
    struct Request
    {
        std::string executable; // an absolute path
        std::vector<std::string> arguments; // without the program itself
        std::optional<std::map<std::string, std::string>> environment; // none: this process's own
        std::optional<std::string> workingDirectory; // none: this process's own
        // Standard output and error both go here; -1: the null device. Standard input is always
        // the null device.
        int outputDescriptor = -1;
        // Also leads a session of its own, detached from this process's terminal.
        bool newSession = false;
    };

    // None when the child cannot be started.
    static std::unique_ptr<ChildProcess> spawn(const Request &request);
    // Reaps the child when it has ended.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }
    // Becomes readable when the child exits; -1 where the system has no process descriptors.
    int exitDescriptor() const { return m_pidfd; }
    // How it ended, without reaping it; none while it runs. Safe from any thread.
    std::optional<ProcessTermination> termination() const;
    bool hasExited() const { return termination().has_value(); }
    // Blocks until the child has ended, leaving it unreaped.
    void waitForExit() const;
    // To the whole group, else (no such group) to the child alone; failures are ignored.
    void signalGroup(int signal) const;

private:
    explicit ChildProcess(pid_t pid);

    pid_t m_pid;
    int m_pidfd;
};

} // namespace tarnwick
