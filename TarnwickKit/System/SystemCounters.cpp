/*
 * Turns two snapshots of running counters into processor shares and traffic growth. Both functions
 * keep no state and take differences modulo 2^32, so the caller must hold the earlier snapshot and
 * pass it first.
 */
#include <TarnwickKit/System/SystemCounters.h>

#include <algorithm>

namespace tarnwick::SystemCounters {

std::optional<ProcessorLoad> processorLoad(
    const std::vector<ProcessorTicks> &earlier, const std::vector<ProcessorTicks> &later)
{
    // Processors are paired by index, so readings of different lengths cannot be compared.
    if (earlier.size() != later.size() || later.empty())
        return std::nullopt;
    ProcessorLoad load;
    load.cores.reserve(later.size());
    std::uint64_t userTicks = 0;
    std::uint64_t systemTicks = 0;
    std::uint64_t allTicks = 0;
    for (std::size_t i = 0; i < later.size(); ++i) {
        // A counter going from 4294967290 to 5 gives 11. The sums below are 64-bit, so adding
        // several such differences does not wrap.
        const auto user = wrappingDelta(earlier[i].user, later[i].user);
        const auto system = wrappingDelta(earlier[i].system, later[i].system);
        const auto idle = wrappingDelta(earlier[i].idle, later[i].idle);
        const auto nice = wrappingDelta(earlier[i].nice, later[i].nice);
        const auto busy = user + nice + system;
        const auto total = busy + idle;
        load.cores.push_back(
            total == 0 ? 0.0 : static_cast<double>(busy) / static_cast<double>(total));
        userTicks += user + nice;
        systemTicks += system;
        allTicks += total;
    }
    if (allTicks == 0)
        return std::nullopt;
    load.user = static_cast<double>(userTicks) / static_cast<double>(allTicks);
    load.system = static_cast<double>(systemTicks) / static_cast<double>(allTicks);
    // The two shares are rounded separately, so their sum could slip just above 1.
    load.total = std::min(1.0, load.user + load.system);
    return load;
}

TrafficBytes trafficGrowth(const std::map<std::string, InterfaceCounters> &earlier,
    const std::map<std::string, InterfaceCounters> &later)
{
    TrafficBytes growth;
    for (const auto &[name, now] : later) {
        const auto before = earlier.find(name);
        // An interface without an earlier count has no baseline.
        if (before == earlier.end())
            continue;
        // Packets going from 100 to 90 give 4294967286, which marks a reset.
        if (wrappingDelta(before->second.packets, now.packets) >= interfaceResetDelta)
            continue;
        growth.received += wrappingDelta(before->second.received, now.received);
        growth.sent += wrappingDelta(before->second.sent, now.sent);
    }
    return growth;
}

} // namespace tarnwick::SystemCounters
