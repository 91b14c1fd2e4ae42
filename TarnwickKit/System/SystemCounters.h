#pragma once

#include <TarnwickPlatform/Devices/HostStatistics.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// How busy the processors were over an interval, as shares of all processor time (0 to 1).
struct ProcessorLoad
{
    double total = 0; // user, nice and system time, never above 1
    double user = 0; // user and nice time
    double system = 0;
    std::vector<double> cores; // each logical processor's busy share, in the host's order

    friend bool operator==(const ProcessorLoad &, const ProcessorLoad &) = default;
};

// Bytes that crossed the counted interfaces in an interval.
struct TrafficBytes
{
    std::uint64_t received = 0;
    std::uint64_t sent = 0;

    friend bool operator==(const TrafficBytes &, const TrafficBytes &) = default;
};

// The arithmetic that turns two readings of the system's running counters into figures, shared by
// every reader of processor load and network throughput.
namespace SystemCounters {

// Counters older than this give no rate: disk activity, processor load, network throughput.
inline constexpr double staleAfter = 8.0;
// Network and disk rates need more time than this between two readings; over a shorter interval
// the counters' granularity would show as noise, and a clock that went back gives no rate.
inline constexpr double shortestInterval = 0.05;
// A packet counter that moved on by this much or more modulo 2^32 has in truth gone backwards:
// the interface was reset.
inline constexpr std::uint64_t interfaceResetDelta = (std::uint64_t { 1 } << 31) - 1;

// The growth of an unsigned 32-bit counter, taken modulo 2^32 so that a counter that wrapped
// past its top gives the right small growth.
constexpr std::uint64_t wrappingDelta(std::uint32_t earlier, std::uint32_t later)
{
    return static_cast<std::uint32_t>(later - earlier);
}

// Whether a rate may be taken over `elapsed` seconds: more than `shortest` and less than
// `longest`, both excluded.
constexpr bool isRateInterval(double elapsed, double shortest, double longest)
{
    return elapsed > shortest && elapsed < longest;
}

// The load between two tick readings; none when they are of different lengths, empty, or no
// processor ticked at all.
std::optional<ProcessorLoad> processorLoad(
    const std::vector<ProcessorTicks> &earlier, const std::vector<ProcessorTicks> &later);

// The bytes received and sent between two readings, summed over the interfaces present in both;
// an interface that was reset in between is left out.
TrafficBytes trafficGrowth(const std::map<std::string, InterfaceCounters> &earlier,
    const std::map<std::string, InterfaceCounters> &later);

} // namespace SystemCounters

} // namespace tarnwick
