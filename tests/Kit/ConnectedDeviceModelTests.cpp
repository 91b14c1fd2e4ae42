/*
 * Tests the value types that describe a connected device: how name, category, product id and a
 * buds flag settle its kind, and how the levels of its parts give a tone and one headline level.
 * Detection is a list of ordered rules in which a narrow match has to win over a broad one. The
 * kind then decides titles and symbol names, with a replaceable resolver saying which symbols
 * exist. That resolver is static state, so the test that sets it must clear it again.
 */
#include <TarnwickKit/Devices/ConnectedDevice.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Kind = ConnectedDeviceKind;
using Part = ConnectedDevice::Part;
using Level = ConnectedDevice::Level;
using Tone = ConnectedDevice::Tone;

TEST(ConnectedDeviceKinds, orderedDetectionRules)
{
    struct Row
    {
        std::string name;
        std::optional<std::string> category;
        std::optional<std::int64_t> productID;
        bool hasBuds;
        Kind kind;
    };
    const std::optional<std::string> none;
    // Several rows depend on rule order: "Powerbeats Pro" must not stop at Powerbeats, nor "Beats
    // Studio Buds" at the general Beats kind. Product id 0x2014 makes "My Buds" airpodsPro, where
    // "Galaxy Buds2" without an id is plain earbuds. The buds flag turns "WH-1000XM4" from
    // headphones into earbuds. A name that matches nothing, such as "Pencil", ends as headphones.
    for (const auto &row : std::vector<Row> {
             { "AirPods Pro (2nd generation)", none, std::nullopt, false, Kind::airpodsPro },
             { "My Buds", none, 0x2014, false, Kind::airpodsPro },
             { "AirPods (3rd generation)", none, std::nullopt, false, Kind::airpods3 },
             { "AirPods 4", none, std::nullopt, false, Kind::airpods4 },
             { "AirPods Max", none, std::nullopt, false, Kind::airpodsMax },
             { "Kitchen", none, 0x2002, false, Kind::airpods },
             { "Powerbeats Pro", none, std::nullopt, false, Kind::powerbeatsPro },
             { "Powerbeats", none, std::nullopt, false, Kind::powerbeats },
             { "Beats Solo", none, std::nullopt, false, Kind::beatsHeadphones },
             { "Beats Studio Buds", none, std::nullopt, false, Kind::studioBuds },
             { "Galaxy Buds2", none, std::nullopt, false, Kind::earbuds },
             { "WH-1000XM4", none, std::nullopt, true, Kind::earbuds },
             { "MX Keys", "Keyboard", std::nullopt, false, Kind::keyboard },
             { "JBL Flip 6", none, std::nullopt, false, Kind::speaker },
             { "Living Room", "Speaker", std::nullopt, false, Kind::speaker },
             { "WH-1000XM4", none, std::nullopt, false, Kind::headphones },
             { "Pencil", none, std::nullopt, false, Kind::headphones },
         }) {
        EXPECT_EQ(ConnectedDeviceKinds::detect(row.name, row.category, row.productID, row.hasBuds), row.kind)
            << row.name;
    }
    struct PeripheralRow
    {
        std::string name;
        std::optional<std::string> category;
        Kind kind;
    };
    // Peripherals have their own rules and their own fallback: "Pencil" is an accessory here, not
    // headphones. The category counts too, whatever its case, so "K380" becomes a keyboard and
    // "Pad" a game controller.
    for (const auto &row : std::vector<PeripheralRow> {
             { "Magic Mouse", none, Kind::magicMouse },
             { "MX Master mouse", none, Kind::mouse },
             { "K380", "Bluetooth KEYBOARD", Kind::keyboard },
             { "Magic Trackpad", none, Kind::trackpad },
             { "Xbox Wireless Controller", none, Kind::gameController },
             { "Pad", "Gamepad", Kind::gameController },
             { "Pencil", none, Kind::accessory },
         }) {
        EXPECT_EQ(ConnectedDeviceKinds::peripheralKind(row.name, row.category), row.kind) << row.name;
    }
}

TEST(ConnectedDeviceKinds, tableAndRawValues)
{
    // Adding a kind to the table changes this count, and airpods has to stay in front.
    EXPECT_EQ(ConnectedDeviceKinds::all().size(), 19u);
    EXPECT_EQ(ConnectedDeviceKinds::all().front(), Kind::airpods);
    EXPECT_EQ(ConnectedDeviceKinds::fromRawValue("airpodsPro"), Kind::airpodsPro);
    // Raw values must match exactly, so a display name finds nothing.
    EXPECT_EQ(ConnectedDeviceKinds::fromRawValue("AirPods"), std::nullopt);
    EXPECT_EQ(ConnectedDeviceKinds::title(Kind::airpodsMax), "Headphones");
    EXPECT_EQ(ConnectedDeviceKinds::symbolName(Kind::trackpad), "rectangle.and.hand.point.up.left");
    EXPECT_TRUE(ConnectedDeviceKinds::isEarbuds(Kind::fitPro));
    EXPECT_FALSE(ConnectedDeviceKinds::isEarbuds(Kind::powerbeats));
    EXPECT_TRUE(ConnectedDeviceKinds::isPeripheral(Kind::accessory));
    EXPECT_FALSE(ConnectedDeviceKinds::isPeripheral(Kind::speaker));
}

TEST(ConnectedDeviceLevels, clampingTonesAndHeadline)
{
    // Out-of-range values are clamped when the level is made: 130 becomes 100 and -5 becomes 0.
    EXPECT_EQ(Level::make(130, false).percent, 100);
    EXPECT_EQ(Level::make(-5, false).percent, 0);
    // Low reaches up to 20, warning covers 21 to 39 and good starts at 40. Charging gives good
    // even at 5 percent, which is low otherwise.
    for (const auto &[percent, charging, tone] : std::vector<std::tuple<int, bool, Tone>> {
             { 20, false, Tone::low }, { 21, false, Tone::warning }, { 39, false, Tone::warning },
             { 40, false, Tone::good }, { 5, true, Tone::good } }) {
        EXPECT_EQ(Level::make(percent, charging).tone(), tone) << percent;
    }
    EXPECT_EQ(ConnectedDeviceTones::of(5), Tone::low);

    // Fixes id, name and kind so that the levels alone decide the result.
    const auto device = [](std::map<Part, Level> levels) {
        return ConnectedDevice { "name:x", "X", Kind::earbuds, std::move(levels) };
    };
    const Level l40 = Level::make(40, false);
    const Level r35 = Level::make(35, false);
    const Level l35 = Level::make(35, true);
    const Level case80 = Level::make(80, false);
    // The lower bud leads, 35 over 40, since it is the first to run out.
    EXPECT_EQ(device({ { Part::left, l40 }, { Part::right, r35 } }).headlineLevel(), r35);
    // Both buds read 35 and differ just in the charging flag, which shows that the left one is
    // taken.
    EXPECT_EQ(device({ { Part::left, l35 }, { Part::right, r35 } }).headlineLevel(), l35);
    EXPECT_EQ(device({ { Part::right, r35 }, { Part::chargingCase, case80 } }).headlineLevel(), r35);
    // The case supplies the headline when no other part has a level.
    EXPECT_EQ(device({ { Part::chargingCase, case80 } }).headlineLevel(), case80);
    EXPECT_EQ(device({ { Part::chargingCase, case80 }, { Part::main, l40 } }).headlineLevel(), l40);
    EXPECT_EQ(device({}).headlineLevel(), std::nullopt);
    EXPECT_FALSE(device({}).hasLevels());

    // The result follows the order of the parts, not the order they were given in: left, then
    // case, then main.
    const auto ordered = device({ { Part::main, l40 }, { Part::chargingCase, case80 }, { Part::left, l35 } }).orderedLevels();
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0].first, Part::left);
    EXPECT_EQ(ordered[2].first, Part::main);
}

TEST(ConnectedDeviceParts, rawValuesLabelsAndSymbols)
{
    // 2 is the case, while 4 belongs to no part and gives nothing instead of an invalid enum
    // value.
    EXPECT_EQ(ConnectedDeviceParts::fromRawValue(2), Part::chargingCase);
    EXPECT_EQ(ConnectedDeviceParts::fromRawValue(4), std::nullopt);
    EXPECT_EQ(ConnectedDeviceParts::label(Part::left), "L");
    EXPECT_EQ(ConnectedDeviceParts::label(Part::chargingCase), "Case");
    EXPECT_EQ(ConnectedDeviceParts::label(Part::main), std::nullopt);

    const ConnectedDevice pro { "id", "AirPods Pro", Kind::airpodsPro, {} };
    EXPECT_EQ(pro.symbolName(Part::left), "airpodpro.left");
    EXPECT_EQ(pro.symbolName(Part::chargingCase), "airpodspro.chargingcase.wireless");
    EXPECT_EQ(pro.symbolName(Part::main), "airpodspro");
    const ConnectedDevice third { "id", "AirPods", Kind::airpods3, {} };
    EXPECT_EQ(third.symbolName(Part::right), "airpod.gen3.right");
    // This kind has no symbol for a single bud and shares a general one for its case.
    const ConnectedDevice fourth { "id", "AirPods 4", Kind::airpods4, {} };
    EXPECT_EQ(fourth.symbolName(Part::left), std::nullopt);
    EXPECT_EQ(fourth.symbolName(Part::chargingCase), "earbuds.case");
    EXPECT_EQ(fourth.symbolName(Part::main), "airpods.gen3") << "a symbol set without it";
    // The resolver accepts a single name, so the switch from airpods.gen3 to airpods.gen4 comes
    // from its answer.
    ConnectedDeviceKinds::setSymbolResolver([](std::string_view name) { return name == "airpods.gen4"; });
    EXPECT_EQ(fourth.symbolName(Part::main), "airpods.gen4");
    // Left in place, the resolver would change symbol names for tests that run later in the same
    // process.
    ConnectedDeviceKinds::setSymbolResolver(nullptr);
}

} // namespace
