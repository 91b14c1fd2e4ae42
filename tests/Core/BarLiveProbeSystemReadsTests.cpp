/*
 * Checks how raw system figures become the values the bar shows: memory, network interfaces and
 * routes, volumes, uptime, graphics load and battery health. The tests pass literal text or
 * hand-built records to BarSystemReads, so the results don't depend on the machine they run on.
 * One test joins several steps: primaryIPv6Interface reads the routes, interfaceKinds reads a
 * fixture folder, and BarInterfaceChoice::info picks the interface to show from both and a list of
 * addresses.
 */
#include <TarnwickBarCore/System/BarSystemReads.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Flags = unsigned;
// An interface needs both flags to be counted; eth1 below is up but not running and is left out.
constexpr Flags upRunning = InterfaceFlags::up | InterfaceFlags::running;

// Answers only what a test sets: the accelerators and their busy percentages.
class GraphicsHost final : public HostStatistics
{
public:
    std::optional<std::vector<ProcessorTicks>> processorTicks() override { return std::nullopt; }
    std::optional<MemoryCounters> memory() override { return std::nullopt; }
    std::uint64_t physicalMemory() override { return 0; }
    std::optional<int> memoryPressureLevel() override { return std::nullopt; }
    std::optional<std::vector<NetworkInterface>> ethernetAndWiFiInterfaces() override { return std::nullopt; }
    // Stays empty because the test passes the names of the accelerators to gpuUtilisation itself.
    std::vector<std::string> graphicsAccelerators() override { return {}; }
    std::optional<double> graphicsBusyPercent(const std::string &accelerator) override
    {
        const auto found = busy.find(accelerator);
        // Naming the optional type is needed, as nullopt and a plain double have no common type.
        // An accelerator missing from the map has no reading, which is not the same as 0 percent.
        return found == busy.end() ? std::nullopt : std::optional<double>(found->second);
    }
    std::optional<VolumeCapacity> startupVolume() override { return std::nullopt; }
    std::map<int, ProcessorCluster> processorClusters() override { return {}; }

    std::map<std::string, double> busy;
};

// The name and the ejectable and removable marks keep their defaults, so a test sets only those it
// is about.
VolumeValues mountedAt(std::string path, VolumeCapacity capacity, bool isRoot = false)
{
    VolumeValues values;
    values.url = std::move(path);
    values.capacity = capacity;
    values.isRootFileSystem = isRoot;
    return values;
}

// The readings stay unset, because batteries differ in which ones they report: one below gives
// charge, another energy.
PowerSupply supply(std::string name, std::string type)
{
    PowerSupply entry;
    entry.name = std::move(name);
    entry.type = std::move(type);
    return entry;
}

} // namespace

TEST(BarLiveProbeSystemReads, MeminfoBecomesPages)
{
    const std::string meminfo = "MemTotal:       16000 kB\n"
                                "MemAvailable:    4000 kB\n"
                                "Buffers:          100 kB\n"
                                "Cached:          3000 kB\n"
                                "AnonPages:       6000 kB\n"
                                "Shmem:            400 kB\n"
                                "KernelStack:       40 kB\n"
                                "PageTables:        80 kB\n"
                                "SUnreclaim:       280 kB\n"
                                "Zswap:            800 kB\n";
    const auto pages = BarSystemReads::vmPages(meminfo, 4096);
    // AnonPages and Shmem together, 6000 + 400 = 6400 kB, which makes 1600 pages of 4096 bytes.
    EXPECT_EQ(pages.internalPages, 6400u * 1024 / 4096);
    EXPECT_EQ(pages.purgeable, 0u);
    // Buffers and Cached less Shmem: 100 + 3000 - 400 = 2700 kB, or 675 pages. Linux counts Shmem
    // within Cached, so leaving it in would count it twice, as it is already among the internal
    // pages.
    EXPECT_EQ(pages.external, 2700u * 1024 / 4096);
    // KernelStack, PageTables and SUnreclaim: 40 + 80 + 280 = 400 kB, or 100 pages.
    EXPECT_EQ(pages.wired, 400u * 1024 / 4096);
    EXPECT_EQ(pages.compressor, 800u * 1024 / 4096);
    // The available share in percent, 4000 of 16000 kB. Without a MemAvailable line there is no
    // level, rather than a level of 0.
    EXPECT_EQ(BarSystemReads::availableLevel(meminfo), 25);
    EXPECT_EQ(BarSystemReads::availableLevel("MemTotal: 16000 kB\n"), std::nullopt);
    EXPECT_EQ(BarSystemReads::vmPages("", 4096), BarVMPages {});
}

TEST(BarLiveProbeSystemReads, OnlyUpRunningBroadcastInterfacesAreCounted)
{
    // eth0 is listed twice and the later counters replace the earlier ones, so it ends with 11 and
    // not 10 + 11. Loopback and point-to-point links are dropped even when up and running.
    const std::vector<NetworkInterface> interfaces {
        { "eth0", upRunning, { 10, 20, 3 } },
        { "wlan0", upRunning, { 1, 2, 3 } },
        { "lo", upRunning | InterfaceFlags::loopback, { 5, 5, 5 } },
        { "ppp0", upRunning | InterfaceFlags::pointToPoint, { 5, 5, 5 } },
        { "eth1", InterfaceFlags::up, { 5, 5, 5 } },
        { "eth0", upRunning, { 11, 21, 4 } },
    };
    const auto counters = BarSystemReads::interfaceCounters(interfaces);
    const std::map<std::string, InterfaceCounters> expected {
        { "eth0", { 11, 21, 4 } },
        { "wlan0", { 1, 2, 3 } },
    };
    EXPECT_EQ(counters, expected);
}

TEST(BarLiveProbeSystemReads, PrimaryInterfaceIsTheCheapestDefaultRoute)
{
    // The table starts with this line of column names, so it is put before the routes of each
    // case, the empty one included.
    const std::string header = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n";
    // A default route has a zero destination and the up bit, 1, in its flags. The first two cases
    // hold the same routes in both orders, so the lower metric, 100 against 600, decides and not
    // the position. The route with flags 0001 is up but leads to one network only; the one with
    // 0002 is a default route that isn't up.
    const struct
    {
        std::string routes;
        std::optional<std::string> primary;
    } cases[] = {
        { "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
          "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
            "eth0" },
        { "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
          "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
            "eth0" },
        { "eth0\t0002A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", std::nullopt },
        { "eth0\t00000000\t0102A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto &row : cases)
        EXPECT_EQ(BarSystemReads::primaryInterface(header + row.routes), row.primary) << row.routes;
}

TEST(BarLiveProbeSystemReads, PrimaryIPv6InterfaceIsTheCheapestDefaultRouteThatIsUp)
{
    const std::string zero(32, '0');
    // Builds one line in the layout of the kernel's IPv6 route table, which has no header.
    // Destination, prefix length, metric, flags and interface vary; the numbers are hexadecimal.
    const auto route = [&](const std::string &destination, const char *length, const char *metric,
                           const char *flags, const char *interface) {
        return destination + " " + length + " " + zero + " 00 fe800000000000000000000000000001 " + metric
            + " 00000001 00000000 " + flags + " " + interface + "\n";
    };
    // Metric 258 is 600 and 400 is 1024 in decimal, so wlp2s0 wins from second place. A prefix
    // length of 40 makes a route to one network. In the third case lo lacks the up bit, and eth0
    // has it but also carries 200, the kernel's mark for a reject route, so its low metric doesn't
    // help.
    const struct
    {
        std::string routes;
        std::optional<std::string> primary;
    } cases[] = {
        { route(zero, "00", "00000400", "00450003", "enp3s0") + route(zero, "00", "00000258", "00450003", "wlp2s0"),
            "wlp2s0" },
        { route("20010db8000000000000000000000000", "40", "00000100", "00000001", "eth0"), std::nullopt },
        { route(zero, "00", "ffffffff", "00200200", "lo") + route(zero, "00", "00000001", "00000201", "eth0"),
            std::nullopt },
        { "", std::nullopt },
    };
    for (const auto &row : cases)
        EXPECT_EQ(BarSystemReads::primaryIPv6Interface(row.routes), row.primary) << row.routes;
}

// Linux names its interfaces eth0, enp3s0, wlp2s0: without a default route the interface shown is
// told by its kind, and a network that gives only IPv6 routes by IPv6.
TEST(BarLiveProbeSystemReads, TheInterfaceShownIsToldByKindAndEitherDefaultRoute)
{
    // The kinds come from files kept with the tests, so the interfaces named below needn't exist
    // on the machine.
    const auto kinds = BarSystemReads::interfaceKinds(TARNWICK_FIXTURES_DIR "/net-interfaces/sys");
    const std::string ipv6Default = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                    "fe800000000000000000000000000001 00000258 00000001 00000000 00450003 wlp2s0\n";
    using enum BarInterfaceAddress::Family;
    // These three are up and have addresses but belong to virtual links. They stand first in the
    // rows below, so taking the first address would show the wrong interface.
    const BarInterfaceAddress bridge { "docker0", v4, "172.17.0.1", true };
    const BarInterfaceAddress tunnel { "tailscale0", v4, "100.101.102.103", true };
    const BarInterfaceAddress virtualMachine { "vnet0", v4, "192.168.122.1", true };
    // With a default route its interface wins, even though eth0 comes earlier with an address of
    // its own. Without one the kind decides, and only Ethernet or Wi-Fi qualifies here. Link-local
    // fe80::20 is passed over for 2001:db8::20, although it is listed first.
    const struct
    {
        const char *name;
        std::vector<BarInterfaceAddress> addresses;
        std::string ipv6Routes;
        BarNetworkInfo expected;
    } cases[] = {
        { "eth0 between routes", { bridge, tunnel, { "eth0", v4, "192.168.1.20", true } }, "",
            { "eth0", BarInterfaceKind::ethernet, "192.168.1.20", std::nullopt } },
        { "wlp2s0 between routes", { bridge, tunnel, { "wlp2s0", v4, "192.168.1.30", true } }, "",
            { "wlp2s0", BarInterfaceKind::wifi, "192.168.1.30", std::nullopt } },
        { "enp3s0 between routes", { virtualMachine, { "enp3s0", v4, "10.0.0.7", true } }, "",
            { "enp3s0", BarInterfaceKind::ethernet, "10.0.0.7", std::nullopt } },
        { "Wi-Fi with IPv6 only",
            { bridge, { "eth0", v6, "2001:db8:1::5", true }, { "wlp2s0", v6, "fe80::20", true },
                { "wlp2s0", v6, "2001:db8::20", true } },
            ipv6Default, { "wlp2s0", BarInterfaceKind::wifi, std::nullopt, "2001:db8::20" } },
        { "Wi-Fi with IPv6 only, before its route",
            { bridge, { "wlp2s0", v6, "fe80::20", true }, { "wlp2s0", v6, "2001:db8::20", true } }, "",
            { "wlp2s0", BarInterfaceKind::wifi, std::nullopt, "2001:db8::20" } },
        { "only virtual links", { bridge, tunnel, virtualMachine }, "", BarNetworkInfo::offline() },
    };
    for (const auto &row : cases) {
        // Empty route text gives no primary interface, which leaves the choice to the kinds.
        const auto primary = BarSystemReads::primaryIPv6Interface(row.ipv6Routes);
        EXPECT_EQ(BarInterfaceChoice::info(primary, row.addresses, kinds), row.expected) << row.name;
    }
}

TEST(BarLiveProbeSystemReads, VolumeRules)
{
    // Held in 64 bits, so that products such as 100 * gib don't overflow an int.
    constexpr std::int64_t gib = 1 << 30;
    auto unnamed = mountedAt("/media/stick", { std::nullopt, 30 * gib, 64 * gib });
    unnamed.isEjectable = true;
    auto labelled = mountedAt("/mnt/backup", { std::nullopt, -5, 100 * gib });
    labelled.name = "Backup";
    labelled.isRemovable = false;
    // The first capacity figure is preferred as free space over the second, so the root shows 20
    // and not 10. Free space is kept between 0 and the total: 9 of 8 becomes 8, and -5 or no
    // figure at all becomes 0. A volume whose total is zero or unknown is left out.
    const std::vector<VolumeValues> mounted {
        mountedAt("/", { 20 * gib, 10 * gib, 50 * gib }, true),
        mountedAt("/empty", { std::nullopt, 0, 0 }),
        mountedAt("/unknown", { std::nullopt, 1, std::nullopt }),
        mountedAt("/full", { std::nullopt, 9 * gib, 8 * gib }),
        mountedAt("/nofigure", { std::nullopt, std::nullopt, 8 * gib }),
        unnamed,
        labelled,
    };
    // Keeps the order of mounting. A volume without a name takes the last part of its path, and
    // the root keeps its slash.
    const std::vector<BarVolume> expected {
        BarVolume("/", "/", 50 * gib, 20 * gib, true, false),
        BarVolume("full", "/full", 8 * gib, 8 * gib, false, false),
        BarVolume("nofigure", "/nofigure", 8 * gib, 0, false, false),
        BarVolume("stick", "/media/stick", 64 * gib, 30 * gib, false, true),
        BarVolume("Backup", "/mnt/backup", 100 * gib, 0, false, false),
    };
    EXPECT_EQ(BarSystemReads::volumes(mounted), expected);
}

TEST(BarLiveProbeSystemReads, UptimeInWholeMinutes)
{
    const Date now { 1'800'000'000 };
    // Three hours and 59.5 minutes are 14370 seconds, cut down to 239 whole minutes, or 14340
    // seconds.
    EXPECT_EQ(BarSystemReads::uptime(now.adding(-(3 * 3600 + 59.5 * 60)), now), 14'340);
    // A start time 30 seconds ahead of now gives 0, not a negative uptime.
    EXPECT_EQ(BarSystemReads::uptime(now.adding(30), now), 0);
    EXPECT_EQ(BarSystemReads::uptime(std::nullopt, now), std::nullopt);
}

TEST(BarLiveProbeSystemReads, GraphicsTakesTheBusiestAccelerator)
{
    GraphicsHost host;
    host.busy = { { "card1", 40 }, { "card2", 70 } };
    // The highest reading counts, as a fraction: 70 percent of card2 gives 0.7. card0 has no
    // reading and is skipped; when no accelerator has one, there is no value.
    EXPECT_EQ(BarSystemReads::gpuUtilisation(host, { "card0", "card1", "card2" }), 0.7);
    EXPECT_EQ(BarSystemReads::gpuUtilisation(host, { "card0" }), std::nullopt);
    EXPECT_EQ(BarSystemReads::gpuUtilisation(host, {}), std::nullopt);
}

TEST(BarLiveProbeSystemReads, BatteryHealthFromTheMachineBattery)
{
    // The readings are in millionths and come out as mAh, mA and volts: a charge of 5'000'000
    // becomes 5000 and a voltage of 12'000'000 becomes 12.0.
    auto charge = supply("BAT0", "Battery");
    charge.status = "Discharging";
    charge.cycleCount = 120;
    charge.chargeFullDesign = 5'000'000;
    charge.chargeFull = 4'500'000;
    charge.voltageNow = 12'000'000;
    charge.currentNow = 1'500'000;
    auto mains = supply("AC", "Mains");
    mains.online = false;

    // The mains supply comes first on purpose, so the battery has to be found by type and not by
    // position.
    const auto health = BarSystemReads::batteryHealth({ mains, charge });
    ASSERT_TRUE(health);
    EXPECT_EQ(health->cycleCount, 120);
    EXPECT_EQ(health->designCapacity, 5000);
    EXPECT_EQ(health->maxCapacity, 4500);
    EXPECT_EQ(health->voltage, 12.0);
    // The current is read without a sign; the Discharging status makes it negative. The watts
    // follow from it: 12.0 V times -1.5 A is -18.0.
    EXPECT_EQ(health->amperage, -1500);
    EXPECT_EQ(health->batteryWatts, -18.0);
    EXPECT_EQ(health->adapterWatts, std::nullopt);

    // This battery reports energy instead of charge. Capacity is energy divided by the design
    // voltage: 57 Wh at 11.4 V is 5 Ah, shown as 5000, and 45.6 Wh gives 4000.
    auto energy = supply("BAT1", "Battery");
    energy.status = "Charging";
    energy.energyFullDesign = 57'000'000; // µWh at 11.4 V
    energy.energyFull = 45'600'000;
    energy.voltageMinDesign = 11'400'000;
    energy.voltageNow = 12'000'000;
    energy.powerNow = 6'000'000;
    const auto charging = BarSystemReads::batteryHealth({ energy });
    ASSERT_TRUE(charging);
    EXPECT_EQ(charging->designCapacity, 5000);
    EXPECT_EQ(charging->maxCapacity, 4000);
    // Power is divided by the present voltage, not the design one: 6 W at 12 V is 0.5 A, or 500,
    // positive while charging.
    EXPECT_EQ(charging->amperage, 500);

    // The scope Device marks the battery of an accessory. It has the type of a battery but isn't
    // the machine's, so with only this and the mains there is no health to show.
    auto accessory = supply("hid-mouse-battery", "Battery");
    accessory.scope = "Device";
    EXPECT_EQ(BarSystemReads::batteryHealth({ accessory, mains }), std::nullopt);
}
