/*
 * Lists containers and acts on them by running the docker command-line tool and reading its
 * output. A scan works out the engine kind, probes the socket, runs the list command and turns
 * each output line into a container, whose ports and project are parsed from text fields. Failures
 * come back as scan results or message texts. Actions use the same environment and grace limit as
 * the list, but their own time limits.
 */
#include <TarnwickKit/Developer/ContainerCLI.h>

#include <TarnwickKit/Developer/ContainerSocketScan.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Documents/SharedText.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <limits>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarnwick {

namespace {

constexpr std::size_t identifierLength = 12;
// A published range is shown by its first ports only.
constexpr int64_t mostPortsOfRange = 8;

// The format makes the tool print one JSON object per line, which is what parseList expects.
// Stopped containers are included, and sizes are left out because working them out is slow.
const std::vector<std::string> listArguments { "ps", "--all", "--size=false", "--format", "{{json .}}" };

// A missing key and a value that isn't a string both give an empty string, so callers have just
// one case to test.
std::string textField(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Reads "8000-8002" as 8000 and 8002, the ends of the range, and "8080" as one number. The upper
// bound lets appendPublished narrow a port to int without loss.
std::vector<int64_t> portNumbers(std::string_view text)
{
    std::vector<int64_t> numbers;
    for (const auto &piece : SharedText::splitDroppingEmpty(text, '-')) {
        const auto number = DevTool::integer(piece);
        if (number && *number >= 0 && *number <= std::numeric_limits<int>::max())
            numbers.push_back(*number);
    }
    return numbers;
}

void appendPublished(std::string_view piece, std::vector<ContainerPortMapping> &mappings)
{
    const std::size_t arrow = piece.find("->");
    if (arrow == std::string_view::npos || piece.ends_with("/udp") || piece.ends_with("/sctp"))
        return;
    const std::string_view hostSide = piece.substr(0, arrow);
    // The last colon is the one before the port, since an IPv6 host has colons of its own, as in
    // "[::]:8080".
    const std::size_t colon = hostSide.rfind(':');
    if (colon == std::string_view::npos)
        return;
    const std::string host = ContainerPortMapping::hostText(hostSide.substr(0, colon));
    const auto numbers = portNumbers(hostSide.substr(colon + 1));
    if (numbers.empty())
        return;
    const int64_t first = numbers.front();
    // The range 8000-8020 stops at min(8007, 8020) = 8007. If the second number is lower than the
    // first, only the first port is kept.
    const int64_t last = std::min(first + mostPortsOfRange - 1, std::max(first, numbers.back()));
    for (int64_t port = first; port <= last; ++port) {
        ContainerPortMapping mapping { host, static_cast<int>(port) };
        if (std::find(mappings.begin(), mappings.end(), mapping) == mappings.end())
            mappings.push_back(std::move(mapping));
    }
}

std::string firstName(std::string_view names)
{
    for (const auto &piece : SharedText::splitDroppingEmpty(names, ',')) {
        if (!piece.empty())
            return piece;
    }
    return {};
}

// Follows symbolic links, so that a link in a common bin directory leads detectKind to the real
// install location. A path that can't be resolved is used unchanged.
std::string resolvedPath(const std::string &path)
{
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

} // namespace

std::vector<ContainerPortMapping> ContainerPortMapping::fromPortsText(std::string_view text)
{
    std::vector<ContainerPortMapping> mappings;
    for (const auto &piece : SharedText::splitDroppingEmpty(text, ','))
        appendPublished(DevTool::trimmedBlanks(piece), mappings);
    return mappings;
}

std::optional<EngineContainer> EngineContainer::fromListLine(std::string_view line)
{
    // With exceptions turned off, bad JSON gives a discarded value, which isn't an object, so the
    // line is refused below instead of throwing.
    const auto object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const std::string identifier = textField(object, "ID");
    if (identifier.empty())
        return std::nullopt;
    EngineContainer container;
    container.id = SharedText::prefix(identifier, identifierLength);
    container.status = textField(object, "Status");
    container.name = firstName(textField(object, "Names"));
    if (container.name.empty())
        container.name = container.id;
    container.image = textField(object, "Image");
    // The state field decides when it is recognised; otherwise the state is taken from the status
    // text.
    container.state = stateFromString(UnicodeText::lowercased(textField(object, "State")))
                          .value_or(stateFromStatus(container.status));
    container.ports = ContainerPortMapping::fromPortsText(textField(object, "Ports"));
    container.project = labelValue("com.docker.compose.project", textField(object, "Labels"));
    return container;
}

// Searches a comma-separated list of key=value pairs: in "a=1,b=2" the key "b" gives "2". An empty
// value counts as no label.
std::optional<std::string> EngineContainer::labelValue(std::string_view key, std::string_view labels)
{
    const std::string needle = std::string(key) + "=";
    for (std::size_t found = labels.find(needle); found != std::string_view::npos;
         found = labels.find(needle, found + needle.size())) {
        // A match must open the text or follow a comma, or a longer key that merely ends in this
        // one would be taken for it.
        if (found != 0 && labels[found - 1] != ',')
            continue;
        const std::size_t start = found + needle.size();
        // For the last label no comma is found, and the huge count that results is clamped by
        // substr to the end of the text.
        const std::string_view value = labels.substr(start, labels.find(',', start) - start);
        if (value.empty())
            return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

namespace ContainerEngine {

const DevTool::Environment &environment()
{
    static const DevTool::Environment shared
        = DevTool::environment({ { "DOCKER_CLI_HINTS", "false" }, { "DOCKER_CLI_HOOKS", "false" } });
    return shared;
}

ContainerEngineScan scan()
{
    return scan(ContainerSocket::dockerCLIPath(), ContainerSocket::path());
}

// The order of the checks decides the result. The engine kind is worked out before the probe
// because a stopped result carries it, and a socket known to be dead saves starting the tool.
// Without a socket path the probe is skipped and the tool's run decides.
ContainerEngineScan scan(const std::optional<std::string> &cli, const std::optional<std::string> &socket,
                         const Limits &limits)
{
    if (!cli)
        return ContainerEngineScan::notInstalled();
    const ContainerEngineKind engine = detectKind(*cli, socket);
    if (socket && !socketMightAnswer(*socket))
        return ContainerEngineScan::stopped(*cli, engine);
    const auto run = DevTool::run(*cli, listArguments, environment(), std::nullopt, limits.list,
                                  limits.grace);
    if (!run)
        return ContainerEngineScan::stopped(*cli, engine);
    // Tested before success, so that a run that hung is reported as no answer and not as a stopped
    // engine.
    if (run->timedOut)
        return ContainerEngineScan::noAnswer();
    if (!run->succeeded())
        return ContainerEngineScan::stopped(*cli, engine);
    return ContainerEngineScan::running(*cli, engine, parseList(run->text()));
}

// Says no only when connecting shows that the path doesn't exist or that nobody listens there. Any
// other trouble, such as a denied permission, counts as a maybe and leaves the verdict to the
// tool.
bool socketMightAnswer(const std::string &socket)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (socket.size() + 1 >= sizeof address.sun_path)
        return true;
    // Non-blocking, so a listener with a full queue fails at once instead of holding up the scan;
    // that error also counts as a maybe.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    std::copy(socket.begin(), socket.end(), address.sun_path);
    const bool connected
        = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    // Read before close, which may overwrite errno.
    const int error = connected ? 0 : errno;
    ::close(fd);
    return error != ENOENT && error != ENOTDIR && error != ECONNREFUSED;
}

// The tool's resolved path is checked before the Docker socket path, and OrbStack's marks come
// first of all. With a tool in neither app, a socket under "/.docker/run/" still means Docker
// Desktop.
ContainerEngineKind detectKind(const std::string &cli, const std::optional<std::string> &socket)
{
    const std::string tool = resolvedPath(cli);
    if (contains(tool, "/OrbStack.app/") || contains(tool, "/.orbstack/")
        || (socket && contains(*socket, "/.orbstack/")))
        return ContainerEngineKind::orbStack;
    if (contains(tool, "/Docker.app/"))
        return ContainerEngineKind::dockerDesktop;
    if (!socket)
        return ContainerEngineKind::other;
    return contains(*socket, "/.docker/run/") ? ContainerEngineKind::dockerDesktop
                                              : ContainerEngineKind::other;
}

// Lines that don't describe a container are skipped, and the rest keep the tool's order.
std::vector<EngineContainer> parseList(std::string_view text)
{
    std::vector<EngineContainer> containers;
    for (const auto line : DevTool::lines(text)) {
        if (auto container = EngineContainer::fromListLine(line))
            containers.push_back(std::move(*container));
    }
    return containers;
}

// Hex digits only, so an identifier passed to the tool can't be read as an option such as "--all".
bool isContainerIdentifier(std::string_view identifier)
{
    return !identifier.empty()
        && identifier.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Returns nothing on success and otherwise a text saying what went wrong: a fixed sentence when
// the tool didn't run or finish in time, or the run's own error output when it failed.
std::optional<std::string> runAction(EngineContainerAction action, const std::string &identifier,
                                     const std::string &cli, const Limits &limits)
{
    if (!isContainerIdentifier(identifier))
        return "Docker doesn’t know this container";
    const double limit = action == EngineContainerAction::start ? limits.start : limits.stopOrRestart;
    const auto run = DevTool::run(cli, { std::string(toString(action)), identifier }, environment(),
                                  std::nullopt, limit, limits.grace);
    if (!run)
        return "The docker tool couldn’t be run";
    if (run->timedOut)
        return "Docker didn’t answer in time";
    if (run->succeeded())
        return std::nullopt;
    return run->errors;
}

} // namespace ContainerEngine

} // namespace tarnwick
