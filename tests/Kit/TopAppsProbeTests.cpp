/*
 * These tests run the probe over a made-up process table whose processes, clock and core count
 * they set themselves. Processor shares come from the difference between two samples, so a typical
 * test takes one, moves the clock and the CPU times, and takes another. The fixture also counts
 * path reads and bundle opens, which shows what the probe remembers. After that come the ranking,
 * bar and text helpers, and finally the readers of real formats: process files in a fixture folder
 * and the information list of a bundle.
 */
#include "SystemReadersFixture.h"

#include <TarnwickKit/System/TopAppsProbe.h>

#include <gtest/gtest.h>

#include <map>

using namespace tarnwick;
using Kind = TopAppsOwner::Kind;

namespace {

// The fake clock and the CPU times both count in nanoseconds.
constexpr std::uint64_t second = 1'000'000'000;

// A made-up process tree and clock.
class FakeProcessTable final : public ProcessTable
{
public:
    // An empty field stands for something that cannot be read about the process. A process id
    // missing from the table gives the same answers.
    struct Process
    {
        std::optional<std::string> path;
        std::optional<pid_t> parent;
        std::optional<ProcessUsage> usage;
    };

    std::map<pid_t, Process> processes;
    // May also name ids that are not in the table, like processes that ended after they were
    // listed.
    std::optional<std::vector<pid_t>> own; // none: every process in the table
    bool listingFails = false;
    int cores = 8;
    std::uint64_t now = 1000 * second;
    // Counts each request, also for unknown ids, so that tests can tell a remembered path from one
    // read again.
    std::map<pid_t, int> pathReads;

    // Replaces the whole entry, so adding an id a second time with another start time stands for a
    // new process that reuses the id.
    void add(pid_t pid, std::optional<std::string> path, pid_t parent, std::uint64_t cpuTime = 0,
        std::uint64_t memory = 1000, std::uint64_t started = 1)
    {
        processes[pid] = { std::move(path), parent, ProcessUsage { cpuTime, memory, started } };
    }

    std::optional<std::vector<pid_t>> ownProcesses() override
    {
        if (listingFails)
            return std::nullopt;
        if (own)
            return own;
        std::vector<pid_t> pids;
        for (const auto &[pid, process] : processes)
            pids.push_back(pid);
        return pids;
    }
    std::optional<ProcessUsage> usage(pid_t pid) override
    {
        const auto found = processes.find(pid);
        return found == processes.end() ? std::nullopt : found->second.usage;
    }
    std::optional<std::string> executablePath(pid_t pid) override
    {
        ++pathReads[pid];
        const auto found = processes.find(pid);
        return found == processes.end() ? std::nullopt : found->second.path;
    }
    std::optional<pid_t> parent(pid_t pid) override
    {
        const auto found = processes.find(pid);
        return found == processes.end() ? std::nullopt : found->second.parent;
    }
    int activeProcessorCount() override { return cores; }
    std::uint64_t continuousTime() override { return now; }
};

const std::string viewerApp = "/Applications/Viewer.app";
const std::string viewerPath = viewerApp + "/Contents/MacOS/Viewer";
const std::string terminalApp = "/System/Applications/Utilities/Terminal.app";

class TopAppsProbeTest : public testing::Test
{
protected:
    // Display name and plain name differ, so a test can tell which of them was used.
    TopAppsProbeTest() { bundles[viewerApp] = BundleInfo { "Viewer Pro", "Viewer" }; }

    // Creates the probe on the first call and keeps it for the whole test, since the second sample
    // is measured against what the first left in it.
    TopAppsProbe &probe()
    {
        if (!m_probe) {
            m_probe = std::make_unique<TopAppsProbe>(
                table, [this](const std::string &path) -> std::optional<BundleInfo> {
                    ++bundleOpens[path];
                    const auto found = bundles.find(path);
                    return found == bundles.end() ? std::nullopt : std::optional(found->second);
                });
        }
        return *m_probe;
    }

    TopAppsSample sample(const std::vector<TopAppsRunningApp> &running = {})
    {
        return probe().sample({ viewerApp }, running);
    }

    // Gives null when no owner has the key. The pointer leads into the sample, which must
    // therefore outlive it.
    static const TopAppsUsage *usage(const TopAppsSample &sample, const std::string &key)
    {
        for (const auto &usage : sample.usages) {
            if (usage.key == key)
                return &usage;
        }
        return nullptr;
    }

    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    std::map<std::string, BundleInfo> bundles;
    std::map<std::string, int> bundleOpens;

private:
    // Declared last and so destroyed first, while the maps its bundle lookup uses still exist.
    std::unique_ptr<TopAppsProbe> m_probe;
};

TEST_F(TopAppsProbeTest, firstSampleHasCountsButNoProcessorShares)
{
    table->add(10, viewerPath, 1, 5 * second, 4096);
    table->add(11, viewerPath, 10, 1 * second, 1024);
    const auto first = sample();
    EXPECT_FALSE(first.hasCPU);
    EXPECT_EQ(first.processCount, 2);
    ASSERT_EQ(first.usages.size(), 1u);
    // Both processes fall under one owner, so their memory is added: 4096 + 1024 = 5120. The share
    // is 0 because there is nothing yet to compare with.
    EXPECT_EQ(first.usages[0],
        (TopAppsUsage { "app:" + viewerApp, "Viewer Pro", viewerApp, 0, 5120, 2 }));
}

TEST_F(TopAppsProbeTest, shareOfTheWholeMachineBetweenTwoSamples)
{
    table->add(10, viewerPath, 1, 1 * second);
    sample();
    table->now += 2 * second;
    table->processes[10].usage->cpuTime += 4 * second;
    // From here on the name hides the constant of one second, so the times have to be set above.
    const auto second = sample();
    EXPECT_TRUE(second.hasCPU);
    ASSERT_EQ(second.usages.size(), 1u);
    EXPECT_DOUBLE_EQ(second.usages[0].cpu, 0.25) << "4 s of 8 cores over 2 s";
}

struct IntervalCase
{
    const char *name;
    std::uint64_t elapsed;
    bool hasCPU;
};

class TopAppsIntervals : public TopAppsProbeTest, public testing::WithParamInterface<IntervalCase>
{
};

TEST_P(TopAppsIntervals, processorSharesOnlyInsideTheWindow)
{
    table->add(10, viewerPath, 1);
    sample();
    table->now += GetParam().elapsed;
    EXPECT_EQ(sample().hasCPU, GetParam().hasCPU);
}

// Both ends of the window are excluded: exactly a tenth of a second is too short and exactly a
// minute too long, while one nanosecond inside either end gives shares.
INSTANTIATE_TEST_SUITE_P(Window, TopAppsIntervals,
    testing::Values(IntervalCase { "tenthOfASecond", second / 10, false },
        IntervalCase { "justAboveATenth", second / 10 + 1, true },
        IntervalCase { "justBelowAMinute", 60 * second - 1, true },
        IntervalCase { "aMinuteAfterSleep", 60 * second, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TopAppsProbeTest, aReusedProcessIdIsANewProcess)
{
    table->add(10, viewerPath, 1, 1 * second, 1000, 100);
    sample();
    // Same id but another start time, 200 instead of 100. Taken for the old process, it would be
    // charged 49 seconds of CPU time within two seconds.
    table->add(10, "/usr/bin/other", 1, 50 * second, 1000, 200);
    table->now += 2 * second;
    const auto after = sample();
    EXPECT_EQ(table->pathReads[10], 2) << "resolved again";
    ASSERT_EQ(after.usages.size(), 1u);
    EXPECT_EQ(after.usages[0].key, "system:System");
    EXPECT_EQ(after.usages[0].cpu, 0) << "no share in its first sample";
}

TEST_F(TopAppsProbeTest, anOwnersShareIsCappedAtTheWholeMachine)
{
    table->cores = 1;
    table->add(10, viewerPath, 1);
    table->add(11, viewerPath, 1);
    sample();
    table->now += 2 * second;
    table->processes[10].usage->cpuTime += 3 * second / 2;
    table->processes[11].usage->cpuTime += 3 * second / 2;
    // Together the two processes used 3 seconds in 2 seconds on one core, which would be a share
    // of 1.5.
    EXPECT_EQ(sample().usages.at(0).cpu, 1.0);
}

TEST_F(TopAppsProbeTest, forgetDropsTheBaseButKeepsTheNames)
{
    table->add(10, viewerPath, 1);
    sample();
    probe().forget();
    table->now += 2 * second;
    const auto after = sample();
    // Without the old base this sample counts as a first one again, although the time between the
    // two lies inside the window.
    EXPECT_FALSE(after.hasCPU);
    EXPECT_EQ(after.usages.at(0).name, "Viewer Pro");
    // The bundle was opened for the first sample only, so its name outlived forget().
    EXPECT_EQ(bundleOpens[viewerApp], 1);
}

// A process list that cannot be read must not pass for a sample in which every owner sat idle,
// nor move the base on: the next good sample measures from the last good one.
TEST_F(TopAppsProbeTest, aFailedListingKeepsTheBase)
{
    table->add(10, viewerPath, 1);
    sample();
    table->now += 1 * second;
    table->listingFails = true;
    EXPECT_EQ(sample(), (TopAppsSample { {}, false, 0 }));
    table->listingFails = false;
    table->now += 1 * second;
    table->processes[10].usage->cpuTime += 4 * second;
    const auto after = sample();
    EXPECT_TRUE(after.hasCPU);
    // Measured from the first sample: 4 seconds of CPU time over 2 seconds on 8 cores. Had the
    // failed listing moved the base, the span would be 1 second and the share 0.5.
    EXPECT_DOUBLE_EQ(after.usages.at(0).cpu, 0.25);
}

TEST_F(TopAppsProbeTest, unreadableProcessesAreLeftOut)
{
    table->add(10, viewerPath, 1);
    table->add(11, std::nullopt, 1);
    table->processes[12] = { viewerPath, 1, std::nullopt };
    // Only process 10 can be counted. Process 11 has no readable path, 12 has no usage, and 0 and
    // 13 are not in the table.
    table->own = std::vector<pid_t> { 0, 10, 11, 12, 13 };
    const auto result = sample();
    EXPECT_EQ(result.processCount, 1);
    EXPECT_EQ(result.usages.at(0).processes, 1);
}

TEST_F(TopAppsProbeTest, shellsCountUnderTheirTerminal)
{
    // The compiler's parents lead through zsh and login up to the terminal, so all four processes
    // count under its app. The agent's parent is not in the table and no app is found, so it goes
    // to the system.
    table->add(50, terminalApp + "/Contents/MacOS/Terminal", 1);
    table->add(51, "/usr/bin/login", 50);
    table->add(52, "/bin/zsh", 51);
    table->add(53, "/usr/bin/cc", 52);
    table->add(60, "/usr/libexec/agentd", 1);
    const auto result = sample();
    EXPECT_EQ(usage(result, "app:" + terminalApp)->processes, 4);
    EXPECT_EQ(usage(result, "system:System")->processes, 1);
    EXPECT_EQ(table->pathReads[50], 2)
        << "the terminal: read as a process, then once as an ancestor";
}

TEST_F(TopAppsProbeTest, theAncestorWalkStopsAfterTwelveGenerations)
{
    table->add(100, viewerPath, 1);
    // A chain in which each process is the child of the one before, so 112 is twelve steps from
    // the app's process 100 and 113 is thirteen.
    for (pid_t pid = 101; pid <= 113; ++pid)
        table->add(pid, "/usr/bin/sh", pid - 1);
    TopAppsLookup lookup = probe().lookup({}, {});
    EXPECT_EQ(probe().owner(112, lookup), (TopAppsOwner { Kind::app, viewerApp }))
        << "twelfth ancestor";
    // A fresh lookup, so that nothing found on the walk from 112 carries over to the walk from
    // 113.
    lookup = probe().lookup({}, {});
    EXPECT_EQ(probe().owner(113, lookup), TopAppsOwner::system()) << "thirteenth ancestor";
}

TEST_F(TopAppsProbeTest, unreadableOrSelfParentEndsAtSystem)
{
    // Its own parent: the walk has to stop here instead of going round for good.
    table->add(20, "/usr/bin/orphan", 20);
    table->add(21, "/usr/bin/lost", 999);
    auto lookup = probe().lookup({}, {});
    EXPECT_EQ(probe().owner(20, lookup), TopAppsOwner::system());
    EXPECT_EQ(probe().owner(21, lookup), TopAppsOwner::system());
}

TEST_F(TopAppsProbeTest, helpersCountUnderTheAppTheirNameNames)
{
    table->add(30, viewerPath, 1);
    table->add(31, "/opt/helpers/renderer", 1);
    // The second process lies in no bundle, but its name contains the whole word "Viewer", the
    // name of the app that process 30 belongs to.
    const auto result = sample({ { 30, "Viewer" }, { 31, "Viewer Worker (Renderer)" } });
    EXPECT_EQ(usage(result, "app:" + viewerApp)->processes, 2);
}

struct DescribeCase
{
    const char *name;
    TopAppsOwner owner;
    std::optional<BundleInfo> info;
    std::string shown;
    std::optional<std::string> bundlePath;
};

class TopAppsDescriptions : public TopAppsProbeTest,
                            public testing::WithParamInterface<DescribeCase>
{
};

TEST_P(TopAppsDescriptions, describe)
{
    // For an app or bundle the identity is its path, the key under which the fixture looks up
    // bundle information.
    if (GetParam().info)
        bundles[GetParam().owner.identity] = *GetParam().info;
    const auto [name, bundlePath] = probe().describe(GetParam().owner);
    EXPECT_EQ(name, GetParam().shown);
    EXPECT_EQ(bundlePath, GetParam().bundlePath);
}

// The display name comes first, then the plain name if the display name is empty, then the file
// name without its last extension, so "My.Tool.app" gives "My.Tool". A reverse-domain name is
// shortened as well. Only apps and bundles have a path to return.
INSTANTIATE_TEST_SUITE_P(Owners, TopAppsDescriptions,
    testing::Values(DescribeCase { "displayName", { Kind::app, "/Applications/A.app" },
                        BundleInfo { "Alpha", "A" }, "Alpha", "/Applications/A.app" },
        DescribeCase { "emptyDisplayName", { Kind::app, "/Applications/A.app" },
            BundleInfo { "", "Alpha Name" }, "Alpha Name", "/Applications/A.app" },
        DescribeCase { "reverseDomainName", { Kind::bundle, "/Library/S.xpc" },
            BundleInfo { std::nullopt, "com.example.Service" }, "Service", "/Library/S.xpc" },
        DescribeCase { "noInformation", { Kind::app, "/Applications/My.Tool.app" }, std::nullopt,
            "My.Tool", "/Applications/My.Tool.app" },
        DescribeCase {
            "program", { Kind::program, "agentd" }, std::nullopt, "agentd", std::nullopt },
        DescribeCase { "framework", { Kind::framework, "Kit" }, std::nullopt, "Kit", std::nullopt },
        DescribeCase { "system", TopAppsOwner::system(), std::nullopt, "System", std::nullopt }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TopAppsProbeTest, invalidUTF8InAPathIsReplaced)
{
    table->add(40, std::string("/usr/bin/t\xffol"), 1);
    // The byte 0xFF cannot occur in UTF-8 and becomes U+FFFD, written here as its three bytes. The
    // letter after each escape is no hex digit, so it ends the escape.
    EXPECT_EQ(probe().path(40), "/usr/bin/t\xEF\xBF\xBDol");
}

TopAppsUsage usage(std::string name, double cpu, std::uint64_t memory)
{
    // Values in braces are evaluated from left to right, so the key copies the name before the
    // next value moves it away.
    return { "program:" + name, std::move(name), std::nullopt, cpu, memory, 1 };
}

std::vector<std::string> names(const std::vector<TopAppsUsage> &usages)
{
    std::vector<std::string> result;
    for (const auto &usage : usages)
        result.push_back(usage.name);
    return result;
}

struct RankCase
{
    const char *name;
    TopAppsSort sort;
    int limit;
    std::vector<std::string> order;
};

class TopAppsRankings : public testing::TestWithParam<RankCase>
{
};

TEST_P(TopAppsRankings, ranked)
{
    const std::vector<TopAppsUsage> usages = { usage("Gamma", 0.1, 100), usage("beta", 0.1, 100),
        usage("Alpha", 0.1, 100), usage("Big", 0.1, 900), usage("Busy", 0.5, 10) };
    EXPECT_EQ(
        names(TopAppsRanking::ranked(usages, GetParam().sort, GetParam().limit)), GetParam().order);
}

// With equal processor shares, memory decides, which puts "Big" before the other three. With both
// equal, names sort without regard to case, so "beta" comes before "Gamma" although capitals
// precede small letters in byte order. A limit of zero or less gives an empty list.
INSTANTIATE_TEST_SUITE_P(Sorts, TopAppsRankings,
    testing::Values(
        RankCase { "byCPU", TopAppsSort::cpu, 10, { "Busy", "Big", "Alpha", "beta", "Gamma" } },
        RankCase {
            "byMemory", TopAppsSort::memory, 10, { "Big", "Alpha", "beta", "Gamma", "Busy" } },
        RankCase { "limited", TopAppsSort::cpu, 2, { "Busy", "Big" } },
        RankCase { "zero", TopAppsSort::cpu, 0, {} },
        RankCase { "negative", TopAppsSort::memory, -1, {} }),
    [](const auto &info) { return std::string(info.param.name); });

struct FractionCase
{
    const char *name;
    std::vector<double> values;
    double floor;
    std::vector<double> fractions;
};

class TopAppsFractions : public testing::TestWithParam<FractionCase>
{
};

TEST_P(TopAppsFractions, fractions)
{
    EXPECT_EQ(TopAppsRanking::fractions(GetParam().values, GetParam().floor), GetParam().fractions);
}

// Each value is divided by the largest one or by the floor, whichever is greater: 2 and 4 with a
// floor of 8 give 0.25 and 0.5. When both are zero the result is 0 instead of a division by zero,
// and negative values count as 0.
INSTANTIATE_TEST_SUITE_P(Bars, TopAppsFractions,
    testing::Values(FractionCase { "largestScales", { 2, 4 }, 1, { 0.5, 1.0 } },
        FractionCase { "floorScales", { 2, 4 }, 8, { 0.25, 0.5 } },
        FractionCase { "empty", {}, 1, {} }, FractionCase { "zeros", { 0, 0 }, 0, { 0, 0 } },
        FractionCase { "negativeBecomesZero", { -3, 6 }, 1, { 0, 1 } }),
    [](const auto &info) { return std::string(info.param.name); });

struct TextCase
{
    const char *name;
    double share;
    std::string text;
};

class TopAppsPercents : public testing::TestWithParam<TextCase>
{
};

TEST_P(TopAppsPercents, percent)
{
    EXPECT_EQ(TopAppsText::percent(GetParam().share, "en_US"), GetParam().text);
}

// One decimal is shown below ten percent and none from ten on, decided after rounding: 9.96 rounds
// to 10.0 and so reads "10%", while 9.94 stays "9.9%". Negative shares read as zero.
INSTANTIATE_TEST_SUITE_P(English, TopAppsPercents,
    testing::Values(TextCase { "tiny", 0.0004, "0%" }, TextCase { "negative", -0.2, "0%" },
        TextCase { "small", 0.034, "3.4%" }, TextCase { "belowTen", 0.0994, "9.9%" },
        TextCase { "roundsToTen", 0.0996, "10%" }, TextCase { "whole", 0.12, "12%" }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TopAppsText, memoryInUnitsOf1024)
{
    EXPECT_EQ(TopAppsText::memory(0, "en_US"), "Zero KB");
    EXPECT_EQ(TopAppsText::memory(512 * 1024, "en_US"), "512 KB");
    EXPECT_EQ(TopAppsText::memory(1536 * 1024, "en_US"), "1.5 MB");
    EXPECT_EQ(TopAppsText::memory(3ULL << 30, "en_US"), "3 GB");
    // The largest signed 64-bit count is one byte short of 8 * 2^60, so it rounds to 8 EB.
    EXPECT_EQ(TopAppsText::memory(UINT64_MAX, "en_US"), "8 EB")
        << "capped at the largest signed count";
    EXPECT_EQ(TopAppsText::memory(1536 * 1024, "de_DE"), "1,5 MB");
}

TEST(TopAppsSort, textsAndTitles)
{
    EXPECT_EQ(toString(TopAppsSort::cpu), "cpu");
    EXPECT_EQ(title(TopAppsSort::memory), "Memory");
    for (const auto sort : allTopAppsSorts)
        EXPECT_EQ(topAppsSort(toString(sort)), sort);
    EXPECT_EQ(topAppsSort("CPU"), std::nullopt);
}

// /proc as the kernel writes it: a command name with blanks and parentheses, CPU times in clock
// ticks, the anonymous and swapped memory in kB, and the executable of a replaced binary.
TEST(LinuxProcessTable, readsTheKernelsProcessFiles)
{
    const test::FixtureTree proc("proc");
    // The number of clock ticks in a second differs between systems. Writing the times as
    // multiples of it gives 3 + 1 = 4 seconds on each.
    const auto ticks = ::sysconf(_SC_CLK_TCK);
    // The first line is the total over all cores and must not be counted, which leaves three.
    proc.write("stat", "cpu  1 2 3 4\ncpu0 1 2 3 4\ncpu1 1 2 3 4\ncpu2 1 2 3 4\nintr 5\n");
    // The command name itself holds blanks and parentheses, so the fields can only be counted from
    // the last closing one. After it come the state and the parent, 77.
    proc.write("123/stat",
        "123 (my (odd) prog) S 77 123 123 0 -1 4194560 500 0 0 0 " + std::to_string(ticks * 3) + " "
            + std::to_string(ticks) + " 0 0 20 0 1 0 98765 1000 200\n");
    // Anonymous and swapped memory are added, 2048 + 1024 = 3072 kB. The resident size of 9000 kB
    // is there to show that it is not used.
    proc.write("123/status",
        "Name:\tprog\nUid:\t1000\t1000\t1000\t1000\nVmRSS:\t  9000 kB\nRssAnon:\t  2048 kB\n"
        "VmSwap:\t  1024 kB\n");
    // Linux adds " (deleted)" to the link once the file has been replaced or removed, and the
    // reader has to strip it.
    proc.link("123/exe", "/usr/bin/tool (deleted)");
    // Its folder name is not a number, so it must not be listed as a process.
    proc.write("kthread/stat", "not a process");
    LinuxProcessTable table(proc.root(), ::getuid(), [] { return std::uint64_t { 42 }; });
    EXPECT_EQ(table.ownProcesses(), (std::vector<pid_t> { 123 }));
    EXPECT_EQ(table.usage(123), (ProcessUsage { 4 * second, 3072 * 1024, 98765 }));
    EXPECT_EQ(table.parent(123), 77);
    EXPECT_EQ(table.executablePath(123), "/usr/bin/tool");
    EXPECT_EQ(table.activeProcessorCount(), 3);
    EXPECT_EQ(table.continuousTime(), 42u);
    EXPECT_EQ(table.usage(124), std::nullopt);
    // The process does not belong to this user, so the list is empty. That differs from the
    // missing folder below, which gives no list at all.
    LinuxProcessTable otherUser(proc.root(), ::getuid() + 1);
    EXPECT_EQ(otherUser.ownProcesses(), (std::vector<pid_t> {}));
    LinuxProcessTable missing(proc.root() / "absent");
    EXPECT_EQ(missing.ownProcesses(), std::nullopt);
}

TEST(BundleInfo, readsTheNamesOfAnXMLInformationList)
{
    const auto info = BundleInfo::parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleName</key>
	<string>Viewer</string>
	<key>CFBundleDisplayName</key>
	<string>Tom &amp; Jerry&apos;s Viewer</string>
</dict>
</plist>)");
    // The entities are decoded, and the two keys may come in either order.
    EXPECT_EQ(info, (BundleInfo { "Tom & Jerry's Viewer", "Viewer" }));
    // A value that is not a string leaves its name unset but does not make the parse fail.
    EXPECT_EQ(BundleInfo::parse("<key>CFBundleName</key><integer>3</integer>"), BundleInfo {});
    EXPECT_EQ(BundleInfo::read(test::testHome() / "None.app"), std::nullopt);
}

} // namespace
