/*
 * Sends one ICMP echo request and waits for its reply, measuring the round trip. `send` resolves
 * the host, opens a socket of the matching family, builds the packet with `request` and reads
 * until `isReply` accepts something or the time is up. Which kind of socket was opened decides how
 * strictly a reply is matched, so that fact travels from `openSocket` to `isReply`. No state
 * outlives a call.
 */
#include <TarnwickPlatform/Network/IcmpEcho.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

namespace tarnwick::IcmpEcho {

namespace {

// 16 bytes, which with the 8 of the header make the 24-byte request.
constexpr std::string_view payload = "Tarnwick Pennant";
// Type, code, checksum, identifier and sequence.
constexpr std::size_t headerSize = 8;
constexpr std::size_t receiveBufferSize = 2048;

struct Address
{
    sockaddr_storage storage {};
    socklen_t length = 0;
    int family = AF_UNSPEC;
};

// Takes the first IPv4 address if the name has one, else the first IPv6 address. The socket type
// in the hints keeps the list from repeating each address for every type.
std::optional<Address> resolve(const std::string &host)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list)
        return std::nullopt;
    std::optional<Address> first;
    std::optional<Address> firstIPv4;
    for (const addrinfo *entry = list; entry; entry = entry->ai_next) {
        if (!entry->ai_addr || (entry->ai_family != AF_INET && entry->ai_family != AF_INET6)
            || entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Address address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        address.family = entry->ai_family;
        if (!first)
            first = address;
        if (!firstIPv4 && address.family == AF_INET)
            firstIPv4 = address;
    }
    freeaddrinfo(list);
    return firstIPv4 ? firstIPv4 : first;
}

// Closes the socket on every path.
struct Socket
{
    int fd = -1;
    bool isDatagram = false;
    ~Socket()
    {
        if (fd >= 0)
            close(fd);
    }
};

// A raw socket usually needs privileges, so it is only the second try. If both fail, `fd` stays
// negative and `send` reports `failed`.
void openSocket(Socket &socket, int family)
{
    const int protocol = family == AF_INET6 ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP);
    socket.fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    socket.isDatagram = socket.fd >= 0;
    if (socket.fd < 0)
        socket.fd = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
}

bool meansUnreachable(int error)
{
    return error == ENETUNREACH || error == EHOSTUNREACH || error == ENETDOWN || error == EHOSTDOWN
        || error == EADDRNOTAVAIL;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A limit of zero would mean waiting forever; `send` calls this only with more than a millisecond
// left. 1.25 seconds become 1 second and 250000 microseconds.
void setReceiveTimeout(int fd, double seconds)
{
    timeval limit {};
    limit.tv_sec = static_cast<time_t>(seconds);
    limit.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(limit.tv_sec)) * 1e6);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

} // namespace

// Adds the bytes as big-endian 16-bit words and inverts the sum: 08 00 00 01 gives 0x0801, so the
// result is 0xF7FE. An odd last byte is paired with zero.
std::uint16_t internetChecksum(const std::vector<std::uint8_t> &bytes)
{
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        const std::uint32_t high = bytes[at];
        const std::uint32_t low = at + 1 < bytes.size() ? bytes[at + 1] : 0;
        sum += (high << 8) | low;
    }
    // One fold can carry again: 0x2FFFF becomes 0x10001 and only then 0x0002.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::vector<std::uint8_t> request(bool ipv6, std::uint16_t identifier, std::uint16_t sequence)
{
    // The 8-byte header, then the payload, in one allocation.
    std::vector<std::uint8_t> bytes(headerSize + payload.size());
    // The echo request types of ICMPv6 and ICMPv4; `isReply` expects their counterparts, 129 and
    // 0.
    bytes[0] = ipv6 ? 128 : 8;
    bytes[4] = static_cast<std::uint8_t>(identifier >> 8);
    bytes[5] = static_cast<std::uint8_t>(identifier & 0xFF);
    bytes[6] = static_cast<std::uint8_t>(sequence >> 8);
    bytes[7] = static_cast<std::uint8_t>(sequence & 0xFF);
    std::copy(payload.begin(), payload.end(), bytes.begin() + headerSize);
    // The sum covers the whole packet with its own field still zero, so this must come after every
    // other byte is set.
    if (!ipv6) {
        const auto checksum = internetChecksum(bytes);
        bytes[2] = static_cast<std::uint8_t>(checksum >> 8);
        bytes[3] = static_cast<std::uint8_t>(checksum & 0xFF);
    }
    return bytes;
}

bool isReply(const std::uint8_t *bytes, std::size_t size, bool ipv6, std::optional<std::uint16_t> identifier,
    std::uint16_t sequence)
{
    std::size_t offset = 0;
    // IPv4 data may arrive with its IP header in front. The low half of the first byte gives that
    // header's length in 4-byte words, so 0x45 means 20 bytes to skip. A bare echo reply starts
    // with 0 and is not mistaken for one.
    if (!ipv6 && size > 0 && (bytes[0] >> 4) == 4)
        offset = static_cast<std::size_t>(bytes[0] & 0x0F) * 4;
    // The first test keeps the unsigned subtraction from wrapping when the claimed header is
    // longer than the data.
    if (size < offset || size - offset < headerSize)
        return false;
    const std::uint8_t *icmp = bytes + offset;
    // A raw socket can also receive other ICMP traffic, so the type is checked before the numbers.
    if (icmp[0] != (ipv6 ? 129 : 0) || icmp[1] != 0)
        return false;
    const auto field = [&](std::size_t at) { return static_cast<std::uint16_t>((icmp[at] << 8) | icmp[at + 1]); };
    return (!identifier || field(4) == *identifier) && field(6) == sequence;
}

Result send(const std::string &host, std::uint16_t identifier, std::uint16_t sequence, double timeout)
{
    // Resolving happens before the clock starts, so a slow name lookup counts neither against
    // `timeout` nor in the milliseconds.
    const auto address = resolve(host);
    if (!address)
        return { Outcome::unknownHost, std::nullopt };
    Socket socket;
    openSocket(socket, address->family);
    if (socket.fd < 0)
        return { Outcome::failed, std::nullopt };
    const bool ipv6 = address->family == AF_INET6;
    const auto bytes = request(ipv6, identifier, sequence);
    const auto start = std::chrono::steady_clock::now();
    const auto sent = sendto(socket.fd, bytes.data(), bytes.size(), 0,
        reinterpret_cast<const sockaddr *>(&address->storage), address->length);
    if (sent < static_cast<ssize_t>(bytes.size()))
        return { meansUnreachable(errno) ? Outcome::noAnswer : Outcome::failed, std::nullopt };

    const std::optional<std::uint16_t> expectedIdentifier = socket.isDatagram ? std::nullopt
                                                                              : std::optional(identifier);
    std::array<std::uint8_t, receiveBufferSize> buffer {};
    // The remainder is worked out anew each round, so foreign packets and interrupted reads do not
    // extend the wait. With a timeout of 2 and a stray packet after 0.5 seconds, the next read
    // waits at most 1.5.
    for (double remaining = timeout - secondsSince(start); remaining > 0.001;
         remaining = timeout - secondsSince(start)) {
        setReceiveTimeout(socket.fd, remaining);
        const auto received = recv(socket.fd, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            // A receive timeout and any other read error end alike, as no answer.
            break;
        }
        if (isReply(buffer.data(), static_cast<std::size_t>(received), ipv6, expectedIdentifier, sequence))
            return { Outcome::answered, secondsSince(start) * 1000 };
    }
    return { Outcome::noAnswer, std::nullopt };
}

} // namespace tarnwick::IcmpEcho
