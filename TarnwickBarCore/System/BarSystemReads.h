#pragma once

#include <TarnwickBarCore/System/BarProbeArithmetic.h>
#include <TarnwickPlatform/Devices/HostStatistics.h>
#include <TarnwickPlatform/Power/PowerSupplies.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Devices/UDisks.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The machine's raw figures turned into the probe arithmetic's inputs: the calls and the fields
// taken, kept apart from the probe's own state so each rule can be tried on made-up values.
namespace BarSystemReads {

std::optional<BarLoadAverage> loadAverage();

// The page counts of a meminfo text, in pages of `pageSize` bytes.
BarVMPages vmPages(std::string_view meminfo, std::uint64_t pageSize);
// The percentage of memory still available; none without both figures.
std::optional<int> availableLevel(std::string_view meminfo);
// The memory reading from the meminfo file; none when it cannot be read.
std::optional<BarMemoryReading> memory(HostStatistics &host, LinuxProcFS::KernelFile &meminfo);

// The counters of the interfaces whose traffic counts (up and running, neither loopback nor
// point-to-point), by name; a later entry of a name replaces an earlier one.
std::map<std::string, InterfaceCounters> interfaceCounters(const std::vector<NetworkInterface> &interfaces);

// Every IPv4 and IPv6 address of an interface other than loopback, in the system's order, zone
// suffixes cut; none when the list cannot be read.
std::optional<std::vector<BarInterfaceAddress>> interfaceAddresses();
// Wi-Fi (wireless extensions or a radio), Ethernet (an Ethernet link with hardware behind it) or
// other, for every interface with a link type.
std::map<std::string, BarInterfaceKind> interfaceKinds(const std::filesystem::path &sysRoot);
// The interface of the IPv4 default route with the lowest metric, from a route table text.
std::optional<std::string> primaryInterface(std::string_view routeTable);
// The same of IPv6, from the kernel's IPv6 route table text; routes that refuse traffic are left
// out.
std::optional<std::string> primaryIPv6Interface(std::string_view routeTable);

// The busiest accelerator's utilisation; none when no accelerator reports one.
std::optional<double> gpuUtilisation(HostStatistics &host, const std::vector<std::string> &accelerators);

// The listed volumes with a capacity, as the volume rules need them, in the given order.
std::vector<BarVolume> volumes(const std::vector<VolumeValues> &mounted);

// The health of the machine's own battery; none when it has none.
std::optional<BarBatteryHealth> batteryHealth(const std::vector<PowerSupply> &supplies);

// Whole minutes since boot; none without a boot time.
std::optional<double> uptime(const std::optional<Date> &bootTime, Date now);

} // namespace BarSystemReads

} // namespace tarnwick
