/*
 * Checks how SystemStatsProbe turns the counters of a Linux machine into loads, rates and
 * capacities. The fixture HostTree writes small copies of /proc and /sys into two folders, and
 * LinuxHostStatistics reads them from there. Processor and network figures come from the
 * difference between two readings, so those tests take a baseline, write new counters and read
 * again, passing the time in seconds by hand. Disk figures go around the file trees through
 * VolumeHost, which hands the probe a fixed capacity. A few tests need no machine at all and cover
 * pressure levels, sets of parts and derived fractions.
 */
#include "SystemReadersFixture.h"

#include <TarnwickKit/System/SystemStatsProbe.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace tarnwick;
using Kind = SystemStatsCoreKind;

namespace {

struct Ticks
{
    // The order of the first four columns of a processor line in /proc/stat. ProcessorTicks orders
    // them differently, with nice last.
    std::uint64_t user, nice, system, idle;
};

// A network interface's folder in /sys/class/net.
struct Link
{
    std::string name;
    int type;
    // Hexadecimal text, as the kernel prints it. The lowest bit means the interface is up, so
    // 0x1003 is up and 0x1002 is not.
    const char *flags;
    const char *operstate;
    // Adds the device folder, which sets a physical adapter apart from a virtual one such as
    // docker0.
    bool hardware;
    bool wireless;
};

// /proc and /sys as the kernel writes them, for the whole-machine figures.
class HostTree : public testing::Test
{
protected:
    // Writes the whole stat file, numbering the processors from 0 in the order given. A later call
    // with a shorter list therefore looks like processors going offline.
    void processors(const std::vector<Ticks> &ticks)
    {
        std::ostringstream text;
        // The summary line over all processors has to be skipped: taken for a processor, it would
        // add a core to the results.
        text << "cpu  1 1 1 1 0 0 0 0 0 0\n";
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            text << "cpu" << i << ' ' << ticks[i].user << ' ' << ticks[i].nice << ' '
                 << ticks[i].system << ' ' << ticks[i].idle << " 0 0 0 0 0 0\n";
        }
        // Lines that follow the processors in a real stat file and must not disturb the parsing.
        text << "intr 1234 0 0\nctxt 99\nbtime 1700000000\n";
        proc.write("stat", text.str());
    }

    // Sets up an interface's lasting properties together with its first counters. Later readings
    // change only the counters, through counters().
    void link(const Link &link, std::uint64_t received, std::uint64_t sent, std::uint64_t packets)
    {
        const std::string folder = "class/net/" + link.name + "/";
        sys.write(folder + "type", std::to_string(link.type) + "\n");
        sys.write(folder + "flags", std::string(link.flags) + "\n");
        sys.write(folder + "operstate", std::string(link.operstate) + "\n");
        if (link.hardware)
            sys.folder(folder + "device");
        if (link.wireless)
            sys.folder(folder + "wireless");
        counters(link.name, received, sent, packets);
    }

    // Rewrites the statistics and leaves type, flags and state alone. The packet count matters as
    // well as the bytes: an interface whose count falls between two readings is treated as reset.
    void counters(
        const std::string &name, std::uint64_t received, std::uint64_t sent, std::uint64_t packets)
    {
        const std::string folder = "class/net/" + name + "/statistics/";
        sys.write(folder + "rx_bytes", std::to_string(received) + "\n");
        sys.write(folder + "tx_bytes", std::to_string(sent) + "\n");
        sys.write(folder + "rx_packets", std::to_string(packets) + "\n");
        sys.write(folder + "tx_packets", "0\n");
    }

    // Makes a new reader at each call, so two probes share only the files and no state of the
    // reader.
    std::shared_ptr<LinuxHostStatistics> host()
    {
        return std::make_shared<LinuxHostStatistics>(proc.root(), sys.root());
    }

    test::FixtureTree proc { "proc" };
    test::FixtureTree sys { "sys" };
};

TEST_F(HostTree, processorLoadBetweenTwoReadings)
{
    SystemStatsProbe probe(host());
    processors({ { 100, 0, 100, 800 }, { 500, 0, 0, 500 } });
    EXPECT_EQ(probe.cpu(10), std::nullopt) << "first reading";
    // Processor 0 gains 30 user, 10 nice, 10 system and 50 idle ticks, and processor 1 gains 100
    // user and 100 idle, 300 in all. Nice time counts as user time, hence 30 + 10 + 100 = 140.
    processors({ { 130, 10, 110, 850 }, { 600, 0, 0, 600 } });
    const auto load = probe.cpu(11);
    ASSERT_TRUE(load);
    EXPECT_DOUBLE_EQ(load->user, 140.0 / 300);
    EXPECT_DOUBLE_EQ(load->system, 10.0 / 300);
    EXPECT_DOUBLE_EQ(load->total, 150.0 / 300);
    // Each core is measured against its own ticks: 50 busy of 100, and 100 busy of 200.
    EXPECT_EQ(load->cores, (std::vector<double> { 0.5, 0.5 }));
}

// The kernel's iowait is idle time; interrupts, soft interrupts and stolen time are system time.
TEST_F(HostTree, linuxTimesFoldIntoFourCounters)
{
    LinuxHostStatistics statistics(proc.root(), sys.root());
    // After idle come iowait, interrupts, soft interrupts and stolen time, so cpu0 has 400 + 5 =
    // 405 idle ticks. The line of cpu1 ends after four columns, and the absent ones count as 0.
    proc.write("stat", "cpu  9 9 9 9\ncpu0 10 2 30 400 5 6 7 8 0 0\ncpu1 1 2 3 4\n");
    EXPECT_EQ(statistics.processorTicks(),
        (std::vector<ProcessorTicks> { { 10, 30 + 6 + 7 + 8, 405, 2 }, { 1, 3, 4, 2 } }));
    // One number that cannot be read discards the whole reading, not just that processor.
    proc.write("stat", "cpu0 1 2 x 4\n");
    EXPECT_EQ(statistics.processorTicks(), std::nullopt);
}

TEST_F(HostTree, aWrappedTickCounterCountsItsSmallGrowth)
{
    SystemStatsProbe probe(host());
    processors({ { 4'294'967'290, 0, 0, 100 } });
    probe.cpu(0);
    // Cut to 32 bits, the new user count is 10. From 4294967290 that is still a growth of 16, set
    // against 16 idle ticks.
    processors({ { 4'294'967'296 + 10, 0, 0, 116 } });
    const auto load = probe.cpu(1);
    ASSERT_TRUE(load);
    EXPECT_DOUBLE_EQ(load->user, 0.5) << "16 busy ticks of 32";
}

// One gap between the baseline and the next reading, and whether a load is expected after it. The
// limit is exclusive: at exactly 8 s the baseline is already too old.
struct ProcessorGapCase
{
    const char *name;
    double seconds;
    bool gives;
};

class ProcessorGaps : public HostTree, public testing::WithParamInterface<ProcessorGapCase>
{
};

TEST_P(ProcessorGaps, loadOnlyWhileFresh)
{
    SystemStatsProbe probe(host());
    processors({ { 0, 0, 0, 0 } });
    probe.cpu(100);
    processors({ { 10, 0, 0, 10 } });
    EXPECT_EQ(probe.cpu(100 + GetParam().seconds).has_value(), GetParam().gives);
    // This reading comes 1 s after the previous one but at least 8.9 s after the first. A load
    // here can only come from a replaced baseline, even where the reading in between gave nothing.
    processors({ { 20, 0, 0, 20 } });
    EXPECT_TRUE(probe.cpu(101 + GetParam().seconds)) << "the reading became the new baseline";
}

INSTANTIATE_TEST_SUITE_P(Window, ProcessorGaps,
    testing::Values(ProcessorGapCase { "fresh", 7.9, true },
        ProcessorGapCase { "stale", 8.0, false }, ProcessorGapCase { "muchLater", 600, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HostTree, idleProcessorsAndEmptyIntervals)
{
    SystemStatsProbe probe(host());
    processors({ { 0, 0, 0, 0 }, { 0, 0, 0, 0 } });
    probe.cpu(0);
    processors({ { 5, 0, 0, 5 }, { 0, 0, 0, 0 } });
    EXPECT_EQ(probe.cpu(1)->cores, (std::vector<double> { 0.5, 0 }))
        << "a processor without ticks is idle";
    // The file has not changed, so the total growth is 0 and there is nothing to divide by.
    EXPECT_EQ(probe.cpu(2), std::nullopt) << "no processor ticked";
    // One processor now stands against two in the baseline, so the lists cannot be paired.
    processors({ { 5, 0, 0, 5 } });
    EXPECT_EQ(probe.cpu(3), std::nullopt) << "a processor went offline";
    probe.reset();
    // Compared with the reading before the reset, this would be 4 busy ticks of 8. Getting no
    // value shows that reset() dropped the baseline.
    processors({ { 9, 0, 0, 9 } });
    EXPECT_EQ(probe.cpu(4), std::nullopt) << "after reset";
}

TEST_F(HostTree, aFailedProcessorReadKeepsTheBaseline)
{
    SystemStatsProbe probe(host());
    processors({ { 0, 0, 0, 0 } });
    probe.cpu(0);
    proc.remove("stat");
    EXPECT_EQ(probe.cpu(1), std::nullopt);
    // Counted from the reading at 0 s, this is 10 busy ticks of 40. Had the failed read cleared
    // the baseline, there would be no value to dereference.
    processors({ { 10, 0, 0, 30 } });
    EXPECT_DOUBLE_EQ(probe.cpu(2)->total, 0.25);
}

TEST(ProcessorLoad, totalNeverAboveOne)
{
    // The busy ticks add up to 4294967296, one more than 32 bits can hold, and must still give a
    // load of at most 1.
    const auto load
        = SystemCounters::processorLoad({ { 0, 0, 0, 0 } }, { { 0xFFFFFFFF, 1, 0, 0 } });
    ASSERT_TRUE(load);
    EXPECT_LE(load->total, 1.0);
    // It takes 6 steps from 4294967290 to wrap round to 0, and 10 more to reach 10.
    EXPECT_EQ(SystemCounters::wrappingDelta(4'294'967'290u, 10u), 16u);
}

TEST_F(HostTree, memoryFromMeminfo)
{
    // Memory in use is the total less MemAvailable, 16000000 - 6000000 kB. Taking MemFree instead
    // would give 15000000 kB. Swap in use is 2000000 - 1500000 = 500000 kB, and the results are in
    // bytes.
    proc.write("meminfo",
        "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    6000000 kB\n"
        "Buffers:          200000 kB\nSwapTotal:       2000000 kB\nSwapFree:        1500000 kB\n");
    SystemStatsProbe probe(host());
    EXPECT_EQ(probe.memory(),
        (SystemStatsProbe::Memory { 10'000'000 * 1024ULL, 16'000'000 * 1024ULL,
            SystemStatsPressure::normal, 500'000 * 1024ULL }));
    proc.write("meminfo", "MemTotal:       16000000 kB\nMemAvailable:    6000000 kB\n");
    EXPECT_EQ(probe.memory()->swapUsed, 0u)
        << "swap figures that cannot be read count as none in use";
    // Unlike the swap lines, MemAvailable is required: without it there is no figure for memory in
    // use and the reading fails.
    proc.write("meminfo", "MemTotal:       16000000 kB\n");
    EXPECT_EQ(probe.memory(), std::nullopt);
}

struct PressureCase
{
    const char *name;
    // Without a value the pressure file is not written at all, which differs from a file that
    // cannot be parsed.
    std::optional<std::string> file;
    SystemStatsPressure pressure;
};

class MemoryPressures : public HostTree, public testing::WithParamInterface<PressureCase>
{
};

TEST_P(MemoryPressures, levelFromStallTimes)
{
    // These figures have to be readable, because the pressure is delivered only as part of the
    // memory reading.
    proc.write("meminfo", "MemTotal: 1000 kB\nMemAvailable: 500 kB\n");
    if (GetParam().file)
        proc.write("pressure/memory", *GetParam().file);
    SystemStatsProbe probe(host());
    EXPECT_EQ(probe.memory()->pressure, GetParam().pressure);
}

// With "full" at 2.00 over ten seconds the level is a warning, and at 15.00 it is critical. A
// missing or garbled file counts as normal, so the memory figures stay available without stall
// reporting.
INSTANTIATE_TEST_SUITE_P(Stalls, MemoryPressures,
    testing::Values(PressureCase { "calm",
                        "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"
                        "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
                        SystemStatsPressure::normal },
        PressureCase { "someStall",
            "some avg10=12.50 avg60=3.00 avg300=1.00 total=99\n"
            "full avg10=2.00 avg60=0.00 avg300=0.00 total=9\n",
            SystemStatsPressure::warning },
        PressureCase { "fullStall",
            "some avg10=40.00 avg60=3.00 avg300=1.00 total=99\n"
            "full avg10=15.00 avg60=0.00 avg300=0.00 total=9\n",
            SystemStatsPressure::critical },
        PressureCase { "noPressureReporting", std::nullopt, SystemStatsPressure::normal },
        PressureCase { "garbled", "some avg10=high\n", SystemStatsPressure::normal }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SystemStatsPressure, levelsAndTexts)
{
    // A level between two named ones belongs to the lower one, so 3 is still a warning. The value
    // 9 shows that numbers above 4 stay critical.
    const std::vector<std::pair<int, SystemStatsPressure>> levels = {
        { 0, SystemStatsPressure::normal },
        { 1, SystemStatsPressure::normal },
        { 2, SystemStatsPressure::warning },
        { 3, SystemStatsPressure::warning },
        { 4, SystemStatsPressure::critical },
        { 9, SystemStatsPressure::critical },
    };
    for (const auto &[level, pressure] : levels)
        EXPECT_EQ(systemStatsPressure(level), pressure) << level;
    EXPECT_EQ(systemStatsPressure(std::string_view("warning")), SystemStatsPressure::warning);
    // An unknown word gives no pressure, so callers of this overload have to handle an empty
    // result.
    EXPECT_EQ(systemStatsPressure(std::string_view("high")), std::nullopt);
    EXPECT_EQ(toString(SystemStatsPressure::critical), "critical");
}

const Link ethernet { "eth0", 1, "0x1003", "up", true, false };
const Link wifi { "wlp2s0", 1, "0x1003", "up", true, true };

TEST_F(HostTree, throughputOfTheMachinesOwnLinks)
{
    link(ethernet, 1000, 2000, 10);
    link(wifi, 0, 0, 0);
    // Four of these five must not count: lo and tun0 have another type and no hardware, docker0
    // has no device folder and enp5s0 is down. usb0 does count, although its state reads
    // "unknown".
    link({ "lo", 772, "0x9", "unknown", false, false }, 0, 0, 0);
    link({ "tun0", 65534, "0x1091", "unknown", false, false }, 0, 0, 0);
    link({ "docker0", 1, "0x1003", "up", false, false }, 0, 0, 0);
    link({ "enp5s0", 1, "0x1002", "down", true, false }, 0, 0, 0);
    link({ "usb0", 1, "0x1003", "unknown", true, false }, 0, 0, 0);
    SystemStatsProbe probe(host());
    EXPECT_EQ(probe.network(0), std::nullopt) << "first reading";
    // Received bytes grow by 2000 + 400 + 100 = 2500 and sent bytes by 500 + 100 + 0 = 600. Over 2
    // s that makes 1250 and 300 bytes per second.
    counters("eth0", 3000, 2500, 20);
    counters("wlp2s0", 400, 100, 5);
    counters("usb0", 100, 0, 1);
    // The growth is large enough that counting even one of these links would change the result
    // plainly.
    for (const char *other : { "lo", "tun0", "docker0", "enp5s0" })
        counters(other, 1'000'000, 1'000'000, 100);
    EXPECT_EQ(probe.network(2), (SystemStatsProbe::Throughput { 1250, 300 }));
}

TEST_F(HostTree, wrappedByteCountersAndResetInterfaces)
{
    link(ethernet, 4'294'967'000, 0, 1000);
    link(wifi, 5000, 0, 1000);
    SystemStatsProbe probe(host());
    probe.network(0);
    // The bytes grow by 1000 across the 32-bit limit while the packets rise from 1000 to 1010, so
    // this is a wrap and not a reset.
    counters("eth0", 4'294'967'296 + 704, 0, 1010);
    // The bytes rise here too, but the packets fall from 1000 to 10. Only that reveals the reset;
    // otherwise the result would be 2000.
    counters("wlp2s0", 6000, 0, 10);
    EXPECT_EQ(probe.network(1), (SystemStatsProbe::Throughput { 1000, 0 }))
        << "the reset Wi-Fi link is left out";
}

struct NetworkGapCase
{
    const char *name;
    double seconds;
    bool gives;
};

class NetworkGaps : public HostTree, public testing::WithParamInterface<NetworkGapCase>
{
};

TEST_P(NetworkGaps, ratesOnlyInsideTheWindow)
{
    link(ethernet, 0, 0, 0);
    SystemStatsProbe probe(host());
    probe.network(0);
    counters("eth0", 600, 0, 1);
    EXPECT_EQ(probe.network(GetParam().seconds).has_value(), GetParam().gives);
}

// Both ends of the window are exclusive: 0.05 s is too short and 8 s too long. Over a very short
// interval, a few bytes would turn into a large rate.
INSTANTIATE_TEST_SUITE_P(Window, NetworkGaps,
    testing::Values(NetworkGapCase { "tooShort", 0.05, false },
        NetworkGapCase { "short", 0.06, true }, NetworkGapCase { "fresh", 7.99, true },
        NetworkGapCase { "stale", 8, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HostTree, aValidReadingWithoutCommonInterfacesIsZero)
{
    link(ethernet, 0, 0, 0);
    SystemStatsProbe probe(host());
    probe.network(0);
    sys.remove("class/net/eth0");
    link(wifi, 100, 100, 1);
    // The two readings share no interface, since eth0 is gone and wlp2s0 has no earlier count. The
    // list itself could be read, so the rate is 0 and not missing.
    EXPECT_EQ(probe.network(1), (SystemStatsProbe::Throughput { 0, 0 }));
    sys.remove("class/net");
    EXPECT_EQ(probe.network(2), std::nullopt) << "the interface list cannot be read";
    // Received bytes go from 100 at 1 s to 300 at 3 s, so 200 bytes over 2 s give 100.
    link(wifi, 300, 100, 2);
    EXPECT_EQ(probe.network(3), (SystemStatsProbe::Throughput { 100, 0 }))
        << "the failed read kept the baseline";
}

TEST_F(HostTree, theBusiestGraphicsProcessor)
{
    sys.write("class/drm/card0/device/gpu_busy_percent", "30\n");
    sys.write("class/drm/card1/device/gpu_busy_percent", "55\n");
    // Connectors and render nodes lie beside the cards in this folder. They have no busy figure
    // here and must not disturb the search.
    sys.folder("class/drm/card0-DP-1");
    sys.folder("class/drm/renderD128");
    SystemStatsProbe probe(host());
    EXPECT_EQ(probe.gpu(), 0.55);
    // Percentages are held to the range 0 to 100 before they become a fraction, so 250 gives 1.0.
    sys.write("class/drm/card1/device/gpu_busy_percent", "250\n");
    EXPECT_EQ(probe.gpu(), 1.0);
    // The card with unreadable text is passed over, and the remaining -5 is raised to 0.
    sys.write("class/drm/card0/device/gpu_busy_percent", "-5\n");
    sys.write("class/drm/card1/device/gpu_busy_percent", "busy\n");
    EXPECT_EQ(probe.gpu(), 0.0);
}

TEST_F(HostTree, graphicsProcessorsAreFoundOnceUntilReset)
{
    SystemStatsProbe probe(host());
    EXPECT_EQ(probe.gpu(), std::nullopt);
    EXPECT_FALSE(SystemStatsProbe::hasGPU(host()));
    sys.write("class/drm/card0/device/gpu_busy_percent", "40\n");
    EXPECT_EQ(probe.gpu(), std::nullopt) << "the list found by the first reading is kept";
    // Only a reset makes the probe search again, so a card that appears while it is in use stays
    // unseen until then.
    probe.reset();
    EXPECT_EQ(probe.gpu(), 0.4);
    EXPECT_TRUE(SystemStatsProbe::hasGPU(host()));
}

// The startup volume's capacities as statvfs would give them.
class VolumeHost final : public HostStatistics
{
public:
    explicit VolumeHost(std::optional<VolumeCapacity> volume)
        : m_volume(volume)
    {
    }
    // The other figures are absent, empty or 0, so the volume is all that this host contributes.
    std::optional<std::vector<ProcessorTicks>> processorTicks() override { return std::nullopt; }
    std::optional<MemoryCounters> memory() override { return std::nullopt; }
    std::uint64_t physicalMemory() override { return 0; }
    std::optional<int> memoryPressureLevel() override { return std::nullopt; }
    std::optional<std::vector<NetworkInterface>> ethernetAndWiFiInterfaces() override
    {
        return std::nullopt;
    }
    std::vector<std::string> graphicsAccelerators() override { return {}; }
    std::optional<double> graphicsBusyPercent(const std::string &) override { return std::nullopt; }
    std::optional<VolumeCapacity> startupVolume() override { return m_volume; }
    std::map<int, ProcessorCluster> processorClusters() override { return {}; }

private:
    std::optional<VolumeCapacity> m_volume;
};

struct VolumeCase
{
    const char *name;
    // Holds a preferred figure for free space, the plain free figure and the total, in that order.
    // Either free figure may be missing.
    std::optional<VolumeCapacity> volume;
    std::optional<SystemStatsProbe::DiskSpace> space;
};

class StartupVolumes : public testing::TestWithParam<VolumeCase>
{
};

TEST_P(StartupVolumes, disk)
{
    SystemStatsProbe probe(std::make_shared<VolumeHost>(GetParam().volume));
    EXPECT_EQ(probe.disk(), GetParam().space);
}

// The preferred figure wins over the plain one, 400 over 300. Free space is held between 0 and the
// total, so 5000 of 1000 becomes 1000 and -4 becomes 0. With a total of 0 or no free figure at
// all, there is no result.
INSTANTIATE_TEST_SUITE_P(Capacities, StartupVolumes,
    testing::Values(VolumeCase { "plain", VolumeCapacity { std::nullopt, 300, 1000 },
                        SystemStatsProbe::DiskSpace { 300, 1000 } },
        VolumeCase { "importantUsageFirst", VolumeCapacity { 400, 300, 1000 },
            SystemStatsProbe::DiskSpace { 400, 1000 } },
        VolumeCase { "freeAboveTotal", VolumeCapacity { std::nullopt, 5000, 1000 },
            SystemStatsProbe::DiskSpace { 1000, 1000 } },
        VolumeCase { "negativeFree", VolumeCapacity { std::nullopt, -4, 1000 },
            SystemStatsProbe::DiskSpace { 0, 1000 } },
        VolumeCase { "zeroTotal", VolumeCapacity { std::nullopt, 0, 0 }, std::nullopt },
        VolumeCase { "noFree", VolumeCapacity { std::nullopt, std::nullopt, 1000 }, std::nullopt },
        VolumeCase { "unreadable", std::nullopt, std::nullopt }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HostTree, hybridProcessorKinds)
{
    sys.write("devices/cpu_core/cpus", "0-3\n");
    // Processor 6 is in neither list. Its place in the result is kept as unknown, because the
    // position in the vector is the processor number.
    sys.write("devices/cpu_atom/cpus", "4-5,7\n");
    // The new variable hides the fixture's method of the same name, so the call needs this->.
    const auto host = this->host();
    const auto kinds = SystemStatsProbe::coreKinds(*host);
    EXPECT_EQ(kinds,
        (std::vector<Kind> { Kind::performance, Kind::performance, Kind::performance,
            Kind::performance, Kind::efficiency, Kind::efficiency, Kind::unknown,
            Kind::efficiency }));
    // Efficiency cores come first in the pair, and the unknown processor is in neither count.
    EXPECT_EQ(SystemStatsProbe::coreCounts(kinds), (std::pair { 3, 4 }));
}

TEST_F(HostTree, processorKindsFromCapacities)
{
    // The lower capacity marks efficiency cores and the higher one performance cores. There is no
    // cpu2, so position 2 stays unknown.
    for (const auto &[number, capacity] :
        std::vector<std::pair<int, int>> { { 0, 446 }, { 1, 446 }, { 3, 1024 } })
        sys.write("devices/system/cpu/cpu" + std::to_string(number) + "/cpu_capacity",
            std::to_string(capacity) + "\n");
    // Begins with "cpu" but has no number after it, so it must not be taken for a processor.
    sys.folder("devices/system/cpu/cpufreq");
    const auto host = this->host();
    EXPECT_EQ(SystemStatsProbe::coreKinds(*host),
        (std::vector<Kind> {
            Kind::efficiency, Kind::efficiency, Kind::unknown, Kind::performance }));
}

TEST_F(HostTree, oneKindOfProcessorHasNoKinds)
{
    // With four equal capacities there is nothing to tell apart, so the result is empty and not a
    // list of four equal kinds.
    for (int number = 0; number < 4; ++number)
        sys.write("devices/system/cpu/cpu" + std::to_string(number) + "/cpu_capacity", "1024\n");
    const auto host = this->host();
    EXPECT_TRUE(SystemStatsProbe::coreKinds(*host).empty());
    EXPECT_EQ(SystemStatsProbe::coreCounts({}), (std::pair { 0, 0 }));
}

TEST(SystemStatsParts, setOperations)
{
    using Parts = SystemStatsParts;
    EXPECT_EQ(Parts::cpu | Parts::memory | Parts::network | Parts::gpu | Parts::disk, Parts::all);
    EXPECT_TRUE(Parts::all.contains(Parts::gpu | Parts::disk));
    // Sharing one part is not enough: contains() wants the whole argument, and disk is missing.
    EXPECT_FALSE((Parts::cpu | Parts::gpu).contains(Parts::cpu | Parts::disk));
    // Fixes the raw bits: the four parts left without cpu make 2 + 4 + 8 + 16 = 30.
    EXPECT_EQ(Parts::all - Parts::cpu, (Parts { 30 }));
    EXPECT_EQ((Parts::cpu | Parts::gpu) ^ (Parts::gpu | Parts::disk), Parts::cpu | Parts::disk);
    EXPECT_EQ((Parts::cpu | Parts::gpu) & Parts::gpu, Parts::gpu);
    EXPECT_TRUE(Parts::cpu.isSubset(Parts::all));
    EXPECT_TRUE(Parts::cpu.isDisjoint(Parts::memory));
    EXPECT_TRUE(Parts {}.isEmpty());
    Parts parts;
    parts.insert(Parts::disk);
    parts.insert(Parts::cpu);
    parts.remove(Parts::disk);
    EXPECT_EQ(parts, Parts::cpu);
}

TEST(SystemStatsReading, derivedFractions)
{
    auto reading = SystemStatsReading::empty(8);
    EXPECT_EQ(reading.memoryTotal, 8u);
    EXPECT_EQ(reading.memoryFraction(), std::nullopt);
    EXPECT_EQ(reading.diskUsedFraction(), std::nullopt);
    reading.memoryUsed = 2;
    EXPECT_EQ(reading.memoryFraction(), 0.25);
    // An unknown total is handled differently for the two fractions: memory still gives a number,
    // which can exceed 1, while a disk total of 0 gives none.
    reading.memoryTotal = 0;
    EXPECT_EQ(reading.memoryFraction(), 2.0) << "divided by 1 when the total is unknown";
    reading.diskFree = 250;
    EXPECT_EQ(reading.diskUsedFraction(), std::nullopt);
    // The used share is (1000 - 250) / 1000, and it needs both the free figure and the total.
    reading.diskTotal = 1000;
    EXPECT_EQ(reading.diskUsedFraction(), 0.75);
    reading.diskTotal = 0;
    EXPECT_EQ(reading.diskUsedFraction(), std::nullopt);
}

} // namespace
