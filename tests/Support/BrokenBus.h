#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace tarnwick::test {

// A socket where a session bus should be, which takes one connection and then fails it.
class BrokenBus
{
public:
    enum class Failure {
        hangsUp, // closes the connection at once
        refusesLogin, // answers the client's login with a refusal
        staysSilent, // keeps the connection open and never says a word
    };

    // The socket lies in `folder`.
    BrokenBus(Failure failure, const std::filesystem::path &folder);
    ~BrokenBus();
    BrokenBus(const BrokenBus &) = delete;
    BrokenBus &operator=(const BrokenBus &) = delete;

    // The address for DBUS_SESSION_BUS_ADDRESS.
    std::string address() const;
    // Whether a client connected within the time.
    bool waitForClient(std::chrono::seconds limit);
    // Whether the bus hung up on its client within the time.
    bool waitForHangUp(std::chrono::seconds limit);

private:
    void serve(Failure failure);

    std::filesystem::path m_path;
    int m_listener;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_connected = false;
    bool m_hungUp = false;
    bool m_ending = false;
    std::thread m_thread;
};

} // namespace tarnwick::test
