#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::test {

// One request as the server read it: the request line split, header names lower-cased.
struct HttpRequestSeen
{
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;
    std::string body;
};

struct HttpReply
{
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Seconds to wait before answering, for tests of time limits.
    double delay = 0;
};

// A tiny HTTP/1.1 server on 127.0.0.1 with a port of the kernel's choosing, one connection at a
// time, closed after each reply. The handler runs on the server's own thread.
class LocalHttpServer
{
public:
    using Handler = std::function<HttpReply(const HttpRequestSeen &)>;

    explicit LocalHttpServer(Handler handler);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string url(const std::string &path = "/") const;
    std::vector<HttpRequestSeen> requests() const;

private:
    void serve();
    void answer(int connection);

    Handler m_handler;
    int m_listener = -1;
    int m_wakePipe[2] = {-1, -1};
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<HttpRequestSeen> m_requests;
    std::thread m_thread;
};

// An http address on 127.0.0.1 where nothing listens: a port the kernel handed out and took back.
std::string closedPortURL();

} // namespace tarnwick::test
