/*
 * Turns raw counters, page counts and address lists into bar readings, without keeping state
 * between calls. CPU and network figures come from comparing two samples, so they yield nothing
 * when the pair can't be used. Memory is split so that its shares never add up to more than the
 * total. For the network, one interface is chosen from those that are up, and then just its own
 * addresses are gathered.
 */
#include <TarnwickBarCore/System/BarProbeArithmetic.h>

#include <TarnwickKit/System/SystemCounters.h>

#include <algorithm>
#include <cctype>

namespace tarnwick {

namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool isShownIPv6(std::string_view address)
{
    // Lowered first, so "FE80::1" is caught by the same prefixes as "fe80::1".
    const std::string lower = lowered(address);
    if (lower == "::1" || lower.find(':') == std::string::npos)
        return false;
    // The first four prefixes cover the link-local range fe80::/10, the last two the unique local
    // range fc00::/7. Neither is reachable from the public internet.
    for (std::string_view prefix : { "fe8", "fe9", "fea", "feb", "fc", "fd" }) {
        if (startsWith(lower, prefix))
            return false;
    }
    return true;
}

BarInterfaceKind kindOf(const std::string &interface, const std::map<std::string, BarInterfaceKind> &kinds)
{
    // The given kinds win; the name is just a fallback. An unlisted "en0" counts as Ethernet and
    // an unlisted "utun3" as other.
    const auto known = kinds.find(interface);
    if (known != kinds.end())
        return known->second;
    return startsWith(interface, "en") ? BarInterfaceKind::ethernet : BarInterfaceKind::other;
}

// Without the primary interface, the first one with hardware behind it (Ethernet or Wi-Fi, so
// neither loopback nor a virtual link) that has an IPv4 address, else a routable IPv6 one.
std::optional<std::string> chosenInterface(const std::optional<std::string> &primary,
    const std::vector<const BarInterfaceAddress *> &up, const std::map<std::string, BarInterfaceKind> &kinds)
{
    // A primary interface is accepted whatever its kind, so a tunnel can be chosen this way, but
    // it must have an entry among the addresses that are up.
    if (primary
        && std::any_of(up.begin(), up.end(), [&](const auto *a) { return a->interface == *primary; }))
        return primary;
    const auto hasHardware = [&](const BarInterfaceAddress *address) {
        return kindOf(address->interface, kinds) != BarInterfaceKind::other;
    };
    // IPv4 gets a full pass of its own, so an IPv4 address late in the list still beats an IPv6
    // one at its start. Within a pass the caller's order decides.
    for (const auto *address : up) {
        if (address->family == BarInterfaceAddress::Family::v4 && hasHardware(address))
            return address->interface;
    }
    for (const auto *address : up) {
        if (address->family == BarInterfaceAddress::Family::v6 && isShownIPv6(address->address)
            && hasHardware(address))
            return address->interface;
    }
    return std::nullopt;
}

} // namespace

std::optional<BarCPUReading> BarCPUMath::reading(
    const std::vector<ProcessorTicks> &previous, const std::vector<ProcessorTicks> &current)
{
    const auto load = SystemCounters::processorLoad(previous, current);
    if (!load)
        return std::nullopt;
    return BarCPUReading { load->total, load->user, load->system, load->cores };
}

BarMemoryReading BarMemoryMath::reading(const BarVMPages &pages, std::uint64_t pageSize,
    std::uint64_t total, std::uint64_t swapUsed, std::uint64_t swapTotal, std::int32_t pressureLevel,
    std::optional<int> level)
{
    BarMemoryReading reading;
    reading.total = total;
    // The smaller count is subtracted because the values are unsigned: 10 internal and 12
    // purgeable pages give 0 instead of wrapping to a huge number.
    reading.app = (pages.internalPages - std::min(pages.internalPages, pages.purgeable)) * pageSize;
    reading.wired = pages.wired * pageSize;
    reading.compressed = pages.compressor * pageSize;
    reading.used = std::min(total, reading.app + reading.wired + reading.compressed);
    // Capped by what `used` leaves, so `used` must be set first. With 100 internal, 20 purgeable,
    // 30 wired, 10 compressed and 40 external pages, `used` is 120 pages and `cached` 60; of a
    // total of 200, 20 are free.
    reading.cached = std::min(total - reading.used, (pages.external + pages.purgeable) * pageSize);
    reading.swapUsed = swapUsed;
    reading.swapTotal = swapTotal;
    // Levels up to 1 are normal, 2 and 3 a warning, and 4 or more critical.
    reading.pressure = pressureLevel <= 1 ? SystemStatsPressure::normal
        : pressureLevel <= 3             ? SystemStatsPressure::warning
                                         : SystemStatsPressure::critical;
    // The scale is turned round: a level of 70 gives a fraction of 0.3. Values outside 0 to 100
    // leave it absent.
    if (level && *level >= 0 && *level <= 100)
        reading.pressureFraction = 1 - *level / 100.0;
    return reading;
}

std::optional<BarNetworkMath::Rates> BarNetworkMath::rates(
    const std::map<std::string, InterfaceCounters> &previous,
    const std::map<std::string, InterfaceCounters> &current, double elapsed)
{
    // With no earlier sample there is nothing to compare. The negated comparison also turns away
    // an elapsed time that is not a number.
    if (previous.empty() || !(elapsed > SystemCounters::shortestInterval))
        return std::nullopt;
    const auto bytes = SystemCounters::trafficGrowth(previous, current);
    // Growth of 3000 bytes over 2 seconds is a rate of 1500 per second; the byte counts are passed
    // on undivided.
    return Rates { static_cast<double>(bytes.received) / elapsed,
        static_cast<double>(bytes.sent) / elapsed, bytes.received, bytes.sent };
}

BarNetworkInfo BarInterfaceChoice::info(const std::optional<std::string> &primary,
    const std::vector<BarInterfaceAddress> &addresses,
    const std::map<std::string, BarInterfaceKind> &kinds)
{
    // Points into `addresses`, which the caller keeps alive for the length of the call.
    std::vector<const BarInterfaceAddress *> up;
    for (const auto &address : addresses) {
        if (address.isUp)
            up.push_back(&address);
    }
    const auto chosen = chosenInterface(primary, up, kinds);
    if (!chosen)
        return BarNetworkInfo::offline();

    BarNetworkInfo info;
    info.interface = chosen;
    for (const auto *address : up) {
        if (address->interface != *chosen)
            continue;
        if (address->family == BarInterfaceAddress::Family::v4) {
            // The first usable address of each family wins. Self-assigned 169.254 addresses are
            // passed over, so an interface with no others is still named but has no IPv4 address.
            if (!info.localIPv4 && !startsWith(address->address, "169.254."))
                info.localIPv4 = address->address;
        } else if (!info.localIPv6 && isShownIPv6(address->address)) {
            info.localIPv6 = address->address;
        }
    }
    info.kind = kindOf(*chosen, kinds);
    return info;
}

} // namespace tarnwick
