#include <Support/FileFailures.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick::test {

uid_t childUser()
{
    return ::geteuid() == 0 ? unprivilegedUser : ::geteuid();
}

std::optional<bool> inUnprivilegedChild(const std::function<bool()> &check)
{
    constexpr int cannotDrop = 2;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0
            && (::setgid(unprivilegedUser) != 0 || ::setuid(unprivilegedUser) != 0))
            ::_exit(cannotDrop);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == cannotDrop)
        return std::nullopt;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

FullDisk::FullDisk()
{
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = m_saved;
    small.rlim_cur = room;
    ::setrlimit(RLIMIT_FSIZE, &small);
}

FullDisk::~FullDisk()
{
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
}

} // namespace tarnwick::test
