/*
 * Polls the caller's descriptor together with an eventfd on one thread, so that the destructor can
 * end a poll() that has no timeout. It sets the stop flag first, then writes to the eventfd, and
 * closes that only after the join, when the thread no longer uses it.
 */
#include <TarnwickPlatform/Support/DescriptorWatcher.h>

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tarnwick {

std::unique_ptr<DescriptorWatcher> DescriptorWatcher::start(
    int fd, std::function<void()> onReadable)
{
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return nullptr;
    return std::unique_ptr<DescriptorWatcher>(
        new DescriptorWatcher(fd, wakeFd, std::move(onReadable)));
}

// m_thread is declared last, so the members run() reads are set before the thread starts.
DescriptorWatcher::DescriptorWatcher(int fd, int wakeFd, std::function<void()> onReadable)
    : m_fd(fd)
    , m_wakeFd(wakeFd)
    , m_onReadable(std::move(onReadable))
    , m_thread([this] { run(); })
{
}

DescriptorWatcher::~DescriptorWatcher()
{
    m_stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(m_wakeFd, &one, sizeof one);
    // Waits for a callback in progress, so the watcher must not be destroyed from within
    // onReadable.
    m_thread.join();
    ::close(m_wakeFd);
}

void DescriptorWatcher::run()
{
    while (!m_stopping) {
        pollfd fds[2] = { { m_fd, POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (m_stopping)
            return;
        // Served before the hang-up test, so data left behind by a closed peer is still delivered.
        if (fds[0].revents & POLLIN)
            m_onReadable();
        // A descriptor that has failed or closed would wake the loop for ever.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return;
    }
}

} // namespace tarnwick
