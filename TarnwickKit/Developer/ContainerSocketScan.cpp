/*
 * Asks the container engine for its containers directly over its Unix socket and turns the answer
 * into a list or a state. The socket's path comes from the docker client's environment and
 * configuration; exchange then connects, sends one fixed request and receives under a single
 * deadline. parseResponse serves twice: through isComplete it tells the receiving loop when to
 * stop, and through replyBody it cuts the body out afterwards. parseContainers reads that body as
 * JSON, passing over entries it cannot use. The calls block, and nothing is kept from one scan to
 * the next.
 */
#include <TarnwickKit/Developer/ContainerSocketScan.h>

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Documents/SharedText.h>
#include <TarnwickPlatform/Support/Sha256.h>
#include <TarnwickPlatform/Files/OutsideFile.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarnwick {

namespace ContainerSocket {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The blank line that ends an HTTP head. Its four characters are part of bodyStart, so the body
// begins right after them.
constexpr std::string_view headEnd = "\r\n\r\n";
constexpr std::string_view unixScheme = "unix://";
constexpr std::string_view composeProjectLabel = "com.docker.compose.project";
constexpr std::size_t receiveBufferSize = 65'536;
// One hour, the most a single poll is given; it keeps the conversion of a distant deadline to int
// in range.
constexpr int longestWaitMilliseconds = 3'600'000;
// The short form of an identifier, as the docker tool prints it.
constexpr std::size_t identifierLength = 12;
// The CLI's configuration and a context's meta file; one past this is not parsed.
constexpr std::size_t configFileLimit = 16 * 1024 * 1024;

// An empty variable counts as unset, so the lookup goes on to the next source.
std::optional<std::string> environmentValue(const char *name)
{
    const char *value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

// A file that cannot be read gives null and malformed text gives a discarded value, without
// exceptions. Neither is an object, so member finds nothing in them and callers need no check of
// their own.
nlohmann::json readJSON(const std::filesystem::path &file)
{
    const auto text = OutsideFile::read(file, configFileLimit);
    if (!text)
        return nlohmann::json();
    return nlohmann::json::parse(*text, nullptr, false);
}

// The pointer leads into the object passed in, which must outlive it and stay unchanged. A value
// that is not an object has no members.
const nlohmann::json *member(const nlohmann::json &object, const char *name)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> textMember(const nlohmann::json &object, const char *name)
{
    const auto *value = member(object, name);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::filesystem::path configurationFolder()
{
    if (auto folder = environmentValue("DOCKER_CONFIG"))
        return *folder;
    return XdgPaths::home() / ".docker";
}

// The environment goes before the configuration file. The name is empty when neither gives one,
// which path treats like "default".
std::string contextName(const std::filesystem::path &folder)
{
    if (auto name = environmentValue("DOCKER_CONTEXT"))
        return *name;
    return textMember(readJSON(folder / "config.json"), "currentContext").value_or("");
}

std::optional<std::string> contextSocket(const std::filesystem::path &folder, const std::string &context)
{
    const auto meta = readJSON(folder / "contexts/meta" / Sha256::hexOf(context) / "meta.json");
    const auto *endpoints = member(meta, "Endpoints");
    const auto *docker = endpoints ? member(*endpoints, "docker") : nullptr;
    const auto host = docker ? textMember(*docker, "Host") : std::nullopt;
    if (!host || !host->starts_with(unixScheme))
        return std::nullopt;
    return host->substr(unixScheme.size());
}

// The order matters: the first executable one is taken.
std::vector<std::string> dockerCLICandidates()
{
    const std::string home = XdgPaths::home().string();
    return {
        "/usr/local/bin/docker",
        // Debian's package; without it a machine whose engine is stopped would read as not installed.
        "/usr/bin/docker",
        "/opt/homebrew/bin/docker",
        home + "/.orbstack/bin/docker",
        home + "/.docker/bin/docker",
        "/Applications/Docker.app/Contents/Resources/bin/docker",
        "/Applications/OrbStack.app/Contents/MacOS/xbin/docker",
    };
}

// Owns the descriptor, so that exchange closes it on whichever return it takes. Copying is ruled
// out because two owners would close the same number twice.
class Socket
{
public:
    explicit Socket(int fd) : m_fd(fd) { }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    int get() const { return m_fd; }

private:
    int m_fd;
};

// Ready for the events before the deadline.
bool waitFor(int fd, short events, SteadyClock::time_point deadline)
{
    for (;;) {
        // Worked out anew in each round, so a wait interrupted by a signal does not move the
        // deadline.
        const double left = std::chrono::duration<double>(deadline - SteadyClock::now()).count();
        if (left <= 0)
            return false;
        // Rounded up: with 0.4 ms left, poll gets 1 ms rather than 0, which would return at once.
        const int milliseconds
            = static_cast<int>(std::min(std::ceil(left * 1000), double(longestWaitMilliseconds)));
        pollfd descriptor { fd, events, 0 };
        const int result = ::poll(&descriptor, 1, milliseconds);
        // A positive result can also mean an error or a hang-up; the caller's next socket call
        // then reports it.
        if (result >= 0)
            return result > 0;
        if (errno != EINTR)
            return false;
    }
}

bool sendAll(std::string_view data, int fd, SteadyClock::time_point deadline)
{
    while (!data.empty()) {
        // The socket may take just part of the data, and the loop goes on with the rest.
        // MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE could end the
        // process.
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent == 0) {
            return false;
        } else if (errno == EAGAIN) {
            if (!waitFor(fd, POLLOUT, deadline))
                return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The error of a non-blocking connect, once it has finished; -1 when it did not in time.
int connectError(int fd, const sockaddr_un &address, SteadyClock::time_point deadline)
{
    const int error
        = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 ? 0 : errno;
    if (error != EINTR && error != EAGAIN && error != EINPROGRESS)
        return error;
    // No errno value is -1, so exchange reads a timeout as failed and not as refused.
    if (!waitFor(fd, POLLOUT, deadline))
        return -1;
    // Being writable tells that the attempt is over, not that it succeeded; SO_ERROR holds the
    // outcome, 0 for success.
    int pending = 0;
    socklen_t length = sizeof pending;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length);
    return pending;
}

// Ends when the reply is complete, the engine closes the connection, the size limit is passed, the
// deadline arrives or an error occurs.
Exchange receiveReply(int fd, SteadyClock::time_point deadline)
{
    std::vector<char> buffer(receiveBufferSize);
    std::string reply;
    for (;;) {
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received > 0) {
            reply.append(buffer.data(), static_cast<std::size_t>(received));
            // Checked after each read, so the reply held in memory exceeds the limit by at most
            // one buffer.
            if (reply.size() > maximumReplySize)
                return { Exchange::Kind::failed, {} };
            // The engine may keep the connection open after answering; without this test a
            // finished reply would wait for the deadline and count as failed.
            if (isComplete(reply))
                return { Exchange::Kind::reply, std::move(reply) };
        } else if (received == 0) {
            // The end of the stream passes on whatever has arrived, even if cut short. replyBody
            // later refuses a body that falls short of its stated length or chunks.
            return { Exchange::Kind::reply, std::move(reply) };
        } else if (errno == EAGAIN) {
            if (!waitFor(fd, POLLIN, deadline))
                return { Exchange::Kind::failed, {} };
        } else if (errno != EINTR) {
            return { Exchange::Kind::failed, {} };
        }
    }
}

// Header names and transfer codings are compared without regard to case in HTTP, so both are
// brought to one form first.
std::string lowercasedTrimmed(std::string_view text)
{
    return UnicodeText::lowercased(DevTool::trimmedBlanks(text));
}

// The first two space-separated parts of the status line: the version and the status.
std::optional<int> statusOf(std::string_view statusLine)
{
    // From "HTTP/1.1 200 OK" these become "HTTP/1.1" and "200"; the reason text after them is not
    // looked at.
    std::array<std::string_view, 2> parts;
    std::size_t found = 0;
    std::size_t position = 0;
    while (found < parts.size() && position < statusLine.size()) {
        const std::size_t start = statusLine.find_first_not_of(' ', position);
        if (start == std::string_view::npos)
            break;
        // Without a further space find gives npos, and the minimum makes the part run to the end
        // of the line.
        const std::size_t end = std::min(statusLine.find(' ', start), statusLine.size());
        parts[found++] = statusLine.substr(start, end - start);
        position = end;
    }
    if (found < 2 || !parts[0].starts_with("HTTP/1.") || parts[1].size() != 3)
        return std::nullopt;
    const auto status = DevTool::integer(parts[1]);
    if (!status)
        return std::nullopt;
    return static_cast<int>(*status);
}

// Chunked wins over a length in either order: it replaces a length already read, and a length is
// taken just while the framing is still untilClose. The first usable length therefore stands.
BodyFraming framingOf(const std::vector<std::string_view> &headerLines)
{
    BodyFraming framing;
    for (const auto line : headerLines) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string name = lowercasedTrimmed(line.substr(0, colon));
        const std::string value = lowercasedTrimmed(line.substr(colon + 1));
        if (name == "transfer-encoding") {
            // The last coding is the one that delimits the body, so "gzip, chunked" counts as
            // chunked and "chunked, gzip" does not.
            const auto codings = SharedText::splitDroppingEmpty(value, ',');
            if (!codings.empty() && lowercasedTrimmed(codings.back()) == "chunked")
                framing = { BodyFraming::Kind::chunked, 0 };
        } else if (name == "content-length" && framing.kind == BodyFraming::Kind::untilClose) {
            const auto length = DevTool::integer(value);
            if (length && *length >= 0)
                framing = { BodyFraming::Kind::length, static_cast<std::size_t>(*length) };
        }
    }
    return framing;
}

// The result has at least one element, even for empty text, which lets parseResponse take the
// first line without a check. The views point into the text, so it must outlive them.
std::vector<std::string_view> splitAtLineEnds(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return lines;
        start = end + 2;
    }
}

// A chunk's size line: hexadecimal digits before any extension, blanks around them.
std::optional<std::size_t> chunkSize(std::string_view line)
{
    // For "1a;name=x" the part before the semicolon is "1a", which is 26 bytes. Without a
    // semicolon the whole line is used.
    line = DevTool::trimmedBlanks(line.substr(0, line.find(';')));
    // A size no reply could hold is refused before any arithmetic is done with it.
    const auto size = DevTool::integer(line, 16);
    if (!size || *size < 0 || static_cast<uint64_t>(*size) > maximumReplySize)
        return std::nullopt;
    return static_cast<std::size_t>(*size);
}

// One element that is not a string voids the whole list, and the caller then treats it as absent.
std::optional<std::vector<std::string>> textList(const nlohmann::json &object, const char *name)
{
    const auto *value = member(object, name);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::string> texts;
    for (const auto &element : *value) {
        if (!element.is_string())
            return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

// An entry without this member is a port the container exposes but does not publish on the host.
// The range check makes the cast to int exact.
std::optional<int> publicPort(const nlohmann::json &object)
{
    const auto *value = member(object, "PublicPort");
    if (!value || !value->is_number_integer())
        return std::nullopt;
    const auto port = value->get<int64_t>();
    if (port < 1 || port > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(port);
}

} // namespace

std::optional<std::string> path()
{
    if (auto host = environmentValue("DOCKER_HOST")) {
        // A host with another scheme ends the search with nothing. Falling through to the context
        // would show a different engine from the one the user chose.
        if (!host->starts_with(unixScheme))
            return std::nullopt;
        return host->substr(unixScheme.size());
    }
    const auto folder = configurationFolder();
    const std::string context = contextName(folder);
    if (context.empty() || context == "default")
        return std::string(defaultSocketPath);
    // A named context that cannot be read also gives nothing, rather than the default socket of
    // another engine.
    return contextSocket(folder, context);
}

std::optional<std::string> dockerCLIPath()
{
    return DevTool::firstExecutable(dockerCLICandidates());
}

// One sign is enough. It tells a stopped engine from an absent one when there is no socket to ask.
bool engineInstalled()
{
    std::error_code ignored;
    return dockerCLIPath() || std::filesystem::exists("/Applications/Docker.app", ignored)
        || std::filesystem::exists("/Applications/OrbStack.app", ignored);
}

Exchange exchange(const std::string &path, double timeout)
{
    // One deadline covers connecting, sending and receiving: with a timeout of 5 s, a connect that
    // takes 2 s leaves 3 s for the rest. A negative timeout counts as zero.
    const auto deadline = SteadyClock::now()
        + std::chrono::duration_cast<SteadyClock::duration>(
                              std::chrono::duration<double>(std::max(timeout, 0.0)));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // One zero byte must always follow the path.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return { Exchange::Kind::failed, {} };
    // The address was zeroed above and the path is shorter than the field, so the terminating zero
    // is already in place.
    std::copy(path.begin(), path.end(), address.sun_path);

    // Non-blocking, so that waiting happens in poll, where the deadline applies. SOCK_CLOEXEC
    // keeps the descriptor out of the tools this process starts.
    const Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return { Exchange::Kind::failed, {} };
    const int error = connectError(socket.get(), address, deadline);
    // These errors mean no such path or nobody listening, which the scan reports as stopped.
    // Others, such as a lack of permission, do not show that the engine is down and count as
    // failed.
    if (error == ENOENT || error == ENOTDIR || error == ECONNREFUSED)
        return { Exchange::Kind::refused, {} };
    if (error != 0 || !sendAll(request, socket.get(), deadline))
        return { Exchange::Kind::failed, {} };
    return receiveReply(socket.get(), deadline);
}

std::optional<ReplyHead> parseResponse(std::string_view bytes)
{
    const std::size_t end = bytes.find(headEnd);
    if (end == std::string_view::npos)
        return std::nullopt;
    // The views in lines point into this string, so it has to stay a named local.
    const std::string head = DevTool::decodedUTF8(bytes.substr(0, end));
    const auto lines = splitAtLineEnds(head);
    const auto status = statusOf(lines.front());
    if (!status)
        return std::nullopt;
    BodyFraming framing = framingOf({ lines.begin() + 1, lines.end() });
    // HTTP gives these statuses no body whatever the headers say. A length of 0 makes the reply
    // complete with its head; otherwise the receiver could wait for bytes that do not come.
    if (*status < 200 || *status == 204 || *status == 304)
        framing = { BodyFraming::Kind::length, 0 };
    // The position is counted in the raw bytes, because decoding may change the length of the
    // head.
    return ReplyHead { *status, framing, end + headEnd.size() };
}

bool isComplete(std::string_view bytes)
{
    const auto head = parseResponse(bytes);
    if (!head)
        return false;
    switch (head->framing.kind) {
    // With a body starting at 120 and a length of 30, the reply is complete from 150 bytes on. The
    // subtraction cannot wrap, as the head was found within these bytes.
    case BodyFraming::Kind::length: return bytes.size() - head->bodyStart >= head->framing.length;
    // Here the closing of the connection is the sole end mark, and receiveReply sees that itself.
    case BodyFraming::Kind::untilClose: return false;
    // The cheap look at the ending spares decoding the whole body after most reads. Decoding is
    // still needed, since a chunk's own data may end in the same bytes.
    case BodyFraming::Kind::chunked: return bytes.ends_with("0\r\n\r\n") && replyBody(bytes).has_value();
    }
    return false;
}

std::optional<ReplyBody> replyBody(std::string_view bytes)
{
    const auto head = parseResponse(bytes);
    if (!head)
        return std::nullopt;
    const std::string_view rest = bytes.substr(head->bodyStart);
    switch (head->framing.kind) {
    case BodyFraming::Kind::length:
        if (rest.size() < head->framing.length)
            return std::nullopt;
        // Bytes beyond the stated length are left out.
        return ReplyBody { head->status, std::string(rest.substr(0, head->framing.length)) };
    case BodyFraming::Kind::chunked: {
        auto body = decodeChunked(rest);
        if (!body)
            return std::nullopt;
        return ReplyBody { head->status, std::move(*body) };
    }
    case BodyFraming::Kind::untilClose: return ReplyBody { head->status, std::string(rest) };
    }
    return std::nullopt;
}

// For "4\r\nabcd\r\n0\r\n\r\n" the first size is 4, the data starts at 3 and the next size line at
// 9; its 0 ends the body as "abcd". A missing line end, a bad size or a cut chunk gives nothing,
// not a partial body.
std::optional<std::string> decodeChunked(std::string_view bytes)
{
    std::string output;
    std::size_t position = 0;
    for (;;) {
        const std::size_t lineEnd = bytes.find("\r\n", position);
        if (lineEnd == std::string_view::npos)
            return std::nullopt;
        const auto size = chunkSize(DevTool::decodedUTF8(bytes.substr(position, lineEnd - position)));
        if (!size)
            return std::nullopt;
        const std::size_t dataStart = lineEnd + 2;
        // The zero chunk ends the body; whatever follows it is not examined.
        if (*size == 0)
            return output;
        const std::size_t remaining = bytes.size() - dataStart;
        // Testing for 2 first keeps the subtraction from wrapping. With 5 bytes left a chunk of 4
        // is refused, as its line end needs 2 more.
        if (remaining < 2 || *size > remaining - 2)
            return std::nullopt;
        output.append(bytes.substr(dataStart, *size));
        if (bytes.substr(dataStart + *size, 2) != "\r\n")
            return std::nullopt;
        position = dataStart + *size + 2;
    }
}

// Nothing means that the body is not a JSON array; an empty array is a valid answer without
// containers. An unusable element is skipped and the others are kept.
std::optional<std::vector<EngineContainer>> parseContainers(std::string_view body)
{
    const auto list = nlohmann::json::parse(body, nullptr, false);
    if (!list.is_array())
        return std::nullopt;
    std::vector<EngineContainer> containers;
    for (const auto &element : list) {
        if (auto found = element.is_object() ? container(element) : std::nullopt)
            containers.push_back(std::move(*found));
    }
    EngineContainer::sortInStandingOrder(containers);
    return containers;
}

// The identifier alone is required. Other missing members fall back to empty text, the status or
// the identifier.
std::optional<EngineContainer> container(const nlohmann::json &object)
{
    const auto identifier = textMember(object, "Id");
    if (!identifier || identifier->empty())
        return std::nullopt;
    EngineContainer result;
    result.id = SharedText::prefix(*identifier, identifierLength);
    if (const auto names = textList(object, "Names"); names && !names->empty()) {
        const std::string &first = names->front();
        // The engine writes names with a leading slash, so "/web" becomes "web".
        result.name = first.starts_with('/') ? first.substr(1) : first;
    }
    result.status = textMember(object, "Status").value_or("");
    const auto state = textMember(object, "State");
    // An absent or unknown state word falls back to the status text, so the status has to be
    // filled in before this line.
    result.state = (state ? stateFromString(UnicodeText::lowercased(*state)) : std::nullopt)
                       .value_or(EngineContainer::stateFromStatus(result.status));
    if (const auto *labels = member(object, "Labels")) {
        if (auto project = textMember(*labels, composeProjectLabel.data()); project && !project->empty())
            result.project = std::move(*project);
    }
    // Comes after the names have been read, so that a container without one is shown by its short
    // identifier.
    if (result.name.empty())
        result.name = result.id;
    result.image = textMember(object, "Image").value_or("");
    if (const auto *published = member(object, "Ports"))
        result.ports = ports(*published);
    return result;
}

// Keeps published TCP ports and drops entries without a public port or of another type. Entries
// that come out with the same host text and port are listed once.
std::vector<ContainerPortMapping> ports(const nlohmann::json &array)
{
    std::vector<ContainerPortMapping> result;
    if (!array.is_array())
        return result;
    for (const auto &element : array) {
        const auto port = publicPort(element);
        const auto type = textMember(element, "Type");
        if (!port || !type || UnicodeText::lowercased(*type) != "tcp")
            continue;
        ContainerPortMapping mapping { ContainerPortMapping::hostText(textMember(element, "IP").value_or("")), *port };
        if (std::find(result.begin(), result.end(), mapping) == result.end())
            result.push_back(std::move(mapping));
    }
    // Ordered by port and then by host, so the result does not depend on the order in which the
    // engine lists them.
    std::stable_sort(result.begin(), result.end(), [](const auto &a, const auto &b) {
        return a.port != b.port ? a.port < b.port : a.host < b.host;
    });
    return result;
}

} // namespace ContainerSocket

ContainerSocketScan ContainerSocketScan::scan(const std::optional<std::string> &path, double timeout,
                                              const std::function<bool()> &engineInstalled)
{
    std::error_code ignored;
    // Without a socket file there is nobody to ask, and installed software decides between stopped
    // and notInstalled. When the file exists this question is not asked.
    if (!path || !std::filesystem::exists(*path, ignored))
        return of(engineInstalled() ? Kind::stopped : Kind::notInstalled);
    const auto exchange = ContainerSocket::exchange(*path, timeout);
    switch (exchange.kind) {
    case ContainerSocket::Exchange::Kind::refused: return of(Kind::stopped);
    case ContainerSocket::Exchange::Kind::failed: return of(Kind::noAnswer);
    case ContainerSocket::Exchange::Kind::reply: break;
    }
    const auto reply = ContainerSocket::replyBody(exchange.bytes);
    // A cut-off reply or an error status shows that something answered, but not what is running,
    // so it is not reported as stopped.
    if (!reply || reply->status != 200)
        return of(Kind::noAnswer);
    auto containers = ContainerSocket::parseContainers(reply->body);
    if (!containers)
        return of(Kind::noAnswer);
    return running(std::move(*containers));
}

ContainerSocketScan ContainerSocketScan::scan(double timeout)
{
    // The path is worked out for each scan, so a changed configuration file takes effect with the
    // next one.
    return scan(ContainerSocket::path(), timeout);
}

} // namespace tarnwick
