#pragma once

#include <TarnwickKit/Developer/ListeningSockets.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// One local development server: a process listening on a port.
struct LocalServer
{
    int32_t pid = 0;
    std::string name; // the process's short name
    int64_t port = 0; // never below 1024
    std::string host; // "localhost" for loopback and wildcard addresses, else the address
    std::optional<std::string> path; // the executable
    std::optional<std::string> project;
    std::optional<std::string> script; // a short text for what the process runs
    bool isService = false; // a database, cache, broker and the like

    // "pid:port", which identifies the server in lists.
    std::string id() const;
    // "host:port".
    std::string address() const;
    std::optional<std::string> url() const;
    // A service by its product's name, else the project, else the process's name.
    std::string title() const;
    // The application bundle the executable lies in, when it does.
    std::optional<std::string> appBundlePath() const;

    static std::string serviceTitle(std::string_view name);

    friend bool operator==(const LocalServer &, const LocalServer &) = default;
};

// What a scan learns about a process from its id.
struct LocalServerInspector
{
    std::function<std::optional<std::string>(int32_t)> path;
    std::function<std::vector<std::string>(int32_t)> arguments; // the program first; empty when unreadable
    std::function<std::optional<std::string>(int32_t)> project;

    // The readers of the process table below `proc`.
    static LocalServerInspector live(const std::filesystem::path &proc = LocalListeners::procRoot);

    static std::optional<std::string> executablePath(int32_t pid,
                                                     const std::filesystem::path &proc = LocalListeners::procRoot);
    static std::vector<std::string> processArguments(int32_t pid,
                                                     const std::filesystem::path &proc = LocalListeners::procRoot);
    // The project of the process's working folder.
    static std::optional<std::string> projectName(int32_t pid,
                                                  const std::filesystem::path &proc = LocalListeners::procRoot);
    // The nearest package name or project marker at or above the folder, else the folder's name;
    // nothing for the root or the home folder.
    static std::optional<std::string> projectName(std::string_view directory);
};

// The listening sockets turned into the list of local servers: what a developer did not start
// (system daemons, desktop agents, container engines, privileged and debugger ports) is left out.
namespace LocalServerScan {

// The kernel reader and the filter: the cheap scan the sampler runs.
std::vector<LocalServer> quickServers(const std::filesystem::path &proc = LocalListeners::procRoot);
// One lsof run and the filter; nothing when lsof cannot be started.
std::optional<std::vector<LocalServer>> lsofServers(const std::string &lsof = std::string(LocalListeners::lsofPath));
std::vector<LocalServer> servers(std::string_view lsofOutput, const LocalServerInspector &inspector);
std::vector<LocalServer> servers(const std::vector<LocalListener> &listeners,
                                 const LocalServerInspector &inspector);

bool isIgnoredName(std::string_view command);
bool isIgnoredPath(std::string_view path);
bool isLocalHost(std::string_view host);
bool isEngineProcess(const std::optional<std::string> &path, std::string_view command);
bool isDebugPort(int64_t port, const std::vector<std::string> &arguments);
std::optional<std::string> scriptName(const std::vector<std::string> &arguments);
bool isService(std::string_view command, const std::vector<std::string> &arguments);
bool isRuntime(std::string_view name);
// Application servers before services; runtimes first among them; then by port.
bool order(const LocalServer &a, const LocalServer &b);

} // namespace LocalServerScan

} // namespace tarnwick
