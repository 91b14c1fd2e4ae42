/*
 * Runs a small HTTP server for tests on a loopback port the system picks. One thread polls the
 * listener and a stop pipe and takes one connection at a time: it reads and parses the request,
 * records it under the mutex, calls the handler, sends the reply and closes. The handler therefore
 * runs on the server's thread, and a delayed reply holds up the next client. The destructor's byte
 * in the stop pipe is never read out, so it can end both a delay and the loop after it.
 */
#include "LocalHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnwick::test {
namespace {

// 1 MiB. Reading a head stops once this much has come without its end, and a larger declared body
// length is cut to it.
constexpr std::size_t requestLimit = 1 << 20;

std::string lowercased(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Cuts the first line at its spaces: "GET /a HTTP/1.1" has them at 3 and 6, so the target is the
// two characters from 4, "/a". Header names are lowercased so lookups need not care about case; a
// repeated header keeps its last value, and a line without a colon is skipped.
HttpRequestSeen parseHead(const std::string &head)
{
    HttpRequestSeen request;
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < head.size()) {
        auto lineEnd = head.find("\r\n", lineStart);
        // The head arrives without its closing blank line, so its last line ends where the string
        // does.
        if (lineEnd == std::string::npos)
            lineEnd = head.size();
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            first = false;
            const auto space = line.find(' ');
            const auto secondSpace = line.find(' ', space + 1);
            request.method = line.substr(0, space);
            request.target = line.substr(space + 1, secondSpace - space - 1);
            continue;
        }
        const auto colon = line.find(':');
        if (colon != std::string::npos)
            request.headers[lowercased(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
    }
    return request;
}

void sendAll(int connection, const std::string &bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that
        // has gone into an error instead of a SIGPIPE that would end the test program.
        const auto written = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written <= 0)
            return;
        sent += static_cast<std::size_t>(written);
    }
}

std::string serialised(const HttpReply &reply, bool headOnly)
{
    std::string bytes = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : reply.headers) {
        bytes += name + ": " + value + "\r\n";
        hasLength = hasLength || lowercased(name) == "content-length";
    }
    // A handler's own Content-Length wins, whatever its case. A HEAD reply still states the body's
    // length but leaves the body out.
    if (!hasLength)
        bytes += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    bytes += "Connection: close\r\n\r\n";
    if (!headOnly)
        bytes += reply.body;
    return bytes;
}

} // namespace

// Binds to port 0 so the system picks a free port, reads the number back and closes the socket.
// Nothing listens there afterwards, so a connection is refused unless another program takes the
// port in the meantime.
std::string closedPortURL()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr *>(&address), length);
    ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(probe);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
}

LocalHttpServer::LocalHttpServer(Handler handler)
    : m_handler(std::move(handler))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, and getsockname tells which one was given. Any failure throws before
    // the thread exists.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::pipe2(m_wakePipe, O_CLOEXEC) != 0)
        throw std::runtime_error("LocalHttpServer: cannot listen on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    const char stop = 's';
    (void)!::write(m_wakePipe[1], &stop, 1);
    // Joined before the closes, because the thread still polls these descriptors.
    m_thread.join();
    ::close(m_listener);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

std::string LocalHttpServer::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<HttpRequestSeen> LocalHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LocalHttpServer::serve()
{
    for (;;) {
        pollfd watched[2] = {{m_listener, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0)
            continue;
        // Checked before the listener, so a connection that is waiting at shutdown is not taken.
        if (watched[1].revents != 0)
            return;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        answer(connection);
        ::close(connection);
    }
}

void LocalHttpServer::answer(int connection)
{
    std::string bytes;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    // Searches all the bytes gathered so far, so an end mark split over two reads is still found.
    while ((headEnd = bytes.find("\r\n\r\n")) == std::string::npos && bytes.size() < requestLimit) {
        const auto received = ::recv(connection, buffer, sizeof buffer, 0);
        if (received <= 0)
            return;
        bytes.append(buffer, static_cast<std::size_t>(received));
    }
    if (headEnd == std::string::npos)
        return;
    HttpRequestSeen request = parseHead(bytes.substr(0, headEnd));
    // The read that finished the head may have brought part of the body, which starts after the 4
    // bytes of the end mark.
    request.body = bytes.substr(headEnd + 4);
    if (const auto length = request.headers.find("content-length"); length != request.headers.end()) {
        const auto wanted = std::min<std::size_t>(std::stoul(length->second), requestLimit);
        // With a declared length of 10 and 4 bytes already here, this reads until the other 6
        // arrive. A client that stops early leaves a short body, and the request is still recorded
        // and answered.
        while (request.body.size() < wanted) {
            const auto received = ::recv(connection, buffer, sizeof buffer, 0);
            if (received <= 0)
                break;
            request.body.append(buffer, static_cast<std::size_t>(received));
        }
    }
    {
        // Recorded before the reply goes out, so a test that has its answer finds the request in
        // the list. The lock ends before the handler runs, so the handler may call requests
        // itself.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    const HttpReply reply = m_handler(request);
    if (reply.delay > 0) {
        // Wait on the stop pipe so a test that ends early never waits out the delay.
        pollfd stop{m_wakePipe[0], POLLIN, 0};
        // The delay is in seconds, so 0.25 waits 250 ms. A positive result means the stop byte
        // came, and the connection closes without a reply.
        if (::poll(&stop, 1, static_cast<int>(reply.delay * 1000)) > 0)
            return;
    }
    sendAll(connection, serialised(reply, request.method == "HEAD"));
}

} // namespace tarnwick::test
