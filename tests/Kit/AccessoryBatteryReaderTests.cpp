/*
 * Tests how accessory batteries from two places, power source descriptions and Bluetooth devices,
 * end up in one sorted list of AccessoryBattery values. The first suites feed hand-made values to
 * one step at a time: a description becomes a ListReading, devices become RegistryReadings and
 * sets of names, and merge joins the readings. The later suites run Reader::read as a whole, first
 * with empty or absent sources and then with power supply fixtures and a fake BlueZ daemon on a
 * private bus. There the order matters: the bus is exported as the system bus, the daemon starts,
 * and only then is a connection opened and read.
 */
#include "BatteryFakePowerSources.h"
#include "FakeBlueZ.h"

#include <Support/PrivateBus.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/System/AccessoryBatteryReader.h>
#include <TarnwickPlatform/Devices/BluetoothDevices.h>
#include <TarnwickPlatform/Power/PowerSupplies.h>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

using namespace tarnwick;
namespace Reader = AccessoryBatteryReader;

namespace {

using Kind = AccessoryBatteryKind;
using Part = AccessoryBattery::Part;
using Role = Part::Role;
using ListPart = Reader::ListReading::Part;

// Stamps the accessory type on a description, because the reader gives nothing for another type or
// for none. The rows anotherType and noType build their descriptions without this helper for that
// reason.
PowerSourceDescription accessory(PowerSourceDescription description)
{
    description.type = std::string(PowerSourceValues::accessorySource);
    return description;
}

// Builds a reading marked as coming over Bluetooth, which is the last value. Such a reading needs
// a confirmation before merge accepts it. The category stays empty, so the kind of the merged
// device cannot come from there.
Reader::ListReading bluetoothSource(
    std::string name, ListPart part, std::int64_t percent, bool charging = false)
{
    return { std::move(name), part, percent, charging, std::nullopt, true };
}

// One row of the table: a description and the reading it must give, or nullopt where the source
// has to be left out.
struct ListCase
{
    const char *name;
    PowerSourceDescription description;
    std::optional<Reader::ListReading> expected;
};

// GoogleTest finds this overload by argument lookup and prints the row's name in messages instead
// of the raw bytes of the struct.
void PrintTo(const ListCase &row, std::ostream *os)
{
    *os << row.name;
}

class AccessoryListReading : public testing::TestWithParam<ListCase>
{
};

TEST_P(AccessoryListReading, FromTheSourcesDescription)
{
    // Both sides are optionals, so the same comparison covers the readings and the rows that must
    // give none.
    EXPECT_EQ(Reader::listReading(GetParam().description), GetParam().expected);
}

// A hundred times this value does not fit in 64 bits, so the row that uses it checks that a
// percentage worked out from such a charge still ends at 100.
constexpr std::int64_t hugeCharge = std::numeric_limits<std::int64_t>::max();

// Without a maximum the charge stands as the percentage, and with one it is scaled and the
// fraction dropped: 40 of 80 gives 50 and 2 of 3 gives 66. A maximum of 0 counts as 1, so a charge
// of 1 gives 100. Results are held between 0 and 100, so 150 becomes 100 and -3 becomes 0. Part
// identifiers and the transport are matched without regard to case, and an unknown identifier such
// as "tip" gives a single part. A missing charge, an empty name or isPresent set to false gives no
// reading.
INSTANTIATE_TEST_SUITE_P(Cases, AccessoryListReading,
    testing::Values(
        ListCase { "everyKey",
            accessory({ .name = "Buds",
                .currentCapacity = 40,
                .maxCapacity = 80,
                .isCharging = true,
                .partIdentifier = "Right",
                .accessoryCategory = "Headphones",
                .transportType = "Bluetooth" }),
            Reader::ListReading { "Buds", ListPart::right, 50, true, "Headphones", true } },
        ListCase { "upperCasePartIdentifier",
            accessory({ .name = "Buds", .currentCapacity = 40, .partIdentifier = "LEFT" }),
            Reader::ListReading { "Buds", ListPart::left, 40, false, std::nullopt, false } },
        ListCase { "caseIdentifier",
            accessory({ .name = "Buds",
                .currentCapacity = 90,
                .partIdentifier = "case",
                .transportType = "bluetooth" }),
            Reader::ListReading { "Buds", ListPart::chargingCase, 90, false, std::nullopt, true } },
        ListCase { "unknownIdentifierIsSingle",
            accessory({ .name = "Pen",
                .currentCapacity = 10,
                .partIdentifier = "tip",
                .transportType = "USB" }),
            Reader::ListReading { "Pen", ListPart::single, 10, false, std::nullopt, false } },
        ListCase { "zeroMaximumIsOne",
            accessory({ .name = "Pen", .currentCapacity = 1, .maxCapacity = 0 }),
            Reader::ListReading { "Pen", ListPart::single, 100, false, std::nullopt, false } },
        ListCase { "truncatesTowardZero",
            accessory({ .name = "Pen", .currentCapacity = 2, .maxCapacity = 3 }),
            Reader::ListReading { "Pen", ListPart::single, 66, false, std::nullopt, false } },
        ListCase { "overfullIsAHundred", accessory({ .name = "Pen", .currentCapacity = 150 }),
            Reader::ListReading { "Pen", ListPart::single, 100, false, std::nullopt, false } },
        ListCase { "negativeIsZero", accessory({ .name = "Pen", .currentCapacity = -3 }),
            Reader::ListReading { "Pen", ListPart::single, 0, false, std::nullopt, false } },
        ListCase { "overflowingChargeIsFull",
            accessory({ .name = "Pen", .currentCapacity = hugeCharge }),
            Reader::ListReading { "Pen", ListPart::single, 100, false, std::nullopt, false } },
        ListCase { "presentTrueCounts",
            accessory({ .isPresent = true, .name = "Pen", .currentCapacity = 5 }),
            Reader::ListReading { "Pen", ListPart::single, 5, false, std::nullopt, false } },
        ListCase { "notPresent",
            accessory({ .isPresent = false, .name = "Pen", .currentCapacity = 5 }), std::nullopt },
        ListCase { "anotherType",
            PowerSourceDescription {
                .type = "InternalBattery", .name = "Pen", .currentCapacity = 5 },
            std::nullopt },
        ListCase { "noType", PowerSourceDescription { .name = "Pen", .currentCapacity = 5 },
            std::nullopt },
        ListCase { "emptyName", accessory({ .name = "", .currentCapacity = 5 }), std::nullopt },
        ListCase { "noCharge", accessory({ .name = "Pen" }), std::nullopt }),
    [](const auto &info) { return std::string(info.param.name); });

// The name fills both name and alias, as for a device the user has not renamed. Tests about
// renaming overwrite the alias on the result.
BluetoothDevice bluetoothDevice(std::string address, std::optional<std::string> name,
    std::optional<std::int64_t> battery, bool connected = true,
    std::optional<std::string> icon = std::nullopt)
{
    BluetoothDevice device;
    device.address = std::move(address);
    // Copied rather than moved, because the next line needs the same value for the alias.
    device.name = name;
    device.alias = name;
    device.icon = std::move(icon);
    device.connected = connected;
    device.batteryPercentage = battery;
    return device;
}

// Only connected devices with a battery value give a reading, so the old speaker and the device
// without a battery are missing from the result. The order of the devices is kept.
TEST(AccessoryRegistryReadings, ConnectedDevicesThatReportABattery)
{
    // Name and alias differ here, and the reading has to carry the alias.
    auto renamed = bluetoothDevice("11:22:33:44:55:66", "WH-1000XM4", 70);
    renamed.alias = "Studio Cans";
    const std::vector<BluetoothDevice> devices = {
        bluetoothDevice("a1-b2-c3-d4-e5-f6", "Magic Keyboard", 80),
        bluetoothDevice("A1:B2:C3:D4:E5:F6", "Magic Keyboard", 75),
        bluetoothDevice("aa:aa:aa:aa:aa:01", "Magic Keyboard", 60),
        bluetoothDevice("AA:AA:AA:AA:AA:02", "Old Speaker", 20, false),
        bluetoothDevice("AA:AA:AA:AA:AA:03", "No Battery", std::nullopt),
        bluetoothDevice("", std::nullopt, 255),
        bluetoothDevice("", std::nullopt, 10),
        renamed,
    };
    // Addresses are brought to upper case with colons before they are compared, so
    // a1-b2-c3-d4-e5-f6 and A1:B2:C3:D4:E5:F6 are one device and its first value, 80, stays. The
    // third keyboard has the same name but another address and remains a device of its own. An
    // empty address becomes nullopt and a missing name becomes "Bluetooth Device". The two
    // nameless devices therefore count as one, whose first value of 255 is cut to 100.
    EXPECT_EQ(Reader::registryReadings(devices),
        (std::vector<Reader::RegistryReading> {
            { "Magic Keyboard", "A1:B2:C3:D4:E5:F6", 80 },
            { "Magic Keyboard", "AA:AA:AA:AA:AA:01", 60 },
            { "Bluetooth Device", std::nullopt, 100 },
            { "Studio Cans", "11:22:33:44:55:66", 70 },
        }));
}

// The icon decides which set a device belongs to: audio-headset and audio-card are audio,
// input-mouse is input and phone is neither. A battery is not needed, but a connection is, so
// "Gone Speaker" is missing. The nameless headphones add nothing, not even the placeholder name
// that registry readings use.
TEST(AccessoryRegistryReadings, ConnectedNamesComeFromTheDevicesClass)
{
    auto headset = bluetoothDevice("01", "WH-1000XM4", 70, true, "audio-headset");
    headset.alias = "Studio Cans";
    const std::vector<BluetoothDevice> devices = {
        headset,
        bluetoothDevice("02", "Kitchen Speaker", std::nullopt, true, "audio-card"),
        bluetoothDevice("03", "Gone Speaker", std::nullopt, false, "audio-card"),
        bluetoothDevice("04", "MX Master 3", std::nullopt, true, "input-mouse"),
        bluetoothDevice("05", "Pixel 7", 88, true, "phone"),
        bluetoothDevice("06", std::nullopt, std::nullopt, true, "audio-headphones"),
    };
    // The renamed headset is listed under both its name and its alias, so a power source that
    // carries either one can be matched.
    EXPECT_EQ(Reader::bluetoothAudioNames(devices),
        (std::set<std::string> { "Kitchen Speaker", "Studio Cans", "WH-1000XM4" }));
    EXPECT_EQ(Reader::bluetoothInputNames(devices), (std::set<std::string> { "MX Master 3" }));
}

// Keeps the order of the devices, so a test can check the sorting by names alone.
std::vector<std::string> namesOf(const std::vector<AccessoryBattery> &devices)
{
    std::vector<std::string> names;
    for (const auto &device : devices)
        names.push_back(device.name);
    return names;
}

// Three readings with the same name become one device with three parts. No registry reading
// supplies an address, so the name also serves as the id.
TEST(AccessoryMerge, EarbudsHeardAsAudioBecomeOneDevice)
{
    const std::vector<Reader::ListReading> list = {
        bluetoothSource("Office AirPods Pro", ListPart::left, 80),
        bluetoothSource("Office AirPods Pro", ListPart::right, 75),
        bluetoothSource("Office AirPods Pro", ListPart::chargingCase, 40, true),
    };
    EXPECT_EQ(Reader::merge(list, {}, { "Office AirPods Pro" }),
        (std::vector<AccessoryBattery> {
            AccessoryBattery("Office AirPods Pro", "Office AirPods Pro", Kind::airpodsPro,
                { Part(Role::left, 80, false), Part(Role::right, 75, false),
                    Part(Role::chargingCase, 40, true) }) }));
    // Without a connected name to confirm them, Bluetooth readings are dropped. The next check
    // shows that the confirming name is compared without regard to case.
    EXPECT_TRUE(Reader::merge(list, {}, {}).empty());
    EXPECT_EQ(Reader::merge(list, {}, { "office airpods PRO" }).size(), 1u);
}

// A device holds one part for each role. The second left reading is dropped whole, so both the 30
// percent and the charging flag of the first remain.
TEST(AccessoryMerge, TheFirstReadingOfARoleWins)
{
    const std::vector<Reader::ListReading> list = {
        bluetoothSource("Buds", ListPart::left, 30, true),
        bluetoothSource("Buds", ListPart::left, 90, false),
        bluetoothSource("Buds", ListPart::single, 50),
    };
    const auto devices = Reader::merge(list, {}, { "Buds" });
    ASSERT_EQ(devices.size(), 1u);
    // A single part takes the main role, which differs from left, so the two stand side by side.
    EXPECT_EQ(devices[0].parts,
        (std::vector<Part> { Part(Role::left, 30, true), Part(Role::main, 50, false) }));
    EXPECT_EQ(devices[0].kind, Kind::earbuds);
}

// The registry reading gives the id and the spelling of the name, the power source gives the part:
// 64 and charging replace the registry's 60. The names match without regard to case. No connected
// names are passed, since the registry device itself confirms the source.
TEST(AccessoryMerge, ARegistryDeviceTakesThePartsOfItsPowerSources)
{
    const std::vector<Reader::ListReading> list = {
        bluetoothSource("magic keyboard", ListPart::single, 64, true),
    };
    const std::vector<Reader::RegistryReading> registry = {
        { "Magic Keyboard", "A1:B2:C3:D4:E5:F6", 60 },
    };
    EXPECT_EQ(Reader::merge(list, registry, {}),
        (std::vector<AccessoryBattery> { AccessoryBattery("A1:B2:C3:D4:E5:F6", "Magic Keyboard",
            Kind::magicKeyboard, { Part(Role::main, 64, true) }) }));
}

// Readings with the same address are one device and the first wins, so AA:00 keeps 50 and the 10
// is dropped. Without an address the name is the key, so of the two "Bluetooth Device" readings
// the one with 20 stays.
TEST(AccessoryMerge, RegistryDevicesAreKeyedByAddressElseName)
{
    const std::vector<Reader::RegistryReading> registry = {
        { "Magic Mouse", "AA:00", 50 },
        { "Magic Mouse", "AA:00", 10 },
        { "Magic Mouse", "BB:00", 70 },
        { "Bluetooth Device", std::nullopt, 20 },
        { "Bluetooth Device", std::nullopt, 30 },
    };
    // This source has no address, so only its name can place it, and two registry devices share
    // that name. It goes to the first, AA:00, where 99 replaces 50, while BB:00 keeps its own 70.
    const std::vector<Reader::ListReading> list
        = { bluetoothSource("Magic Mouse", ListPart::single, 99) };
    const auto devices = Reader::merge(list, registry, {});
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0],
        AccessoryBattery(
            "Bluetooth Device", "Bluetooth Device", Kind::other, { Part(Role::main, 20, false) }));
    EXPECT_EQ(devices[1],
        AccessoryBattery(
            "AA:00", "Magic Mouse", Kind::magicMouse, { Part(Role::main, 99, false) }));
    EXPECT_EQ(devices[2],
        AccessoryBattery(
            "BB:00", "Magic Mouse", Kind::magicMouse, { Part(Role::main, 70, false) }));
}

// An address outranks a name. The source is called "Magic Mouse" like the device at AA:00, but it
// carries BB:00 and so gives its 99 to "Desk mouse". The kind follows the registry's name too:
// mouse, not magicMouse.
TEST(AccessoryMerge, APowerSourceJoinsTheDeviceOfItsAddress)
{
    auto mouse = bluetoothSource("Magic Mouse", ListPart::single, 99);
    mouse.address = "BB:00";
    const std::vector<Reader::RegistryReading> registry = {
        { "Magic Mouse", "AA:00", 50 },
        { "Desk mouse", "BB:00", 70 },
    };
    EXPECT_EQ(Reader::merge({ mouse }, registry, {}),
        (std::vector<AccessoryBattery> {
            AccessoryBattery("BB:00", "Desk mouse", Kind::mouse, { Part(Role::main, 99, false) }),
            AccessoryBattery(
                "AA:00", "Magic Mouse", Kind::magicMouse, { Part(Role::main, 50, false) }) }));
    // No registry device has this name, so only the address can still join the source to BB:00. A
    // third device in the result would mean that it had been listed on its own.
    mouse.name = "Renamed at the kernel too";
    EXPECT_EQ(Reader::merge({ mouse }, registry, {}).size(), 2u)
        << "the address alone confirms the source's connection";
}

// The last value, false, says that the reading did not come over Bluetooth, so it is accepted
// although no registry device or connected name backs it. The category "Pen" leads to the kind
// other.
TEST(AccessoryMerge, SourcesOutsideBluetoothNeedNoConfirmation)
{
    Reader::ListReading pen { "Stylus", ListPart::single, 33, false, "Pen", false };
    const auto devices = Reader::merge({ pen }, {}, {});
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].id, "Stylus");
    EXPECT_EQ(devices[0].kind, Kind::other);
}

// Both readings share a name and become one device, and the "Mouse" of the second has no say in
// its kind. The roles differ, so the second reading is not merely dropped as a duplicate.
TEST(AccessoryMerge, TheCategoryOfTheFirstReadingDecidesTheKind)
{
    Reader::ListReading keys { "Travel Keys", ListPart::single, 70, false, "Keyboard", false };
    Reader::ListReading second { "Travel Keys", ListPart::chargingCase, 70, false, "Mouse", false };
    const auto devices = Reader::merge({ keys, second }, {}, {});
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].kind, Kind::keyboard);
}

// Case is ignored and digits are compared as numbers. Compared character by character, "mouse 10"
// would come before "Mouse 2" because 1 sorts before 2, but as a number 2 comes before 10.
TEST(AccessoryMerge, DevicesAreSortedAsFileBrowsersSortNames)
{
    const std::vector<Reader::RegistryReading> registry = {
        { "mouse 10", "01", 10 },
        { "Mouse 2", "02", 20 },
        { "AirPods", "03", 30 },
    };
    EXPECT_EQ(namesOf(Reader::merge({}, registry, {})),
        (std::vector<std::string> { "AirPods", "Mouse 2", "mouse 10" }));
}

// A registry reading has a percentage but no charging state, so the main part made from it is
// reported as not charging.
TEST(AccessoryMerge, WithoutPowerSourcesRegistryDevicesStillAppear)
{
    const auto devices = Reader::merge({}, { { "Magic Trackpad", "CC:01", 42 } }, {});
    EXPECT_EQ(devices,
        (std::vector<AccessoryBattery> { AccessoryBattery(
            "CC:01", "Magic Trackpad", Kind::magicTrackpad, { Part(Role::main, 42, false) }) }));
}

TEST(AccessoryBatteryReading, NoSourcesGiveNoDevices)
{
    test::FakePowerSources sources;
    // A null connection still gives an object that can be used: it lists no devices, and observe
    // answers nullopt instead of a subscription.
    const auto bluetooth = BluetoothDevices::bluez(nullptr);
    EXPECT_TRUE(Reader::read(sources, *bluetooth).empty());
    EXPECT_TRUE(bluetooth->devices().empty());
    EXPECT_EQ(bluetooth->observe([] {}), std::nullopt);
}

// Reader::read without arguments takes the sources of the machine the test runs on, so the answer
// depends on its hardware.
TEST(AccessoryBatteryReading, ThisMachineAnswersWithoutError)
{
    // Looks at the real power supplies first, since an accessory found there would rightly make
    // the list non-empty.
    const auto supplies = PowerSupplies::read("/");
    if (supplies && !PowerSupplies::accessoryDescriptions(*supplies).empty())
        GTEST_SKIP() << "this machine reports accessory batteries: the empty answer cannot be "
                        "checked here";
    EXPECT_TRUE(Reader::read().empty());
}

// Gives each test a private bus that stands in for the system bus, so that
// DBusConnection::open(BusKind::system) reaches the fake daemon and not the one on the machine.
class AccessoryBatteryReadingOverBlueZ : public test::VirtualTimeTest
{
protected:
    // A skip in SetUp also keeps the test body from running, so the tests may count on a running
    // bus. The export has to happen here, before a test starts the daemon or opens a connection.
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon on this machine: cannot run a fake Bluetooth daemon";
        bus.exportAsSystemBus();
    }

    // The bus delivers on its own thread: run the main loop until the count is reached.
    bool reaches(const int &count, int expected)
    {
        // Measured on the real clock, because the bus thread works in real time while the test's
        // own time is virtual and would not advance by itself.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            loop.runUntilIdle();
            // One pass of the loop may deliver several changes, so more than the expected number
            // also counts.
            if (count >= expected)
                return true;
            // Yields for a moment so that the bus thread can hand over more work without this loop
            // spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    test::PrivateBus bus;
};

// The daemon knows the mouse as connected but has no battery for it, so its 64 comes from the
// power supply fixture and its id is its name. The headset and the phone come from the daemon
// alone and are keyed by address. The speaker is not connected and stays out. The icons do not set
// the kind: all three devices are other, even the one marked input-mouse. The result is in order
// of name, not in the daemon's order.
TEST_F(AccessoryBatteryReadingOverBlueZ, TheLaptopsAccessories)
{
    const test::FakeBlueZ bluez({
        { "E4:7F:B2:01:02:03", "MX Master 3", "MX Master 3", "input-mouse", true, std::nullopt },
        { "AA:BB:CC:DD:EE:01", "WH-1000XM4", "WH-1000XM4", "audio-headset", true, 70 },
        { "AA:BB:CC:DD:EE:02", "Pixel 7", "Pixel 7", "phone", true, 88 },
        { "AA:BB:CC:DD:EE:03", "Old Speaker", "Old Speaker", "audio-card", false, 20 },
    });
    ASSERT_TRUE(bluez.isRunning());
    const auto sources = PowerSources::sysfs(TARNWICK_FIXTURES_DIR "/power_supply-laptop", nullptr);
    const auto bluetooth = BluetoothDevices::bluez(DBusConnection::open(BusKind::system));
    EXPECT_EQ(Reader::read(*sources, *bluetooth),
        (std::vector<AccessoryBattery> {
            AccessoryBattery(
                "MX Master 3", "MX Master 3", Kind::other, { Part(Role::main, 64, false) }),
            AccessoryBattery(
                "AA:BB:CC:DD:EE:02", "Pixel 7", Kind::other, { Part(Role::main, 88, false) }),
            AccessoryBattery(
                "AA:BB:CC:DD:EE:01", "WH-1000XM4", Kind::other, { Part(Role::main, 70, false) }),
        }));
}

// The kernel names the battery after the mouse's own name, the daemon after the user's: the
// address both give makes them one device.
TEST_F(AccessoryBatteryReadingOverBlueZ, ARenamedMouseIsListedOnce)
{
    const test::FakeBlueZ bluez({
        { "E4:7F:B2:01:02:03", "MX Master 3", "Office mouse", "input-mouse", true, 60 },
    });
    ASSERT_TRUE(bluez.isRunning());
    const auto sources = PowerSources::sysfs(TARNWICK_FIXTURES_DIR "/power_supply-laptop", nullptr);
    const auto bluetooth = BluetoothDevices::bluez(DBusConnection::open(BusKind::system));
    // The daemon says 60 and the fixture 64, and the power source's value is the one shown. The id
    // and name come from the daemon, and "Office mouse" makes the kind mouse, where "MX Master 3"
    // gives other.
    EXPECT_EQ(Reader::read(*sources, *bluetooth),
        (std::vector<AccessoryBattery> { AccessoryBattery(
            "E4:7F:B2:01:02:03", "Office mouse", Kind::mouse, { Part(Role::main, 64, false) }) }));
}

// The fixture still reports the mouse's battery, but a Bluetooth source counts only with a
// connected device behind it. The daemon lists this one as disconnected, so nothing is left.
TEST_F(AccessoryBatteryReadingOverBlueZ, AMouseTheDaemonDoesNotShowAsConnectedIsLeftOut)
{
    const test::FakeBlueZ bluez({
        { "E4:7F:B2:01:02:03", "MX Master 3", "MX Master 3", "input-mouse", false, std::nullopt },
    });
    ASSERT_TRUE(bluez.isRunning());
    const auto sources = PowerSources::sysfs(TARNWICK_FIXTURES_DIR "/power_supply-laptop", nullptr);
    const auto bluetooth = BluetoothDevices::bluez(DBusConnection::open(BusKind::system));
    EXPECT_TRUE(Reader::read(*sources, *bluetooth).empty());
}

// Starts with an empty daemon, so that each announcement the observer counts comes from a change
// made in this test.
TEST_F(AccessoryBatteryReadingOverBlueZ, TheDaemonAnnouncesNewDevicesAndBatteryChanges)
{
    test::FakeBlueZ bluez({});
    ASSERT_TRUE(bluez.isRunning());
    const auto bluetooth = BluetoothDevices::bluez(DBusConnection::open(BusKind::system));
    int changes = 0;
    auto observation = bluetooth->observe([&] { ++changes; });
    ASSERT_TRUE(observation);
    bluez.addDevice({ "AA:BB:CC:DD:EE:05", "Keys", "Keys", "input-keyboard", true, 55 });
    // Waiting for the count also makes sure that the new device has arrived before the list is
    // read.
    ASSERT_TRUE(reaches(changes, 1));
    EXPECT_EQ(Reader::registryReadings(bluetooth->devices()),
        (std::vector<Reader::RegistryReading> { { "Keys", "AA:BB:CC:DD:EE:05", 55 } }));
    bluez.setBattery("AA:BB:CC:DD:EE:05", 40);
    ASSERT_TRUE(reaches(changes, 2));
    EXPECT_EQ(Reader::registryReadings(bluetooth->devices()),
        (std::vector<Reader::RegistryReading> { { "Keys", "AA:BB:CC:DD:EE:05", 40 } }));
    // Cancelling stops the handler but not the tracking: devices() still gives the new 30
    // afterwards.
    observation->cancel();
    bluez.setBattery("AA:BB:CC:DD:EE:05", 30);
    EXPECT_EQ(Reader::registryReadings(bluetooth->devices())[0].percent, 30);
    // Gives a call that is still queued the chance to reach the handler, so that an unchanged
    // count proves something.
    loop.runUntilIdle();
    EXPECT_EQ(changes, 2);
}

} // namespace
