#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
// Every listening TCP socket of this network namespace: its inode and its endpoint text.
std::unordered_map<uint64_t, std::string> listeningSockets(const std::filesystem::path &proc = procRoot);

} // namespace LocalListeners

} // namespace tarnwick
