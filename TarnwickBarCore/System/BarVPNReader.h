#pragma once

#include <TarnwickBarCore/System/BarParts.h>

#include <TarnwickBarCore/System/BarProbeArithmetic.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct BarTunnelAddress
{
    std::string interface;
    std::string address; // numeric form
    bool isIPv6 = false;
    bool isUp = false; // up and running
    friend bool operator==(const BarTunnelAddress &, const BarTunnelAddress &) = default;
};

namespace BarVPNReader {

// Reads the interface list and the kinds of the interfaces under `sysRoot`/class/net; an
// unreadable list means no tunnels.
BarVPNReading read(const std::filesystem::path &sysRoot = "/sys");
bool isTunnelName(std::string_view name);
// Whether the interface whose folder this is carries a tunnel: a tun or tap device, a WireGuard
// one, or a link of type ppp or none (what tun devices have, and no Ethernet or Wi-Fi) that is
// not a modem's.
bool isTunnelKind(const std::filesystem::path &interfaceFolder);
// Every interface of `sysRoot`/class/net, and whether it carries a tunnel.
std::map<std::string, bool> tunnelKinds(const std::filesystem::path &sysRoot);
// The addresses of the tunnels: told by their kind, or by their name for an interface the
// kinds do not show.
std::vector<BarTunnelAddress> tunnelAddresses(
    const std::vector<BarInterfaceAddress> &addresses, const std::map<std::string, bool> &kinds);
// The tunnels among the addresses: up, with an IPv4 or a routable IPv6 address; sorted.
BarVPNReading tunnels(const std::vector<BarTunnelAddress> &addresses);

} // namespace BarVPNReader

} // namespace tarnwick
