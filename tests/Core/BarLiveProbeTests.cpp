/*
 * Tests the probe in two halves, first against scripted sources and then against the running Linux
 * machine. In the first half, fakeSources gives the probe a host whose counters step on each read,
 * empty volume and container answers and an instant ping, while at() supplies the time of a read,
 * so rates come out as fixed numbers. Gate holds background reads back to show how a value goes
 * stale and recovers. In the second half, a probe with its default sources is compared with /proc,
 * /sys and statvfs, with tolerances for what moves between the two readings. Rates need two reads
 * of the same probe, so those tests take a first read that only sets the baseline.
 */
#include <TarnwickBarCore/System/BarLiveProbe.h>

#include <Support/VirtualTime.h>
#include <TarnwickPlatform/Support/LinuxProcFS.h>

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace tarnwick;

namespace {

using P = BarParts;

// A host whose counters grow by a fixed step on every read, and that counts its accelerator
// lookups.
class SteppingHost final : public HostStatistics
{
public:
    std::optional<std::vector<ProcessorTicks>> processorTicks() override
    {
        ++tickReads;
        // These are running totals, so two successive reads differ by 30, 10, 60 and 0: 40 of 100
        // ticks are busy, which is the 0.4 expected in RatesOnlyWithinTheWindow. Changing a step
        // changes that figure.
        return std::vector<ProcessorTicks> { { tickReads * 30, tickReads * 10, tickReads * 60, 0 } };
    }
    std::optional<MemoryCounters> memory() override { return std::nullopt; }
    std::uint64_t physicalMemory() override { return 0; }
    std::optional<int> memoryPressureLevel() override { return std::nullopt; }
    std::optional<std::vector<NetworkInterface>> ethernetAndWiFiInterfaces() override
    {
        ++counterReads;
        const unsigned flags = InterfaceFlags::up | InterfaceFlags::running;
        // Each read adds 1000 received bytes, so two reads 2 s apart give a rate of 500 bytes a
        // second.
        return std::vector<NetworkInterface> { { "eth0", flags, { counterReads * 1000, counterReads * 100, counterReads } } };
    }
    std::vector<std::string> graphicsAccelerators() override
    {
        ++acceleratorLookups;
        return { "card0" };
    }
    // The probe hands this percentage on as a fraction, so 25 becomes 0.25 in the gpu result.
    // Calls here are not counted; only the listing above is.
    std::optional<double> graphicsBusyPercent(const std::string &) override { return 25; }
    std::optional<VolumeCapacity> startupVolume() override { return std::nullopt; }
    std::map<int, ProcessorCluster> processorClusters() override { return {}; }

    std::uint32_t tickReads = 0;
    std::uint32_t counterReads = 0;
    int acceleratorLookups = 0;
};

// A read that blocks while the gate is shut.
struct Gate
{
    std::mutex lock;
    std::condition_variable changed;
    bool shut = false;
    int held = 0;

    // The lock is let go only inside the wait, so holding() can see a reader only after it has
    // begun to wait. With the gate open, the count goes up and down under one hold of the lock and
    // never shows.
    void pass()
    {
        std::unique_lock guard(lock);
        ++held;
        changed.wait(guard, [this] { return !shut; });
        --held;
    }
    int holding()
    {
        std::lock_guard guard(lock);
        return held;
    }
    void set(bool isShut)
    {
        std::lock_guard guard(lock);
        shut = isShut;
        // The volume and container readers can be waiting together, so opening the gate has to
        // wake both.
        changed.notify_all();
    }
};

// The host is shared, so a test keeps its own pointer and can look at the counters after the probe
// has read. Tests that need other behaviour change the returned sources before they build a probe
// from them.
BarLiveProbe::Sources fakeSources(std::shared_ptr<HostStatistics> host)
{
    BarLiveProbe::Sources sources;
    sources.host = std::move(host);
    sources.mountedVolumes = [] { return std::vector<VolumeValues> {}; };
    sources.containerScan = [] { return ContainerSocketScan::of(ContainerSocketScan::Kind::stopped); };
    sources.pinger = BarPinger::make([](const std::string &host, std::uint16_t, std::uint16_t, double) {
        return BarPingReading(host, BarPingOutcome::answered, 5);
    });
    return sources;
}

// Rates are worked out from this time and not from a real clock, so a test can put seconds between
// two reads without sleeping.
BarProbeContext at(double now)
{
    BarProbeContext context;
    context.now = now;
    return context;
}

class BarLiveProbeTest : public test::VirtualTimeTest
{
protected:
    // Must stay declared before the probe, whose initialiser uses it. The fixture is built anew
    // for each test, so the counters start at zero.
    std::shared_ptr<SteppingHost> host = std::make_shared<SteppingHost>();
    BarLiveProbe probe { fakeSources(host) };
};

} // namespace

TEST_F(BarLiveProbeTest, EmptyReadReadsNothing)
{
    EXPECT_EQ(probe.read(P {}, at(1)), BarProbeResult(P {}));
    EXPECT_EQ(host->tickReads, 0u);
    // A set holding only a bit that stands for no known part is handed back in the result, with no
    // values filled in.
    const P unknownBits { 0x800 };
    EXPECT_EQ(probe.read(unknownBits, at(1)), BarProbeResult(unknownBits));
}

// The processor and network rates share one window: strictly less than 8 s since the last read.
TEST_F(BarLiveProbeTest, RatesOnlyWithinTheWindow)
{
    // A read that comes too late gives no rate but still becomes the new baseline. The gaps are 2
    // s (rate), 8 s (none), 7.75 s (rate) and 8 s (none), so exactly 8 s already falls outside the
    // window.
    const struct
    {
        double at;
        bool hasRate;
    } reads[] = { { 100, false }, { 102, true }, { 110, false }, { 117.75, true }, { 125.75, false } };
    for (const auto &read : reads) {
        const auto result = probe.read(P { P::cpu, P::network }, at(read.at));
        EXPECT_EQ(result.cpu.has_value(), read.hasRate) << read.at;
        EXPECT_EQ(result.network.has_value(), read.hasRate) << read.at;
    }
    // The read at 125.75 is the baseline here, so 1000 bytes over 2 s give 500.
    const auto within = probe.read(P { P::cpu, P::network }, at(127.75));
    ASSERT_TRUE(within.cpu && within.network);
    EXPECT_DOUBLE_EQ(within.cpu->total, 0.4);
    EXPECT_EQ(within.network->downBytes, 1000u);
    EXPECT_DOUBLE_EQ(within.network->down, 500);
}

TEST_F(BarLiveProbeTest, ForgettingStartsRatesAfresh)
{
    probe.read(P { P::cpu, P::network }, at(0));
    probe.forget(P { P::cpu, P::network });
    // Only 2 s after the first read, this would have had rates if the baseline had been kept. It
    // sets a new one, which the read at 4 then uses.
    const auto afterForget = probe.read(P { P::cpu, P::network }, at(2));
    EXPECT_FALSE(afterForget.cpu);
    EXPECT_FALSE(afterForget.network);
    const auto next = probe.read(P { P::cpu, P::network }, at(4));
    EXPECT_TRUE(next.cpu);
    EXPECT_TRUE(next.network);
}

TEST_F(BarLiveProbeTest, AcceleratorsAreLookedUpOnceUntilForgotten)
{
    EXPECT_EQ(probe.read(P::gpu, at(0)).gpu, 0.25);
    probe.read(P::gpu, at(1));
    EXPECT_EQ(host->acceleratorLookups, 1);
    // Forgetting another part must leave the accelerator list in place; only forgetting gpu makes
    // the next read look it up again.
    probe.forget(P::cpu);
    probe.read(P::gpu, at(2));
    EXPECT_EQ(host->acceleratorLookups, 1);
    probe.forget(P::gpu);
    probe.read(P::gpu, at(3));
    EXPECT_EQ(host->acceleratorLookups, 2);
}

TEST_F(BarLiveProbeTest, BoundedPartsAnswerTheirLastValueAndPingComesFromTheSender)
{
    auto sources = fakeSources(host);
    // A limit this generous lets the first read wait for the volume listing and container scan to
    // finish, so their values are present at once and nothing is stale.
    sources.boundedReadLimit = 60;
    BarLiveProbe waiting(sources);
    BarProbeContext context = at(0);
    context.pingHost = "example.org";
    const auto result = waiting.read(P { P::docker, P::volumes, P::ping }, context);
    EXPECT_EQ(result.docker, ContainerSocketScan::of(ContainerSocketScan::Kind::stopped));
    EXPECT_EQ(result.volumes, std::vector<BarVolume> {});
    EXPECT_EQ(result.ping, BarPingReading("example.org", BarPingOutcome::answered, 5));
    EXPECT_EQ(result.stale, P {});
}

TEST_F(BarLiveProbeTest, BoundedReadThatNeverReturnsLeavesItsValueMarkedStale)
{
    // Both sources copy this shared pointer, so the gate lives on for as long as a source that may
    // still be waiting in it.
    auto gate = std::make_shared<Gate>();
    auto sources = fakeSources(host);
    // With no time to wait, a read answers with whatever value finished earlier while the new one
    // carries on in the background.
    sources.boundedReadLimit = 0;
    // Ties the age of a background read to the virtual clock, so advance() decides when it counts
    // as stuck. The times given to at() do not age it.
    sources.steadyClock = [this] { return clock().now().secondsSince1970; };
    sources.mountedVolumes = [gate] {
        gate->pass();
        return std::vector<VolumeValues> { VolumeValues { "/data", "Data", true, false, false, { std::nullopt, 10, 20 }, false } };
    };
    sources.containerScan = [gate] {
        gate->pass();
        return ContainerSocketScan::running({});
    };
    BarLiveProbe stuck(sources);
    const P bounded { P::volumes, P::docker };

    BarProbeResult first(bounded);
    // Reads with the gate open until both parts have a real value to fall back on. Volumes are
    // tested first, so docker is not dereferenced on the empty starting result.
    while (!first.volumes || first.docker->kind == ContainerSocketScan::Kind::noAnswer)
        first = stuck.read(bounded, at(0));
    gate->set(true);

    // A read started by the loop above may still be finishing; the two that never return start
    // once it has.
    while (gate->holding() < 2) {
        // Reading again is what starts the next background read once the last one is done. Virtual
        // time stands still in this loop, so nothing can turn stale yet.
        EXPECT_EQ(stuck.read(bounded, at(1)).stale, P {});
        std::this_thread::yield();
    }
    // Checks both sides of the limit: one second short of stuckReadAge is still fresh, and
    // reaching it exactly marks both parts stale while their old values stay.
    advance(BarLiveProbe::stuckReadAge - 1);
    EXPECT_EQ(stuck.read(bounded, at(2)).stale, P {});
    advance(1);
    const auto held = stuck.read(bounded, at(3));
    EXPECT_EQ(held.stale, bounded);
    EXPECT_EQ(held.volumes, first.volumes);
    EXPECT_EQ(held.docker, first.docker);

    // The checks above must not return early, because the gate has to be opened again for the two
    // held readers to leave it.
    gate->set(false);
    BarProbeResult recovered = held;
    while (recovered.stale != P {})
        recovered = stuck.read(bounded, at(4));
    EXPECT_EQ(recovered.volumes, first.volumes);
}

// The machine itself, compared with the kernel's own files read here.
namespace {

// Gives sizes in bytes by name without the colon: "MemTotal: 16 kB" becomes 16384 under
// "MemTotal". If the file can't be read the map is empty, and at() in the memory test then throws.
std::map<std::string, std::uint64_t> meminfo()
{
    std::map<std::string, std::uint64_t> values;
    const auto text = LinuxProcFS::readFile("/proc/meminfo").value_or("");
    for (const auto line : LinuxProcFS::lines(text)) {
        const auto fields = LinuxProcFS::fields(line);
        if (fields.size() >= 2 && fields[0].ends_with(':'))
            values[std::string(fields[0].substr(0, fields[0].size() - 1))] = LinuxProcFS::parseUnsigned(fields[1]).value_or(0) * 1024;
    }
    return values;
}

std::size_t processorLines()
{
    std::size_t count = 0;
    const auto stat = LinuxProcFS::readFile("/proc/stat").value_or("");
    for (const auto line : LinuxProcFS::lines(stat)) {
        // Counts "cpu0", "cpu1" and so on, but not the "cpu " line that sums them. The length is
        // tested before the fourth character is read.
        if (line.starts_with("cpu") && line.size() > 3 && line[3] != ' ')
            ++count;
    }
    return count;
}

// Bytes received by the interfaces with hardware behind them that are up, from /proc/net/dev.
std::optional<std::uint64_t> receivedByHardwareInterfaces()
{
    // Stays empty when no interface qualifies, which lets the network test skip; an interface that
    // has received nothing gives 0 instead.
    std::optional<std::uint64_t> total;
    const auto table = LinuxProcFS::readFile("/proc/net/dev").value_or("");
    for (const auto line : LinuxProcFS::lines(table)) {
        const auto colon = line.find(':');
        // The table's heading lines have no colon.
        if (colon == std::string_view::npos)
            continue;
        const auto name = LinuxProcFS::fields(line.substr(0, colon)).front();
        const auto folder = std::filesystem::path("/sys/class/net") / name;
        const auto state = LinuxProcFS::readFirstLine(folder / "operstate");
        // Virtual interfaces such as loopback have no "device" entry. Some drivers report
        // "unknown" while the link works, so that state is accepted too.
        if (!std::filesystem::exists(folder / "device") || (state != "up" && state != "unknown"))
            continue;
        total = total.value_or(0) + LinuxProcFS::parseUnsigned(LinuxProcFS::fields(line.substr(colon + 1)).front()).value_or(0);
    }
    return total;
}

} // namespace

TEST(BarLiveProbeLive, ProcessorAgreesWithProcStat)
{
    BarLiveProbe probe;
    probe.read(P::cpu, at(0));
    // The kernel counts in ticks of 10 ms or so: read again until some processor ticked.
    BarProbeResult result(P::cpu);
    // Stops at the first read with a value, after at most 100 sleeps of 5 ms. The probe is told 10
    // ms for each, which does no harm: the processor figure is a share of ticks, not an amount per
    // second.
    for (int attempt = 1; attempt <= 100 && !result.cpu; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        result = probe.read(P::cpu, at(attempt * 0.01));
    }
    ASSERT_TRUE(result.cpu) << "no processor ticked within half a second";
    EXPECT_GE(result.cpu->total, 0);
    EXPECT_LE(result.cpu->total, 1);
    EXPECT_NEAR(result.cpu->total, result.cpu->user + result.cpu->system, 1e-9);
    EXPECT_EQ(result.cpu->cores.size(), processorLines());
}

TEST(BarLiveProbeLive, MemoryAgreesWithMeminfo)
{
    BarLiveProbe probe;
    const auto result = probe.read(P { P::memory, P::load }, at(0));
    const auto kernel = meminfo();
    ASSERT_TRUE(result.memory);
    const auto &memory = *result.memory;
    EXPECT_EQ(memory.total, kernel.at("MemTotal"));
    EXPECT_LE(memory.used, memory.total);
    EXPECT_GT(memory.used, 0u);
    // Memory moves between the two reads; a tenth of the total is far above that and far below
    // any confusion of units or fields.
    const double tenth = static_cast<double>(memory.total) / 10;
    const double inUse = static_cast<double>(kernel.at("MemTotal") - kernel.at("MemAvailable"));
    EXPECT_NEAR(static_cast<double>(memory.used), inUse, tenth);
    // The kernel counts shared memory within Cached, so Shmem is taken off to leave file cache and
    // buffers.
    EXPECT_NEAR(static_cast<double>(memory.cached),
        static_cast<double>(kernel.at("Cached") + kernel.at("Buffers") - kernel.at("Shmem")), tenth);
    EXPECT_EQ(memory.swapTotal, kernel.at("SwapTotal"));
    ASSERT_TRUE(memory.pressureFraction);
    // Pressure is the share of memory that is not available: with a quarter available it is 0.75,
    // give or take 0.1.
    EXPECT_NEAR(*memory.pressureFraction, 1 - static_cast<double>(kernel.at("MemAvailable")) / static_cast<double>(memory.total), 0.1);
    ASSERT_TRUE(result.load);
    EXPECT_GE(result.load->one, 0);
}

TEST(BarLiveProbeLive, NetworkAgreesWithProcNetDev)
{
    if (!receivedByHardwareInterfaces())
        GTEST_SKIP() << "no Ethernet or Wi-Fi interface with hardware behind it is up";
    BarLiveProbe probe;
    const auto before = receivedByHardwareInterfaces();
    probe.read(P::network, at(0));
    const auto result = probe.read(P::network, at(0.5));
    const auto after = receivedByHardwareInterfaces();
    ASSERT_TRUE(result.network);
    ASSERT_TRUE(before && after);
    // The probe's two reads lie between the two reads here.
    EXPECT_LE(result.network->downBytes, *after - *before);
    // The rate follows the 0.5 s passed to at(), however little real time went by, so it is
    // exactly twice the byte count.
    EXPECT_DOUBLE_EQ(result.network->down, static_cast<double>(result.network->downBytes) / 0.5);
    EXPECT_GE(result.network->up, 0);

    const auto info = probe.read(P::networkInfo, at(1)).networkInfo;
    ASSERT_TRUE(info);
    if (info->isConnected()) {
        EXPECT_TRUE(info->localIPv4 || info->localIPv6);
    }
}

TEST(BarLiveProbeLive, StartupVolumeAgreesWithStatvfs)
{
    BarLiveProbe probe;
    std::optional<std::vector<BarVolume>> volumes;
    // A listing that outlasts the probe's waiting limit leaves volumes empty, so a slow machine
    // gets up to five reads.
    for (int attempt = 0; attempt < 5 && !volumes; ++attempt)
        volumes = probe.read(P::volumes, at(attempt)).volumes;
    ASSERT_TRUE(volumes) << "the volume listing did not finish within five reads";
    const auto startup = std::find_if(volumes->begin(), volumes->end(), [](const BarVolume &v) { return v.isStartup; });
    if (startup == volumes->end())
        GTEST_SKIP() << "the root file system is not on a block device, so it is not a listed volume";
    struct statvfs root {};
    ASSERT_EQ(statvfs("/", &root), 0);
    const auto total = static_cast<std::int64_t>(root.f_blocks * root.f_frsize);
    // Uses f_bavail, the space open to ordinary users, which leaves out blocks reserved for root.
    // Free space can change between the two calls, hence the one percent allowed below.
    const auto available = static_cast<double>(root.f_bavail * root.f_frsize);
    EXPECT_EQ(startup->path, "/");
    EXPECT_EQ(startup->total, total);
    EXPECT_NEAR(static_cast<double>(startup->free), available, static_cast<double>(total) / 100);
}

TEST(BarLiveProbeLive, UptimeAgreesWithProcUptime)
{
    BarLiveProbe probe;
    const auto uptime = probe.read(P::uptime, at(0)).uptime;
    const auto text = LinuxProcFS::readFile("/proc/uptime");
    ASSERT_TRUE(uptime && text);
    const auto kernel = LinuxProcFS::parseDecimal(LinuxProcFS::fields(*text).front());
    ASSERT_TRUE(kernel);
    // The probe gives whole minutes, so it can be nearly 60 s away from the kernel's figure; the
    // extra second covers the time between the two reads.
    EXPECT_EQ(std::fmod(*uptime, 60), 0);
    EXPECT_NEAR(*uptime, *kernel, 61);
}

TEST(BarLiveProbeLive, AvailabilityOffersWeather)
{
    EXPECT_TRUE(BarLiveProbe::availability().hasWeatherKit);
}
