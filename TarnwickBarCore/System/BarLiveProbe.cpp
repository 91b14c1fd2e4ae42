/*
 * Reads the parts the sampler asks for from this machine and keeps what the next read needs. A
 * call to read or forget walks the figure table and calls the member function each wanted entry
 * names, so adding a figure means adding a table entry. Processor and network rates come from the
 * difference between two reads, so the probe holds the earlier counters and their time, while disk
 * rates keep theirs in their own object. Volumes and containers go through bounded reads, which
 * may hand back a held-up value marked stale. The accelerator list, the sensors reader and the
 * interface kinds are made on first use.
 */
#include <TarnwickBarCore/System/BarLiveProbe.h>

#include <TarnwickBarCore/System/BarSystemReads.h>
#include <TarnwickBarCore/System/BarVPNReader.h>
#include <TarnwickKit/Developer/LocalServer.h>
#include <TarnwickKit/System/MacBattery.h>
#include <TarnwickKit/System/MacChip.h>
#include <TarnwickKit/System/SystemCounters.h>
#include <TarnwickKit/System/WiFiSignalProbe.h>
#include <TarnwickPlatform/Devices/BootIdentity.h>
#include <TarnwickPlatform/Support/LinuxProcFS.h>
#include <TarnwickPlatform/Power/PowerSupplies.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <utility>

namespace tarnwick {

namespace {

// The rate window: a rate is taken only when the previous read is less than this old.
bool isWithinRateWindow(double elapsed)
{
    // The bound is strict: a previous read exactly staleAfter old already gives no rate.
    return elapsed < SystemCounters::staleAfter;
}

std::shared_ptr<MacSensorsReader> liveSensorsReader()
{
    return MacSensorsReader::make(MacChip::current());
}

} // namespace

BarLiveProbe::Sources BarLiveProbe::Sources::live()
{
    // Root, the read limit and the steady clock keep the defaults declared in the struct; only the
    // host, the two scans and the pinger are set here.
    Sources sources;
    sources.host = std::make_shared<LinuxHostStatistics>();
    // The drive service opens its bus connection on the first listing, on the volumes queue.
    sources.mountedVolumes = [drives = std::shared_ptr<DriveService>()]() mutable {
        // The pointer lives in the closure, hence the mutable lambda: the first listing fills it
        // and later calls of the same closure reuse it. A copy taken before the first call opens
        // its own service.
        if (!drives)
            drives = UDisksDriveService::system();
        return drives->mountedVolumes();
    };
    // The exchange may take 2 seconds while a read waits only 1 by default, so a slow scan can
    // outlast the read that asked for it.
    sources.containerScan = [] { return ContainerSocketScan::scan(ContainerSocket::path(), containerTimeout); };
    sources.pinger = BarPinger::make();
    return sources;
}

BarLiveProbe::BarLiveProbe() : BarLiveProbe(Sources::live()) { }

// The other members are built from m_sources, not from the parameter, which has been moved from by
// then. This relies on m_sources being declared ahead of them in the class, since members are
// initialised in declaration order.
BarLiveProbe::BarLiveProbe(Sources sources)
    : m_sources(std::move(sources))
    , m_diskActivity(std::make_shared<LinuxDiskStats>(m_sources.root / "proc", m_sources.root / "sys"))
    , m_meminfo(m_sources.root / "proc" / "meminfo")
    , m_volumes("app.hollowmarsh.bar.volumes",
          [listing = m_sources.mountedVolumes] { return BarSystemReads::volumes(listing()); },
          stuckReadAge, m_sources.steadyClock)
    , m_containers("app.hollowmarsh.bar.docker", m_sources.containerScan, stuckReadAge, m_sources.steadyClock)
{
}

BarLiveProbe::~BarLiveProbe()
{
    if (m_sensors)
        m_sensors->reset();
}

// The result is told which parts were asked for, then each matching reader fills its own slot.
// Readers run one after another in table order, so a slow one delays those behind it.
BarProbeResult BarLiveProbe::read(BarParts parts, const BarProbeContext &context)
{
    BarProbeResult result(parts);
    for (const auto &figure : BarFigures::all()) {
        if (parts.contains(figure.part))
            (this->*figure.read)(context, result);
    }
    return result;
}

void BarLiveProbe::forget(BarParts parts)
{
    for (const auto &figure : BarFigures::all()) {
        // Figures that keep nothing between reads have no forgetter, so the null check has to come
        // before the call.
        if (figure.forget && parts.contains(figure.part))
            (this->*figure.forget)();
    }
}

void BarLiveProbe::readCPU(const BarProbeContext &context, BarProbeResult &result)
{
    auto ticks = m_sources.host->processorTicks();
    // A failed read leaves both the old ticks and their time in place, so the two stay a pair.
    // With good reads at 10 and 12 and a failure at 11, the read at 12 works over 2 seconds.
    if (!ticks)
        return;
    const double elapsed = context.now - m_previousTicksTime;
    // The new ticks are stored even when the window has passed: this read then gives no figure,
    // but the next one has a fresh baseline.
    const auto previous = std::exchange(m_previousTicks, std::move(*ticks));
    m_previousTicksTime = context.now;
    if (isWithinRateWindow(elapsed))
        result.cpu = BarCPUMath::reading(previous, m_previousTicks);
}

void BarLiveProbe::readLoad(const BarProbeContext &, BarProbeResult &result)
{
    result.load = BarSystemReads::loadAverage();
}

void BarLiveProbe::readMemory(const BarProbeContext &, BarProbeResult &result)
{
    result.memory = BarSystemReads::memory(*m_sources.host, m_meminfo);
}

void BarLiveProbe::readNetwork(const BarProbeContext &context, BarProbeResult &result)
{
    const auto interfaces = m_sources.host->ethernetAndWiFiInterfaces();
    // As with the processor, returning before the exchange keeps the old counters matched to their
    // time.
    if (!interfaces)
        return;
    const double elapsed = context.now - m_previousCountersTime;
    const auto previous = std::exchange(m_previousCounters, BarSystemReads::interfaceCounters(*interfaces));
    m_previousCountersTime = context.now;
    // The elapsed time goes along with both sets of counters, because byte totals become a rate
    // only when divided by the seconds between them.
    if (isWithinRateWindow(elapsed))
        result.network = BarNetworkMath::rates(previous, m_previousCounters, elapsed);
}

void BarLiveProbe::readNetworkInfo(const BarProbeContext &, BarProbeResult &result)
{
    const auto addresses = BarSystemReads::interfaceAddresses();
    if (!addresses) {
        result.networkInfo = BarNetworkInfo::offline();
        return;
    }
    // Looked up on the first read that gets addresses, then kept for the life of the probe; none
    // of the forgetters clears it.
    if (!m_interfaceKinds)
        m_interfaceKinds = BarSystemReads::interfaceKinds(m_sources.root / "sys");
    result.networkInfo = BarInterfaceChoice::info(primaryInterface(), *addresses, *m_interfaceKinds);
}

// The IPv4 default route's interface, else the IPv6 one's: a network may give only IPv6.
std::optional<std::string> BarLiveProbe::primaryInterface() const
{
    const auto net = m_sources.root / "proc" / "net";
    const auto routes = LinuxProcFS::readFile(net / "route");
    // A route file that can't be read counts the same as one without a default route: both go on
    // to the IPv6 table.
    if (auto primary = routes ? BarSystemReads::primaryInterface(*routes) : std::nullopt)
        return primary;
    const auto ipv6Routes = LinuxProcFS::readFile(net / "ipv6_route");
    return ipv6Routes ? BarSystemReads::primaryIPv6Interface(*ipv6Routes) : std::nullopt;
}

void BarLiveProbe::readDiskActivity(const BarProbeContext &context, BarProbeResult &result)
{
    // The activity probe keeps its own previous counters and takes the time from the context; when
    // it has no rates to give, the slot is left alone.
    if (const auto rates = m_diskActivity.read(context.now))
        result.disk = BarDiskRates { rates->read, rates->write };
}

void BarLiveProbe::readVolumes(const BarProbeContext &, BarProbeResult &result)
{
    // Waits at most the read limit for the listing. The stale mark is set beside the value, not
    // instead of it, so the consumer can tell a held-up value from a current one.
    result.volumes = m_volumes.value(m_sources.boundedReadLimit);
    if (m_volumes.isStale())
        result.stale |= BarParts::volumes;
}

void BarLiveProbe::readContainers(const BarProbeContext &, BarProbeResult &result)
{
    // With no scan to hand over, the slot still gets a definite "no answer" instead of staying
    // empty.
    result.docker = m_containers.value(m_sources.boundedReadLimit)
                        .value_or(ContainerSocketScan::of(ContainerSocketScan::Kind::noAnswer));
    if (m_containers.isStale())
        result.stale |= BarParts::docker;
}

// An empty list is kept too: a machine whose lookup found nothing reads no utilisation until the
// part is forgotten.
std::optional<double> BarLiveProbe::gpuUtilisation()
{
    if (!m_accelerators)
        m_accelerators = m_sources.host->graphicsAccelerators();
    return BarSystemReads::gpuUtilisation(*m_sources.host, *m_accelerators);
}

void BarLiveProbe::readGPU(const BarProbeContext &, BarProbeResult &result)
{
    result.gpu = gpuUtilisation();
}

void BarLiveProbe::readBattery(const BarProbeContext &, BarProbeResult &result)
{
    BarBatteryReading reading { MacBatteryStatus::current(), std::nullopt };
    // Health is looked up only for a machine with a battery, and stays empty when the power
    // supplies can't be read; the status is reported either way.
    if (reading.status.hasBattery) {
        if (const auto supplies = PowerSupplies::read(m_sources.root))
            reading.health = BarSystemReads::batteryHealth(*supplies);
    }
    result.battery = std::move(reading);
}

// Sensors are dated by the wall clock, as their hold times are.
void BarLiveProbe::readSensors(const BarProbeContext &, BarProbeResult &result)
{
    // Made on the first sensor read and again on the first one after a forget.
    if (!m_sensors)
        m_sensors = liveSensorsReader();
    result.sensors = m_sensors->read(Clock::system().now());
}

void BarLiveProbe::readTopApps(const BarProbeContext &context, BarProbeResult &result)
{
    auto sample = m_topApps.sample(context.regularApps, context.running);
    result.apps = std::move(sample.usages);
    result.appsHaveCPU = sample.hasCPU;
}

void BarLiveProbe::readWiFi(const BarProbeContext &, BarProbeResult &result)
{
    result.wifi = WiFiSignalProbe::read();
}

void BarLiveProbe::readVPN(const BarProbeContext &, BarProbeResult &result)
{
    result.vpn = BarVPNReader::read(m_sources.root / "sys");
}

void BarLiveProbe::readServers(const BarProbeContext &, BarProbeResult &result)
{
    result.servers = LocalServerScan::quickServers(m_sources.root / "proc");
}

void BarLiveProbe::readUptime(const BarProbeContext &, BarProbeResult &result)
{
    result.uptime = BarSystemReads::uptime(BootIdentity::bootTime(m_sources.root / "proc"), Clock::system().now());
}

void BarLiveProbe::readPing(const BarProbeContext &context, BarProbeResult &result)
{
    result.ping = m_sources.pinger->ping(context.pingHost, BarPinger::probeWaitLimit);
}

void BarLiveProbe::forgetCPU()
{
    m_previousTicks.clear();
}

void BarLiveProbe::forgetNetwork()
{
    m_previousCounters.clear();
}

void BarLiveProbe::forgetDiskActivity()
{
    m_diskActivity.forget();
}

void BarLiveProbe::forgetGPU()
{
    m_accelerators.reset();
}

void BarLiveProbe::forgetSensors()
{
    if (!m_sensors)
        return;
    // The two resets differ: the first tells the reader to reset, the second lets go of the
    // pointer. In the other order there would be no reader left to call.
    m_sensors->reset();
    m_sensors.reset();
}

void BarLiveProbe::forgetTopApps()
{
    m_topApps.forget();
}

BarModuleAvailability BarLiveProbe::availability()
{
    // A temporary probe serves only to ask for the GPU figure. The sensors reader is a separate
    // local one, so the probe's destructor doesn't know it and it has to be reset here by hand.
    BarLiveProbe probe;
    auto sensors = liveSensorsReader();
    const auto reading = sensors->read(Clock::system().now());
    sensors->reset();

    BarModuleAvailability availability;
    availability.hasBattery = MacBatteryStatus::current().hasBattery;
    availability.reportsGPU = probe.gpuUtilisation().has_value();
    // Either a processor temperature or a single fan is enough to offer the sensors module.
    availability.hasSensors = reading.hasProcessorTemperature() || !reading.fans.empty();
    availability.hasWeatherKit = BarWeatherKit::hasEntitlement();
    availability.hasWiFi = WiFiSignalProbe::read().state != WiFiSignalReading::State::none;
    return availability;
}

} // namespace tarnwick
