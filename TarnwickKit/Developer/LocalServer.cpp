/*
 * Turns listening TCP sockets into a sorted list of development servers. The kernel reader and
 * lsof's output both end in LocalListener records, which meet in one servers() overload. There a
 * short-lived ListenerReading per record drops ignored names, paths and container engines first,
 * then unwanted ports, and writes what is left into a map shared by the whole call. Executable,
 * arguments and project come through a LocalServerInspector, whose live form reads the process
 * table. The classifying functions work from their arguments and constant tables; what lasts
 * between calls is the static scanner in quickServers with its mutex.
 */
#include <TarnwickKit/Developer/LocalServer.h>

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Documents/SharedText.h>
#include <TarnwickPlatform/Files/OutsideFile.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <mutex>

#include <sys/stat.h>

namespace tarnwick {

namespace {

using namespace std::string_view_literals;

// Processes that listen for the desktop or the system rather than for a developer.
constexpr std::array ignoredNames {
    "rapportd"sv, "ControlCenter"sv, "sharingd"sv, "launchd"sv, "mDNSResponder"sv,
    "identityservicesd"sv, "AirPlayXPCHelper"sv, "SystemUIServer"sv, "UserEventAgent"sv,
    "remoted"sv, "WiFiAgent"sv, "screensharingd"sv, "ARDAgent"sv, "netbiosd"sv, "cupsd"sv,
    "Spotify"sv, "Dropbox"sv, "figma_agent"sv, "AdobeIPCBroker"sv, "Adobe Desktop Service"sv,
    "Creative Cloud"sv, "zoom.us"sv,
    // Linux daemons and desktop agents; the kernel keeps at most 15 bytes of a name.
    "systemd"sv, "systemd-resolve"sv, "sshd"sv, "cups-browsed"sv, "dnsmasq"sv, "rpcbind"sv,
    "kdeconnectd"sv, "gsd-sharing"sv, "gnome-remote-de"sv, "vino-server"sv, "xrdp"sv, "Xorg"sv,
    "Xwayland"sv, "spotify"sv, "dropbox"sv, "zoom"sv, "steam"sv, "syncthing"sv,
};

// Compared with the start of the path. The closing slash keeps a match to whole folder names, so
// "/snap/" does not catch "/snapshots/app".
constexpr std::array ignoredPathPrefixes {
    "/System/"sv, "/usr/libexec/"sv, "/usr/sbin/"sv, "/sbin/"sv, "/Library/Apple/"sv,
    // Not all of /usr/lib: Debian's Java, Erlang and PostgreSQL run from there.
    "/usr/lib/systemd/"sv, "/lib/systemd/"sv, "/usr/lib/x86_64-linux-gnu/"sv,
    "/usr/lib/aarch64-linux-gnu/"sv, "/snap/"sv,
};

// Searched for anywhere in the path. "/colima" and "/lima" have no closing slash and so match a
// program file as well as a folder: "/usr/bin/limactl" contains "/lima".
constexpr std::array enginePathTexts {
    "/Docker.app/"sv, "/OrbStack.app/"sv, "/Rancher Desktop.app/"sv, "/Podman Desktop.app/"sv,
    "/colima"sv, "/lima"sv,
};

constexpr std::array engineCommandPrefixes {
    "com.docker"sv, "vpnkit"sv, "limactl"sv, "gvproxy"sv, "OrbStack"sv, "rancher"sv, "podman"sv,
    // Linux engines and the forwarders of published ports (rootlesskit, rootlessport).
    "dockerd"sv, "docker-proxy"sv, "containerd"sv, "rootless"sv, "slirp4netns"sv,
};

// Spelled as endpoints spell them, IPv6 in brackets, and compared whole. Any other spelling keeps
// its own text as the host.
constexpr std::array localHosts { "*"sv, "0.0.0.0"sv, "127.0.0.1"sv, "[::]"sv, "[::1]"sv, "localhost"sv };

// Compared whole with the part of an argument before "=", so "--inspect-brk=9230" matches and
// "--inspector" does not.
constexpr std::array debuggerFlags { "--inspect"sv, "--inspect-brk"sv, "--inspect-wait"sv, "--inspect-port"sv };
constexpr std::string_view remoteDebuggingPrefix = "--remote-debugging-port";
// Assumed when a debugger flag gives no readable port.
constexpr int64_t defaultDebuggerPort = 9229;
constexpr int64_t firstUnprivilegedPort = 1024;

// Tools whose own name says little about what runs; scriptName adds the next word to them.
constexpr std::array scriptRunners {
    "tsx"sv, "ts-node"sv, "nodemon"sv, "npm"sv, "npx"sv, "pnpm"sv, "yarn"sv, "bun"sv, "deno"sv,
    "uv"sv, "poetry"sv,
};
constexpr std::size_t longestScript = 40;
// A project's package.json; one past this is not parsed.
constexpr std::size_t packageFileLimit = 16 * 1024 * 1024;
constexpr std::size_t longestScriptArgument = 30;

// Keep these in lower case: they are compared with the lowercased process name, and an entry with
// a capital would never match.
constexpr std::array serviceCommandPrefixes {
    "postgres"sv, "mysqld"sv, "mariadbd"sv, "redis-server"sv, "redis"sv, "mongod"sv, "memcached"sv,
    "adb"sv, "ollama"sv, "clickhouse"sv, "rabbitmq"sv, "beam.smp"sv, "epmd"sv, "minio"sv, "etcd"sv,
    "consul"sv, "nats-server"sv, "influxd"sv, "cockroach"sv, "valkey"sv, "dragonfly"sv, "sqld"sv,
    "neo4j"sv,
};
// For services that run under a general name such as java and show themselves only in their
// arguments. Lower case here too, for the same reason.
constexpr std::array serviceArgumentWords {
    "elasticsearch"sv, "neo4j"sv, "kafka"sv, "zookeeper"sv, "rabbitmq"sv, "cassandra"sv,
};

// These affect the sort order alone; a process that matches none of them is still listed.
constexpr std::array runtimePrefixes {
    "node"sv, "bun"sv, "deno"sv, "python"sv, "ruby"sv, "php"sv, "java"sv, "dotnet"sv, "beam"sv,
    "hugo"sv, "puma"sv, "uvicorn"sv, "gunicorn"sv, "next-server"sv, "vite"sv, "caddy"sv,
    "nginx"sv, "httpd"sv,
};

// Searched from the top, and the first matching prefix wins. The size must equal the number of
// rows: a larger one would leave empty pairs at the end, and an empty prefix matches every name,
// giving it an empty title.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> serviceTitles { {
    { "postgres", "PostgreSQL" },
    { "mysqld", "MySQL" },
    { "mariadbd", "MariaDB" },
    { "redis", "Redis" },
    { "valkey", "Valkey" },
    { "mongod", "MongoDB" },
    { "memcached", "Memcached" },
    { "adb", "Android Debug Bridge" },
    { "ollama", "Ollama" },
    { "clickhouse", "ClickHouse" },
    { "beam.smp", "Erlang" },
    { "epmd", "Erlang" },
    { "minio", "MinIO" },
    { "etcd", "etcd" },
    { "consul", "Consul" },
    { "nats-server", "NATS" },
    { "influxd", "InfluxDB" },
    { "cockroach", "CockroachDB" },
    { "dragonfly", "Dragonfly" },
} };

// package.json stands here as well as in packageName, so a folder whose package file yields no
// name still counts as a project and is called by its folder name.
constexpr std::array projectMarkers {
    "package.json"sv, ".git"sv, "Cargo.toml"sv, "pyproject.toml"sv, "go.mod"sv, "Gemfile"sv,
    "composer.json"sv,
};
// The working folder and its nearest ancestors.
constexpr int projectFoldersLooked = 6;

template<std::size_t N>
bool isOneOf(std::string_view text, const std::array<std::string_view, N> &texts)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Case counts. Callers that want it ignored lowercase the text first, and the table must then be
// in lower case.
template<std::size_t N>
bool startsWithOneOf(std::string_view text, const std::array<std::string_view, N> &prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [text](std::string_view prefix) { return text.starts_with(prefix); });
}

// Nothing when the link cannot be read, as when the process has ended or belongs to someone else.
// The error code keeps such everyday failures from throwing.
std::optional<std::string> linkTarget(const std::filesystem::path &link)
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink(link, error);
    if (error || target.empty())
        return std::nullopt;
    return DevTool::decodedUTF8(target.native());
}

// Foundation's rule: trailing slashes do not count, and "/" is its own last component.
std::string lastPathComponent(std::string_view path)
{
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return path.empty() ? std::string() : std::string("/");
    const std::string_view trimmed = path.substr(0, end + 1);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is kept.
    // "/srv/app//" is trimmed to "/srv/app" and gives "app".
    return std::string(trimmed.substr(trimmed.rfind('/') + 1));
}

std::string withoutTrailingSlashes(std::string_view path)
{
    const std::size_t end = path.find_last_not_of('/');
    return end == std::string_view::npos ? std::string("/") : std::string(path.substr(0, end + 1));
}

// Expects no trailing slash, or the first step up would only remove that slash. "/srv/app" gives
// "/srv"; "/srv" and a text without a slash give "/", which ends the climb in projectName.
std::string parentFolder(const std::string &folder)
{
    const std::size_t slash = folder.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : folder.substr(0, slash);
}

std::optional<std::string> packageName(const std::string &folder)
{
    const auto text = OutsideFile::read(folder + "/package.json", packageFileLimit);
    if (!text)
        return std::nullopt;
    // The false turns parse exceptions off: malformed text becomes a discarded value, which is no
    // object and so gives no name.
    const auto package = nlohmann::json::parse(*text, nullptr, false);
    if (!package.is_object())
        return std::nullopt;
    const auto name = package.find("name");
    if (name == package.end() || !name->is_string() || name->get<std::string>().empty())
        return std::nullopt;
    return name->get<std::string>();
}

bool holdsMarker(const std::string &folder)
{
    return std::any_of(projectMarkers.begin(), projectMarkers.end(), [&folder](std::string_view marker) {
        struct stat info {};
        // lstat asks only whether the entry exists. A .git file counts like a .git folder, and so
        // does a link whose target is gone.
        return ::lstat((folder + "/" + std::string(marker)).c_str(), &info) == 0;
    });
}

std::filesystem::path processFile(const std::filesystem::path &proc, int32_t pid, const char *name)
{
    return proc / std::to_string(pid) / name;
}

// What one listener adds to the servers found so far.
class ListenerReading
{
public:
    // Keeps references to all three arguments, so an instance must not outlive the call that made
    // it.
    ListenerReading(const LocalListener &listener, const LocalServerInspector &inspector,
                    std::map<std::string, LocalServer> &servers)
        : m_listener(listener)
        , m_inspector(inspector)
        , m_servers(servers)
    {
    }

    void read()
    {
        if (m_listener.pid < 1 || m_listener.endpoints.empty())
            return;
        // An unreadable executable does not end the reading: the name tests still apply, and the
        // server is then listed without a path.
        m_path = m_inspector.path(m_listener.pid);
        if (LocalServerScan::isIgnoredName(m_listener.command)
            || (m_path && LocalServerScan::isIgnoredPath(*m_path))
            || LocalServerScan::isEngineProcess(m_path, m_listener.command))
            return;
        for (const auto &endpoint : m_listener.endpoints)
            readEndpoint(endpoint);
    }

private:
    void readEndpoint(std::string_view endpoint)
    {
        // The last colon, because IPv6 addresses hold colons of their own: "[::1]:8080" splits
        // into "[::1]" and "8080".
        const std::size_t colon = endpoint.rfind(':');
        if (colon == std::string_view::npos)
            return;
        const auto port = DevTool::integer(endpoint.substr(colon + 1));
        if (!port)
            return;
        const std::string_view address = endpoint.substr(0, colon);
        const std::string host = LocalServerScan::isLocalHost(address) ? "localhost" : std::string(address);
        if (*port < firstUnprivilegedPort)
            return;
        // One entry per process and port, however many addresses it listens on. "*:3000" and
        // "[::1]:3000" become one localhost entry. Among other hosts the last one read stays,
        // until a local address replaces it.
        const std::string key = std::to_string(m_listener.pid) + ":" + std::to_string(*port);
        // A loopback or wildcard entry is never replaced; an entry of another host is.
        if (const auto found = m_servers.find(key); found != m_servers.end() && found->second.host == "localhost")
            return;
        if (!m_arguments)
            m_arguments = m_inspector.arguments(m_listener.pid);
        // Drops this endpoint only. For "node --inspect app.js" on ports 3000 and 9229, the server
        // on 3000 remains.
        if (LocalServerScan::isDebugPort(*port, *m_arguments))
            return;
        if (!m_project)
            m_project = m_inspector.project(m_listener.pid);
        m_servers[key] = LocalServer { m_listener.pid,
                                       m_listener.command,
                                       *port,
                                       host,
                                       m_path,
                                       *m_project,
                                       LocalServerScan::scriptName(*m_arguments),
                                       LocalServerScan::isService(m_listener.command, *m_arguments) };
    }

    const LocalListener &m_listener;
    const LocalServerInspector &m_inspector;
    std::map<std::string, LocalServer> &m_servers;
    std::optional<std::string> m_path;
    // Asked once per listener, and only once an endpoint has passed the port rules.
    std::optional<std::vector<std::string>> m_arguments;
    // The outer optional tells whether the project was asked for, the inner one whether there is
    // any, so a process without a project is not looked up again for each endpoint.
    std::optional<std::optional<std::string>> m_project;
};

} // namespace

std::string LocalServer::id() const
{
    return std::to_string(pid) + ":" + std::to_string(port);
}

std::string LocalServer::address() const
{
    return host + ":" + std::to_string(port);
}

std::optional<std::string> LocalServer::url() const
{
    return DevTool::webURL("http", host, port);
}

std::string LocalServer::title() const
{
    if (isService)
        return serviceTitle(name);
    return project.value_or(name);
}

std::optional<std::string> LocalServer::appBundlePath() const
{
    // The first match is taken, so a helper bundle nested in another gives the outer one. The
    // slash is cut off: "/Applications/A.app/Contents/B.app/x" gives "/Applications/A.app".
    constexpr std::string_view bundleMark = ".app/";
    const std::size_t found = path ? path->find(bundleMark) : std::string::npos;
    if (found == std::string::npos)
        return std::nullopt;
    return path->substr(0, found + bundleMark.size() - 1);
}

std::string LocalServer::serviceTitle(std::string_view name)
{
    // Only the comparison uses lower case; a name without a row is returned as it came.
    const std::string lowered = UnicodeText::lowercased(name);
    for (const auto &[prefix, title] : serviceTitles) {
        if (std::string_view(lowered).starts_with(prefix))
            return std::string(title);
    }
    return std::string(name);
}

LocalServerInspector LocalServerInspector::live(const std::filesystem::path &proc)
{
    // Each function holds its own copy of the root, since the inspector may outlive the argument.
    // Nothing is read until a function is called, and by then the process may have ended.
    return { [proc](int32_t pid) { return executablePath(pid, proc); },
             [proc](int32_t pid) { return processArguments(pid, proc); },
             [proc](int32_t pid) { return projectName(pid, proc); } };
}

std::optional<std::string> LocalServerInspector::executablePath(int32_t pid, const std::filesystem::path &proc)
{
    return linkTarget(processFile(proc, pid, "exe"));
}

std::vector<std::string> LocalServerInspector::processArguments(int32_t pid, const std::filesystem::path &proc)
{
    std::ifstream file(processFile(proc, pid, "cmdline"), std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    // The kernel ends each argument with a zero byte. The last one adds no extra entry, while an
    // empty argument in between is kept, so positions stay true. A file that cannot be opened
    // leaves the list empty.
    while (std::getline(file, argument, '\0'))
        arguments.push_back(DevTool::decodedUTF8(argument));
    return arguments;
}

std::optional<std::string> LocalServerInspector::projectName(int32_t pid, const std::filesystem::path &proc)
{
    const auto directory = linkTarget(processFile(proc, pid, "cwd"));
    return directory ? projectName(*directory) : std::nullopt;
}

std::optional<std::string> LocalServerInspector::projectName(std::string_view directory)
{
    const std::string home = XdgPaths::home().string();
    if (directory.empty() || directory == "/" || directory == home)
        return std::nullopt;
    std::string folder = withoutTrailingSlashes(directory);
    // Goes upwards and stops before the root, before the home folder, or after six folders. A
    // nearer folder wins over a farther one, and within one folder the package name wins over a
    // marker.
    for (int looked = 0; looked < projectFoldersLooked && folder != "/" && folder != home; ++looked) {
        if (auto name = packageName(folder))
            return name;
        if (holdsMarker(folder))
            return lastPathComponent(folder);
        folder = parentFolder(folder);
    }
    // Names the folder the process runs in, not the ancestor where the climb stopped.
    return lastPathComponent(directory);
}

namespace LocalServerScan {

std::vector<LocalServer> quickServers(const std::filesystem::path &proc)
{
    // The remembering scanner below is bound to the default root; any other root gets a scan
    // without memory.
    if (proc != LocalListeners::procRoot)
        return servers(LocalListeners::scan(proc), LocalServerInspector::live(proc));
    // The sampler scans the live machine every few seconds: one scanner remembers who listens.
    static std::mutex scanning;
    static ListeningSocketScanner scanner;
    std::vector<LocalListener> listeners;
    {
        // The scanner is not thread-safe. The lock covers the scan alone; the slower filtering
        // works on this call's own list.
        std::lock_guard lock(scanning);
        listeners = scanner.scan();
    }
    return servers(listeners, LocalServerInspector::live(proc));
}

std::optional<std::vector<LocalServer>> lsofServers(const std::string &lsof)
{
    constexpr double lsofTimeLimit = 15;
    // Whatever lsof wrote before it ended is used, whatever its status.
    const auto run = DevTool::run(lsof, LocalListeners::lsofArguments, std::nullopt, std::nullopt, lsofTimeLimit);
    // Nothing means that the run failed, unlike an empty list, which means that no server was
    // found.
    if (!run)
        return std::nullopt;
    return servers(run->text(), LocalServerInspector::live());
}

std::vector<LocalServer> servers(std::string_view lsofOutput, const LocalServerInspector &inspector)
{
    return servers(LocalListeners::parseLsof(lsofOutput), inspector);
}

std::vector<LocalServer> servers(const std::vector<LocalListener> &listeners,
                                 const LocalServerInspector &inspector)
{
    std::map<std::string, LocalServer> found;
    for (const auto &listener : listeners)
        ListenerReading(listener, inspector, found).read();
    std::vector<LocalServer> result;
    result.reserve(found.size());
    for (auto &entry : found)
        result.push_back(std::move(entry.second));
    // The map yields its entries in text order of "pid:port". A stable sort keeps that order among
    // servers that compare equal, so the list does not shuffle between scans.
    std::stable_sort(result.begin(), result.end(), order);
    return result;
}

bool isIgnoredName(std::string_view command)
{
    // Whole name, case included, which is why the table holds both "Spotify" and "spotify".
    return isOneOf(command, ignoredNames);
}

bool isIgnoredPath(std::string_view path)
{
    return startsWithOneOf(path, ignoredPathPrefixes);
}

bool isLocalHost(std::string_view host)
{
    return isOneOf(host, localHosts);
}

bool isEngineProcess(const std::optional<std::string> &path, std::string_view command)
{
    const bool engineFolder = path && std::any_of(enginePathTexts.begin(), enginePathTexts.end(),
                                                  [&path](std::string_view text) {
                                                      return path->find(text) != std::string::npos;
                                                  });
    return engineFolder || startsWithOneOf(command, engineCommandPrefixes);
}

bool isDebugPort(int64_t port, const std::vector<std::string> &arguments)
{
    // Starts at 1 to skip the program itself.
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        // The number is not read: with this flag every port of the process counts as a debugger's.
        if (argument.starts_with(remoteDebuggingPrefix))
            return true;
        const std::size_t equals = argument.find('=');
        if (!isOneOf(argument.substr(0, equals), debuggerFlags))
            continue;
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : argument.substr(equals + 1);
        const auto pieces = SharedText::splitDroppingEmpty(value, ':');
        const auto chosen = pieces.empty() ? std::nullopt : DevTool::integer(pieces.back());
        // The port is the last piece after a colon, so "9230" and "localhost:9230" both choose
        // 9230. A bare "--inspect", or a value that ends in no number, chooses 9229. A flag for a
        // different port does not end the search.
        if (chosen ? *chosen == port : port == defaultDebuggerPort)
            return true;
    }
    return false;
}

std::optional<std::string> scriptName(const std::vector<std::string> &arguments)
{
    std::vector<std::string> positional;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        // Only words with a leading dash are skipped, so a flag's separate value counts: "python3
        // -m http.server 8000" gives "http.server".
        if (!arguments[index].starts_with('-'))
            positional.push_back(lastPathComponent(arguments[index]));
    }
    if (positional.empty())
        return std::nullopt;
    const std::string &first = positional.front();
    if (first.empty() || UnicodeText::characterCount(first) > longestScript)
        return std::nullopt;
    // "node /usr/bin/npm run dev" gives "npm run". If the second word is longer than 30
    // characters, the runner stands alone.
    if (isOneOf(first, scriptRunners) && positional.size() > 1
        && UnicodeText::characterCount(positional[1]) <= longestScriptArgument)
        return first + " " + positional[1];
    return first;
}

bool isService(std::string_view command, const std::vector<std::string> &arguments)
{
    if (startsWithOneOf(UnicodeText::lowercased(command), serviceCommandPrefixes))
        return true;
    std::string joined;
    // Joined into one text so that a word is found wherever it stands, in a class name, jar or
    // path: "java kafka.Kafka" is a service.
    for (std::size_t index = 0; index < arguments.size(); ++index)
        joined += (index == 0 ? "" : " ") + arguments[index];
    const std::string lowered = UnicodeText::lowercased(joined);
    return std::any_of(serviceArgumentWords.begin(), serviceArgumentWords.end(),
                       [&lowered](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

bool isRuntime(std::string_view name)
{
    return startsWithOneOf(UnicodeText::lowercased(name), runtimePrefixes);
}

bool order(const LocalServer &a, const LocalServer &b)
{
    // Each rule decides only when the one before it ties: node on 8080 comes before an unknown
    // program on 3000, and both before postgres. Equal servers must give false both ways, as the
    // sort requires.
    if (a.isService != b.isService)
        return !a.isService;
    const bool aRuntime = isRuntime(a.name);
    const bool bRuntime = isRuntime(b.name);
    if (aRuntime != bRuntime)
        return aRuntime;
    return a.port < b.port;
}

} // namespace LocalServerScan

} // namespace tarnwick
