/*
 * Turns what the Linux kernel and the platform layer report about load, memory, interfaces,
 * routes, graphics, volumes and power into the value types the bar's probe computes with. Nothing
 * is kept here between calls: texts and lists come in as parameters or are read on the spot. The
 * meminfo functions share one parser that yields pairs of name and bytes, and memory() takes page
 * counts, swap and the available share from a single parse, so these figures belong to the same
 * moment. Figures that cannot be had mostly come back as absent, which keeps them apart from a
 * true 0.
 */
#include <TarnwickBarCore/System/BarSystemReads.h>

#include <TarnwickBarCore/System/BarParsers.h>
#include <TarnwickKit/System/SystemStatsProbe.h>
#include <TarnwickPlatform/Files/FolderEntries.h>
#include <TarnwickPlatform/Support/LinuxProcFS.h>

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace tarnwick {

namespace {

constexpr std::uint64_t kibibyte = 1024;
constexpr std::uint64_t ethernetLinkType = 1; // ARPHRD_ETHER, which Wi-Fi links report too
constexpr unsigned routeIsUp = 0x1; // RTF_UP
constexpr unsigned routeRejects = 0x200; // RTF_REJECT
constexpr std::int64_t microPerMilli = 1000;
constexpr double secondsPerMinute = 60;

// The named meminfo lines in bytes, in the file's order; a line that does not parse is left out.
// Read every second: one pass, no allocation per line.
using MeminfoValues = std::vector<std::pair<std::string_view, std::uint64_t>>;

// The names are views into `text`, which must outlive the result. "MemTotal:  16000000 kB" becomes
// MemTotal with 16000000 * 1024 = 16384000000. The unit is not looked at, so a key looked up later
// has to be one the kernel gives in kB.
MeminfoValues meminfoBytes(std::string_view text)
{
    constexpr std::string_view blanks = " \t";
    constexpr std::size_t usualLineCount = 64;
    MeminfoValues values;
    values.reserve(usualLineCount);
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline; npos + 1 would wrap to 0, remove nothing and loop
        // for ever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // On a line of blanks alone the search gives npos; the minimum turns that into the line's
        // length, as remove_prefix must not go past the end.
        line.remove_prefix(std::min(line.find_first_not_of(blanks), line.size()));
        const std::string_view name = line.substr(0, line.find_first_of(blanks));
        line.remove_prefix(name.size());
        line.remove_prefix(std::min(line.find_first_not_of(blanks), line.size()));
        const std::string_view number = line.substr(0, line.find_first_of(blanks));
        // At least one character has to stand before the colon, or the stored name would be empty.
        if (name.size() < 2 || !name.ends_with(':'))
            continue;
        const auto value = LinuxProcFS::parseUnsigned(number);
        // The bound is tested before multiplying, since an unsigned product would wrap unnoticed
        // to a small size.
        if (value && *value <= UINT64_MAX / kibibyte)
            values.emplace_back(name.substr(0, name.size() - 1), *value * kibibyte);
    }
    return values;
}

// Searches from the front, so the first of a repeated name wins.
std::optional<std::uint64_t> findValue(const MeminfoValues &values, std::string_view key)
{
    const auto found = std::ranges::find(values, key, &MeminfoValues::value_type::first);
    return found == values.end() ? std::nullopt : std::optional(found->second);
}

// For sums in which a line the kernel does not print counts as nothing, such as Zswap. Where
// absence matters, use findValue.
std::uint64_t valueOf(const MeminfoValues &values, std::string_view key)
{
    return findValue(values, key).value_or(0);
}

// The kernel counts shared memory inside Cached, so it is added to the anonymous pages and taken
// out of the file cache, or it would count twice. With 400 KiB anonymous, 100 shared, 300 cached,
// 20 in buffers and pages of 4096 bytes, internalPages is 500 / 4 = 125 and external is 220 / 4 =
// 55.
BarVMPages vmPagesOf(const MeminfoValues &values, std::uint64_t pageSize)
{
    const std::uint64_t shared = valueOf(values, "Shmem");
    const std::uint64_t fileCache = valueOf(values, "Cached") + valueOf(values, "Buffers");
    // A page size of 0 would divide by zero.
    const std::uint64_t size = std::max<std::uint64_t>(pageSize, 1);
    BarVMPages pages;
    pages.internalPages = (valueOf(values, "AnonPages") + shared) / size;
    // The minimum keeps the unsigned difference from wrapping when more is shared than cached.
    pages.external = (fileCache - std::min(fileCache, shared)) / size;
    pages.wired = (valueOf(values, "SUnreclaim") + valueOf(values, "KernelStack") + valueOf(values, "PageTables")) / size;
    pages.compressor = valueOf(values, "Zswap") / size;
    return pages;
}

std::optional<int> availableLevelOf(const MeminfoValues &values)
{
    const auto total = findValue(values, "MemTotal");
    const auto available = findValue(values, "MemAvailable");
    if (!total || !available || *total == 0)
        return std::nullopt;
    // Available is capped at the total, so the level stays within 0 to 100. The cast cuts the
    // fraction off: 6000000 of 16000000 is 0.375, which gives 37.
    const double share = static_cast<double>(std::min(*available, *total)) / static_cast<double>(*total);
    return static_cast<int>(share * 100);
}

// The overload with an error code does not throw on a failed lookup; such a path counts as not
// there.
bool isPresent(const std::filesystem::path &path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::optional<BarInterfaceAddress> interfaceAddress(const ifaddrs &entry)
{
    // getifaddrs lists an interface without an address with a null ifa_addr, so this test comes
    // before the family is read.
    if (!entry.ifa_addr || !entry.ifa_name || (entry.ifa_flags & IFF_LOOPBACK) != 0)
        return std::nullopt;
    const int family = entry.ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6)
        return std::nullopt;
    const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    std::array<char, NI_MAXHOST> host {};
    // NI_NUMERICHOST formats the address as digits and asks no name server, so the call does not
    // wait on the network.
    if (getnameinfo(entry.ifa_addr, length, host.data(), host.size(), nullptr, 0, NI_NUMERICHOST) != 0)
        return std::nullopt;
    std::string address(host.data());
    // "fe80::1%wlan0" becomes "fe80::1"; without a zone, find gives npos and the whole text stays.
    address = address.substr(0, address.find('%'));
    // Both flags must be set: an interface can be switched up while its link is not running.
    const unsigned upAndRunning = IFF_UP | IFF_RUNNING;
    return BarInterfaceAddress { entry.ifa_name,
        family == AF_INET ? BarInterfaceAddress::Family::v4 : BarInterfaceAddress::Family::v6,
        std::move(address), (entry.ifa_flags & upAndRunning) == upAndRunning };
}

// Gives the first match, as a pointer into `supplies` that is valid only while that vector lives
// unchanged; null when there is none. A battery is passed over when it belongs to an accessory or
// its `present` is false.
const PowerSupply *machineBattery(const std::vector<PowerSupply> &supplies)
{
    const auto found = std::find_if(supplies.begin(), supplies.end(), [](const PowerSupply &supply) {
        return supply.type == "Battery" && !supply.isAccessory() && supply.present != false;
    });
    return found == supplies.end() ? nullptr : &*found;
}

// Milliampere-hours of a charge in µAh, or of an energy in µWh at the design voltage in µV.
std::optional<std::int64_t> milliampereHours(std::optional<std::int64_t> charge,
    std::optional<std::int64_t> energy, std::optional<std::int64_t> designVoltage)
{
    // A charge needs no voltage, so it goes first; the integer division drops the remainder,
    // 4386500 µAh giving 4386.
    if (charge)
        return *charge / microPerMilli;
    // µWh over µV is Ah: 50000000 / 11400000 is about 4.386, times 1000 and rounded 4386 mAh. A
    // voltage of 0 or less gives no figure.
    if (energy && designVoltage && *designVoltage > 0)
        return std::llround(static_cast<double>(*energy) / static_cast<double>(*designVoltage) * 1000);
    return std::nullopt;
}

// Milliamperes, negative while discharging as the health figures count them; from the power and
// voltage when the driver gives no current.
std::optional<std::int64_t> milliamperes(const PowerSupply &battery)
{
    // Both branches end in mA. A power of 15000000 µW at 12000000 µV is 1.25 A, so 1250.
    std::optional<double> current;
    if (battery.currentNow)
        current = static_cast<double>(*battery.currentNow) / microPerMilli;
    else if (battery.powerNow && battery.voltageNow && *battery.voltageNow > 0)
        current = static_cast<double>(*battery.powerNow) / static_cast<double>(*battery.voltageNow) * 1000;
    if (!current)
        return std::nullopt;
    // The sign a driver gives is dropped and set anew from the status, so the result is negative
    // exactly when a non-zero current goes with "Discharging".
    const double magnitude = std::abs(*current);
    return std::llround(battery.status == "Discharging" ? -magnitude : magnitude);
}

// The battery's attributes under the names the health parser reads.
BarPropertyMap healthProperties(const PowerSupply &battery, const std::vector<PowerSupply> &supplies)
{
    BarPropertyMap properties;
    // An absent figure leaves its key out of the map instead of storing a 0 that would pass for a
    // measurement.
    const auto put = [&](const char *key, std::optional<std::int64_t> value) {
        if (value)
            properties[key] = BarPropertyValue { *value };
    };
    put("CycleCount", battery.cycleCount);
    // Both capacities are converted with the same design voltage, so their ratio stays that of the
    // energies: 45000000 and 50000000 µWh at 11400000 µV give 3947 and 4386 mAh, still about 90
    // percent.
    put("DesignCapacity", milliampereHours(battery.chargeFullDesign, battery.energyFullDesign, battery.voltageMinDesign));
    put("NominalChargeCapacity", milliampereHours(battery.chargeFull, battery.energyFull, battery.voltageMinDesign));
    put("Voltage", battery.voltageNow ? std::optional<std::int64_t>(*battery.voltageNow / microPerMilli) : std::nullopt);
    put("Amperage", milliamperes(battery));
    const bool external = PowerSupplies::machineInfo(supplies).providingType == PowerSourceValues::acPower;
    // Set in every case, unlike the figures above, since it depends on what powers the machine and
    // not on the battery's own attributes.
    properties["ExternalConnected"] = BarPropertyValue { external };
    if (const auto watts = PowerSupplies::adapterWatts(supplies))
        properties["AdapterDetails"] = BarPropertyValue { BarPropertyMap { { "Watts", BarPropertyValue { *watts } } } };
    return properties;
}

} // namespace

std::optional<BarLoadAverage> BarSystemReads::loadAverage()
{
    std::array<double, 3> averages {};
    // getloadavg returns how many averages it filled in, or -1; fewer than three would leave zeros
    // that look like an idle machine.
    if (getloadavg(averages.data(), 3) != 3)
        return std::nullopt;
    return BarLoadAverage { averages[0], averages[1], averages[2] };
}

// Linux has no purgeable memory. Anonymous and shared memory is what programs hold (it can only
// be swapped), the file cache is what the kernel can drop, and the kernel's own unreclaimable
// memory is wired; zswap's pool is the compressed memory.
BarVMPages BarSystemReads::vmPages(std::string_view meminfo, std::uint64_t pageSize)
{
    return vmPagesOf(meminfoBytes(meminfo), pageSize);
}

std::optional<int> BarSystemReads::availableLevel(std::string_view meminfo)
{
    return availableLevelOf(meminfoBytes(meminfo));
}

std::optional<BarMemoryReading> BarSystemReads::memory(HostStatistics &host, LinuxProcFS::KernelFile &meminfoFile)
{
    const auto meminfo = meminfoFile.read();
    if (!meminfo)
        return std::nullopt;
    // The stored names point into the text just read, so `meminfo` has to stay in place for as
    // long as `values` is used.
    const auto values = meminfoBytes(*meminfo);
    const std::uint64_t swapTotal = valueOf(values, "SwapTotal");
    // Capped so that a free figure above the total gives 0 used and not a wrapped huge number.
    const std::uint64_t swapUsed = swapTotal - std::min(swapTotal, valueOf(values, "SwapFree"));
    // sysconf returns -1 on failure, which would turn into an enormous unsigned size; 1 is the
    // floor.
    const auto pageSize = static_cast<std::uint64_t>(std::max(sysconf(_SC_PAGESIZE), 1L));
    // Without a pressure figure the level counts as normal, so its absence alone does not withhold
    // the reading.
    const int pressure = host.memoryPressureLevel().value_or(HostStatistics::pressureNormal);
    return BarMemoryMath::reading(vmPagesOf(values, pageSize), pageSize, host.physicalMemory(), swapUsed,
        swapTotal, pressure, availableLevelOf(values));
}

std::map<std::string, InterfaceCounters> BarSystemReads::interfaceCounters(const std::vector<NetworkInterface> &interfaces)
{
    std::map<std::string, InterfaceCounters> counters;
    for (const auto &interface : interfaces) {
        if (SystemStatsProbe::countsTraffic(interface))
            counters[interface.name] = interface.counters;
    }
    return counters;
}

std::optional<std::vector<BarInterfaceAddress>> BarSystemReads::interfaceAddresses()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<BarInterfaceAddress> addresses;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (auto address = interfaceAddress(*entry))
            addresses.push_back(std::move(*address));
    }
    // Freed only after the loop, because the entries and the links between them belong to the
    // list.
    freeifaddrs(list);
    return addresses;
}

std::map<std::string, BarInterfaceKind> BarSystemReads::interfaceKinds(const std::filesystem::path &sysRoot)
{
    std::map<std::string, BarInterfaceKind> kinds;
    for (const auto &entry : FolderEntries(sysRoot / "class" / "net")) {
        const auto folder = entry.path();
        const auto type = LinuxProcFS::readUnsigned(folder / "type");
        // An interface without a readable link type is left out of the map, which differs from
        // being listed as other.
        if (!type)
            continue;
        auto kind = BarInterfaceKind::other;
        // Wi-Fi is tested first, as its links report the Ethernet type and have a device too. A
        // bridge has the Ethernet type but no device behind it, so it ends as other.
        if (isPresent(folder / "wireless") || isPresent(folder / "phy80211"))
            kind = BarInterfaceKind::wifi;
        else if (*type == ethernetLinkType && isPresent(folder / "device"))
            kind = BarInterfaceKind::ethernet;
        kinds[folder.filename().string()] = kind;
    }
    return kinds;
}

// Lines of "Iface Destination Gateway Flags RefCnt Use Metric Mask ...", numbers in hexadecimal
// but the metric; the default route has destination and mask 0.
std::optional<std::string> BarSystemReads::primaryInterface(std::string_view routeTable)
{
    std::optional<std::string> primary;
    std::uint64_t lowestMetric = UINT64_MAX;
    for (const auto line : LinuxProcFS::lines(routeTable)) {
        const auto fields = LinuxProcFS::fields(line);
        if (fields.size() < 8)
            continue;
        const auto destination = LinuxProcFS::parseHexadecimal(fields[1]);
        const auto flags = LinuxProcFS::parseHexadecimal(fields[3]);
        const auto metric = LinuxProcFS::parseUnsigned(fields[6]);
        const auto mask = LinuxProcFS::parseHexadecimal(fields[7]);
        // An absent destination or mask compares unequal to 0, so a field that does not parse
        // drops the line as well.
        if (destination != 0u || mask != 0u || !flags || (*flags & routeIsUp) == 0 || !metric)
            continue;
        // Strictly lower, so the earlier of two equal metrics stays: with eth0 at 100 and wlan0 at
        // 600, eth0 wins in either order. Testing `primary` first lets even a route with the
        // highest possible metric be taken.
        if (!primary || *metric < lowestMetric) {
            primary = std::string(fields[0]);
            lowestMetric = *metric;
        }
    }
    return primary;
}

// Lines of "Destination PrefixLength Source PrefixLength NextHop Metric RefCnt Use Flags Iface",
// numbers in hexadecimal; the default route has destination and prefix length 0.
std::optional<std::string> BarSystemReads::primaryIPv6Interface(std::string_view routeTable)
{
    std::optional<std::string> primary;
    std::uint64_t lowestMetric = UINT64_MAX;
    for (const auto line : LinuxProcFS::lines(routeTable)) {
        const auto fields = LinuxProcFS::fields(line);
        if (fields.size() < 10)
            continue;
        // The destination is 32 hexadecimal digits, too long for a 64-bit number, so it is tested
        // as text for being zeros throughout.
        const bool isDefault = fields[0].find_first_not_of('0') == std::string_view::npos
            && LinuxProcFS::parseHexadecimal(fields[1]) == 0u;
        // The metric is hexadecimal here, unlike in the IPv4 table: 00000400 is 1024.
        const auto metric = LinuxProcFS::parseHexadecimal(fields[5]);
        const auto flags = LinuxProcFS::parseHexadecimal(fields[8]);
        if (!isDefault || !metric || !flags || (*flags & routeIsUp) == 0 || (*flags & routeRejects) != 0)
            continue;
        if (!primary || *metric < lowestMetric) {
            primary = std::string(fields[9]);
            lowestMetric = *metric;
        }
    }
    return primary;
}

std::optional<double> BarSystemReads::gpuUtilisation(HostStatistics &host, const std::vector<std::string> &accelerators)
{
    std::optional<double> busiest;
    for (const auto &accelerator : accelerators) {
        const auto percent = host.graphicsBusyPercent(accelerator);
        // An accelerator without a figure is skipped, not taken as idle, so 0 means that a reading
        // of 0 came in.
        if (!percent)
            continue;
        // The percentage goes through the parser as a property map with a single entry, so its
        // rules for a utilisation apply here too.
        const auto utilisation = BarGPUParser::utilisation({ { "Device Utilization %", BarPropertyValue { *percent } } });
        if (utilisation)
            busiest = std::max(busiest.value_or(0), *utilisation);
    }
    return busiest;
}

std::vector<BarVolume> BarSystemReads::volumes(const std::vector<VolumeValues> &mounted)
{
    std::vector<BarVolume> result;
    for (const auto &volume : mounted) {
        const auto &capacity = volume.capacity;
        // Mounts without a capacity, or with one below 1, are dropped.
        if (!capacity.total || *capacity.total < 1)
            continue;
        const bool isStartup = volume.isRootFileSystem;
        // The figure for important usage is used for the root file system alone, and only where
        // there is one; other volumes show the plain free space.
        const auto available = isStartup && capacity.availableForImportantUsage
            ? capacity.availableForImportantUsage
            : capacity.available;
        const std::int64_t total = *capacity.total;
        // Held within 0 and the total: of 100 bytes, an available figure of 120 gives 100 and one
        // of -5 gives 0. With no figure, free is 0.
        const std::int64_t free = available ? std::min(total, std::max<std::int64_t>(0, *available)) : 0;
        std::string name = volume.name.value_or(volume.url.filename().string());
        // The root path "/" has no last component, and a volume can carry an empty name; the full
        // path stands in for both.
        if (name.empty())
            name = volume.url.string();
        const bool isRemovable = volume.isRemovable == true || volume.isEjectable == true;
        result.emplace_back(std::move(name), volume.url.string(), total, free, isStartup, isRemovable);
    }
    return result;
}

std::optional<BarBatteryHealth> BarSystemReads::batteryHealth(const std::vector<PowerSupply> &supplies)
{
    const auto *battery = machineBattery(supplies);
    if (!battery)
        return std::nullopt;
    return BarBatteryParser::health(healthProperties(*battery, supplies));
}

// The result stays in seconds but moves in steps of a minute: 3725 seconds are 62 whole minutes,
// so 3720. A boot time later than `now`, as after a clock change, gives 0.
std::optional<double> BarSystemReads::uptime(const std::optional<Date> &bootTime, Date now)
{
    if (!bootTime)
        return std::nullopt;
    return std::floor(std::max(0.0, now.secondsSince(*bootTime)) / secondsPerMinute) * secondsPerMinute;
}

} // namespace tarnwick
