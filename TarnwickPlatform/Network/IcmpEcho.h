#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One ICMP echo over IPv4 or IPv6: an unprivileged datagram socket where the system allows it,
// else a raw socket.
namespace IcmpEcho {

enum class Outcome { answered, noAnswer, unknownHost, failed };

struct Result
{
    Outcome outcome = Outcome::failed;
    std::optional<double> milliseconds; // only when answered
};

// The 24-byte request; the checksum is filled for IPv4 and left to the kernel for IPv6.
std::vector<std::uint8_t> request(bool ipv6, std::uint16_t identifier, std::uint16_t sequence);
std::uint16_t internetChecksum(const std::vector<std::uint8_t> &bytes);
// Whether received bytes are the reply to our echo. A datagram socket's kernel rewrites the
// identifier, so there only the sequence is compared (`identifier` absent).
bool isReply(const std::uint8_t *bytes, std::size_t size, bool ipv6, std::optional<std::uint16_t> identifier,
    std::uint16_t sequence);
// Blocks for at most `timeout` seconds after the request went out.
Result send(const std::string &host, std::uint16_t identifier, std::uint16_t sequence, double timeout);

} // namespace IcmpEcho

} // namespace tarnwick
