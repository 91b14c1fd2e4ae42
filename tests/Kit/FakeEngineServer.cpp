/*
 * Serves canned bytes over a Unix socket, one connection at a time. The constructor binds and
 * listens, then starts a thread in serve(), which accepts a connection and hands it to answer().
 * Closing the stop pipe's write end makes waitReadable() return false, which is how the destructor
 * ends the thread's waits. The recorded requests are shared between that thread and the test,
 * under m_mutex. plainReply() and chunkedReply() build complete replies that can be passed in as
 * pieces.
 */
#include "FakeEngineServer.h"

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarnwick::test {

FakeEngineServer::FakeEngineServer(std::filesystem::path socket, Behaviour behaviour)
    : m_socket(std::move(socket))
    , m_behaviour(std::move(behaviour))
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = m_socket.string();
    // The path must leave room for a closing zero byte, which the zeroed address already supplies.
    if (path.size() >= sizeof address.sun_path || ::pipe2(m_stopPipe, O_CLOEXEC) != 0)
        return;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 8) != 0) {
        ::close(fd);
        return;
    }
    // Set only once listen() has succeeded, so isListening() means clients can connect, even
    // before the thread first accepts.
    m_listener = fd;
    m_thread = std::thread([this] { serve(); });
}

FakeEngineServer::~FakeEngineServer()
{
    if (m_stopPipe[1] >= 0)
        ::close(m_stopPipe[1]);
    // The thread polls the listener and the pipe's read end, so both stay open until it has been
    // joined.
    if (m_thread.joinable())
        m_thread.join();
    if (m_stopPipe[0] >= 0)
        ::close(m_stopPipe[0]);
    if (m_listener >= 0)
        ::close(m_listener);
    std::error_code ignored;
    std::filesystem::remove(m_socket, ignored);
}

std::vector<std::string> FakeEngineServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string FakeEngineServer::plainReply(int status, const std::string &body)
{
    return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Type: application/json\r\n"
        + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string FakeEngineServer::chunkedReply(const std::string &body, std::size_t chunkSize)
{
    std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // chunkSize must be above zero, or start never advances. Sizes are written in hex: a 20-byte
    // body with chunkSize 16 gives chunks headed "10" and "4". An empty body yields just the
    // closing zero chunk.
    for (std::size_t start = 0; start < body.size(); start += chunkSize) {
        const std::string chunk = body.substr(start, chunkSize);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        reply += size + chunk + "\r\n";
    }
    return reply + "0\r\n\r\n";
}

// Readable, or false once the test asks the server to stop.
bool FakeEngineServer::waitReadable(int fd) const
{
    // The pipe carries no data: closing its write end shows up as a hang-up, which stays set for
    // each later poll.
    pollfd fds[2] = { { fd, POLLIN, 0 }, { m_stopPipe[0], POLLIN, 0 } };
    return ::poll(fds, 2, -1) > 0 && fds[1].revents == 0;
}

void FakeEngineServer::serve()
{
    while (waitReadable(m_listener)) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        answer(connection);
        ::close(connection);
    }
}

void FakeEngineServer::answer(int connection)
{
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && waitReadable(connection)) {
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(count));
    }
    {
        // Recorded before anything is sent, so a client that has its reply can already find its
        // request in requests().
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    if (m_behaviour.answers) {
        for (const auto &piece : m_behaviour.pieces) {
            // The client may close once it has what it needs.
            if (::send(connection, piece.data(), piece.size(), MSG_NOSIGNAL) < 0)
                return;
        }
    }
    if (!m_behaviour.answers || !m_behaviour.closesAfterAnswer) {
        // Hold the connection until the client hangs up or the test ends.
        while (waitReadable(connection) && ::recv(connection, buffer, sizeof buffer, 0) > 0) { }
    }
}

} // namespace tarnwick::test
