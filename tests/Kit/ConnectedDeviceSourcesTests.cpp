/*
 * Tests how data from power sources, audio devices and Bluetooth becomes one device list. Power
 * sources and Bluetooth entries are reduced to battery readings, while audio and Bluetooth entries
 * give routes and peripherals. The merge joins these by address or name, drops duplicates, fills
 * in levels and sorts the result. Addresses and names are compared without regard to case, which
 * is what lets entries from different sources meet.
 */
#include <TarnwickKit/Devices/ConnectedDeviceSources.h>

#include <gtest/gtest.h>

#include <limits>

using namespace tarnwick;
using namespace tarnwick::ConnectedDeviceSources;

namespace {

using Kind = ConnectedDeviceKind;
using Part = ConnectedDevice::Part;
using Level = ConnectedDevice::Level;

// Builds a source that passes as an accessory, so a test changes just the key it is about. With no
// maximum set, the charge counts out of 100.
PowerSourceDescription accessorySource(std::string name, std::int64_t current)
{
    PowerSourceDescription description;
    description.type = "Accessory Source";
    description.name = std::move(name);
    description.currentCapacity = current;
    return description;
}

// Makes a reading that is not charging. Bluetooth is the default, and the merge treats a wired
// reading without a device differently.
BatteryReading batteryReading(std::string name, Part part, int percent, bool isBluetooth = true,
    std::optional<std::int64_t> productID = std::nullopt)
{
    return { std::move(name), part, Level::make(percent, false), std::nullopt, productID, isBluetooth };
}

TEST(ConnectedDeviceSourcesReading, keysOfAPowerSource)
{
    struct Row
    {
        std::string what;
        std::function<void(PowerSourceDescription &)> change;
        // Empty when the source must give no reading at all.
        std::optional<std::int64_t> percent;
    };
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // The percentage is current over maximum, cut to a whole number and clamped: 50 of 200 gives
    // 25, and a maximum of 0 is taken as 1, so 1 of 0 gives 100. Half of the largest value is just
    // under one half, hence 49. Plain double arithmetic would round that to 50, and multiplying by
    // 100 first would overflow 64 bits.
    for (const auto &row : std::vector<Row> {
             { "the machine's own battery", [](auto &d) { d.type = "InternalBattery"; }, std::nullopt },
             { "not present", [](auto &d) { d.isPresent = false; }, std::nullopt },
             { "present", [](auto &d) { d.isPresent = true; }, 50 },
             { "a blank name", [](auto &d) { d.name = "  \t"; }, std::nullopt },
             { "no current capacity", [](auto &d) { d.currentCapacity.reset(); }, std::nullopt },
             { "50 of 200", [](auto &d) { d.maxCapacity = 200; }, 25 },
             { "max 0 counts as 1", [](auto &d) { d.currentCapacity = 1; d.maxCapacity = 0; }, 100 },
             { "150 of 100", [](auto &d) { d.currentCapacity = 150; }, 100 },
             { "a huge capacity", [=](auto &d) { d.currentCapacity = largest / 2; d.maxCapacity = largest; }, 49 },
             { "a huge charge", [=](auto &d) { d.currentCapacity = largest; d.maxCapacity = 3; }, 100 },
             { "below zero", [](auto &d) { d.currentCapacity = -4; }, 0 },
         }) {
        // A new source for each row keeps the changes from adding up. The padded name shows that
        // spaces are trimmed.
        PowerSourceDescription description = accessorySource("  Trackpad ", 50);
        row.change(description);
        const auto found = reading(description);
        EXPECT_EQ(found ? std::optional(found->level.percent) : std::nullopt, row.percent) << row.what;
        if (found) {
            EXPECT_EQ(found->name, "Trackpad");
        }
    }

    auto description = accessorySource("Buds", 80);
    // Part names match in any mix of capitals, and so does the transport.
    description.partIdentifier = "LeFt";
    description.transportType = "bluetooth le";
    // The product id is kept for vendors 76 and 1452. With 1133, set further down, the same id is
    // dropped, so another maker's number cannot pick an AirPods kind.
    description.vendorID = 76;
    description.productID = 0x2014;
    description.isCharging = true;
    EXPECT_EQ(reading(description), (BatteryReading { "Buds", Part::left, Level::make(80, true), std::nullopt, 0x2014, true }));
    description.partIdentifier = "main";
    description.vendorID = 1452;
    description.transportType = "USB";
    EXPECT_EQ(reading(description)->part, Part::main);
    EXPECT_EQ(reading(description)->appleProductID, 0x2014);
    EXPECT_FALSE(reading(description)->isBluetooth);
    description.vendorID = 1133;
    EXPECT_EQ(reading(description)->appleProductID, std::nullopt);
    description.partIdentifier = "case";
    EXPECT_EQ(reading(description)->part, Part::chargingCase);
    EXPECT_TRUE(reading(accessorySource("X", 1))->isBluetooth) << "no transport given";
}

TEST(ConnectedDeviceSourcesReading, addressesAndModaliases)
{
    // Dashes become colons, letters become capitals and the ":output" ending is dropped. What
    // remains must be six pairs of hex digits with separators, so a bare run of digits, five pairs
    // or a "g" gives nothing.
    EXPECT_EQ(normalizedAddress("aa-bb-cc-dd-ee-ff:output"), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(normalizedAddress("a1:b2:c3:d4:e5:f6"), "A1:B2:C3:D4:E5:F6");
    EXPECT_EQ(normalizedAddress("aabbccddeeff"), std::nullopt);
    EXPECT_EQ(normalizedAddress("aa:bb:cc:dd:ee"), std::nullopt);
    EXPECT_EQ(normalizedAddress("aa:bb:cc:dd:ee:fg"), std::nullopt);

    // The digits after v and p are hexadecimal: 004C is 76 and 05AC is 1452, the two vendors
    // accepted above. If either number is bad, the whole pair is refused.
    EXPECT_EQ(modaliasNumbers("bluetooth:v004Cp200Ed0A01"), std::make_pair(std::int64_t { 76 }, std::int64_t { 0x200E }));
    EXPECT_EQ(modaliasNumbers("usb:v05ACp0265d0100"), std::make_pair(std::int64_t { 1452 }, std::int64_t { 0x265 }));
    EXPECT_EQ(modaliasNumbers("bluetooth:v00zzp200E"), std::nullopt);
    EXPECT_EQ(modaliasNumbers("nothing"), std::nullopt);

    // Follows one entry all the way: the vendor from the modalias lets product id 0x200E through,
    // and that id yields airpodsPro where the name says no more than buds. "My Buds" is preferred
    // to "Buds".
    BluetoothDevice buds { "aa:bb:cc:dd:ee:01", "Buds", "My Buds", "audio-headset", true, 64, "bluetooth:v004Cp200Ed0A01" };
    const auto found = reading(batteryDescription(buds));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "My Buds");
    EXPECT_EQ(found->appleProductID, 0x200E);
    EXPECT_EQ(ConnectedDeviceKinds::detect(found->name, found->category, found->appleProductID, false), Kind::airpodsPro);
}

TEST(ConnectedDeviceSourcesReading, routesAndInputDevicesFromTheDaemon)
{
    const std::vector<AudioDevice> audio = {
        { AudioDevice::Direction::output, 3, "Studio Headset", "bluetooth", "AA:BB:CC:DD:EE:01" },
        { AudioDevice::Direction::input, 4, "Studio Headset", "bluetooth", "aa:bb:cc:dd:ee:01" },
        { AudioDevice::Direction::output, 0, "Built-in Audio", "pci", "" },
        { AudioDevice::Direction::output, 5, "Old Speaker", "bluetooth", "" },
        { AudioDevice::Direction::output, 6, "Old Speaker", "bluetooth", "" },
    };
    const std::vector<BluetoothDevice> bluetooth = {
        { "AA:BB:CC:DD:EE:01", "Studio Headset", std::nullopt, "audio-headset", true, std::nullopt },
        { "AA:BB:CC:DD:EE:02", "Speaker", "Kitchen", "audio-card", true, std::nullopt },
        { "AA:BB:CC:DD:EE:03", "Far Speaker", std::nullopt, "audio-card", false, std::nullopt },
        { "AA:BB:CC:DD:EE:04", "MX Master", std::nullopt, "input-mouse", true, 150 },
        { "AA:BB:CC:DD:EE:05", "Pad", std::nullopt, "input-gaming", true, std::nullopt },
        { "AA:BB:CC:DD:EE:06", "Phone", std::nullopt, "phone", true, std::nullopt },
    };
    // The headset's output and input become one route, as their addresses differ in case alone,
    // and the two "Old Speaker" entries without an address become one by name. The built-in device
    // is left out. The Bluetooth list adds the speaker under its second name, "Kitchen", but not
    // the headset again, nor the speaker and phone that do not qualify.
    EXPECT_EQ(audioRoutes(audio, bluetooth),
        (std::vector<AudioRoute> { { "Studio Headset", "AA:BB:CC:DD:EE:01" }, { "Old Speaker", std::nullopt },
            { "Kitchen", "AA:BB:CC:DD:EE:02" } }));
    // The two "input-" classes pass. The mouse's 150 is clamped to 100, and the pad keeps an empty
    // level, not 0.
    EXPECT_EQ(peripherals(bluetooth),
        (std::vector<Peripheral> { { "AA:BB:CC:DD:EE:04", "MX Master", 100, "input-mouse" },
            { "AA:BB:CC:DD:EE:05", "Pad", std::nullopt, "input-gaming" } }));
    const auto kinds = merge({}, peripherals(bluetooth), {});
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0].kind, Kind::mouse) << "the device's class names the kind when no reading does";
    EXPECT_EQ(kinds[1].kind, Kind::accessory) << "\"input-gaming\" does not hold the word game";

    // A true first field rules the device out, and so does a blank name.
    EXPECT_EQ(peripheral({ true, "Keyboard", std::nullopt, std::nullopt, std::nullopt, std::nullopt }), std::nullopt);
    EXPECT_EQ(peripheral({ std::nullopt, " ", std::nullopt, std::nullopt, std::nullopt, std::nullopt }), std::nullopt);
    // "bogus" is not a valid address, so the serial forms the id, and -3 is raised to 0. With
    // neither address nor serial, the next check expects an id made from the lowercase name.
    EXPECT_EQ(peripheral({ std::nullopt, "Pen", "bogus", "C02X", -3, std::nullopt }), (Peripheral { "serial:C02X", "Pen", 0 }));
    EXPECT_EQ(peripheral({ std::nullopt, "My Pen", std::nullopt, std::nullopt, std::nullopt, std::nullopt }),
        (Peripheral { "name:my pen", "My Pen", std::nullopt }));
}

TEST(ConnectedDeviceSourcesMerge, threePasses)
{
    const std::vector<AudioRoute> routes = { { "AirPods Pro", "AA:BB:CC:DD:EE:01" }, { "Kitchen", std::nullopt } };
    // The last two are already covered by routes, "kitchen" by name and "Other name" by address,
    // so they add no device. Their level of 10 is not taken over either.
    const std::vector<Peripheral> peripherals = {
        { "AA:BB:CC:DD:EE:04", "MX Master mouse", 90 },
        { "AA:BB:CC:DD:EE:05", "Magic Keyboard", 70 },
        { "AA:BB:CC:DD:EE:06", "kitchen", 10 },
        { "AA:BB:CC:DD:EE:01", "Other name", 10 },
    };
    // The first reading for a part stands, so the left bud keeps 80 and not 10. The keyboard's
    // reading of 33 replaces its own 70, while the mouse has no reading and keeps 90. A Bluetooth
    // reading without a device, "Lost Headset", is dropped, but the wired "USB Dongle" becomes a
    // device of its own.
    const std::vector<BatteryReading> readings = {
        batteryReading("AirPods Pro", Part::left, 80),
        batteryReading("airpods pro", Part::right, 70),
        batteryReading("AirPods Pro", Part::chargingCase, 50),
        batteryReading("AirPods Pro", Part::left, 10),
        batteryReading("Magic Keyboard", Part::main, 33),
        batteryReading("Lost Headset", Part::main, 40),
        batteryReading("USB Dongle", Part::main, 60, false),
    };
    const auto devices = merge(routes, peripherals, readings);
    // Sorted by name without regard to case: "Magic Keyboard" precedes "MX Master mouse", which a
    // plain byte comparison would reverse.
    const std::vector<ConnectedDevice> expected = {
        { "AA:BB:CC:DD:EE:01", "AirPods Pro", Kind::airpodsPro,
            { { Part::left, Level::make(80, false) }, { Part::right, Level::make(70, false) },
                { Part::chargingCase, Level::make(50, false) } } },
        { "name:kitchen", "Kitchen", Kind::headphones, {} },
        { "AA:BB:CC:DD:EE:05", "Magic Keyboard", Kind::keyboard, { { Part::main, Level::make(33, false) } } },
        { "AA:BB:CC:DD:EE:04", "MX Master mouse", Kind::mouse, { { Part::main, Level::make(90, false) } } },
        { "name:usb dongle", "USB Dongle", Kind::headphones, { { Part::main, Level::make(60, false) } } },
    };
    EXPECT_EQ(devices, expected);

    // Digits in names compare as numbers, so 9 comes before 10.
    const auto numbered = merge({ { "Item 10", std::nullopt }, { "Item 9", std::nullopt } }, {}, {});
    ASSERT_EQ(numbered.size(), 2u);
    EXPECT_EQ(numbered[0].name, "Item 9");
    // The route knows just the name; the product id comes with the reading, so readings have to be
    // joined before the kind is settled.
    const auto buds = merge({ { "Buds", std::nullopt } }, {}, { batteryReading("Buds", Part::right, 50, true, 0x2013) });
    EXPECT_EQ(buds.at(0).kind, Kind::airpods3);
}

} // namespace
