#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarnwick {

// A process with its listening TCP sockets. Endpoints read "host:port": "*" for a wildcard
// address, dotted IPv4, or IPv6 in brackets ("127.0.0.1:5432", "*:3000", "[::1]:8080"), one per
// socket in descriptor order, nothing merged.
struct LocalListener
{
    int32_t pid = 0;
    std::string command; // the kernel's short name of the process, or lsof's command field
    std::vector<std::string> endpoints;

    friend bool operator==(const LocalListener &, const LocalListener &) = default;
};

// Which TCP sockets in the listening state belong to the current user's processes: read from
// the kernel's process and socket tables, or parsed from lsof's field output. Stateless.
namespace LocalListeners {

inline const std::filesystem::path procRoot = "/proc";
inline constexpr std::string_view lsofPath = "/usr/bin/lsof";
// Numeric hosts and ports, listening TCP sockets only, fields: process id, command, name.
inline const std::vector<std::string> lsofArguments { "-nP", "-iTCP", "-sTCP:LISTEN", "-F", "pcn" };

// The kernel reader; starts no process. Empty when nothing can be read.
std::vector<LocalListener> scan(const std::filesystem::path &proc = procRoot);
// One lsof run's whole standard output.
std::vector<LocalListener> parseLsof(std::string_view text);

// The current user's processes, ascending.
std::vector<int32_t> userProcessIDs(const std::filesystem::path &proc = procRoot);
std::optional<std::string> processName(int32_t pid, const std::filesystem::path &proc = procRoot);
// Every listening TCP socket of this network namespace: its inode and its endpoint text. From the
// kernel's socket diagnostics for the live root, else (or when they fail) from the socket tables.
std::unordered_map<uint64_t, std::string> listeningSockets(const std::filesystem::path &proc = procRoot);
// The same from the text tables net/tcp and net/tcp6 below the root alone.
std::unordered_map<uint64_t, std::string> socketTables(const std::filesystem::path &proc = procRoot);

} // namespace LocalListeners

// The kernel reader for a caller that scans again and again, with the same result as
// LocalListeners::scan. Descriptor tables, the dear part of a scan, are re-read only for the
// processes that are new since the last scan or held a listening socket then; every process is
// read when a listening socket has appeared since, and on every `fullWalkEvery`-th scan (a socket
// handed to a running process over a Unix socket shows by then). Not thread-safe.
class ListeningSocketScanner
{
public:
    static constexpr int fullWalkEvery = 6;

    explicit ListeningSocketScanner(std::filesystem::path proc = LocalListeners::procRoot) : m_proc(std::move(proc)) { }

    std::vector<LocalListener> scan();

    // A process entry's identity: a new process behind a reused id has a new entry.
    struct Mark
    {
        uint64_t inode = 0;
        int64_t changedSeconds = 0;
        int64_t changedNanoseconds = 0;

        friend bool operator==(const Mark &, const Mark &) = default;
    };
    struct Process
    {
        int32_t pid = 0;
        Mark mark;
    };
    // The current user's processes, ascending.
    static std::vector<Process> userProcesses(const std::filesystem::path &proc);

private:
    struct Known
    {
        Mark mark;
        bool listens = false;
    };

    bool needsFullWalk(const std::unordered_map<uint64_t, std::string> &sockets);
    void forget();

    std::filesystem::path m_proc;
    std::unordered_map<int32_t, Known> m_known;
    std::unordered_set<uint64_t> m_sockets;
    int m_scansSinceFullWalk = 0;
};

} // namespace tarnwick
