/*
 * Starts a child in a process group of its own and keeps it unreaped after it ends, so its id
 * stays reserved for signalling. The spawn path lays out the child's streams as file actions, then
 * wraps the new pid in an object. Status queries peek with WNOWAIT, and the destructor alone
 * reaps.
 */
#include <TarnwickPlatform/Processes/ChildProcess.h>

#include <TarnwickPlatform/Processes/Spawn.h>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick {

namespace {

void setUpStreams(posix_spawn_file_actions_t &actions, const ChildProcess::Request &request)
{
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (request.outputDescriptor >= 0) {
        // Both streams become duplicates of one open file, so they share its offset and neither
        // overwrites the other.
        posix_spawn_file_actions_adddup2(&actions, request.outputDescriptor, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, request.outputDescriptor, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (request.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory->c_str());
}

} // namespace

std::unique_ptr<ChildProcess> ChildProcess::spawn(const Request &request)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    setUpStreams(actions, request);
    const auto child = spawnInOwnGroup(
        request.executable, request.arguments, request.environment, actions, request.newSession);
    posix_spawn_file_actions_destroy(&actions);
    if (!child)
        return nullptr;
    return std::unique_ptr<ChildProcess>(new ChildProcess(*child));
}

ChildProcess::ChildProcess(pid_t pid)
    : m_pid(pid)
    , m_pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)))
{
}

ChildProcess::~ChildProcess()
{
    // WNOHANG keeps destruction from blocking: a child still running is left as it is.
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) < 0 && errno == EINTR) { }
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

std::optional<ProcessTermination> ChildProcess::termination() const
{
    siginfo_t info {};
    // With WNOHANG the call also succeeds while the child runs, leaving si_pid at zero, hence the
    // zeroed struct and the comparison.
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0
        || info.si_pid != m_pid)
        return std::nullopt;
    // si_status holds the exit code here, but the signal's number when the child was killed, with
    // or without a core dump.
    if (info.si_code == CLD_EXITED)
        return ProcessTermination { ProcessTermination::Reason::exited, info.si_status };
    return ProcessTermination { ProcessTermination::Reason::signalled, info.si_status };
}

void ChildProcess::waitForExit() const
{
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) { }
}

void ChildProcess::signalGroup(int signal) const
{
    if (::kill(-m_pid, signal) != 0)
        ::kill(m_pid, signal);
}

} // namespace tarnwick
