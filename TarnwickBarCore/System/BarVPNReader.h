#pragma once

#include <TarnwickBarCore/System/BarParts.h>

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

// Reads the interface list; an unreadable list means no tunnels.
BarVPNReading read();
bool isTunnelName(std::string_view name);
// The tunnels among the addresses: up, with an IPv4 or a routable IPv6 address; sorted.
BarVPNReading tunnels(const std::vector<BarTunnelAddress> &addresses);

} // namespace BarVPNReader

} // namespace tarnwick
