/*
 * Runs the system probes on the real machine, where no figure is known beforehand, so expectations
 * are fetched at run time or given as bounds. Processor load, traffic, disk rates and the use of
 * programs come from the difference between two readings: a first call sets the baseline, a short
 * sleep lets the counters move, and the second call is the one examined. Two tests skip when the
 * machine cannot supply what they compare with. The last one starts a busy process of its own, to
 * have a program whose figures can be foreseen.
 */
#include <Support/TestEnvironment.h>

#include <TarnwickKit/System/DiskActivityProbe.h>
#include <TarnwickKit/System/StartupDisk.h>
#include <TarnwickKit/System/SystemStatsProbe.h>
#include <TarnwickKit/System/TopAppsProbe.h>
#include <TarnwickKit/System/WiFiSignalProbe.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

// POSIX leaves it to the program to declare this variable. It is passed on to the spawned child,
// which so gets the environment of the test.
extern char **environ;

using namespace tarnwick;

// These read the machine the tests run on and compare with what the system's own files and
// tools say in the same moment.
namespace {

// The probes get the time from their caller and work with differences, so a steady clock is used:
// setting the system's clock in mid-test cannot make an interval negative.
double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Long enough for the kernel's tick counters to move on, far from a timed test.
void letTheCountersMove()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// Gives nothing only if the pipe cannot be opened. The exit status is discarded, so a command that
// fails inside the shell yields whatever it printed, possibly an empty string. The pointer calls
// pclose on leaving, which also waits for the command to end, and it skips that call when popen
// returned null.
std::optional<std::string> commandOutput(const std::string &command)
{
    const std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return std::nullopt;
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe.get()))
        output += buffer;
    return output;
}

std::size_t processorLines()
{
    std::ifstream stat("/proc/stat");
    std::size_t count = 0;
    for (std::string line; std::getline(stat, line);) {
        // The first line sums up all processors and has a blank after "cpu", so the digit check
        // leaves it out and counts cpu0, cpu1 and so on. The length check comes first because it
        // guards the index, and the cast is there because isdigit is undefined for negative
        // values.
        if (line.size() > 3 && line.starts_with("cpu")
            && std::isdigit(static_cast<unsigned char>(line[3])))
            ++count;
    }
    return count;
}

std::optional<std::uint64_t> memTotalFromMeminfo()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    // Reads name, number and unit together, so a line without a unit would put the following ones
    // out of step; MemTotal stands at the head of the file, before any such line. The kernel's kB
    // means 1024 bytes: 2048 kB gives 2,097,152.
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemTotal:")
            return kilobytes * 1024;
    }
    return std::nullopt;
}

TEST(SystemReadersLive, memoryAgreesWithMeminfo)
{
    const auto expected = memTotalFromMeminfo();
    ASSERT_TRUE(expected) << "/proc/meminfo has no MemTotal";
    SystemStatsProbe probe;
    const auto memory = probe.memory();
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->total, *expected);
    EXPECT_EQ(probe.physicalMemory(), *expected);
    // Memory in use changes from moment to moment, so it is held to bounds where the total is
    // compared exactly.
    EXPECT_GT(memory->used, 0u);
    EXPECT_LE(memory->used, memory->total);
}

TEST(SystemReadersLive, startupDiskAgreesWithDf)
{
    // A block size of 1 makes df print bytes, which compare directly with the probe's figures.
    const auto output = commandOutput("df -B1 --output=size,avail / 2>/dev/null");
    std::istringstream lines(output.value_or(""));
    std::string header;
    std::int64_t size = 0;
    std::int64_t available = 0;
    // The heading has to be read off before the numbers. A failed command arrives here as empty
    // text, fails the first read and ends in a skip rather than a failure.
    if (!std::getline(lines, header) || !(lines >> size >> available))
        GTEST_SKIP() << "df gave no figures for /";
    const auto space = StartupDiskSpace::current();
    ASSERT_TRUE(space);
    EXPECT_EQ(space->total, size);
    // Other programs write while the test runs.
    constexpr std::int64_t drift = 256LL << 20;
    EXPECT_NEAR(static_cast<double>(space->free), static_cast<double>(available), drift);
    EXPECT_EQ(space->purgeable(), 0) << "Linux has no purgeable space";
    const auto disk = SystemStatsProbe().disk();
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->total, size);
}

TEST(SystemReadersLive, processorLoadIsAShare)
{
    SystemStatsProbe probe;
    // The first call has no earlier counters to compare with and must say so. It also sets the
    // baseline for the second call, so it cannot be left out.
    ASSERT_EQ(probe.cpu(secondsNow()), std::nullopt);
    letTheCountersMove();
    const auto load = probe.cpu(secondsNow());
    ASSERT_TRUE(load) << "no processor ticked in 0.2 s";
    EXPECT_GE(load->total, 0.0);
    EXPECT_LE(load->total, 1.0);
    // User and system shares are rounded separately and may add up to slightly more than 1, hence
    // the cap and the tiny tolerance.
    EXPECT_NEAR(load->total, std::min(1.0, load->user + load->system), 1e-12);
    EXPECT_EQ(load->cores.size(), processorLines()) << "one share per processor /proc/stat lists";
    for (const double core : load->cores) {
        EXPECT_GE(core, 0.0);
        EXPECT_LE(core, 1.0);
    }
    const auto [efficiency, performance] = SystemStatsProbe::coreCounts();
    EXPECT_LE(
        static_cast<std::size_t>(efficiency + performance), SystemStatsProbe::coreKinds().size());
}

TEST(SystemReadersLive, networkAndDiskRates)
{
    LinuxHostStatistics host;
    const auto interfaces = host.ethernetAndWiFiInterfaces();
    ASSERT_TRUE(interfaces) << "/sys/class/net cannot be read";
    // Worked out from the interface list before the rates are taken, this decides whether the
    // probe should report traffic at all, so the test also holds on a machine without a network.
    const bool counted
        = std::any_of(interfaces->begin(), interfaces->end(), SystemStatsProbe::countsTraffic);
    SystemStatsProbe probe;
    DiskActivityProbe disks;
    probe.network(secondsNow());
    disks.read(secondsNow());
    letTheCountersMove();
    const auto throughput = probe.network(secondsNow());
    EXPECT_EQ(throughput.has_value(), counted)
        << "rates exactly when an Ethernet or Wi-Fi link is up";
    if (throughput) {
        EXPECT_GE(throughput->down, 0);
        EXPECT_GE(throughput->up, 0);
    }
    ASSERT_TRUE(DiskActivityProbe::counters()) << "/proc/diskstats cannot be read";
    const auto rates = disks.read(secondsNow());
    // A machine may list no disks, as some containers do; then there are no rates to demand.
    if (!DiskActivityProbe::counters()->empty()) {
        ASSERT_TRUE(rates);
        EXPECT_GE(rates->read, 0);
        EXPECT_GE(rates->write, 0);
    }
}

TEST(SystemReadersLive, wiFiStateMatchesTheInterfaces)
{
    bool hasWireless = false;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/sys/class/net", error)) {
        // Either entry marks a wireless interface. If the folder cannot be opened, the error code
        // leaves the loop without entries and the flag stays false.
        hasWireless = hasWireless || std::filesystem::exists(entry.path() / "wireless")
            || std::filesystem::exists(entry.path() / "phy80211");
    }
    const auto reading = WiFiSignalProbe::read();
    EXPECT_EQ(reading.state == WiFiSignalReading::State::none, !hasWireless);
}

// The test process itself is counted, and a program started from inside an app bundle counts
// under that app with its processor time.
TEST(SystemReadersLive, topProcessesIncludeThisProcessAndAnApp)
{
    const auto bundle = test::testHome() / "Viewer.app";
    const auto executable = bundle / "Contents/MacOS/Viewer";
    std::filesystem::create_directories(executable.parent_path());
    std::error_code error;
    std::filesystem::copy_file("/bin/sh", executable, error);
    if (error)
        GTEST_SKIP() << "cannot copy /bin/sh to run as an app: " << error.message();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the probe looks for it. Its display name differs from the name in the running list,
    // which lets the test tell which of the two wins.
    std::ofstream(bundle / "Contents/Info.plist")
        << "<plist><dict><key>CFBundleDisplayName</key><string>Viewer "
           "Pro</string></dict></plist>\n";
    pid_t child = 0;
    const std::string path = executable.string();
    // The loop uses shell built-ins alone, so the child burns processor time itself and starts no
    // further processes; the count of exactly one process relies on that.
    char *arguments[] = { const_cast<char *>(path.c_str()), const_cast<char *>("-c"),
        const_cast<char *>("while :; do :; done"), nullptr };
    ASSERT_EQ(::posix_spawn(&child, path.c_str(), nullptr, nullptr, arguments, environ), 0);

    TopAppsProbe probe;
    const std::set<std::string> regularApps { bundle.string() };
    const std::vector<TopAppsRunningApp> running { { child, "Viewer" } };
    const auto pids = probe.ownPids();
    ASSERT_TRUE(pids);
    EXPECT_NE(std::find(pids->begin(), pids->end(), ::getpid()), pids->end());
    auto lookup = probe.lookup(regularApps, running);
    EXPECT_EQ(probe.owner(::getpid(), lookup), TopAppsOwner::system())
        << "a test program is in no app";
    // The result is dropped on purpose: this sample is the baseline for the processor time in the
    // next one.
    probe.sample(regularApps, running);
    letTheCountersMove();
    const auto sample = probe.sample(regularApps, running);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    EXPECT_TRUE(sample.hasCPU);
    // These point into the sample's own list, so they are valid only while the sample lives and
    // its list is unchanged. Null afterwards means that the key was not found.
    const TopAppsUsage *app = nullptr;
    const TopAppsUsage *system = nullptr;
    for (const auto &usage : sample.usages) {
        if (usage.key == "app:" + bundle.string())
            app = &usage;
        if (usage.key == "system:System")
            system = &usage;
    }
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->name, "Viewer Pro");
    EXPECT_EQ(app->bundlePath, bundle.string());
    EXPECT_EQ(app->processes, 1);
    EXPECT_GT(app->cpu, 0.0);
    EXPECT_LE(app->cpu, 1.0);
    ASSERT_NE(system, nullptr);
    EXPECT_GE(system->processes, 1) << "this process";
    EXPECT_GT(system->memory, 0u);
}

} // namespace
