#pragma once

#include <TarnwickKit/Developer/DevPoller.h>
#include <TarnwickKit/Developer/LocalServer.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The shared owner of the list of local development servers, scanned with lsof every 10 seconds
// while some client wants it, with actions to open a server or end its process. Main thread only.
class LocalServersMonitor : public std::enable_shared_from_this<LocalServersMonitor>
{
public:
    static constexpr double interval = 10;
    static constexpr double stopSettle = 0.7; // from the signal to the look that shows its effect
    static constexpr double demoStopDelay = 0.9;

    struct Collaborators
    {
        std::function<std::optional<std::vector<LocalServer>>()> scan;
        // When the process started, in the kernel's ticks since boot; none once it has ended.
        std::function<std::optional<std::uint64_t>(int32_t pid)> startTime;
        std::function<bool(int32_t pid, int64_t port)> isListening;
        // kill(2): true when the signal was sent.
        std::function<bool(int32_t pid, int signal)> sendSignal;
        std::function<void(const std::string &url)> openURL;
        // Runs blocking work off the main thread.
        std::function<void(std::function<void()>)> background;
        TarnwickActivity *activity;
        const Clock *clock;
    };

    // The machine's own: lsof, /proc, kill and the desktop's opener.
    static Collaborators live(std::function<void(std::function<void()>)> background);
    static LocalServersMonitor &shared();
    static std::shared_ptr<LocalServersMonitor> make(Collaborators collaborators);

    LocalServersMonitor(const LocalServersMonitor &) = delete;
    LocalServersMonitor &operator=(const LocalServersMonitor &) = delete;

    Published<std::vector<LocalServer>> &servers() { return m_servers; }
    Published<bool> &scanning() { return m_scanning; }
    Published<bool> &scanned() { return m_scanned; }
    bool isDemo() const { return m_isDemo; }
    std::optional<Date> lastLook() { return poller().lastLook(); }

    void setWanted(const std::string &key, bool wanted);
    void refresh();
    void scan();
    std::vector<LocalServer> apps() const;
    std::vector<LocalServer> services() const;
    void open(const LocalServer &server);
    // Whether the signal was sent. Only the process the list showed, while it still listens.
    bool stop(const LocalServer &server, bool force);
    bool isListed(const LocalServer &server) const;
    void showDemo(const std::optional<std::vector<LocalServer>> &servers, bool scanned);

private:
    // A scan's list with the start time of each process in it, taken right after the scan.
    struct ScanResult
    {
        std::optional<std::vector<LocalServer>> servers;
        std::map<int32_t, std::uint64_t> started;
    };

    explicit LocalServersMonitor(Collaborators collaborators) : m_collaborators(std::move(collaborators)) { }

    DevPoller &poller();
    void apply(ScanResult result);
    bool isSameProcessStillServing(const LocalServer &server) const;

    Collaborators m_collaborators;
    Published<std::vector<LocalServer>> m_servers;
    Published<bool> m_scanning { false };
    Published<bool> m_scanned { false };
    bool m_isDemo = false;
    std::map<int32_t, std::uint64_t> m_started;
    std::shared_ptr<DevPoller> m_poller;
};

// Whether the process holds a listening TCP socket on the port, from its descriptors.
bool processListensOn(int32_t pid, int64_t port, const std::filesystem::path &proc = LocalListeners::procRoot);

} // namespace tarnwick
