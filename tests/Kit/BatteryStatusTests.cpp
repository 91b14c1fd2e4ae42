/*
 * Checks how a MacBatteryStatus is derived from power source descriptions and how it is then put
 * into words. The reading table passes a row's snapshot, wattage and low power flag through
 * FakePowerSources into Status::read() and compares the whole result. The text table starts from a
 * finished status and checks its tone, symbol and strings, so a failure there points to the
 * wording and not to the reading. The single tests at the end pin down the limits between tones
 * and symbols, the choice of minutes, the locale, clamping and equality.
 */
#include "BatteryFakePowerSources.h"

#include <TarnwickKit/System/MacBattery.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Status = MacBatteryStatus;

// Sets the type on top of whatever the row filled in, so a row names just the fields that matter
// to it. A description without this type, such as "UPS", is passed over by read().
PowerSourceDescription battery(PowerSourceDescription description)
{
    description.type = std::string(PowerSourceValues::internalBattery);
    return description;
}

// The providing type belongs to the whole snapshot. It decides the plugged-in state when a battery
// has no powerSourceState of its own.
PowerSourcesInfo onAC(std::vector<PowerSourceDescription> sources)
{
    return { std::string(PowerSourceValues::acPower), std::move(sources) };
}

PowerSourcesInfo onBattery(std::vector<PowerSourceDescription> sources)
{
    return { std::string(PowerSourceValues::batteryPower), std::move(sources) };
}

// A default Status is unplugged, so the flag has to be set here. This is the expected fallback for
// a missing snapshot, for AC without a battery, and for a snapshot that names no providing type
// and has no battery.
Status pluggedWithoutBattery()
{
    Status status;
    status.isPluggedIn = true;
    return status;
}

struct ReadingCase
{
    const char *name;
    // Empty stands for a snapshot that could not be taken, which is different from a snapshot with
    // an empty source list.
    std::optional<PowerSourcesInfo> info;
    // Reaches the status just when a battery is present and plugged in: 96 is kept there, while 90
    // is dropped on battery power or without a battery. A 0 counts as unknown and is dropped as
    // well.
    std::optional<std::int64_t> adapterWatts;
    bool lowPowerMode;
    Status expected;
};

// Makes GoogleTest name the row in its messages, as it finds this overload through the argument's
// type.
void PrintTo(const ReadingCase &row, std::ostream *os)
{
    *os << row.name;
}

class BatteryStatusReading : public testing::TestWithParam<ReadingCase>
{
};

// The percentage is current over maximum, rounded: 37 of 74 is 50, and 5 of 200 is 2.5, which
// becomes 3. A maximum of 0 gives 0 instead of a division, and a missing maximum leaves 57 as 57%.
TEST_P(BatteryStatusReading, FollowsTheSourcesDescription)
{
    // While charging, a time of 95 is kept, and -1 or no time at all sets estimating. A 0 gives
    // neither a time nor estimating. Once the battery counts as full, the time is dropped: 5
    // minutes at 100%, or 20 minutes at 95% with isCharged, both end up empty.
    const auto &row = GetParam();
    test::FakePowerSources sources;
    // A battery's own source state wins over the providing type, so a battery on battery power
    // inside an AC snapshot is unplugged. With neither of them given, a battery counts as
    // unplugged, whereas a machine without one counts as plugged in.
    sources.infoValue = row.info;
    sources.watts = row.adapterWatts;
    // Carried over even when there is no snapshot, because it does not come from the battery's
    // description.
    sources.lowPowerMode = row.lowPowerMode;
    // Compares the whole status at once, so a field that a row does not care about must still have
    // its expected value.
    EXPECT_EQ(Status::read(sources), row.expected);
}

// hasBattery, percent, charging, plugged, full, toFull, toEmpty, estimating, lowPower, watts
INSTANTIATE_TEST_SUITE_P(Cases, BatteryStatusReading,
    testing::Values(ReadingCase { "noSnapshot", std::nullopt, 90, false, pluggedWithoutBattery() },
        ReadingCase { "noSnapshotInLowPowerMode", std::nullopt, std::nullopt, true,
            Status(false, 0, false, true, false, {}, {}, false, true, {}) },
        ReadingCase { "noBatteryOnAC", onAC({}), 90, false, pluggedWithoutBattery() },
        ReadingCase { "noBatteryNoProvidingType", PowerSourcesInfo {}, std::nullopt, false,
            pluggedWithoutBattery() },
        ReadingCase { "noBatteryOnBatteryPower", onBattery({}), std::nullopt, false, Status {} },
        ReadingCase { "absentBatteryIsSkipped",
            onAC({ battery({ .isPresent = false, .currentCapacity = 50 }) }), std::nullopt, false,
            pluggedWithoutBattery() },
        ReadingCase { "otherTypesAreSkipped",
            onAC({ PowerSourceDescription { .type = "UPS", .currentCapacity = 40 } }), std::nullopt,
            false, pluggedWithoutBattery() },
        ReadingCase { "halfOfTheMaximum",
            onBattery(
                { battery({ .currentCapacity = 37, .maxCapacity = 74, .timeToEmpty = 150 }) }),
            std::nullopt, false, Status(true, 50, false, false, false, {}, 150, false, false, {}) },
        ReadingCase { "halvesRoundAwayFromZero",
            onBattery({ battery({ .currentCapacity = 5, .maxCapacity = 200, .timeToEmpty = 30 }) }),
            std::nullopt, false, Status(true, 3, false, false, false, {}, 30, false, false, {}) },
        ReadingCase { "zeroMaximumGivesZero",
            onBattery({ battery({ .currentCapacity = 37, .maxCapacity = 0, .timeToEmpty = 10 }) }),
            std::nullopt, false, Status(true, 0, false, false, false, {}, 10, false, false, {}) },
        ReadingCase { "missingMaximumMeansPercent",
            onBattery({ battery({ .currentCapacity = 57, .timeToEmpty = 10 }) }), std::nullopt,
            false, Status(true, 57, false, false, false, {}, 10, false, false, {}) },
        ReadingCase { "chargingWhileStillCalculating",
            onAC(
                { battery({ .currentCapacity = 60, .isCharging = true, .timeToFullCharge = -1 }) }),
            std::nullopt, false, Status(true, 60, true, true, false, {}, {}, true, false, {}) },
        ReadingCase { "chargingWithoutAnyTime",
            onAC({ battery({ .currentCapacity = 60, .isCharging = true }) }), std::nullopt, false,
            Status(true, 60, true, true, false, {}, {}, true, false, {}) },
        ReadingCase { "chargingWithZeroMinutes",
            onAC({ battery({ .currentCapacity = 60, .isCharging = true, .timeToFullCharge = 0 }) }),
            std::nullopt, false, Status(true, 60, true, true, false, {}, {}, false, false, {}) },
        ReadingCase { "chargingWithATime",
            onAC(
                { battery({ .currentCapacity = 60, .isCharging = true, .timeToFullCharge = 95 }) }),
            96, false, Status(true, 60, true, true, false, 95, {}, false, false, 96) },
        ReadingCase { "chargingAtAHundredIsFull",
            onAC(
                { battery({ .currentCapacity = 100, .isCharging = true, .timeToFullCharge = 5 }) }),
            std::nullopt, false, Status(true, 100, true, true, true, {}, {}, false, false, {}) },
        ReadingCase { "pluggedAtAHundredWithoutIsCharged",
            onAC({ battery({ .currentCapacity = 100 }) }), std::nullopt, false,
            Status(true, 100, false, true, true, {}, {}, false, false, {}) },
        ReadingCase { "pluggedAndHolding", onAC({ battery({ .currentCapacity = 80 }) }),
            std::nullopt, false, Status(true, 80, false, true, false, {}, {}, false, false, {}) },
        ReadingCase { "isChargedMeansFull",
            onAC({ battery({ .currentCapacity = 95,
                .isCharging = true,
                .isCharged = true,
                .timeToFullCharge = 20 }) }),
            std::nullopt, false, Status(true, 95, true, true, true, {}, {}, false, false, {}) },
        ReadingCase { "zeroWattAdapterIsUnknown", onAC({ battery({ .currentCapacity = 100 }) }), 0,
            false, Status(true, 100, false, true, true, {}, {}, false, false, {}) },
        ReadingCase { "onBatteryIgnoresIsChargedAndAdapter",
            onBattery(
                { battery({ .currentCapacity = 99, .isCharged = true, .timeToEmpty = 300 }) }),
            90, false, Status(true, 99, false, false, false, {}, 300, false, false, {}) },
        ReadingCase { "onBatteryStillCalculating",
            onBattery({ battery({ .currentCapacity = 40 }) }), std::nullopt, true,
            Status(true, 40, false, false, false, {}, {}, true, true, {}) },
        ReadingCase { "sourceStateWinsOverProvidingType",
            onAC({ battery({ .currentCapacity = 40,
                .powerSourceState = std::string(PowerSourceValues::batteryPower),
                .timeToEmpty = 75 }) }),
            std::nullopt, false, Status(true, 40, false, false, false, {}, 75, false, false, {}) },
        ReadingCase { "noSourceStateAndNoProvidingTypeIsBattery",
            PowerSourcesInfo { std::nullopt, { battery({ .currentCapacity = 40 }) } }, std::nullopt,
            false, Status(true, 40, false, false, false, {}, {}, true, false, {}) }),
    [](const auto &info) { return std::string(info.param.name); });

// One status with the text expected from each accessor. An absent time is an empty string, but an
// absent detail is nullopt, so the two cannot be swapped in a row.
struct TextCase
{
    const char *name;
    Status status;
    // Low power mode takes precedence, even while plugged in. After it come power when plugged in,
    // low at 20% or less, and battery for the rest.
    Status::Tone tone;
    const char *symbol;
    const char *state;
    const char *time;
    std::optional<std::string> detail;
    const char *summary;
};

void PrintTo(const TextCase &row, std::ostream *os)
{
    *os << row.name;
}

class BatteryStatusTexts : public testing::TestWithParam<TextCase>
{
};

// The locale is fixed to en_US, so the expected strings do not depend on the settings of the
// machine that runs the test.
TEST_P(BatteryStatusTexts, DescribeTheStatus)
{
    const auto &row = GetParam();
    EXPECT_EQ(row.status.tone(), row.tone);
    EXPECT_EQ(row.status.symbolName(), row.symbol);
    // The state does not follow the tone in every case: charging in low power mode has the
    // lowPower tone but still reads "Charging". On battery, the same mode reads "Power Saver",
    // even at 10%.
    EXPECT_EQ(row.status.stateText(), row.state);
    EXPECT_EQ(row.status.timeText("en_US"), row.time);
    EXPECT_EQ(row.status.detailText("en_US"), row.detail);
    EXPECT_EQ(row.status.summary(), row.summary);
}

using Tone = Status::Tone;

// The time is written as hours and two-digit minutes, the detail in units: 185 minutes become
// "3:05 left" and "3h 5m left". Zero parts are left out of the detail, so 120 is "2h left" and 45
// is "45m left", but a total of zero still reads "0m left". Negative minutes count as zero, so -5
// gives "0:00 left". Without a battery the words are those of the power adapter, even if the
// status is unplugged.
INSTANTIATE_TEST_SUITE_P(Cases, BatteryStatusTexts,
    testing::Values(TextCase { "powerAdapterOnly", pluggedWithoutBattery(), Tone::power,
                        "powerplug.fill", "Power adapter", "", std::nullopt, "On power adapter" },
        TextCase { "noBatteryUnplugged", Status {}, Tone::battery, "powerplug.fill",
            "Power adapter", "", std::nullopt, "On power adapter" },
        TextCase { "charging", Status(true, 60, true, true, false, 65, {}, false, false, 96),
            Tone::power, "battery.100percent.bolt", "Charging", "Full in 1:05", "Full in 1h 5m",
            "Battery 60%, Charging" },
        TextCase { "chargingCalculating",
            Status(true, 60, true, true, false, {}, {}, true, false, {}), Tone::power,
            "battery.100percent.bolt", "Charging", "Calculating…", "Working out time to full…",
            "Battery 60%, Charging" },
        TextCase { "charged", Status(true, 100, false, true, true, {}, {}, false, false, {}),
            Tone::power, "powerplug.fill", "Charged", "Charged", std::nullopt,
            "Battery 100%, Charged" },
        TextCase { "holding", Status(true, 80, false, true, false, {}, {}, false, false, {}),
            Tone::power, "powerplug.fill", "Not charging", "Not charging", "Holding at 80%",
            "Battery 80%, Not charging" },
        TextCase { "onBatteryWithHours",
            Status(true, 75, false, false, false, {}, 185, false, false, {}), Tone::battery,
            "battery.75percent", "On battery", "3:05 left", "3h 5m left",
            "Battery 75%, On battery" },
        TextCase { "onBatteryWholeHours",
            Status(true, 50, false, false, false, {}, 120, false, false, {}), Tone::battery,
            "battery.50percent", "On battery", "2:00 left", "2h left", "Battery 50%, On battery" },
        TextCase { "onBatteryUnderAnHour",
            Status(true, 21, false, false, false, {}, 45, false, false, {}), Tone::battery,
            "battery.25percent", "On battery", "0:45 left", "45m left", "Battery 21%, On battery" },
        TextCase { "lowBattery", Status(true, 20, false, false, false, {}, {}, true, false, {}),
            Tone::low, "battery.25percent", "Low battery", "Calculating…", "Working out time left…",
            "Battery 20%, Low battery" },
        TextCase { "lowPowerMode", Status(true, 10, false, false, false, {}, 30, false, true, {}),
            Tone::lowPower, "battery.0percent", "Power Saver", "0:30 left", "30m left",
            "Battery 10%, Power Saver" },
        TextCase { "lowPowerModeWhilePlugged",
            Status(true, 10, true, true, false, {}, {}, true, true, {}), Tone::lowPower,
            "battery.100percent.bolt", "Charging", "Calculating…", "Working out time to full…",
            "Battery 10%, Charging" },
        TextCase { "negativeMinutesCountAsZero",
            Status(true, 50, false, false, false, {}, -5, false, false, {}), Tone::battery,
            "battery.50percent", "On battery", "0:00 left", "0m left", "Battery 50%, On battery" }),
    [](const auto &info) { return std::string(info.param.name); });

// The limit itself belongs to the low side: 20 is low and 21 is not. Being plugged in overrides
// it, so 5% still has the power tone.
TEST(BatteryStatusWords, ToneTurnsLowAtTheBoundary)
{
    EXPECT_EQ(Status(true, 20, false, false, false, {}, 60, false, false, {}).tone(), Tone::low);
    EXPECT_EQ(
        Status(true, 21, false, false, false, {}, 60, false, false, {}).tone(), Tone::battery);
    EXPECT_EQ(Status(true, 5, false, true, false, {}, {}, false, false, {}).tone(), Tone::power);
}

// The symbol is the nearest quarter. 12 / 25 is 0.48 and rounds to 0, while 13 / 25 is 0.52 and
// rounds to the 25 symbol; the other steps fall at 37/38, 62/63 and 87/88 in the same way. A whole
// percentage never lies exactly halfway.
TEST(BatteryStatusWords, SymbolFollowsTheChargeOnBattery)
{
    const std::vector<std::pair<int, const char *>> rows = {
        { 0, "battery.0percent" },
        { 12, "battery.0percent" },
        { 13, "battery.25percent" },
        { 37, "battery.25percent" },
        { 38, "battery.50percent" },
        { 62, "battery.50percent" },
        { 63, "battery.75percent" },
        { 87, "battery.75percent" },
        { 88, "battery.100percent" },
        { 100, "battery.100percent" },
    };
    // The percentage is added to the message because the loop would otherwise not tell which row
    // failed.
    for (const auto &[percent, symbol] : rows)
        EXPECT_EQ(Status(true, percent, false, false, false, {}, {}, false, false, {}).symbolName(),
            symbol)
            << percent;
}

TEST(BatteryStatusWords, HoldingAndMinutesLeft)
{
    // Both times are filled in, with different values, so that minutesLeft() has to choose by
    // state. Plugged in but neither charging nor full is holding, and then neither time applies.
    const Status holding(true, 80, false, true, false, 40, 50, false, false, {});
    EXPECT_TRUE(holding.isHolding());
    EXPECT_EQ(holding.minutesLeft(), std::nullopt);
    // Charging picks the time to full, 40, and ignores the time to empty.
    const Status charging(true, 80, true, true, false, 40, 50, false, false, {});
    EXPECT_FALSE(charging.isHolding());
    EXPECT_EQ(charging.minutesLeft(), 40);
    // Unplugged picks the time to empty, 50, although a time to full is set.
    const Status unplugged(true, 80, false, false, false, 40, 50, false, false, {});
    EXPECT_EQ(unplugged.minutesLeft(), 50);
    EXPECT_EQ(Status().minutesLeft(), std::nullopt);
    // Holding needs a battery: being plugged in and not charging is not enough.
    EXPECT_FALSE(pluggedWithoutBattery().isHolding());
}

// Hours and minutes in the detail take their abbreviations from the locale, so 65 minutes read "1
// Std., 5 Min." in German. The clock form and the word "left" stay as they are in English.
TEST(BatteryStatusWords, DurationsFollowTheLocale)
{
    const Status status(true, 75, false, false, false, {}, 65, false, false, {});
    EXPECT_EQ(status.timeText("de_DE"), "1:05 left");
    EXPECT_EQ(status.detailText("de_DE"), "1 Std., 5 Min. left");
}

// The percentage is forced into 0 to 100, so 150 becomes 100 and -5 becomes 0. Times and watts are
// stored as given, even when negative, so code that uses them has to handle such values itself, as
// the texts do by counting negative minutes as zero.
TEST(BatteryStatusModel, InitialiserClampsOnlyThePercent)
{
    EXPECT_EQ(Status(true, 150, false, false, false, -3, 9999, true, true, -1).percent, 100);
    EXPECT_EQ(Status(true, -5, false, false, false, {}, {}, false, false, {}).percent, 0);
    const Status kept(true, 50, true, true, false, -3, 9999, true, true, -1);
    EXPECT_EQ(kept.minutesToFull, -3);
    EXPECT_EQ(kept.minutesToEmpty, 9999);
    EXPECT_EQ(kept.adapterWatts, -1);
}

// A missing time differs from a time of 10, while two missing times are equal. The table tests
// above rely on this when they compare whole statuses.
TEST(BatteryStatusModel, EqualityComparesAbsentAndPresentOptionals)
{
    const Status withTime(true, 50, false, false, false, {}, 10, false, false, {});
    const Status withoutTime(true, 50, false, false, false, {}, {}, false, false, {});
    EXPECT_NE(withTime, withoutTime);
    EXPECT_EQ(withoutTime, Status(true, 50, false, false, false, {}, {}, false, false, {}));
    // The constant and a default status must stay interchangeable, so a new field needs the same
    // default in both.
    EXPECT_EQ(Status::noBattery, Status {});
    EXPECT_EQ(Status::lowPercent, 20);
}

} // namespace
