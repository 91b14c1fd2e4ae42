#pragma once

#include <TarnwickKit/Developer/ContainerSocketScan.h>
#include <TarnwickKit/Developer/LocalServer.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the development servers page lists of the sampler's latest reading of the listeners.
struct BarDevServersSettingsModel
{
    static constexpr std::size_t rowLimit = 6;
    static constexpr std::string_view heading = "Running now";
    static constexpr std::string_view noneTitle = "No servers running";
    static constexpr std::string_view note
        = platformText<"Your own programs listening on a port from 1024 up, read every 10 seconds from ",
            PlatformWords::theSystem, "'s own list of open ports: the system's own listeners and the container "
            "engines' forwards are left out. Tarnwick Pennant never stops a server.">;

    struct Row
    {
        std::string title;
        std::string port;

        friend bool operator==(const Row &, const Row &) = default;
    };

    // None while there is no reading: the section shows nothing. Empty: no servers run.
    std::optional<std::vector<Row>> rows;

    static BarDevServersSettingsModel make(const std::optional<std::vector<LocalServer>> &servers);

    friend bool operator==(const BarDevServersSettingsModel &, const BarDevServersSettingsModel &) = default;
};

// What the containers page says of the engine's latest answer.
namespace BarDockerSettingsText {

inline constexpr std::string_view heading = "Now";
inline constexpr std::string_view rowTitle = "Docker";
inline constexpr std::string_view note
    = platformText<"Asked every 30 seconds over Docker's own socket on ", PlatformWords::thisComputer,
        ", for its running containers only. Tarnwick Pennant never starts, stops or changes a container, "
        "and never starts Docker.">;

// None while the engine has not answered: the section shows nothing.
std::optional<std::string> state(const std::optional<ContainerSocketScan> &scan);

} // namespace BarDockerSettingsText

namespace BarNetworkNotes {

inline constexpr std::string_view vpn
    = platformText<"On while a VPN's tunnel is up with an address of its own: WireGuard and Tailscale, "
        "OpenVPN and other VPNs on a tun or tap device, and PPP links, whatever the interface is called. "
        "Read every 10 seconds from ", PlatformWords::thisComputer,
        "'s network interfaces, without asking any VPN app.">;
inline constexpr std::string_view wifi
    = "The signal only: the network's name is not read. Four bars is "
      "\u221255 dBm or better, one is \u221275 or weaker.";

} // namespace BarNetworkNotes

} // namespace tarnwick
