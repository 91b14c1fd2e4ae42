/*
 * Keeps a list of the servers running on this machine and can end the process behind one of them.
 * The poller's look calls scan(), which hands the slow work to the background collaborator and
 * posts the result to the main queue, where apply() stores it; the worker itself touches none of
 * the monitor's fields. The start times stored with the list let stop() tell a listed process from
 * a newer one that has its id. Demo mode swaps in a given list and holds off scans and signals
 * until showDemo() is called without one.
 */
#include <TarnwickKit/Developer/LocalServersMonitor.h>

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickPlatform/Desktop/DesktopOpener.h>
#include <TarnwickPlatform/Files/FolderEntries.h>
#include <TarnwickPlatform/Processes/ProcessTable.h>
#include <TarnwickPlatform/Support/JoinedText.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace tarnwick {

namespace {

std::optional<std::uint64_t> socketInode(const std::string &link)
{
    constexpr std::string_view prefix = "socket:[";
    if (!link.starts_with(prefix) || !link.ends_with(']'))
        return std::nullopt;
    // "socket:[48213]" has 14 characters; less the 8 of the prefix and the closing bracket, the 5
    // digits remain.
    const auto digits = std::string_view(link).substr(prefix.size(), link.size() - prefix.size() - 1);
    const auto value = DevTool::integer(digits);
    if (!value || *value < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

} // namespace

// Joins two views of the system: the inodes of listening sockets, and the inodes that this
// process's descriptors link to. A match counts only if the socket's address ends in the port.
bool processListensOn(int32_t pid, int64_t port, const std::filesystem::path &proc)
{
    const auto sockets = LocalListeners::listeningSockets(proc);
    // The colon keeps port 3000 from matching an address that ends in ":13000".
    const std::string suffix = joinedText({ ":", std::to_string(port) });
    for (const auto &entry : FolderEntries(proc / std::to_string(pid) / "fd")) {
        std::error_code linkError;
        // A descriptor may close during the walk; the failed read then gives an empty path, which
        // is no socket link and is skipped.
        const auto inode = socketInode(std::filesystem::read_symlink(entry.path(), linkError).string());
        if (!inode)
            continue;
        const auto socket = sockets.find(*inode);
        if (socket != sockets.end() && socket->second.ends_with(suffix))
            return true;
    }
    return false;
}

LocalServersMonitor::Collaborators LocalServersMonitor::live(std::function<void(std::function<void()>)> background)
{
    return {
        [] { return LocalServerScan::lsofServers(); },
        [](int32_t pid) -> std::optional<std::uint64_t> {
            const auto usage = LinuxProcessTable().usage(pid);
            if (!usage)
                return std::nullopt;
            return usage->started;
        },
        [](int32_t pid, int64_t port) { return processListensOn(pid, port); },
        [](int32_t pid, int signal) { return ::kill(pid, signal) == 0; },
        [](const std::string &url) { DesktopOpener::shared().openAddress(url); },
        std::move(background),
        &TarnwickActivity::shared(),
        &Clock::system(),
    };
}

LocalServersMonitor &LocalServersMonitor::shared()
{
    static const std::shared_ptr<LocalServersMonitor> monitor
        = make(live([](std::function<void()> work) { std::thread(std::move(work)).detach(); }));
    return *monitor;
}

// Instances must be owned by a shared_ptr, because poller(), scan() and stop() call
// weak_from_this().
std::shared_ptr<LocalServersMonitor> LocalServersMonitor::make(Collaborators collaborators)
{
    return std::shared_ptr<LocalServersMonitor>(new LocalServersMonitor(std::move(collaborators)));
}

DevPoller &LocalServersMonitor::poller()
{
    if (!m_poller) {
        // The monitor owns the poller, so a strong pointer in the callback would form a cycle and
        // keep both alive. The poller is made on first use because weak_from_this() yields nothing
        // inside the constructor.
        std::weak_ptr<LocalServersMonitor> weak = weak_from_this();
        m_poller = DevPoller::make(
            interval,
            [weak] {
                if (const auto monitor = weak.lock())
                    monitor->scan();
            },
            *m_collaborators.activity, *m_collaborators.clock);
    }
    return *m_poller;
}

void LocalServersMonitor::setWanted(const std::string &key, bool wanted)
{
    poller().setWanted(key, wanted);
}

void LocalServersMonitor::refresh()
{
    poller().lookNow();
}

void LocalServersMonitor::scan()
{
    // One scan runs at a time; apply() clears the flag that lets the next one start.
    if (m_scanning.value() || m_isDemo)
        return;
    m_scanning.set(true);
    std::weak_ptr<LocalServersMonitor> weak = weak_from_this();
    // The collaborators are copied into the job, so it can finish even if the monitor is gone by
    // then.
    m_collaborators.background([weak, scan = m_collaborators.scan, startTime = m_collaborators.startTime] {
        ScanResult result { scan(), {} };
        for (const auto &server : result.servers.value_or(std::vector<LocalServer> {})) {
            // A process that has already ended gets no start time, so stop() will refuse it.
            if (const auto started = startTime(server.pid))
                result.started[server.pid] = *started;
        }
        Queue::main().async([weak, result = std::move(result)]() mutable {
            if (const auto monitor = weak.lock())
                monitor->apply(std::move(result));
        });
    });
}

void LocalServersMonitor::apply(ScanResult result)
{
    // Cleared before the demo check; otherwise a scan that ends during a demo would block all
    // later ones.
    m_scanning.set(false);
    if (m_isDemo)
        return;
    m_scanned.setIfChanged(true);
    // A failed scan still counts as scanned, but the previous list and its start times stay, as a
    // matching pair.
    if (!result.servers)
        return;
    m_started = std::move(result.started);
    m_servers.setIfChanged(std::move(*result.servers));
}

std::vector<LocalServer> LocalServersMonitor::apps() const
{
    std::vector<LocalServer> apps;
    std::copy_if(m_servers.value().begin(), m_servers.value().end(), std::back_inserter(apps),
                 [](const LocalServer &server) { return !server.isService; });
    return apps;
}

std::vector<LocalServer> LocalServersMonitor::services() const
{
    std::vector<LocalServer> services;
    std::copy_if(m_servers.value().begin(), m_servers.value().end(), std::back_inserter(services),
                 [](const LocalServer &server) { return server.isService; });
    return services;
}

void LocalServersMonitor::open(const LocalServer &server)
{
    if (const auto url = DevTool::webURL("http", server.host, server.port))
        m_collaborators.openURL(*url);
}

// A process id can be reused, so the start time must match too: if the list saw id 4242 start at
// tick 9000 and it now reports 9500, it is another process. An ended process has no start time and
// matches nothing.
bool LocalServersMonitor::isSameProcessStillServing(const LocalServer &server) const
{
    const auto seen = m_started.find(server.pid);
    const auto now = m_collaborators.startTime(server.pid);
    return seen != m_started.end() && now == seen->second && m_collaborators.isListening(server.pid, server.port);
}

bool LocalServersMonitor::stop(const LocalServer &server, bool force)
{
    std::weak_ptr<LocalServersMonitor> weak = weak_from_this();
    // A demo sends no signal; the entry just disappears after a delay, as if its process had
    // ended.
    if (m_isDemo) {
        Queue::main().asyncAfter(demoStopDelay, [weak, id = server.id()] {
            const auto monitor = weak.lock();
            if (!monitor)
                return;
            auto servers = monitor->m_servers.value();
            std::erase_if(servers, [&](const LocalServer &shown) { return shown.id() == id; });
            monitor->m_servers.setIfChanged(std::move(servers));
        });
        return true;
    }
    // Process 0 and init are never signalled; nor is a process id that now names another process.
    if (server.pid < 2 || !isSameProcessStillServing(server))
        return false;
    // SIGTERM can be handled or ignored by the process, SIGKILL cannot. Success means only that
    // the signal was sent, so the list is left to the next look.
    if (!m_collaborators.sendSignal(server.pid, force ? SIGKILL : SIGTERM))
        return false;
    Queue::main().asyncAfter(stopSettle, [weak] {
        if (const auto monitor = weak.lock())
            monitor->refresh();
    });
    return true;
}

// Compares process ids only, so another port of the same process also counts as listed.
bool LocalServersMonitor::isListed(const LocalServer &server) const
{
    return std::any_of(m_servers.value().begin(), m_servers.value().end(),
                       [&](const LocalServer &shown) { return shown.pid == server.pid; });
}

// An empty list still starts a demo; only nullopt ends it, which also clears the list and the
// scanned flag.
void LocalServersMonitor::showDemo(const std::optional<std::vector<LocalServer>> &servers, bool scanned)
{
    m_isDemo = servers.has_value();
    m_servers.setIfChanged(servers.value_or(std::vector<LocalServer> {}));
    m_scanned.setIfChanged(servers && scanned);
    // Needs m_isDemo to be off already, since scan() returns early during a demo. Without a client
    // that wants the list, no look is made.
    if (!servers && !poller().keys().empty())
        refresh();
}

} // namespace tarnwick
