/*
 * Runs a dbus-daemon as a child process and learns its address through a pipe on its standard
 * output. The constructor blocks until the address line arrives or the pipe closes; the address
 * stays empty if spawning failed or nothing was printed. The export methods only change this
 * process's environment, so call them before the code under test connects.
 */
#include <Support/PrivateBus.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tarnwick::test {

PrivateBus::PrivateBus()
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The daemon's complaints about resource limits in a sandbox are noise in test output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char *arguments[] = { const_cast<char *>("dbus-daemon"), const_cast<char *>("--session"),
                          const_cast<char *>("--nofork"), const_cast<char *>("--nopidfile"),
                          const_cast<char *>("--print-address=1"), nullptr };
    const int spawned = ::posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        // The pid is unspecified after a failed spawn; -1 keeps the destructor from signalling an
        // unrelated process.
        m_pid = -1;
        ::close(pipeFds[0]);
        return;
    }
    std::string line;
    char c;
    for (;;) {
        const ssize_t count = ::read(pipeFds[0], &c, 1);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero is end of file, which arrives if the daemon exits early, because this process has
        // already closed its own write end.
        if (count <= 0 || c == '\n')
            break;
        line += c;
    }
    ::close(pipeFds[0]);
    m_address = line;
}

PrivateBus::~PrivateBus()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
}

void PrivateBus::exportAsSystemBus() const
{
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
}

void PrivateBus::exportAsSessionBus() const
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
}

} // namespace tarnwick::test
