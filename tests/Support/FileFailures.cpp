/*
 * Sets up file trouble for tests: a check run in a child with lowered rights, a file size limit
 * that acts like a full disk, and a lock held by another process. The children leave through
 * _exit, so the exit handlers inherited from the parent do not run in them. The size limit and
 * signal handling apply to the whole process until the FullDisk object is destroyed.
 */
#include <Support/FileFailures.h>

#include <algorithm>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarnwick::test {

std::optional<gid_t> otherGroup()
{
    const gid_t own = ::getegid();
    if (::geteuid() == 0)
        return own == unprivilegedUser ? 0 : gid_t(unprivilegedUser);
    // The first call only counts the groups and the second fetches them. A failure's -1 becomes an
    // empty list.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
    groups.resize(static_cast<std::size_t>(
        std::max(0, ::getgroups(static_cast<int>(groups.size()), groups.data()))));
    for (const gid_t group : groups) {
        if (group != own)
            return group;
    }
    return std::nullopt;
}

uid_t childUser()
{
    return ::geteuid() == 0 ? unprivilegedUser : ::geteuid();
}

std::optional<bool> inUnprivilegedChild(const std::function<bool()> &check)
{
    constexpr int cannotDrop = 2;
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after setuid the child may no longer change it.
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
    // By default SIGXFSZ would kill the process at the limit; ignored, it lets the write fail with
    // EFBIG.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = m_saved;
    // Only the soft limit drops, so the destructor can raise it again without privileges.
    small.rlim_cur = room;
    ::setrlimit(RLIMIT_FSIZE, &small);
}

FullDisk::~FullDisk()
{
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
}

LockHolder::LockHolder(const std::filesystem::path &lockFile, double atMost)
{
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(m_release) != 0)
        return;
    m_child = ::fork();
    if (m_child == 0) {
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
        const char held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        pollfd release { m_release[0], POLLIN, 0 };
        // A release byte or the timeout ends the poll, and the exit then drops the lock.
        if (::write(ready[1], &held, 1) == 1)
            ::poll(&release, 1, static_cast<int>(atMost * 1000));
        ::_exit(0);
    }
    char held = 0;
    // Waits for the child's report, so the lock is already held when the constructor returns.
    m_holding = ::read(ready[0], &held, 1) == 1 && held == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
}

LockHolder::~LockHolder()
{
    release();
}

bool LockHolder::holding() const
{
    return m_holding && ::waitpid(m_child, nullptr, WNOHANG) == 0;
}

void LockHolder::release()
{
    if (m_child <= 0)
        return;
    (void)!::write(m_release[1], "r", 1);
    ::waitpid(m_child, nullptr, 0);
    ::close(m_release[0]);
    ::close(m_release[1]);
    m_child = -1;
}

} // namespace tarnwick::test
