/*
 * Checks how the description of the machine is put together and how command line tools are run for
 * it. The parsing and wording tests work on plain values, while the file tests write a small tree
 * and hand its root to MacAbout::read. The runTool tests start real processes and look at what
 * comes back: the output of a run that succeeded, or nothing.
 */
#include "SystemReadersFixture.h"

#include <TarnwickKit/Machine/MacAbout.h>
#include <TarnwickKit/Machine/RunTool.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <csignal>

using namespace tarnwick;

namespace {

using Parsed = std::pair<std::optional<std::string>, std::optional<std::string>>;

TEST(MachineAboutParse, hardwareReportCases)
{
    struct Row
    {
        std::string report;
        Parsed parsed;
    };
    // In each pair the machine name comes first and the chip second. Spaces around a value are
    // trimmed, and a chip_type left blank by that falls back on cpu_type. A trailing newline is
    // not trimmed: "\tMac Pro\n" keeps it. A wrong shape at any depth gives two empty values
    // instead of an error.
    const std::optional<std::string> none;
    for (const auto &row : std::vector<Row> {
             { R"({"SPHardwareDataType":[{"machine_name":"  MacBook Air  ","chip_type":"Apple M2"}]})",
                 { "MacBook Air", "Apple M2" } },
             { R"({"SPHardwareDataType":[{"machine_name":"iMac","chip_type":"  ","cpu_type":"Quad-Core Intel Core i5"}]})",
                 { "iMac", "Quad-Core Intel Core i5" } },
             { R"({"SPHardwareDataType":[{"machine_name":"Mac mini"}]})", { "Mac mini", none } },
             { R"({"SPHardwareDataType":[{"chip_type":"Apple M1"}]})", { none, "Apple M1" } },
             { R"({"SPHardwareDataType":[{"machine_name":"\tMac Pro\n"}]})", { "Mac Pro\n", none } },
             { R"({"SPHardwareDataType":[{"machine_name":42}]})", { none, none } },
             { R"({"SPHardwareDataType":[]})", { none, none } },
             { R"({"SPHardwareDataType":{}})", { none, none } },
             { R"({"SPHardwareDataType":[1]})", { none, none } },
             { R"([{"machine_name":"Mac"}])", { none, none } },
             { "not json", { none, none } },
         }) {
        EXPECT_EQ(MacAbout::parse(row.report), row.parsed) << row.report;
    }
}

TEST(MachineAboutTexts, systemAndSymbol)
{
    // A patch number of zero is left out, but a minor number of zero is kept: 14, 0, 0 reads 14.0.
    EXPECT_EQ(MacAbout::systemText(14, 0, 0), "macOS 14.0");
    EXPECT_EQ(MacAbout::systemText(15, 1, 0), "macOS 15.1");
    EXPECT_EQ(MacAbout::systemText(15, 1, 1), "macOS 15.1.1");
    for (const auto &[model, symbol] : std::vector<std::pair<std::string, std::string>> {
             { "MacBook Air", "laptopcomputer" },
             { "MacBook Pro", "laptopcomputer" },
             { "Mac Studio", "macstudio" },
             { "Mac mini", "macmini" },
             { "Mac Pro", "macpro.gen3" },
             { "iMac", "desktopcomputer" },
             { "Mac", "desktopcomputer" },
         }) {
        EXPECT_EQ(MacAbout::symbolName(model), symbol) << model;
    }
    EXPECT_EQ((MacAbout { "MacBook Air", std::nullopt, "x" }).symbolName(), "laptopcomputer");
}

TEST(MachineAboutFiles, firmwareCpuinfoAndOsRelease)
{
    // The product name here is a firmware placeholder, so the reading passes it over for the
    // product family. Both processors carry the same model name, which is reported once.
    test::FixtureTree root { "machine" };
    root.write("sys/class/dmi/id/product_name", "To Be Filled By O.E.M.\n");
    root.write("sys/class/dmi/id/product_family", "ThinkPad X1 Carbon\n");
    root.write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz\n"
                               "processor\t: 1\nmodel name\t: Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz\n");
    root.write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    const MacAbout about = MacAbout::read(root.root());
    EXPECT_EQ(about, (MacAbout { "ThinkPad X1 Carbon", "Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz",
                         "Debian GNU/Linux 12 (bookworm)" }));

    // The explicit length of 31 takes in the 30 characters and the closing NUL, which a plain
    // literal would lose; the reading must strip it. This tree also has its os-release under
    // usr/lib instead of etc, with single quotes around the value.
    test::FixtureTree board { "board" };
    board.write("proc/device-tree/model", std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    board.write("usr/lib/os-release", "PRETTY_NAME='Raspbian 12'\n");
    EXPECT_EQ(MacAbout::read(board.root()),
        (MacAbout { "Raspberry Pi 4 Model B Rev 1.4", std::nullopt, "Raspbian 12" }));

    // With nothing to read, the name falls back on "Mac" and the system on "Linux", while the chip
    // stays empty.
    test::FixtureTree bare { "bare" };
    EXPECT_EQ(MacAbout::read(bare.root()), (MacAbout { "Mac", std::nullopt, "Linux" }));
}

TEST(MachineRunTool, exitStatusDecides)
{
    // Success with no output gives an empty string, which is different from the empty optional of
    // a failed run. Text printed before a non-zero exit is dropped.
    EXPECT_EQ(runTool("/bin/sh", { "-c", "printf 'a b'" }, 10), "a b");
    EXPECT_EQ(runTool("/bin/sh", { "-c", "true" }, 10), "");
    EXPECT_EQ(runTool("/bin/false", {}, 10), std::nullopt);
    EXPECT_EQ(runTool("/bin/sh", { "-c", "echo printed; exit 1" }, 10), std::nullopt);
    EXPECT_EQ(runTool("/nonexistent/tool", {}, 10), std::nullopt);
    EXPECT_EQ(runTool(std::string(MacAbout::toolPath), MacAbout::toolArguments(), 10), std::nullopt);
}

TEST(MachineRunTool, readsAMebibyteWhole)
{
    // A mebibyte is more than a pipe holds by default on Linux, so the output has to be read while
    // the tool is still writing, or the tool would block until the limit.
    const auto output = runTool("/bin/sh", { "-c", "head -c 1048576 /dev/zero | tr '\\0' x" }, 10);
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, std::string(1'048'576, 'x'));
}

// A zombie keeps its folder under /proc, so a missing folder means that the process has ended and
// was also reaped.
bool isGone(pid_t pid)
{
    return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

TEST(MachineRunTool, aToolThatIgnoresTheEndRequestIsKilledNearTheLimit)
{
    // The path is passed after the script, where sh -c makes it $0, and the script writes its own
    // process number there. The grandchild sleeps for 30 seconds, so waiting for the output to
    // close would take far longer than the 4 seconds allowed.
    const auto pidFile = test::testHome() / "tool.pid";
    const auto started = std::chrono::steady_clock::now();
    // The tool ignores SIGTERM and leaves a grandchild holding its output open.
    const auto output = runTool("/bin/sh",
        { "-c", "trap '' TERM; echo $$ > \"$0\"; sleep 30 & echo started; wait", pidFile.string() },
        0.5);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(output, std::nullopt);
    EXPECT_LT(seconds, 4.0) << "the limit, the kill grace and the drain grace at most";
    // Starts at 0 so that a missing file is caught by the assertion below. There is no /proc/0, so
    // isGone(0) would otherwise pass without proving a thing.
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(isGone(pid)) << "the tool was reaped, no zombie left";
}

} // namespace
