#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A TCP port a container publishes on the host.
struct ContainerPortMapping
{
    std::string host; // "localhost" or a specific address
    int port = 0;

    // "host:port".
    std::string text() const;
    // How a published address is shown: "localhost" for none, the any-addresses, the IPv4
    // loopback and every IPv6 address; brackets removed.
    static std::string hostText(std::string_view address);
    // http, or https for 443 and 8443; nothing when the text is not a valid URL.
    std::optional<std::string> url() const;

    // The host side of the published TCP ports in the docker tool's "Ports" text (ranges of at
    // most eight ports), in order of first appearance. Read with the command-line scan.
    static std::vector<ContainerPortMapping> fromPortsText(std::string_view text);

    friend bool operator==(const ContainerPortMapping &, const ContainerPortMapping &) = default;
};

// One container of the local container engine.
struct EngineContainer
{
    enum class State { running, restarting, paused, created, exited, dead, removing, unknown };

    std::string id; // the first 12 characters of the engine's identifier
    std::string name; // without a leading "/"; the id when the engine gives none
    std::string image;
    State state = State::unknown;
    std::string status; // the engine's own words, such as "Up 3 hours"
    std::vector<ContainerPortMapping> ports;
    std::optional<std::string> project; // the compose project

    bool isActive() const;
    bool isStopped() const;
    bool isUnhealthy() const;
    bool needsAttention() const;
    // The image's last path piece, without a digest, "latest" or a long tag.
    std::string shortImage() const;

    // The state a status text describes, for engines that give no usable state.
    static State stateFromStatus(std::string_view status);
    // Running, restarting and paused first, then created, then the rest; by name within each.
    static std::vector<EngineContainer> standingOrder(std::vector<EngineContainer> containers);
    static void sortInStandingOrder(std::vector<EngineContainer> &containers);

    // One line of the docker tool's `ps --format '{{json .}}'` output; nothing when the line is
    // not an object with an "ID". Read with the command-line scan.
    static std::optional<EngineContainer> fromListLine(std::string_view line);
    // The value of `key` in a "key=value,key=value" labels text; nothing when missing or empty.
    static std::optional<std::string> labelValue(std::string_view key, std::string_view labels);

    friend bool operator==(const EngineContainer &, const EngineContainer &) = default;
};

std::string_view toString(EngineContainer::State state);
// Exactly one of the eight raw values, case-sensitive.
std::optional<EngineContainer::State> stateFromString(std::string_view text);

// What the user can do to a container.
enum class EngineContainerAction { start, stop, restart };

std::string_view toString(EngineContainerAction action);
std::optional<EngineContainerAction> actionFromString(std::string_view text);

std::string_view title(EngineContainerAction action);
// The name of the action's symbol image.
std::string_view symbol(EngineContainerAction action);
// What a row shows while the action runs.
std::string_view progressText(EngineContainerAction action);

// Why a container command failed: one line for a row, and all the tool said.
struct EngineContainerFailure
{
    std::string shortText; // one line for a row or a notice
    std::string full; // every non-empty line of the tool's error output

    // From the error text a tool wrote.
    static EngineContainerFailure fromOutput(std::string_view output);

    friend bool operator==(const EngineContainerFailure &, const EngineContainerFailure &) = default;
};

} // namespace tarnwick
