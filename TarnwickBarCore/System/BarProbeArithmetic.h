/*
 * Declares the calculations between raw system values and the readings in `BarParts.h`, together
 * with their input types. The functions take everything they need as arguments, including both
 * samples and the elapsed time, so they can be exercised without touching the system.
 */
#pragma once

#include <TarnwickBarCore/System/BarParts.h>
#include <TarnwickPlatform/Devices/HostStatistics.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Virtual-memory page counts.
struct BarVMPages
{
    std::uint64_t internalPages = 0;
    std::uint64_t purgeable = 0;
    std::uint64_t external = 0;
    std::uint64_t wired = 0;
    std::uint64_t compressor = 0;
    friend bool operator==(const BarVMPages &, const BarVMPages &) = default;
};

struct BarInterfaceAddress
{
    enum class Family { v4, v6 };

    std::string interface;
    Family family = Family::v4;
    // Must be numeric because addresses are judged by their leading characters.
    std::string address; // numeric, no zone suffix
    bool isUp = false;
    friend bool operator==(const BarInterfaceAddress &, const BarInterfaceAddress &) = default;
};

namespace BarCPUMath {
std::optional<BarCPUReading> reading(
    const std::vector<ProcessorTicks> &previous, const std::vector<ProcessorTicks> &current);
} // namespace BarCPUMath

namespace BarMemoryMath {
// `level` is a percentage, turned into `pressureFraction`; `pressureLevel` alone decides the
// pressure state.
BarMemoryReading reading(const BarVMPages &pages, std::uint64_t pageSize, std::uint64_t total,
    std::uint64_t swapUsed, std::uint64_t swapTotal, std::int32_t pressureLevel,
    std::optional<int> level);
} // namespace BarMemoryMath

namespace BarNetworkMath {
struct Rates
{
    double down = 0;
    double up = 0;
    // Growth between the two samples, not a running total.
    std::uint64_t downBytes = 0;
    std::uint64_t upBytes = 0;
    friend bool operator==(const Rates &, const Rates &) = default;
};

// Both samples are keyed by interface name, and `elapsed` is in seconds. Nothing is returned for
// an empty earlier sample or too short an interval.
std::optional<Rates> rates(const std::map<std::string, InterfaceCounters> &previous,
    const std::map<std::string, InterfaceCounters> &current, double elapsed);
} // namespace BarNetworkMath

namespace BarInterfaceChoice {
// Order matters in `addresses`: earlier entries are preferred. Returns the offline value if no
// interface qualifies.
BarNetworkInfo info(const std::optional<std::string> &primary,
    const std::vector<BarInterfaceAddress> &addresses,
    const std::map<std::string, BarInterfaceKind> &kinds);
} // namespace BarInterfaceChoice

} // namespace tarnwick
