/*
 * Checks how raw sensor values become a reading of temperatures and fans. Most tests give the
 * reader a fake backend and step time by hand from a fixed start, which shows which keys it asks
 * for, how long it keeps a choice or an old value, and what a reset clears. Others take the fan
 * rule, the averages, the levels and the hold on their own. The last group runs the live backend
 * on directory trees that imitate a machine's file system, and finally on the machine itself.
 */
#include <Support/TestEnvironment.h>

#include <TarnwickKit/System/MacSensorsReader.h>
#include <TarnwickPlatform/Devices/Hwmon.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

using Part = MacSensorPart;
using Tier = MacChip::Tier;
using Reading = HIDTemperatureSensors::Reading;

const fs::path fixtures = TARNWICK_FIXTURES_DIR;
// Every time handed to the reader is counted from here, so waits of a minute or an hour cost
// nothing.
constexpr Date start { 1'800'000'000 };

// Sensors set by the test; it counts what the reader asks.
class FakeSensors final : public MacSensorsBackend
{
public:
    std::map<std::string, double> smc;
    std::vector<Reading> hid;
    std::vector<std::string> smcAsks;
    int hidAsks = 0;
    int closes = 0;

    std::optional<double> smcValue(std::string_view key) override
    {
        // Recorded even when the key is missing, so a test can see a search that found nothing.
        smcAsks.emplace_back(key);
        const auto found = smc.find(std::string(key));
        return found == smc.end() ? std::nullopt : std::optional<double>(found->second);
    }

    std::vector<Reading> hidTemperatures(const std::vector<std::string> &prefixes) override
    {
        ++hidAsks;
        std::vector<Reading> matching;
        for (const auto &reading : hid) {
            for (const auto &prefix : prefixes) {
                if (reading.name.starts_with(prefix)) {
                    matching.push_back(reading);
                    // A sensor that matches two prefixes is returned once; without the break it
                    // would weigh double in an average.
                    break;
                }
            }
        }
        return matching;
    }

    void close() override { ++closes; }

    // Looks at all requests since smcAsks was last cleared, so a test clears the list before the
    // read it wants to judge.
    bool asked(const std::string &key) const
    {
        return std::find(smcAsks.begin(), smcAsks.end(), key) != smcAsks.end();
    }
};

class SensorsReader : public testing::Test
{
protected:
    std::shared_ptr<MacSensorsReader> readerFor(MacChip chip)
    {
        return MacSensorsReader::make(chip, sensors);
    }

    // Shared with the reader, so values changed here after it is made show up in its next read.
    std::shared_ptr<FakeSensors> sensors = std::make_shared<FakeSensors>();
};

TEST_F(SensorsReader, ChoosesTheFirstBelievableCandidateAndAveragesIt)
{
    // 200 is not believable, so the mean is (50 + 60) / 2 = 55. Tp01 still belongs to the chosen
    // source, because the choice keeps the candidate's answering keys and filters their values at
    // each read.
    sensors->smc
        = { { "Tp09", 50 }, { "Tp0T", 60 }, { "Tp01", 200 }, { "Tg05", 40 }, { "TB0T", 30 } };
    const auto reader = readerFor(MacChip::m(1, Tier::base));
    const MacSensorsReading reading = reader->read(start);
    EXPECT_EQ(reading, (MacSensorsReading { 55, std::nullopt, 40, 30, {} }));
    EXPECT_TRUE(reading.hasProcessorTemperature());
    const auto chosen = reader->chosenSources();
    EXPECT_EQ(chosen.at(Part::cpu), MacSensorSource::smc({ "Tp09", "Tp0T", "Tp01" }));
    EXPECT_EQ(chosen.at(Part::gpu), MacSensorSource::smc({ "Tg05" }));
    EXPECT_FALSE(chosen.contains(Part::soc));
}

TEST_F(SensorsReader, PassesOverCandidatesWithOnlyUnbelievableValues)
{
    // The first candidate has only 200 and -5, so it is passed over. The next one wins alone:
    // averaging TC0E with TCAD would give 62.5, not 55.
    sensors->smc = { { "TC0C", 200 }, { "TC1C", -5 }, { "TC0E", 55 }, { "TCAD", 70 } };
    const auto reader = readerFor(MacChip::of(MacChip::Kind::intel));
    EXPECT_EQ(reader->read(start).cpu, 55);
    EXPECT_EQ(reader->chosenSources().at(Part::cpu), MacSensorSource::smc({ "TC0E" }));
}

TEST_F(SensorsReader, OneBelievableValueIsEnoughAndOnlyBelievableOnesCount)
{
    // 80 is too hot to be believed for a battery. The result is 36 and not the mean of 58, while
    // both keys stay in the source.
    sensors->smc = { { "TB1T", 80 }, { "TB2T", 36 } };
    const auto reader = readerFor(MacChip::of(MacChip::Kind::intel));
    EXPECT_EQ(reader->read(start).battery, 36);
    EXPECT_EQ(reader->chosenSources().at(Part::battery), MacSensorSource::smc({ "TB1T", "TB2T" }));
}

TEST_F(SensorsReader, AnUncoveredPartIsLookedForAgainAfterAMinute)
{
    sensors->smc = { { "Tp09", 50 } };
    const auto reader = readerFor(MacChip::m(1, Tier::base));
    reader->read(start);
    sensors->smcAsks.clear();
    // One second short of the minute the missing battery isn't searched for. The key is added only
    // after this check.
    reader->read(start.adding(59));
    EXPECT_FALSE(sensors->asked("TB0T"));
    sensors->smc["TB0T"] = 31;
    EXPECT_EQ(reader->read(start.adding(60)).battery, 31);
    EXPECT_TRUE(sensors->asked("TB0T"));
    // The processor already has its source, so the new search leaves its candidates alone.
    EXPECT_FALSE(sensors->asked("Tp0T"));
}

TEST_F(SensorsReader, OnceCoveredItPicksAgainOnlyAfterReset)
{
    // FNum is 0, which settles the fan count, and cpu, gpu and battery each have a key. Nothing is
    // left to look for, even an hour later.
    sensors->smc = { { "Tp09", 50 }, { "Tg05", 40 }, { "TB0T", 30 }, { "FNum", 0 } };
    const auto reader = readerFor(MacChip::m(1, Tier::base));
    reader->read(start);
    sensors->smcAsks.clear();
    reader->read(start.adding(3600));
    EXPECT_FALSE(sensors->asked("Tp0T"));
    EXPECT_FALSE(sensors->asked("FNum"));
    // Reset closes the backend and forgets the choices and the fan count, so the next read
    // searches from the start.
    reader->reset();
    EXPECT_EQ(sensors->closes, 1);
    EXPECT_TRUE(reader->chosenSources().empty());
    reader->read(start.adding(3601));
    EXPECT_TRUE(sensors->asked("Tp0T"));
    EXPECT_TRUE(sensors->asked("FNum"));
}

TEST_F(SensorsReader, TheLastGoodValueBridgesTenSeconds)
{
    sensors->smc = { { "Tp09", 50 } };
    const auto reader = readerFor(MacChip::m(1, Tier::base));
    EXPECT_EQ(reader->read(start).cpu, 50);
    // 400 is not believable, so the old 50 fills in. Its age counts from the last good read: at
    // exactly 10 s it still holds, at 10.5 s it is gone.
    sensors->smc["Tp09"] = 400;
    EXPECT_EQ(reader->read(start.adding(10)).cpu, 50);
    EXPECT_EQ(reader->read(start.adding(10.5)).cpu, std::nullopt);
    sensors->smc["Tp09"] = 52;
    EXPECT_EQ(reader->read(start.adding(11)).cpu, 52);
    // The bad spell did not cost the key its place as the chosen source.
    EXPECT_EQ(reader->chosenSources().at(Part::cpu), MacSensorSource::smc({ "Tp09" }));
}

TEST_F(SensorsReader, HIDSensorsWhereTheChipHasThem)
{
    // The two core clusters average to (55 + 45) / 2 = 50. The PMU value of 70 is left out,
    // because the chip as a whole isn't needed once the cores are known.
    sensors->hid = { { "pACC MTR Temp Sensor0", 55 }, { "eACC MTR Temp Sensor1", 45 },
        { "GPU MTR Temp Sensor2", 48 }, { "gas gauge battery", 33 }, { "PMU tdie1", 70 } };
    const auto reader = readerFor(MacChip::of(MacChip::Kind::otherAppleSilicon));
    EXPECT_EQ(reader->read(start), (MacSensorsReading { 50, std::nullopt, 48, 33, {} }));
    EXPECT_EQ(
        reader->chosenSources().at(Part::battery), MacSensorSource::hid({ "gas gauge battery" }));
}

TEST_F(SensorsReader, TheChipAsAWholeStandsInForUnknownCores)
{
    // No core sensor answers, so the chip value is used: (70 + 60) / 2 = 65. The source stores the
    // name prefixes, not the full sensor names.
    sensors->hid = { { "PMU tdie1", 70 }, { "PMU2 tdie1", 60 } };
    const auto reader = readerFor(MacChip::of(MacChip::Kind::otherAppleSilicon));
    EXPECT_EQ(reader->read(start).soc, 65);
    EXPECT_EQ(
        reader->chosenSources().at(Part::soc), MacSensorSource::hid({ "PMU tdie", "PMU2 tdie" }));
}

// An unknown chip has no keys of its own: only those the hardware monitors serve, and the fans.
TEST_F(SensorsReader, AnUnknownChipHasTheMonitorsTemperaturesAndFans)
{
    // TG0P has a value, yet the gpu stays empty because that key isn't used for an unknown chip.
    // F0Mn is missing, so the fan's minimum becomes 0.
    sensors->smc = { { "TC0P", 50 }, { "TG0P", 40 }, { "FNum", 1 }, { "F0Ac", 1000 },
        { "F0Mx", 5000 } };
    const auto reader = readerFor(MacChip::of(MacChip::Kind::unknown));
    EXPECT_EQ(reader->read(start),
        (MacSensorsReading { 50, std::nullopt, std::nullopt, std::nullopt, { { 0, 1000, 0, 5000 } } }));
}

struct FanCountCase
{
    double fnum;
    std::vector<int> indices;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the type's namespace.
// It replaces a byte dump in failure messages.
void PrintTo(const FanCountCase &row, std::ostream *os)
{
    *os << "FNum " << row.fnum;
}

class SensorsFanCount : public testing::TestWithParam<FanCountCase>
{
};

TEST_P(SensorsFanCount, ComesFromFNum)
{
    auto sensors = std::make_shared<FakeSensors>();
    sensors->smc["FNum"] = GetParam().fnum;
    // Sixteen fans have valid keys, more than any row expects, so the count in FNum alone decides
    // the result.
    for (int index = 0; index < 16; ++index) {
        const auto [actual, minimum, maximum] = MacSensorCatalog::fanKeys(index);
        sensors->smc[actual] = 1000 + index;
        sensors->smc[maximum] = 6000;
    }
    const auto reader = MacSensorsReader::make(MacChip::of(MacChip::Kind::unknown), sensors);
    std::vector<int> indices;
    for (const auto &fan : reader->read(start).fans)
        indices.push_back(fan.index);
    EXPECT_EQ(indices, GetParam().indices) << GetParam().fnum;
}

// A fraction is cut off, so 2.9 gives two fans and 0.5 none. 10 is the most accepted; 11 gives no
// fans rather than ten. 1e30 fits no int, so it must be refused before any conversion.
INSTANTIATE_TEST_SUITE_P(Cases, SensorsFanCount,
    testing::Values(FanCountCase { 2.9, { 0, 1 } }, FanCountCase { 11, {} },
        FanCountCase { 0.5, {} }, FanCountCase { -1, {} }, FanCountCase { 1e30, {} },
        FanCountCase { 10, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } }));

TEST_F(SensorsReader, TheFanCountIsReadOnceUntilReset)
{
    sensors->smc
        = { { "FNum", 1 }, { "F0Ac", 1000 }, { "F0Mx", 5000 }, { "F1Ac", 900 }, { "F1Mx", 5000 } };
    const auto reader = readerFor(MacChip::of(MacChip::Kind::unknown));
    EXPECT_EQ(reader->read(start).fans.size(), 1u);
    sensors->smc["FNum"] = 2;
    // Two minutes exceed the retry time of a missing temperature, but a known fan count isn't
    // asked for again.
    EXPECT_EQ(reader->read(start.adding(120)).fans.size(), 1u);
    reader->reset();
    EXPECT_EQ(reader->read(start.adding(121)).fans.size(), 2u);
}

struct FanCase
{
    const char *name;
    std::optional<double> rpm;
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<MacFanReading> expected;
};

void PrintTo(const FanCase &row, std::ostream *os)
{
    *os << row.name;
}

class SensorsFanRule : public testing::TestWithParam<FanCase>
{
};

TEST_P(SensorsFanRule, KeepsOnlyBelievableFans)
{
    const auto &row = GetParam();
    // Index 3 is passed through unchanged; an expected nullopt means the fan is left out
    // altogether.
    EXPECT_EQ(MacFanReading::make(3, row.rpm, row.minimum, row.maximum), row.expected);
}

// Comparisons of order with NaN are false, so a test for "too small or too large" would let it
// through. The rows below make sure it is refused.
const double nan = std::nan("");

// The maximum must lie from 500 to 12,000, both included. The speed may exceed it by a quarter:
// 7,500 / 6,000 = 1.25 passes, 7,560 / 6,000 = 1.26 does not. A missing minimum counts as 0, but
// one that is negative, NaN or equal to the maximum rejects the fan.
INSTANTIATE_TEST_SUITE_P(Cases, SensorsFanRule,
    testing::Values(FanCase { "ordinary", 2000, 1200, 6000, MacFanReading { 3, 2000, 1200, 6000 } },
        FanCase { "noMinimumIsZero", 2000, std::nullopt, 6000, MacFanReading { 3, 2000, 0, 6000 } },
        FanCase { "stopped", 0, 0, 6000, MacFanReading { 3, 0, 0, 6000 } },
        FanCase { "smallestMaximum", 100, 0, 500, MacFanReading { 3, 100, 0, 500 } },
        FanCase { "largestMaximum", 100, 0, 12000, MacFanReading { 3, 100, 0, 12000 } },
        FanCase { "overspeedAtTheLimit", 7500, 0, 6000, MacFanReading { 3, 7500, 0, 6000 } },
        FanCase { "noSpeed", std::nullopt, 0, 6000, std::nullopt },
        FanCase { "noMaximum", 2000, 0, std::nullopt, std::nullopt },
        FanCase { "maximumTooSmall", 100, 0, 499, std::nullopt },
        FanCase { "maximumTooLarge", 100, 0, 12001, std::nullopt },
        FanCase { "overspeed", 7560, 0, 6000, std::nullopt },
        FanCase { "negativeSpeed", -1, 0, 6000, std::nullopt },
        FanCase { "negativeMinimum", 2000, -1, 6000, std::nullopt },
        FanCase { "minimumAtTheMaximum", 2000, 6000, 6000, std::nullopt },
        FanCase { "speedNotANumber", nan, 0, 6000, std::nullopt },
        FanCase { "maximumNotANumber", 2000, 0, nan, std::nullopt },
        FanCase { "minimumNotANumber", 2000, nan, 6000, std::nullopt }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SensorsFanShare, OfTheMaximumAndStopped)
{
    EXPECT_DOUBLE_EQ(MacFanReading::make(0, 3000, 0, 6000)->share(), 0.5);
    // A fan may run faster than its stated maximum, but the share is capped at 1.
    EXPECT_DOUBLE_EQ(MacFanReading::make(0, 7000, 0, 6000)->share(), 1.0);
    // Anything below one turn a minute counts as stopped, which absorbs small noise around zero.
    EXPECT_TRUE(MacFanReading::make(0, 0.5, 0, 6000)->isStopped());
    EXPECT_FALSE(MacFanReading::make(0, 1, 0, 6000)->isStopped());
}

TEST(SensorsMath, MeanOfTheBelievableValues)
{
    const CelsiusRange range { 10, 125 };
    // Both ends of the range count: (40 + 50 + 10 + 125) / 4 = 56.25, with 200 and NaN left out.
    // With nothing left the mean is nullopt, not 0.
    EXPECT_EQ(MacSensorMath::mean({ 40, 50, 200, nan, 10, 125 }, range), 56.25);
    EXPECT_EQ(MacSensorMath::mean({ 5, 130 }, range), std::nullopt);
    EXPECT_EQ(MacSensorMath::mean({}, range), std::nullopt);
}

TEST(SensorsMath, LevelsAndGauges)
{
    using MacTemperatureLevels::level;
    // A limit belongs to the higher level: a battery is warm from 40 and hot from 45, a processor
    // hot from 100. NaN falls back to normal.
    EXPECT_EQ(level(Part::battery, 45), MacTemperatureLevel::hot);
    EXPECT_EQ(level(Part::battery, 40), MacTemperatureLevel::warm);
    EXPECT_EQ(level(Part::battery, 39.9), MacTemperatureLevel::normal);
    EXPECT_EQ(level(Part::cpu, 99.9), MacTemperatureLevel::warm);
    EXPECT_EQ(level(Part::gpu, 100), MacTemperatureLevel::hot);
    EXPECT_EQ(level(Part::soc, 89), MacTemperatureLevel::normal);
    EXPECT_EQ(level(Part::cpu, nan), MacTemperatureLevel::normal);
    // The scale runs from 20 to 105 and is clamped at both ends. Its middle is 20 + 85 / 2 = 62.5,
    // which the gpu row below uses as well.
    EXPECT_DOUBLE_EQ(MacSensorMath::gaugeFraction(Part::cpu, 20), 0);
    EXPECT_DOUBLE_EQ(MacSensorMath::gaugeFraction(Part::cpu, 10), 0);
    EXPECT_DOUBLE_EQ(MacSensorMath::gaugeFraction(Part::cpu, 105), 1);
    EXPECT_DOUBLE_EQ(MacSensorMath::gaugeFraction(Part::cpu, 130), 1);
    EXPECT_DOUBLE_EQ(MacSensorMath::gaugeFraction(Part::battery, 30), 0.5);
    EXPECT_DOUBLE_EQ(MacSensorMath::gaugeFraction(Part::gpu, 62.5), 0.5);
}

TEST(SensorsMath, LevelsAreStoredAsTheirRawValue)
{
    EXPECT_EQ(MacTemperatureLevels::toJSON(MacTemperatureLevel::warm), nlohmann::json("warm"));
    EXPECT_EQ(MacTemperatureLevels::fromJSON(nlohmann::json("hot")), MacTemperatureLevel::hot);
    // The stored text must match exactly; a different case or another JSON type gives nullopt
    // rather than a default level.
    EXPECT_EQ(MacTemperatureLevels::fromJSON(nlohmann::json("Hot")), std::nullopt);
    EXPECT_EQ(MacTemperatureLevels::fromJSON(nlohmann::json(2)), std::nullopt);
}

TEST(SensorsHold, KeepsAValueForItsDuration)
{
    MacSensorHold hold(10);
    EXPECT_EQ(hold.accept(std::nullopt, start), std::nullopt);
    EXPECT_EQ(hold.accept(40, start), 40);
    EXPECT_EQ(hold.accept(std::nullopt, start.adding(5)), 40);
    // Handing out the held value does not renew it. The age still counts from the accepted 40, so
    // 10 s is the last moment it is returned.
    EXPECT_EQ(hold.accept(std::nullopt, start.adding(10)), 40);
    EXPECT_EQ(hold.accept(std::nullopt, start.adding(10.01)), std::nullopt);
    // Once too old, the value is dropped and not merely hidden, so it cannot come back later.
    EXPECT_FALSE(hold.last);
    EXPECT_EQ(hold.accept(std::nullopt, start.adding(10.02)), std::nullopt);
}

TEST_F(SensorsReader, DiagnosticsDescribeWhatIsRead)
{
    // FNum says two fans but only fan 0 has keys, so one fan line follows the count. Its share is
    // 1,200 / 6,000 = 0.20, taken from the maximum without regard to the minimum of 1,000. The
    // battery has no SMC key and falls back to HID.
    sensors->smc = { { "Tp09", 50 }, { "Tp0T", 60 }, { "Tg05", 40 }, { "FNum", 2 },
        { "F0Ac", 1200 }, { "F0Mn", 1000 }, { "F0Mx", 6000 } };
    sensors->hid = { { "gas gauge battery", 31.5 } };
    const auto reader = readerFor(MacChip::m(1, Tier::max));
    EXPECT_EQ(reader->diagnostics(start),
        (std::vector<std::string> {
            "chip m(generation: 1, tier: max)",
            "cpu 55.00 from SMC Tp09=50.00 Tp0T=60.00",
            "soc none (not needed: the cores are known)",
            "gpu 40.00 from SMC Tg05=40.00",
            "battery 31.50 from HID gas gauge battery=31.50",
            "fans 2 (FNum 2.00)",
            "fan 0 1200.00 rpm, min 1000.00, max 6000.00, share 0.20",
        }));
}

TEST_F(SensorsReader, DiagnosticsOfAMachineWithoutSources)
{
    // No read comes first: diagnostics looks for sources itself and still names each part, with
    // the reason why it is empty.
    const auto reader = readerFor(MacChip::of(MacChip::Kind::unknown));
    EXPECT_EQ(reader->diagnostics(start),
        (std::vector<std::string> { "chip unknown", "cpu none (no source on this computer)",
            "soc none (no source on this computer)", "gpu none (no source on this computer)",
            "battery none (no source on this computer)", "fans 0 (FNum none)" }));
}

// What the live probe does at start-up to decide whether the sensors module is available.
bool sensorsAvailable(const MacSensorsReading &reading)
{
    return reading.hasProcessorTemperature() || !reading.fans.empty();
}

// Chip detection and backend get the same root, so the rules fit the files being read. The reading
// is a copy and stays valid after the reset closes the backend.
MacSensorsReading readMachine(const fs::path &root)
{
    const auto reader = MacSensorsReader::make(
        MacChip::detect(root), std::make_shared<MacSensorsLiveBackend>(root));
    const auto reading = reader->read(start);
    reader->reset();
    return reading;
}

TEST(SensorsOnHardwareMonitors, ADesktopWithCoretempAndTwoFans)
{
    const auto reading = readMachine(fixtures / "hwmon-desktop");
    ASSERT_TRUE(reading.cpu);
    // The mean of three values, as many as this machine has coretemp cores: 136 / 3 is about
    // 45.33. Neither fan states a minimum above 0 in the result.
    EXPECT_NEAR(*reading.cpu, (44.0 + 45 + 47) / 3, 1e-4);
    EXPECT_EQ(reading.soc, std::nullopt);
    EXPECT_EQ(reading.gpu, std::nullopt);
    EXPECT_EQ(reading.battery, std::nullopt);
    EXPECT_EQ(
        reading.fans, (std::vector<MacFanReading> { { 0, 1200, 0, 4900 }, { 1, 850, 0, 3200 } }));
    EXPECT_TRUE(sensorsAvailable(reading));
}

TEST(SensorsOnHardwareMonitors, AnIntelMacBookWithTheControllersDriver)
{
    const auto reading = readMachine(fixtures / "hwmon-macbook");
    ASSERT_TRUE(reading.cpu && reading.gpu && reading.battery);
    // Compared with a small tolerance, since the values pass through floating-point conversion.
    EXPECT_NEAR(*reading.cpu, 52.5, 1e-4);
    EXPECT_NEAR(*reading.gpu, 55, 1e-4);
    EXPECT_NEAR(*reading.battery, 31, 1e-4);
    EXPECT_EQ(reading.fans,
        (std::vector<MacFanReading> { { 0, 2160, 2160, 6156 }, { 1, 2000, 2000, 5700 } }));
}

// The chip rules name neither AMD nor ARM boards; their monitors' drivers still say what they
// measure.
TEST(SensorsOnHardwareMonitors, AnyMakersMachineIsReadByItsDriversNames)
{
    const struct
    {
        const char *machine;
        MacChip::Kind chip;
        double cpu;
        double gpu;
    } machines[] = {
        { "hwmon-amd-desktop", MacChip::Kind::unknown, (48.5 + 46.5) / 2, 41 },
        { "hwmon-amd-laptop", MacChip::Kind::unknown, 55.25, 49 },
        { "hwmon-arm-board", MacChip::Kind::otherAppleSilicon, 45, 43.125 },
    };
    for (const auto &row : machines) {
        const fs::path root = fixtures / row.machine;
        // The ARM board is classed as otherAppleSilicon although it isn't a Mac, so its values
        // have to come from the driver names.
        EXPECT_EQ(MacChip::detect(root).kind, row.chip) << row.machine;
        const auto reading = readMachine(root);
        ASSERT_TRUE(reading.cpu && reading.gpu) << row.machine;
        EXPECT_NEAR(*reading.cpu, row.cpu, 1e-4) << row.machine;
        EXPECT_NEAR(*reading.gpu, row.gpu, 1e-4) << row.machine;
        EXPECT_EQ(reading.soc, std::nullopt) << row.machine;
        EXPECT_EQ(reading.battery, std::nullopt) << row.machine;
        // The fan rule needs a maximum, so these fans are left out. The temperature alone keeps
        // the module available.
        EXPECT_TRUE(reading.fans.empty()) << row.machine << ": no fan gives its maximum";
        EXPECT_TRUE(sensorsAvailable(reading)) << row.machine;
    }
}

TEST(SensorsOnHardwareMonitors, AZoneWithAMonitorOfItsOwnIsListedOnce)
{
    const auto inventory = HwmonInventory::read(fixtures / "hwmon-arm-board");
    std::vector<std::string> drivers;
    for (const auto &channel : inventory.temperatures)
        drivers.push_back(channel.driver);
    // Linux can show one thermal zone both as a zone and as a monitor. Listing it twice would
    // count it twice in an average.
    EXPECT_EQ(drivers, (std::vector<std::string> { "cpu_thermal", "gpu_thermal" }));
}

TEST(SensorsOnHardwareMonitors, AMachineWithoutMonitorsHasNoSensors)
{
    const auto reading = readMachine(fixtures / "hwmon-none");
    EXPECT_EQ(reading, MacSensorsReading {});
    EXPECT_FALSE(sensorsAvailable(reading));
}

TEST(SensorsOnHardwareMonitors, AFailedOpenWaitsForClose)
{
    const fs::path root = test::testHome() / "machine";
    MacSensorsLiveBackend backend(root);
    // The directory doesn't exist yet, so this first request fails, and the backend remembers
    // that.
    EXPECT_EQ(backend.smcValue("TC0P"), std::nullopt);
    const fs::path monitor = root / "sys/class/hwmon/hwmon0";
    fs::create_directories(monitor);
    std::ofstream(monitor / "name") << "acpitz\n";
    std::ofstream(monitor / "temp1_input") << "41000\n";
    // The files are there by now, but the remembered failure still answers. Only close() clears it
    // and lets the next request open the directory again.
    EXPECT_EQ(backend.smcValue("TC0P"), std::nullopt);
    EXPECT_TRUE(backend.hidTemperatures({}).empty());
    backend.close();
    // The kernel's files give thousandths of a degree, so 41000 reads as 41.
    EXPECT_EQ(backend.smcValue("TC0P"), 41);
}

TEST(SensorsOnHardwareMonitors, TheInventoryListsChannelsInNumberOrder)
{
    const auto inventory = HwmonInventory::read(fixtures / "hwmon-desktop");
    std::vector<std::string> labels;
    for (const auto &channel : inventory.temperatures)
        labels.push_back(channel.driver + "/" + channel.label);
    // Channels follow their numbers, since sorting the names as text would put temp10 before
    // temp2. A channel without a label keeps an empty one, and the x86_pkg_temp zone comes after
    // the monitors.
    EXPECT_EQ(labels,
        (std::vector<std::string> { "acpitz/", "coretemp/Package id 0", "coretemp/Core 0",
            "coretemp/Core 4", "coretemp/Core 8", "nvme/Composite", "dell_smm/CPU",
            "x86_pkg_temp/" }));
    // An assertion rather than an expectation, because the lines below index into the list.
    ASSERT_EQ(inventory.fans.size(), 2u);
    EXPECT_EQ(inventory.fans[0].label, "Processor Fan");
    EXPECT_TRUE(inventory.fans[1].maximum);
}

TEST(SensorsOnThisMachine, AnswerWithoutError)
{
    // Uses the real file system root, so the empty reading can be expected only where no monitors
    // exist, as on many virtual machines.
    if (!HwmonInventory::read("/").empty())
        GTEST_SKIP() << "this machine has hardware monitors: the empty answer cannot be checked "
                        "here";
    const auto reader = MacSensorsReader::make(MacChip::current());
    const auto reading = reader->read(start);
    reader->reset();
    EXPECT_EQ(reading, MacSensorsReading {});
    EXPECT_FALSE(sensorsAvailable(reading));
}

} // namespace
