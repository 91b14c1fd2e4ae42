#pragma once

#include <TarnwickKit/Developer/EngineContainer.h>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Where the container engine's socket is, and one HTTP/1.1 exchange over it. Stateless: scans
// may run on several threads at once.
namespace ContainerSocket {

// The whole reply is held in memory; more than this fails the exchange.
inline constexpr std::size_t maximumReplySize = 16'777'216;
inline constexpr std::string_view defaultSocketPath = "/var/run/docker.sock";
// The container list, on a connection the engine closes after its answer.
inline constexpr std::string_view request = "GET /containers/json HTTP/1.1\r\n"
                                            "Host: docker\r\n"
                                            "Connection: close\r\n"
                                            "\r\n";

// The socket the docker tool would use: DOCKER_HOST, else the current context's endpoint, else
// the default socket. Nothing when the configuration names no Unix socket.
std::optional<std::string> path();
// The first docker tool found at its known install places.
std::optional<std::string> dockerCLIPath();
// A docker tool, or the application of a desktop engine, is present.
bool engineInstalled();

struct Exchange
{
    enum class Kind {
        reply, // bytes were read (complete or not)
        refused, // nothing listens at the path: a stale socket file, or none at all
        failed, // anything else, the time limit included
    };

    Kind kind = Kind::failed;
    std::string bytes;

    friend bool operator==(const Exchange &, const Exchange &) = default;
};

// Connects, sends the request and reads the reply until it is complete or the engine closes,
// all within `timeout` seconds on the monotonic clock.
Exchange exchange(const std::string &path, double timeout);

struct BodyFraming
{
    enum class Kind { length, chunked, untilClose };

    Kind kind = Kind::untilClose;
    std::size_t length = 0;

    friend bool operator==(const BodyFraming &, const BodyFraming &) = default;
};

struct ReplyHead
{
    int status = 0;
    BodyFraming framing;
    std::size_t bodyStart = 0; // just past the first CR LF CR LF

    friend bool operator==(const ReplyHead &, const ReplyHead &) = default;
};

struct ReplyBody
{
    int status = 0;
    std::string body;

    friend bool operator==(const ReplyBody &, const ReplyBody &) = default;
};

std::optional<ReplyHead> parseResponse(std::string_view bytes);
// Whether the bytes read so far hold the whole reply, so reading can stop before the close.
bool isComplete(std::string_view bytes);
std::optional<ReplyBody> replyBody(std::string_view bytes);
std::optional<std::string> decodeChunked(std::string_view bytes);

// The engine's container list in standing order; nothing when the body is not a JSON array.
std::optional<std::vector<EngineContainer>> parseContainers(std::string_view body);
// One element of the list; nothing without an "Id".
std::optional<EngineContainer> container(const nlohmann::json &object);
// The published TCP ports, each host and port once, by port and then host.
std::vector<ContainerPortMapping> ports(const nlohmann::json &array);

} // namespace ContainerSocket

// What one read of the engine's socket found.
struct ContainerSocketScan
{
    enum class Kind {
        running, // the engine answered; `containers` may be empty
        notInstalled, // no socket, and no engine installed
        stopped, // no socket, or nothing listening at it, while an engine is installed
        noAnswer, // the socket is there but gave no usable answer in time
    };

    Kind kind = Kind::noAnswer;
    std::vector<EngineContainer> containers; // only when running

    static ContainerSocketScan running(std::vector<EngineContainer> containers)
    {
        return { Kind::running, std::move(containers) };
    }
    static ContainerSocketScan of(Kind kind) { return { kind, {} }; }

    // Blocks for up to `timeout` seconds plus the decoding. `engineInstalled` tells a stopped
    // engine from a missing one when there is no socket to talk to.
    static ContainerSocketScan scan(const std::optional<std::string> &path, double timeout,
                                    const std::function<bool()> &engineInstalled
                                    = ContainerSocket::engineInstalled);
    // The same with the socket the configuration names.
    static ContainerSocketScan scan(double timeout);

    friend bool operator==(const ContainerSocketScan &, const ContainerSocketScan &) = default;
};

} // namespace tarnwick
