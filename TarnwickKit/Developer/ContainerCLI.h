#pragma once

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Developer/EngineContainer.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Which engine the installed docker tool belongs to.
enum class ContainerEngineKind { dockerDesktop, orbStack, other };

// What one look at the engine through the docker tool found.
struct ContainerEngineScan
{
    enum class Kind {
        stopped, // the tool is there, but the engine's socket is dead or the list failed
        running, // the list command succeeded; `containers` may be empty
        notInstalled, // no docker tool
        noAnswer, // the list command ran out of time
    };

    Kind kind = Kind::notInstalled;
    std::string cli; // the tool's path, when stopped or running
    ContainerEngineKind engine = ContainerEngineKind::other; // when stopped or running
    std::vector<EngineContainer> containers; // when running

    static ContainerEngineScan stopped(std::string cli, ContainerEngineKind engine)
    {
        return { Kind::stopped, std::move(cli), engine, {} };
    }
    static ContainerEngineScan running(std::string cli, ContainerEngineKind engine,
                                       std::vector<EngineContainer> containers)
    {
        return { Kind::running, std::move(cli), engine, std::move(containers) };
    }
    static ContainerEngineScan notInstalled() { return { Kind::notInstalled, {}, {}, {} }; }
    static ContainerEngineScan noAnswer() { return { Kind::noAnswer, {}, {}, {} }; }

    friend bool operator==(const ContainerEngineScan &, const ContainerEngineScan &) = default;
};

// The local container engine read, and its containers started, stopped and restarted, through
// the docker command-line tool. Every operation blocks: background queues only.
namespace ContainerEngine {

// Time limits of the docker commands, in seconds.
struct Limits
{
    double list = 10;
    double start = 60;
    double stopOrRestart = 90; // stopping waits for the container's own grace
    ProcessGrace grace;
};

// This process's environment without the tool's hints and hooks, built once.
const DevTool::Environment &environment();

// One complete look: the tool and socket found where the configuration says.
ContainerEngineScan scan();
ContainerEngineScan scan(const std::optional<std::string> &cli, const std::optional<std::string> &socket,
                         const Limits &limits = {});

// False only when the socket is certainly dead: missing, or nobody listening.
bool socketMightAnswer(const std::string &socket);
ContainerEngineKind detectKind(const std::string &cli, const std::optional<std::string> &socket);

// The containers of the list command's output, in output order.
std::vector<EngineContainer> parseList(std::string_view text);

// Engine identifiers are ASCII hexadecimal; anything else is never handed to the tool.
bool isContainerIdentifier(std::string_view identifier);

// Nothing when the command succeeded, otherwise what explains the failure.
std::optional<std::string> runAction(EngineContainerAction action, const std::string &identifier,
                                     const std::string &cli, const Limits &limits = {});

} // namespace ContainerEngine

} // namespace tarnwick
