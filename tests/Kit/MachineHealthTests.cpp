/*
 * Checks the health reading of a machine, from raw figures to the words shown for them. The table
 * tests go through heat, trip points, verdicts and formatted sizes and times with fixed inputs.
 * The probe tests write small proc and sys trees, read them through the same probe and compare the
 * figures. A last test reads the running system and compares it with the free tool and /proc/stat.
 */
#include "SystemReadersFixture.h"

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Machine/MacHealth.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace tarnwick;

namespace {

// Typed as 64 bits so that products such as 128 * gib do not overflow.
constexpr std::uint64_t gib = 1024ull * 1024 * 1024;

TEST(MachineHealthLevels, rawValuesOrderAndHeat)
{
    // Raw values run from 0 to 2, and 3 gives no level. The comparisons below fix the order calm,
    // raised, high.
    EXPECT_EQ(macHealthLevel(0), MacHealthLevel::calm);
    EXPECT_EQ(macHealthLevel(2), MacHealthLevel::high);
    EXPECT_EQ(macHealthLevel(3), std::nullopt);
    EXPECT_LT(MacHealthLevel::calm, MacHealthLevel::raised);
    EXPECT_LT(MacHealthLevel::raised, MacHealthLevel::high);

    struct Row
    {
        int state;
        MacHeat heat;
        std::string_view title;
        MacHealthLevel level;
    };
    // Each state is followed through to its heat, title and level. Fair heat still counts as calm.
    // The states 4 and -1 lie outside the known range and become normal here, while
    // fromRawValue(4) gives nothing at all.
    for (const auto &row : std::vector<Row> {
             { 0, MacHeat::normal, "Normal", MacHealthLevel::calm },
             { 1, MacHeat::fair, "Fair", MacHealthLevel::calm },
             { 2, MacHeat::serious, "Serious", MacHealthLevel::raised },
             { 3, MacHeat::critical, "Critical", MacHealthLevel::high },
             { 4, MacHeat::normal, "Normal", MacHealthLevel::calm },
             { -1, MacHeat::normal, "Normal", MacHealthLevel::calm },
         }) {
        const MacHeat heat = MacHeats::fromThermalState(row.state);
        EXPECT_EQ(heat, row.heat) << row.state;
        EXPECT_EQ(MacHeats::title(heat), row.title);
        EXPECT_EQ(MacHeats::level(heat), row.level);
    }
    EXPECT_EQ(MacHeats::fromRawValue(4), std::nullopt);
}

TEST(MachineHealthThermal, zonesAgainstTheirOwnTripPoints)
{
    using ThermalZones::TripKind;
    using Zone = ThermalZones::Zone;
    // Temperatures are in thousandths of a degree Celsius, as Linux reports them, so 85'000 is 85
    // degrees.
    const std::vector<ThermalZones::Trip> laptop = { { TripKind::active, 50'000 },
        { TripKind::passive, 85'000 }, { TripKind::hot, 95'000 }, { TripKind::critical, 105'000 } };
    struct Row
    {
        std::vector<Zone> zones;
        int state;
    };
    // Reaching a trip point exactly is enough: 85'000 against the passive point gives 1. A zone at
    // 95'500 has passed the hot point but not the critical one, hence 2. A zone with no trip
    // points has nothing to be measured against and gives 0. A critical point at 0 must be
    // ignored, or a zone at 30 degrees would count as critical.
    for (const auto &row : std::vector<Row> {
             { {}, 0 },
             { { { 60'000, {} } }, 0 },
             { { { 60'000, laptop } }, 0 }, // a running fan is no thermal pressure
             { { { 85'000, laptop } }, 1 },
             { { { 95'500, laptop } }, 2 },
             { { { 105'000, laptop } }, 3 },
             { { { 40'000, laptop }, { 96'000, laptop } }, 2 }, // the hottest zone decides
             { { { 30'000, { { TripKind::critical, 0 } } } }, 0 }, // an unused trip point
         }) {
        EXPECT_EQ(ThermalZones::thermalState(row.zones), row.state);
    }
    EXPECT_EQ(ThermalZones::tripKind("passive"), TripKind::passive);
    EXPECT_EQ(ThermalZones::tripKind("bogus"), std::nullopt);
}

TEST(MachineHealthText, verdicts)
{
    using P = SystemStatsPressure;
    struct Row
    {
        MacHeat heat;
        P pressure;
        bool swapping;
        std::string text;
        MacHealthLevel level;
    };
    // The rows fix which trouble is named when several apply. Critical heat and critical memory
    // pressure give the high level, and critical pressure is named ahead of serious heat. Serious
    // heat comes before a pressure warning, and a warning before swapping. Fair heat alone changes
    // nothing.
    for (const auto &row : std::vector<Row> {
             { MacHeat::critical, P::normal, false, "Very hot", MacHealthLevel::high },
             { MacHeat::serious, P::critical, false, "Out of memory", MacHealthLevel::high },
             { MacHeat::serious, P::warning, true, "Running hot", MacHealthLevel::raised },
             { MacHeat::normal, P::warning, true, "Memory is tight", MacHealthLevel::raised },
             { MacHeat::fair, P::normal, true, "Swapping a lot", MacHealthLevel::raised },
             { MacHeat::fair, P::normal, false, "Running smoothly", MacHealthLevel::calm },
         }) {
        EXPECT_EQ(MacHealthText::verdict(row.heat, row.pressure, row.swapping),
            std::make_pair(row.text, row.level));
    }
    EXPECT_EQ(MacHealthText::pressure(P::normal), "Normal");
    EXPECT_EQ(MacHealthText::pressure(P::warning), "Elevated");
    EXPECT_EQ(MacHealthText::pressure(P::critical), "Critical");
}

TEST(MachineHealthText, swappingHardIsHalfTheMemoryRoundedDown)
{
    // Half of 16 GiB is 8 GiB: reaching it counts, one byte less does not. A total of 0 means the
    // size is unknown and gives false, however much swap is in use.
    EXPECT_TRUE(MacHealthText::isSwappingHard(8 * gib, 16 * gib));
    EXPECT_FALSE(MacHealthText::isSwappingHard(8 * gib - 1, 16 * gib));
    EXPECT_FALSE(MacHealthText::isSwappingHard(8 * gib, 0));
    // 1 / 2 is 0, so even no swap at all reaches half of a single byte.
    EXPECT_TRUE(MacHealthText::isSwappingHard(0, 1));
    // Half of 2 is 1, which 0 does not reach. Half of 3 rounds down to 1, so a single byte is
    // enough.
    EXPECT_FALSE(MacHealthText::isSwappingHard(0, 2));
    EXPECT_TRUE(MacHealthText::isSwappingHard(1, 3));
}

TEST(MachineHealthText, memoryAndSwapInTwoLocales)
{
    // 12'345'678'901 bytes are about 11.498 GiB, shown as 11.5. The decimal sign follows the
    // locale, while the word "of" stays English.
    EXPECT_EQ(MacHealthText::memory(12'345'678'901, 17'179'869'184, "en_US"), "11.5 of 16 GB");
    EXPECT_EQ(MacHealthText::memory(12'345'678'901, 17'179'869'184, "de_DE"), "11,5 of 16 GB");
    // The smallest whole byte count at or above 99.95 GiB, where one decimal would round to 100.0.
    // From there on the decimal is dropped and the text is 100; one byte less still reads 99.9.
    const auto edge = static_cast<std::uint64_t>(std::ceil(99.95 * static_cast<double>(gib)));
    EXPECT_EQ(MacHealthText::memory(edge, 128 * gib, "en_US"), "100 of 128 GB");
    EXPECT_EQ(MacHealthText::memory(edge - 1, 128 * gib, "en_US"), "99.9 of 128 GB");
    // The total rounds halves away from zero: 15.5 GiB is 16.
    EXPECT_EQ(MacHealthText::memory(0, 31 * gib / 2, "en_US"), "0.0 of 16 GB");

    EXPECT_EQ(MacHealthText::swap(0, "en_US"), "None");
    EXPECT_EQ(MacHealthText::swap(2 * gib, "en_US"), "2 GB");
    EXPECT_EQ(MacHealthText::swap(2 * gib, "de_DE"), "2 GB");
    // Amounts beyond the signed 64-bit range are shown as the largest signed value instead of
    // wrapping to a negative size.
    EXPECT_EQ(MacHealthText::swap(UINT64_MAX, "en_US"),
        MacHealthText::swap(static_cast<std::uint64_t>(INT64_MAX), "en_US"));
}

TEST(MachineHealthText, uptimeInTwoLocales)
{
    struct Row
    {
        double seconds;
        std::string english;
        std::string german;
    };
    // Units are cut off, not rounded: 86'399 seconds are one short of a day and read 23h 59m. Zero
    // units are left out, so 3'600 is just 1h. The last row is 3 days, 2 hours and 59 seconds, and
    // the seconds vanish. A negative uptime counts as zero.
    for (const auto &row : std::vector<Row> {
             { 59, "0m", "0 Min." },
             { -5, "0m", "0 Min." },
             { 3'600, "1h", "1 Std." },
             { 86'399, "23h 59m", "23 Std., 59 Min." },
             { 86'400, "1d", "1 T" },
             { 3 * 86'400 + 7'200 + 59, "3d 2h", "3 T, 2 Std." },
         }) {
        EXPECT_EQ(MacHealthText::uptime(row.seconds, "en_US"), row.english) << row.seconds;
        EXPECT_EQ(MacHealthText::uptime(row.seconds, "de_DE"), row.german) << row.seconds;
    }
}

TEST(MachineHealthText, bootTimeByAgeInTwoLocales)
{
    const IcuCalendar utc = IcuCalendar::gregorian("UTC");
    const Date boot { 1'700'000'000 }; // Tuesday 14 November 2023, 22:13:20 UTC
    // 518'400 seconds are exactly six days. From that age on the text is a date; one second
    // younger, it is still a weekday with a time.
    const Date sixDaysOn = boot.adding(518'400);
    EXPECT_EQ(MacHealthText::bootTime(boot, sixDaysOn, "en_US", utc), "Nov 14");
    EXPECT_EQ(MacHealthText::bootTime(boot, sixDaysOn, "de_DE", utc), "14. Nov.");
    // The character before PM is a narrow no-break space (U+202F), so a plain space in the
    // expected text would not match.
    EXPECT_EQ(MacHealthText::bootTime(boot, sixDaysOn.adding(-1), "en_US", utc), "Tue 10:13\u202fPM");
    EXPECT_EQ(MacHealthText::bootTime(boot, sixDaysOn.adding(-1), "de_DE", utc), "Di., 22:13");
}

// Holds one proc tree and one sys tree per test. A test writes the files it needs before calling
// probe().read(), and whatever it leaves out plays the part of something the machine does not
// offer.
class MachineHealthProbeTree : public testing::Test
{
protected:
    // Writes one thermal zone the way sysfs lays it out. The temperature is text, so that a test
    // can also write one that is no number. Each trip pair is the kind followed by its
    // temperature, and its place in the list becomes the number in the file name.
    void zone(int index, std::string_view temperature,
        const std::vector<std::pair<std::string, std::string>> &trips)
    {
        const std::string folder = "class/thermal/thermal_zone" + std::to_string(index) + "/";
        sys.write(folder + "temp", std::string(temperature) + "\n");
        for (std::size_t trip = 0; trip < trips.size(); ++trip) {
            const std::string prefix = folder + "trip_point_" + std::to_string(trip) + "_";
            sys.write(prefix + "type", trips[trip].first + "\n");
            sys.write(prefix + "temp", trips[trip].second + "\n");
        }
    }

    // Both the statistics and the probe itself are given the two roots. Leaving either at its
    // default would mix figures of the real machine into the test.
    MacHealthProbe probe()
    {
        return MacHealthProbe(std::make_shared<SystemStatsProbe>(
                                  std::make_shared<LinuxHostStatistics>(proc.root(), sys.root())),
            proc.root(), sys.root());
    }

    test::FixtureTree proc { "proc" };
    test::FixtureTree sys { "sys" };
};

TEST_F(MachineHealthProbeTree, readsBootHeatMemoryAndPressure)
{
    proc.write("stat", "cpu  1 1 1 1 0 0 0 0 0 0\nbtime 1700000000\n");
    proc.write("meminfo", "MemTotal:       16384 kB\nMemFree: 1024 kB\nMemAvailable:    4096 kB\n"
                          "SwapTotal:       8192 kB\nSwapFree:        2048 kB\n");
    proc.write("pressure/memory", "some avg10=12.00 avg60=1.00 avg300=0.00 total=1\n"
                                  "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    zone(0, "45000", { { "critical", "105000" } });
    // 91 degrees is past the passive point at 90 but below the critical one at 110, which makes
    // the heat fair. The 60 degree active point does not count, and the zone without a readable
    // temperature is left out.
    zone(1, "91000", { { "active", "60000" }, { "passive", "90000" }, { "critical", "110000" } });
    zone(2, "unreadable", { { "critical", "1" } });

    const MacHealthReading reading = probe().read();
    EXPECT_EQ(reading.bootTime, Date { 1'700'000'000 });
    EXPECT_EQ(reading.heat, MacHeat::fair);
    // The "some" line stands at 12.00 over ten seconds while the "full" line is at zero, and that
    // gives a warning, not a critical state.
    EXPECT_EQ(reading.pressure, SystemStatsPressure::warning);
    EXPECT_EQ(reading.memoryTotal, 16384u * 1024);
    // Used memory is the total less what is available, 16384 - 4096 = 12288 kB. Taking MemFree
    // instead would give 15360. Swap in use is 8192 - 2048 = 6144 kB.
    EXPECT_EQ(reading.memoryUsed, 12288u * 1024);
    EXPECT_EQ(reading.swapUsed, 6144u * 1024);
}

TEST_F(MachineHealthProbeTree, unreadableMachineGivesTheQuietReading)
{
    // A boot time of 0 counts as unknown, not as 1970.
    proc.write("stat", "btime 0\n");
    const MacHealthReading reading = probe().read();
    EXPECT_EQ(reading.bootTime, std::nullopt);
    EXPECT_EQ(reading.heat, MacHeat::normal);
    EXPECT_EQ(reading.pressure, SystemStatsPressure::normal);
    EXPECT_EQ(reading.memoryUsed, std::nullopt);
    // Missing swap figures read as 0, whereas missing memory use stays empty. The total falls back
    // on the physical memory that the statistics report.
    EXPECT_EQ(reading.swapUsed, 0u);
    EXPECT_EQ(reading.memoryTotal, probe().stats()->physicalMemory());
}

// `free -b` as procps writes it: total, used and the rest of the Mem and Swap lines.
std::vector<std::uint64_t> freeFigures(const std::string &text, std::string_view line)
{
    std::istringstream lines(text);
    for (std::string row; std::getline(lines, row);) {
        if (!row.starts_with(line))
            continue;
        std::istringstream fields(row.substr(line.size()));
        std::vector<std::uint64_t> figures;
        // Stops at the end of the row or at the first field that is no number. A label found in no
        // row gives an empty list, which the caller's size checks turn into a failure.
        for (std::uint64_t figure = 0; fields >> figure;)
            figures.push_back(figure);
        return figures;
    }
    return {};
}

TEST(MachineHealthLive, agreesWithProcAndFree)
{
    const auto free = DevTool::run("/usr/bin/free", { "-b" }, std::nullopt, std::nullopt, 10);
    // Without the free tool there is nothing to compare with, so the test is skipped, not failed.
    if (!free || !free->succeeded())
        GTEST_SKIP() << "free (procps) cannot run on this machine";
    const MacHealthReading reading = MacHealthProbe().read();
    const auto memory = freeFigures(free->output, "Mem:");
    const auto swap = freeFigures(free->output, "Swap:");
    ASSERT_GE(memory.size(), 2u);
    ASSERT_GE(swap.size(), 2u);
    EXPECT_EQ(reading.memoryTotal, memory[0]);
    ASSERT_TRUE(reading.memoryUsed);
    // Both take used as total less available; memory moves a little between the two reads.
    const double drift = static_cast<double>(memory[0]) * 0.05;
    // The margin is 5 percent of all memory, about 0.8 GiB on a 16 GiB machine, and the swap
    // figures below share it. The total does not move and must match exactly.
    EXPECT_NEAR(static_cast<double>(*reading.memoryUsed), static_cast<double>(memory[1]), drift);
    EXPECT_NEAR(static_cast<double>(reading.swapUsed), static_cast<double>(swap[1]), drift);

    // Reads word by word until btime turns up, then takes the number after it. The boot time is
    // fixed while the system runs, so it is compared without a margin.
    std::ifstream stat("/proc/stat");
    std::string word;
    double btime = 0;
    while (stat >> word)
        if (word == "btime" && stat >> btime)
            break;
    EXPECT_EQ(reading.bootTime, Date { btime });
}

} // namespace
