/*
 * Listens on a Unix socket and lets one thread accept a single connection and fail it in the
 * chosen way. The constructor binds and listens before it starts the thread, so a client may
 * connect as soon as the object exists. The thread reports through flags under one mutex and
 * condition variable, on which the waiting calls sleep. The destructor raises the ending flag,
 * which frees a thread still holding its client, and joins it before the listener is closed.
 */
#include <Support/BrokenBus.h>

#include <string_view>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarnwick::test {

BrokenBus::BrokenBus(Failure failure, const std::filesystem::path &folder)
    : m_path(folder / "broken-bus")
    , m_listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    m_path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    // The thread starts only when both calls succeed. Otherwise the flags stay false and both
    // waits run to their limit and return false.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::listen(m_listener, 4) == 0)
        m_thread = std::thread([this, failure] { serve(failure); });
}

BrokenBus::~BrokenBus()
{
    // Wakes an accept still waiting.
    ::shutdown(m_listener, SHUT_RDWR);
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listener);
    ::unlink(m_path.c_str());
}

std::string BrokenBus::address() const
{
    return "unix:path=" + m_path.string();
}

bool BrokenBus::waitForClient(std::chrono::seconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] { return m_connected; });
}

bool BrokenBus::waitForHangUp(std::chrono::seconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] { return m_hungUp; });
}

void BrokenBus::serve(Failure failure)
{
    const int peer = ::accept(m_listener, nullptr, nullptr);
    if (peer < 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_connected = true;
    }
    m_changed.notify_all();
    if (failure == Failure::refusesLogin) {
        // The client opens with a nul byte and its AUTH line.
        std::string said;
        char byte = 0;
        while (said.find("\r\n") == std::string::npos && ::read(peer, &byte, 1) == 1)
            said += byte;
        constexpr std::string_view rejected = "REJECTED EXTERNAL\r\n";
        [[maybe_unused]] const auto written = ::write(peer, rejected.data(), rejected.size());
    }
    // hangsUp goes straight to the close. The other two hold the connection until the destructor,
    // so waitForHangUp times out on them.
    if (failure != Failure::hangsUp) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ending; });
    }
    ::close(peer);
    {
        std::lock_guard lock(m_mutex);
        m_hungUp = true;
    }
    m_changed.notify_all();
}

} // namespace tarnwick::test
