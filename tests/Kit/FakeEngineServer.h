#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::test {

// A container engine on a Unix socket, served by a thread of the test: it reads each request's
// head and answers with the bytes it was given.
class FakeEngineServer
{
public:
    struct Behaviour
    {
        std::vector<std::string> pieces; // sent one after another
        bool answers = true; // false: accepts and never says anything
        bool closesAfterAnswer = true; // false: keeps the connection open after the answer
    };

    FakeEngineServer(std::filesystem::path socket, Behaviour behaviour);
    ~FakeEngineServer();
    FakeEngineServer(const FakeEngineServer &) = delete;
    FakeEngineServer &operator=(const FakeEngineServer &) = delete;

    bool isListening() const { return m_listener >= 0; }
    const std::filesystem::path &socket() const { return m_socket; }
    // Every request head received so far.
    std::vector<std::string> requests() const;

    // A reply with a content length.
    static std::string plainReply(int status, const std::string &body);
    // A 200 reply in chunks of the given sizes.
    static std::string chunkedReply(const std::string &body, std::size_t chunkSize);

private:
    void serve();
    void answer(int connection);
    bool waitReadable(int fd) const;

    std::filesystem::path m_socket;
    Behaviour m_behaviour;
    int m_listener = -1;
    int m_stopPipe[2] = { -1, -1 };
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

} // namespace tarnwick::test
