/*
 * Reads the requested parts of the machine's state into one result. CPU, network and disk rates
 * compare new counters with those kept from the previous read, so the probe has to live from one
 * read to the next. Volumes and containers go through readers that take a wait limit and can
 * report themselves stale. Other things that are kept, such as the sensors reader and the
 * accelerator list, are made on first use, and forget drops what a part no longer needs.
 */
#include <TarnwickBarCore/BarLiveProbe.h>

#include <TarnwickBarCore/BarSystemReads.h>
#include <TarnwickBarCore/BarVPNReader.h>
#include <TarnwickKit/LocalServer.h>
#include <TarnwickKit/MacBattery.h>
#include <TarnwickKit/MacChip.h>
#include <TarnwickKit/SystemCounters.h>
#include <TarnwickKit/WiFiSignalProbe.h>
#include <TarnwickPlatform/BootIdentity.h>
#include <TarnwickPlatform/LinuxProcFS.h>
#include <TarnwickPlatform/PowerSupplies.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <utility>

namespace tarnwick {

namespace {

// The rate window: a rate is taken only when the previous read is less than this old.
bool isWithinRateWindow(double elapsed)
{
    return elapsed < SystemCounters::staleAfter;
}

std::shared_ptr<MacSensorsReader> liveSensorsReader()
{
    return MacSensorsReader::make(MacChip::current());
}

} // namespace

BarLiveProbe::Sources BarLiveProbe::Sources::live()
{
    Sources sources;
    sources.host = std::make_shared<LinuxHostStatistics>();
    // The drive service opens its bus connection on the first listing, on the volumes queue.
    sources.mountedVolumes = [drives = std::shared_ptr<DriveService>()]() mutable {
        // The lambda is mutable so that the service made on the first call stays in the closure
        // for later calls. A copy of the function taken before that call makes a service of its
        // own.
        if (!drives)
            drives = UDisksDriveService::system();
        return drives->mountedVolumes();
    };
    sources.containerScan = [] { return ContainerSocketScan::scan(ContainerSocket::path(), containerTimeout); };
    sources.pinger = BarPinger::make();
    return sources;
}

BarLiveProbe::BarLiveProbe() : BarLiveProbe(Sources::live()) { }

// The later members are built from m_sources, since the parameter has been moved from by then.
// Members are initialised in the order of their declaration, so m_sources has to stay declared
// ahead of them.
BarLiveProbe::BarLiveProbe(Sources sources)
    : m_sources(std::move(sources))
    , m_diskActivity(std::make_shared<LinuxDiskStats>(m_sources.root / "proc", m_sources.root / "sys"))
    , m_volumes("app.hollowmarsh.bar.volumes",
          [listing = m_sources.mountedVolumes] { return BarSystemReads::volumes(listing()); },
          stuckReadAge, m_sources.steadyClock)
    , m_containers("app.hollowmarsh.bar.docker", m_sources.containerScan, stuckReadAge, m_sources.steadyClock)
{
}

// There is a reader to reset only if sensors were read and not forgotten since.
BarLiveProbe::~BarLiveProbe()
{
    if (m_sensors)
        m_sensors->reset();
}

// Fills the fields of the requested parts alone. A read that fails leaves its field empty, and the
// caller decides whether that keeps or clears the old value.
BarProbeResult BarLiveProbe::read(BarParts parts, const BarProbeContext &context)
{
    BarProbeResult result(parts);
    if (parts.contains(BarParts::cpu))
        result.cpu = readCPU(context.now);
    if (parts.contains(BarParts::load))
        result.load = BarSystemReads::loadAverage();
    if (parts.contains(BarParts::memory))
        result.memory = BarSystemReads::memory(*m_sources.host, m_sources.root / "proc");
    if (parts.contains(BarParts::network))
        result.network = readNetwork(context.now);
    if (parts.contains(BarParts::networkInfo))
        result.networkInfo = readNetworkInfo();
    if (parts.contains(BarParts::diskActivity)) {
        if (const auto rates = m_diskActivity.read(context.now))
            result.disk = BarDiskRates { rates->read, rates->write };
    }
    // The intersection passes on volumes at most, so containers are left for the second call
    // further down.
    readBoundedParts(parts & BarParts::volumes, result);
    if (parts.contains(BarParts::gpu))
        result.gpu = readGPU();
    if (parts.contains(BarParts::battery))
        result.battery = readBattery();
    if (parts.contains(BarParts::sensors))
        result.sensors = readSensors();
    if (parts.contains(BarParts::topApps)) {
        auto sample = m_topApps.sample(context.regularApps, context.running);
        result.apps = std::move(sample.usages);
        result.appsHaveCPU = sample.hasCPU;
    }
    if (parts.contains(BarParts::wifi))
        result.wifi = WiFiSignalProbe::read();
    if (parts.contains(BarParts::vpn))
        result.vpn = BarVPNReader::read();
    if (parts.contains(BarParts::servers))
        result.servers = LocalServerScan::quickServers(m_sources.root / "proc");
    readBoundedParts(parts & BarParts::docker, result);
    if (parts.contains(BarParts::uptime))
        result.uptime = readUptime();
    if (parts.contains(BarParts::ping))
        result.ping = m_sources.pinger->ping(context.pingHost, BarPinger::probeWaitLimit);
    return result;
}

// Value and staleness are separate: a field can hold a reading and still have its part marked
// stale.
void BarLiveProbe::readBoundedParts(BarParts parts, BarProbeResult &result)
{
    const double limit = m_sources.boundedReadLimit;
    if (parts.contains(BarParts::volumes)) {
        result.volumes = m_volumes.value(limit);
        if (m_volumes.isStale())
            result.stale |= BarParts::volumes;
    }
    if (parts.contains(BarParts::docker)) {
        // A missing scan becomes an explicit noAnswer, which lets the sampler count misses.
        // Volumes without a value stay empty, and the sampler then keeps its previous list.
        result.docker = m_containers.value(limit).value_or(ContainerSocketScan::of(ContainerSocketScan::Kind::noAnswer));
        if (m_containers.isStale())
            result.stale |= BarParts::docker;
    }
}

std::optional<BarCPUReading> BarLiveProbe::readCPU(double now)
{
    const auto ticks = m_sources.host->processorTicks();
    // A failed read returns before the baseline is touched, so the next good one is measured from
    // the last success.
    if (!ticks)
        return std::nullopt;
    const double elapsed = now - m_previousTicksTime;
    // The new ticks and their time are stored before the window is tested. A read that comes too
    // late therefore gives no reading but still serves as the baseline for the next one.
    const auto previous = std::exchange(m_previousTicks, BarSystemReads::flatTicks(*ticks));
    m_previousTicksTime = now;
    if (!isWithinRateWindow(elapsed))
        return std::nullopt;
    return BarCPUMath::reading(previous, m_previousTicks);
}

std::optional<BarNetworkMath::Rates> BarLiveProbe::readNetwork(double now)
{
    const auto interfaces = m_sources.host->ethernetAndWiFiInterfaces();
    if (!interfaces)
        return std::nullopt;
    const double elapsed = now - m_previousCountersTime;
    const auto previous = std::exchange(m_previousCounters, BarSystemReads::interfaceCounters(*interfaces));
    m_previousCountersTime = now;
    if (!isWithinRateWindow(elapsed))
        return std::nullopt;
    // The byte counters need the elapsed seconds to become rates, whereas the CPU reading is
    // worked out from the two sets of ticks alone.
    return BarNetworkMath::rates(previous, m_previousCounters, elapsed);
}

BarNetworkInfo BarLiveProbe::readNetworkInfo()
{
    const auto addresses = BarSystemReads::interfaceAddresses();
    if (!addresses)
        return BarNetworkInfo::offline();
    // The kinds are looked up once and kept for the probe's lifetime; forget does not clear them.
    // Addresses and routes are read afresh on each call.
    if (!m_interfaceKinds)
        m_interfaceKinds = BarSystemReads::interfaceKinds(m_sources.root / "sys");
    const auto routes = LinuxProcFS::readFile(m_sources.root / "proc" / "net" / "route");
    // An unreadable route table is not treated as offline: the choice is still made from the
    // addresses, just without a primary interface.
    const auto primary = routes ? BarSystemReads::primaryInterface(*routes) : std::nullopt;
    return BarInterfaceChoice::info(primary, *addresses, *m_interfaceKinds);
}

// An empty list is kept too: a machine whose lookup found nothing reads no utilisation until the
// part is forgotten.
std::optional<double> BarLiveProbe::readGPU()
{
    if (!m_accelerators)
        m_accelerators = m_sources.host->graphicsAccelerators();
    return BarSystemReads::gpuUtilisation(*m_sources.host, *m_accelerators);
}

BarBatteryReading BarLiveProbe::readBattery() const
{
    BarBatteryReading reading { MacBatteryStatus::current(), std::nullopt };
    // Without a battery the power supplies are not read at all. With one, health stays empty if
    // they cannot be read.
    if (!reading.status.hasBattery)
        return reading;
    if (const auto supplies = PowerSupplies::read(m_sources.root))
        reading.health = BarSystemReads::batteryHealth(*supplies);
    return reading;
}

// Sensors are dated by the wall clock, as their hold times are.
MacSensorsReading BarLiveProbe::readSensors()
{
    // Made on the first sensors read and used again until forget drops it.
    if (!m_sensors)
        m_sensors = liveSensorsReader();
    return m_sensors->read(Clock::system().now());
}

std::optional<double> BarLiveProbe::readUptime() const
{
    return BarSystemReads::uptime(BootIdentity::bootTime(m_sources.root / "proc"), Clock::system().now());
}

// Emptying the old ticks and counters keeps the next read from comparing against values from
// before the pause. Parts that are not tested here are left as they are.
void BarLiveProbe::forget(BarParts parts)
{
    if (parts.contains(BarParts::cpu))
        m_previousTicks.clear();
    if (parts.contains(BarParts::network))
        m_previousCounters.clear();
    if (parts.contains(BarParts::diskActivity))
        m_diskActivity.forget();
    if (parts.contains(BarParts::gpu))
        m_accelerators.reset();
    if (parts.contains(BarParts::sensors) && m_sensors) {
        // The reader is reset before it is released, as in the destructor. The next sensors read
        // then builds a new one.
        m_sensors->reset();
        m_sensors.reset();
    }
    if (parts.contains(BarParts::topApps))
        m_topApps.forget();
}

BarModuleAvailability BarLiveProbe::availability()
{
    // A probe and a sensors reader of its own serve this check, so the baselines of a probe
    // already running are not disturbed.
    BarLiveProbe probe;
    auto sensors = liveSensorsReader();
    const auto reading = sensors->read(Clock::system().now());
    sensors->reset();

    BarModuleAvailability availability;
    availability.hasBattery = MacBatteryStatus::current().hasBattery;
    // The GPU counts as reporting only if a utilisation could be read; a listed accelerator is not
    // enough.
    availability.reportsGPU = probe.readGPU().has_value();
    // Either is enough: fans without a processor temperature count, and so does the reverse.
    availability.hasSensors = reading.hasProcessorTemperature() || !reading.fans.empty();
    availability.hasWeatherKit = BarWeatherKit::hasEntitlement();
    availability.hasWiFi = WiFiSignalProbe::read().state != WiFiSignalReading::State::none;
    return availability;
}

} // namespace tarnwick
