#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tarnwick::test {

// A private PulseAudio daemon with one null output, on a socket in the test's own folder,
// stopped when this object goes. Never the user's own sound server.
class SoundServer
{
public:
    explicit SoundServer(const std::filesystem::path &folder);
    ~SoundServer();
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    bool isRunning() const { return m_running; }
    // The address a client connects to: "unix:" and the socket's path.
    const std::string &address() const { return m_address; }
    // Runs pactl against this server; its output, or nothing when it fails.
    std::string control(const std::vector<std::string> &arguments) const;

private:
    pid_t m_pid = -1;
    std::string m_address;
    bool m_running = false;
};

} // namespace tarnwick::test
