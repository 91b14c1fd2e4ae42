/*
 * Feeds hand-built property maps and volume lists to the battery, GPU and volume functions and
 * compares what comes back with literal expectations. Small builders wrap an integer, a text or a
 * boolean as a property value, so that nested maps can be written inline in the tables. Each
 * battery row starts from a default reading and edits just the fields it expects to be filled, so
 * it also proves that the remaining fields stayed at their defaults. The tests share no state.
 */
#include <TarnwickBarCore/System/BarParsers.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

BarPropertyValue n(std::int64_t value)
{
    return { value };
}

// A character pointer converts implicitly to bool in C++, so the std::string is built first to
// keep the value a text.
BarPropertyValue text(const char *value)
{
    return { std::string(value) };
}

BarPropertyValue flag(bool value)
{
    return { value };
}

} // namespace

TEST(BarBatteryParser, EmptyMapGivesNothing)
{
    EXPECT_EQ(BarBatteryParser::health({}), BarBatteryHealth {});
}

TEST(BarBatteryParser, RangesAndFallbacks)
{
    struct Case
    {
        const char *name;
        BarPropertyMap properties;
        // Edits a default reading instead of replacing it; an empty lambda therefore means that
        // the input must be rejected or ignored as a whole.
        std::function<void(BarBatteryHealth &)> expected;
    };
    const Case cases[] {
        { "cycle count 0", { { "CycleCount", n(0) } }, [](auto &h) { h.cycleCount = 0; } },
        { "cycle count -1", { { "CycleCount", n(-1) } }, [](auto &) {} },
        { "cycle count 100000", { { "CycleCount", n(100000) } }, [](auto &) {} },
        { "design capacity from battery data",
            { { "DesignCapacity", n(0) }, { "BatteryData", { BarPropertyMap { { "DesignCapacity", n(4382) } } } } },
            [](auto &h) { h.designCapacity = 4382; } },
        { "raw max capacity beats percent", { { "MaxCapacity", n(100) }, { "AppleRawMaxCapacity", n(4100) } },
            [](auto &h) { h.maxCapacity = 4100; } },
        { "percent max capacity is no capacity", { { "MaxCapacity", n(100) } }, [](auto &) {} },
        { "max capacity in mAh", { { "MaxCapacity", n(5200) } }, [](auto &h) { h.maxCapacity = 5200; } },
        { "temperature", { { "Temperature", n(3050) } }, [](auto &h) { h.temperature = 30.5; } },
        { "temperature 0 does not fall back", { { "Temperature", n(0) }, { "VirtualTemperature", n(3000) } },
            [](auto &) {} },
        { "temperature as text falls back", { { "Temperature", text("x") }, { "VirtualTemperature", n(3000) } },
            [](auto &h) { h.temperature = 30; } },
        { "temperature too hot", { { "Temperature", n(9500) } }, [](auto &) {} },
        { "power through the battery", { { "Voltage", n(12500) }, { "InstantAmperage", n(-1500) } },
            [](auto &h) {
                h.voltage = 12.5;
                h.amperage = -1500;
                // The voltage 12500 is divided by 1000 while the current is kept as given, so the
                // power is 12.5 * -1500 / 1000 = -18.75. The sign of the current carries over.
                h.batteryWatts = -18.75;
            } },
        { "amperage without voltage", { { "Amperage", n(800) } }, [](auto &h) { h.amperage = 800; } },
        { "amperage out of range", { { "Voltage", n(12500) }, { "InstantAmperage", n(25000) } },
            [](auto &h) { h.voltage = 12.5; } },
        { "external false decides",
            { { "ExternalConnected", flag(false) }, { "AppleRawExternalConnected", flag(true) },
                { "AdapterDetails", { BarPropertyMap { { "Watts", n(96) } } } } },
            [](auto &) {} },
        { "raw external when the first is missing",
            { { "AppleRawExternalConnected", flag(true) },
                { "AdapterDetails", { BarPropertyMap { { "Watts", n(96) }, { "Name", text(" USB-C \n") } } } },
                { "PowerTelemetryData", { BarPropertyMap { { "SystemPowerIn", n(12500) } } } } },
            [](auto &h) {
                h.adapterWatts = 96;
                // Surrounding blanks and the line break are trimmed; a name of blanks alone counts
                // as no name, as the next row shows.
                h.adapterName = "USB-C";
                // Scaled like the voltage: 12500 / 1000 = 12.5.
                h.systemWattsIn = 12.5;
            } },
        { "blank adapter name",
            { { "ExternalConnected", flag(true) }, { "AdapterDetails", { BarPropertyMap { { "Name", text("  ") } } } } },
            [](auto &) {} },
        { "adapter watts not read from the top level", { { "ExternalConnected", flag(true) }, { "Watts", n(96) } },
            [](auto &) {} },
    };
    for (const auto &c : cases) {
        BarBatteryHealth expected;
        c.expected(expected);
        EXPECT_EQ(BarBatteryParser::health(c.properties), expected) << c.name;
    }
}

TEST(BarGPUParser, Utilisation)
{
    struct Case
    {
        BarPropertyMap statistics;
        std::optional<double> expected;
    };
    // Percentages become fractions clamped to 0...1: 250 gives 1.0, -3 gives 0.0 and 37 gives
    // 0.37. A value of the wrong type is passed over for the next known key, and a map without a
    // known key gives no value, which differs from 0.
    const Case cases[] {
        { {}, std::nullopt },
        { { { "Device Utilization %", n(250) } }, 1.0 },
        { { { "Renderer Utilization %", n(37) } }, 0.37 },
        { { { "Device Utilization %", text("busy") }, { "GPU Activity(%)", n(12) } }, 0.12 },
        { { { "GPU Activity(%)", n(-3) } }, 0.0 },
        { { { "Other", n(50) } }, std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(BarGPUParser::utilisation(c.statistics), c.expected);
}

TEST(BarVolumeRules, ShownVolumes)
{
    // The input is out of order on purpose. The root volume must come first although its name
    // sorts last, the volume of size 0 must vanish, and names compare without regard to case and
    // with digits read as numbers, so 9 precedes 10.
    const std::vector<BarVolume> volumes { { "backup 10", "/b10", 10, 1, false, false },
        { "empty", "/e", 0, 0, false, false }, { "Backup 9", "/b9", 10, 1, false, false },
        { "zz", "/", 10, 1, true, false }, { "BACKUP 9", "/b9b", 10, 1, false, false } };
    const auto shown = BarVolumeRules::shown(volumes);
    // Paths are compared because two of the names differ only in case, while every path is unique.
    std::vector<std::string> paths;
    for (const auto &volume : shown)
        paths.push_back(volume.path);
    EXPECT_EQ(paths, (std::vector<std::string> { "/", "/b9", "/b9b", "/b10" }));
}
