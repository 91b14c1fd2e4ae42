#include <TarnwickPlatform/Devices/HostStatistics.h>
#include <TarnwickPlatform/Files/FolderEntries.h>
#include <TarnwickPlatform/Support/LinuxProcFS.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <unistd.h>

namespace tarnwick {

namespace {

using LinuxProcFS::parseUnsigned;

constexpr std::uint64_t kibibyte = 1024;
// ARPHRD_ETHER: the link type of Ethernet, which Wi-Fi interfaces report too.
constexpr std::uint64_t ethernetLinkType = 1;

// The low 32 bits: the readers difference these counters modulo 2^32.
std::uint32_t low32(std::uint64_t value)
{
    return static_cast<std::uint32_t>(value);
}

bool isPresent(const std::filesystem::path &path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// A "cpuN" line of /proc/stat: user, nice, system, idle, iowait, irq, softirq, steal, ...
// Waiting for input and output is idle time; interrupts and time stolen by the hypervisor are
// time the processor was kept from idling, counted as system time.
std::optional<ProcessorTicks> parseProcessorLine(const std::vector<std::string_view> &fields)
{
    constexpr std::size_t user = 1, nice = 2, system = 3, idle = 4, iowait = 5, irq = 6,
                          softirq = 7, steal = 8;
    if (fields.size() <= idle)
        return std::nullopt;
    std::uint64_t values[steal + 1] = {};
    for (std::size_t i = user; i < fields.size() && i <= steal; ++i) {
        const auto value = parseUnsigned(fields[i]);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    return ProcessorTicks { low32(values[user]),
        low32(values[system] + values[irq] + values[softirq] + values[steal]),
        low32(values[idle] + values[iowait]), low32(values[nice]) };
}

bool isProcessorLine(std::string_view name)
{
    return name.size() > 3 && name.starts_with("cpu")
        && std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> meminfoValue(std::string_view text, std::string_view key)
{
    for (const auto line : LinuxProcFS::lines(text)) {
        const auto fields = LinuxProcFS::fields(line);
        if (fields.size() >= 2 && fields[0].size() == key.size() + 1 && fields[0].starts_with(key)
            && fields[0].back() == ':') {
            const auto value = parseUnsigned(fields[1]);
            if (!value || *value > UINT64_MAX / kibibyte)
                return std::nullopt;
            return *value * kibibyte;
        }
    }
    return std::nullopt;
}

// "some avg10=1.23 avg60=... total=..." : the avg10 figure of the line that starts with `kind`.
std::optional<double> stallAverage(std::string_view text, std::string_view kind)
{
    for (const auto line : LinuxProcFS::lines(text)) {
        const auto fields = LinuxProcFS::fields(line);
        if (fields.size() < 2 || fields[0] != kind || !fields[1].starts_with("avg10="))
            continue;
        return LinuxProcFS::parseDecimal(fields[1].substr(6));
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> sortedEntries(const std::filesystem::path &folder)
{
    std::vector<std::filesystem::path> entries;
    for (const auto &entry : FolderEntries(folder))
        entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool isNumberedName(std::string_view name, std::string_view prefix)
{
    return name.size() > prefix.size() && name.starts_with(prefix)
        && std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
            [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

LinuxHostStatistics::LinuxHostStatistics(std::filesystem::path procRoot,
    std::filesystem::path sysRoot, std::filesystem::path startupVolume)
    : m_procRoot(std::move(procRoot))
    , m_sysRoot(std::move(sysRoot))
    , m_startupVolume(std::move(startupVolume))
    , m_stat(std::make_unique<LinuxProcFS::KernelFile>(m_procRoot / "stat"))
    , m_memoryPressure(std::make_unique<LinuxProcFS::KernelFile>(m_procRoot / "pressure" / "memory"))
{
}

std::optional<std::vector<ProcessorTicks>> LinuxHostStatistics::processorTicks()
{
    const auto text = m_stat->read();
    if (!text)
        return std::nullopt;
    std::vector<ProcessorTicks> ticks;
    for (const auto line : LinuxProcFS::lines(*text)) {
        // The interrupt lines run to thousands of numbers: only the processor lines are split.
        if (!line.starts_with("cpu"))
            continue;
        const auto fields = LinuxProcFS::fields(line);
        if (fields.empty() || !isProcessorLine(fields[0]))
            continue;
        const auto processor = parseProcessorLine(fields);
        if (!processor)
            return std::nullopt;
        ticks.push_back(*processor);
    }
    if (ticks.empty())
        return std::nullopt;
    return ticks;
}

// In use is what the kernel cannot hand to a new program without swapping: the total less its
// own estimate of what is available (free memory plus caches it can drop).
std::optional<MemoryCounters> LinuxHostStatistics::memory()
{
    const auto text = LinuxProcFS::readFile(m_procRoot / "meminfo");
    if (!text)
        return std::nullopt;
    const auto total = meminfoValue(*text, "MemTotal");
    const auto available = meminfoValue(*text, "MemAvailable");
    if (!total || !available)
        return std::nullopt;
    const auto swapTotal = meminfoValue(*text, "SwapTotal");
    const auto swapFree = meminfoValue(*text, "SwapFree");
    std::optional<std::uint64_t> swapUsed;
    if (swapTotal && swapFree)
        swapUsed = *swapTotal - std::min(*swapTotal, *swapFree);
    return MemoryCounters { *total, *total - std::min(*total, *available), swapUsed };
}

std::uint64_t LinuxHostStatistics::physicalMemory()
{
    const auto pages = ::sysconf(_SC_PHYS_PAGES);
    const auto pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages < 0 || pageSize < 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::optional<int> LinuxHostStatistics::memoryPressureLevel()
{
    const auto text = m_memoryPressure->read();
    if (!text)
        return std::nullopt;
    const auto some = stallAverage(*text, "some");
    const auto full = stallAverage(*text, "full");
    if (!some)
        return std::nullopt;
    if (full && *full >= criticalFullStall)
        return pressureCritical;
    return *some >= warningSomeStall ? pressureWarning : pressureNormal;
}

std::optional<std::vector<NetworkInterface>> LinuxHostStatistics::ethernetAndWiFiInterfaces()
{
    const auto folder = m_sysRoot / "class" / "net";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return std::nullopt;
    std::vector<NetworkInterface> interfaces;
    for (const auto &entry : sortedEntries(folder)) {
        if (auto interface = ethernetOrWiFiInterface(entry))
            interfaces.push_back(std::move(*interface));
    }
    return interfaces;
}

// Interfaces are told apart by what they are, not by their names: Linux names them by the
// naming policy in force (eth0, enp3s0, wlan0, wlp2s0, or whatever an administrator chose), and
// bridges, virtual Ethernet pairs and tap devices use Ethernet framing too. An Ethernet-type link
// with hardware behind it (a "device") or with the wireless extensions is the machine's own
// Ethernet or Wi-Fi. Each sysfs file costs a read of its own (about 17 us here), so the kind is
// settled first and only those interfaces have their flags and counters read: this took a
// reading of four interfaces from 580 us to 170 us (bench/SystemStatsBenchmark).
std::optional<NetworkInterface> LinuxHostStatistics::ethernetOrWiFiInterface(
    const std::filesystem::path &folder) const
{
    if (LinuxProcFS::readUnsigned(folder / "type") != ethernetLinkType)
        return std::nullopt;
    if (!isPresent(folder / "device") && !isPresent(folder / "wireless")
        && !isPresent(folder / "phy80211"))
        return std::nullopt;
    const auto flagsText = LinuxProcFS::readFirstLine(folder / "flags");
    const auto flags = flagsText ? LinuxProcFS::parseHexadecimal(*flagsText) : std::nullopt;
    const auto statistics = folder / "statistics";
    const auto received = LinuxProcFS::readUnsigned(statistics / "rx_bytes");
    const auto sent = LinuxProcFS::readUnsigned(statistics / "tx_bytes");
    const auto packetsIn = LinuxProcFS::readUnsigned(statistics / "rx_packets");
    const auto packetsOut = LinuxProcFS::readUnsigned(statistics / "tx_packets");
    if (!flags || !received || !sent || !packetsIn || !packetsOut)
        return std::nullopt;
    // sysfs leaves "running" out of the flags; the kernel sets it when the operational state is
    // up or unknown.
    const auto operstate = LinuxProcFS::readFirstLine(folder / "operstate").value_or("");
    unsigned interfaceFlags = static_cast<unsigned>(*flags) & ~InterfaceFlags::running;
    if (operstate == "up" || operstate == "unknown")
        interfaceFlags |= InterfaceFlags::running;
    return NetworkInterface { folder.filename().string(), interfaceFlags,
        { low32(*received), low32(*sent), low32(*packetsIn + *packetsOut) } };
}

std::vector<std::string> LinuxHostStatistics::graphicsAccelerators()
{
    std::vector<std::string> cards;
    for (const auto &entry : sortedEntries(m_sysRoot / "class" / "drm")) {
        auto name = entry.filename().string();
        if (isNumberedName(name, "card"))
            cards.push_back(std::move(name));
    }
    return cards;
}

std::optional<double> LinuxHostStatistics::graphicsBusyPercent(const std::string &accelerator)
{
    const auto busy = LinuxProcFS::readFirstLine(
        m_sysRoot / "class" / "drm" / accelerator / "device" / "gpu_busy_percent");
    const auto value = busy ? LinuxProcFS::parseSigned(*busy) : std::nullopt;
    if (!value)
        return std::nullopt;
    return static_cast<double>(*value);
}

std::optional<VolumeCapacity> LinuxHostStatistics::startupVolume()
{
    return Volumes::capacity(m_startupVolume);
}

std::map<int, ProcessorCluster> LinuxHostStatistics::processorClusters()
{
    auto clusters = hybridClusters();
    return clusters.empty() ? capacityClusters() : clusters;
}

// Hybrid Intel processors list their performance ("core") and efficiency ("atom") processors.
std::map<int, ProcessorCluster> LinuxHostStatistics::hybridClusters() const
{
    std::map<int, ProcessorCluster> clusters;
    const auto add = [&](const char *pmu, ProcessorCluster cluster) {
        const auto list = LinuxProcFS::readFirstLine(m_sysRoot / "devices" / pmu / "cpus");
        const auto numbers = list ? LinuxProcFS::parseCPUList(*list) : std::nullopt;
        for (const int number : numbers.value_or(std::vector<int> {}))
            clusters[number] = cluster;
    };
    add("cpu_core", ProcessorCluster::performance);
    add("cpu_atom", ProcessorCluster::efficiency);
    return clusters;
}

// Processors of two or more sizes (big.LITTLE) report different capacities: the smallest are the
// efficiency processors, all others performance ones. Equal capacities mean one kind only.
std::map<int, ProcessorCluster> LinuxHostStatistics::capacityClusters() const
{
    std::map<int, std::uint64_t> capacities;
    for (const auto &entry : sortedEntries(m_sysRoot / "devices" / "system" / "cpu")) {
        const auto name = entry.filename().string();
        if (!isNumberedName(name, "cpu"))
            continue;
        const auto number = parseUnsigned(std::string_view(name).substr(3));
        const auto capacity = LinuxProcFS::readUnsigned(entry / "cpu_capacity");
        if (number && capacity && *number <= INT32_MAX)
            capacities[static_cast<int>(*number)] = *capacity;
    }
    std::set<std::uint64_t> sizes;
    for (const auto &[number, capacity] : capacities)
        sizes.insert(capacity);
    std::map<int, ProcessorCluster> clusters;
    if (sizes.size() < 2)
        return clusters;
    for (const auto &[number, capacity] : capacities) {
        clusters[number] = capacity == *sizes.begin() ? ProcessorCluster::efficiency
                                                      : ProcessorCluster::performance;
    }
    return clusters;
}

} // namespace tarnwick
