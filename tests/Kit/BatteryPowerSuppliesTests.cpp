/*
 * Checks how battery information is built, from sysfs power_supply entries and D-Bus daemons up to
 * the final MacBatteryStatus. The supply tests read either fixture folders or a tree that
 * machineWith() writes, and statusOf() turns such a tree into a status without a bus connection.
 * The daemon tests start a private bus, put FakePowerDaemons on it and wait in reaches() until
 * change signals have come through the main loop; the bus has to be exported before a connection
 * is opened. The last test drives a DescriptorWatcher through a pipe and shares the received text
 * with the callback under a mutex.
 */
#include <Support/PrivateBus.h>
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/System/MacBattery.h>
#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Support/DescriptorWatcher.h>
#include <TarnwickPlatform/Power/PowerProfiles.h>
#include <TarnwickPlatform/Power/PowerSupplies.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

const fs::path fixtures = TARNWICK_FIXTURES_DIR;

using Attributes = std::map<std::string, std::string>;

// Writes power_supply entries, as the kernel documents them, under a root in the test's home.
fs::path machineWith(const std::map<std::string, Attributes> &supplies)
{
    // The root has the same name on every call and nothing clears it, so a second call in the same
    // home would add its entries to the first ones.
    const fs::path root = test::testHome() / "machine";
    // Created before the loop so that an empty map still gives a class folder, which means a
    // machine without supplies and not an unreadable one.
    fs::create_directories(root / "sys/class/power_supply");
    for (const auto &[name, attributes] : supplies) {
        const fs::path folder = root / "sys/class/power_supply" / name;
        for (const auto &[attribute, value] : attributes) {
            // A supply's folder comes into being here, with its first attribute, so a supply with
            // no attributes leaves nothing behind. Taking the parent path also lets a key contain
            // a slash.
            fs::create_directories((folder / attribute).parent_path());
            // The temporary stream closes at the end of the statement, so the value is written out
            // before a reader opens it. The reader has to drop the newline, or a status such as
            // "Full" would not match.
            std::ofstream(folder / attribute) << value << "\n";
        }
    }
    return root;
}

// The null connection leaves the power profile daemon out, so low power mode is false in the
// statuses compared below.
MacBatteryStatus statusOf(const fs::path &root)
{
    // The object that sysfs() returns lives until the end of this full expression, long enough for
    // read() to finish with it.
    return MacBatteryStatus::read(*PowerSources::sysfs(root, nullptr));
}

const Attributes acOnline = { { "type", "Mains" }, { "online", "1" } };
const Attributes acOffline = { { "type", "Mains" }, { "online", "0" } };

TEST(BatteryPowerSupplies, ReadsTheLaptopsEntries)
{
    const auto supplies = PowerSupplies::read(fixtures / "power_supply-laptop");
    ASSERT_TRUE(supplies);
    // The checks below pick entries by position. A directory is listed in no promised order, so
    // read() has to put the entries in a stable one.
    ASSERT_EQ(supplies->size(), 4u);
    EXPECT_EQ((*supplies)[0].name, "AC");
    const PowerSupply &battery = (*supplies)[1];
    EXPECT_EQ(battery.name, "BAT0");
    EXPECT_EQ(battery.type, "Battery");
    EXPECT_EQ(battery.status, "Charging");
    EXPECT_EQ(battery.capacity, 57);
    // sysfs counts energy in millionths of a watt-hour, so this is 57 Wh.
    EXPECT_EQ(battery.energyFullDesign, 57'000'000);
    EXPECT_EQ(battery.cycleCount, 312);
    // This battery is described by energy, not charge. A counter that has no value must stay
    // empty, because a 0 would look like a drained battery.
    EXPECT_EQ(battery.chargeNow, std::nullopt);
    EXPECT_FALSE(battery.isAccessory());
    const PowerSupply &mouse = (*supplies)[2];
    EXPECT_TRUE(mouse.isAccessory());
    EXPECT_EQ(mouse.modelName, "MX Master 3");
    EXPECT_EQ(mouse.bus, PowerSupplyBus::bluetooth);
    EXPECT_EQ((*supplies)[3].type, "USB");
}

TEST(BatteryPowerSupplies, TheLaptopChargesFromItsAdapter)
{
    const fs::path root = fixtures / "power_supply-laptop";
    // 22.36 Wh to go at 15.6 W.
    EXPECT_EQ(
        statusOf(root), MacBatteryStatus(true, 57, true, true, false, 86, {}, false, false, {}));
    const auto info = PowerSupplies::machineInfo(*PowerSupplies::read(root));
    EXPECT_EQ(info.providingType, PowerSourceValues::acPower);
    // The folder holds four supplies, but the adapter, the mouse and the USB entry are no sources
    // of the machine itself, which leaves BAT0.
    ASSERT_EQ(info.sources.size(), 1u);
    EXPECT_EQ(info.sources[0].type, PowerSourceValues::internalBattery);
}

TEST(BatteryPowerSupplies, TheLaptopsMouseIsABluetoothAccessory)
{
    const auto descriptions = PowerSupplies::accessoryDescriptions(
        *PowerSupplies::read(fixtures / "power_supply-laptop"));
    // The mouse shows up here and not in machineInfo(), while BAT0 does the opposite, so no
    // battery is listed twice.
    ASSERT_EQ(descriptions.size(), 1u);
    EXPECT_EQ(descriptions[0].type, PowerSourceValues::accessorySource);
    EXPECT_EQ(descriptions[0].name, "MX Master 3");
    EXPECT_EQ(descriptions[0].currentCapacity, 64);
    EXPECT_EQ(descriptions[0].isCharging, false);
    EXPECT_EQ(descriptions[0].transportType, PowerSourceValues::bluetooth);
}

TEST(BatteryPowerSupplies, AMachineWithoutSuppliesRunsOnItsAdapter)
{
    const fs::path root = fixtures / "power_supply-none";
    // An empty list is a valid answer: the class was read and has no supplies. It differs from the
    // nullopt of a class that cannot be read.
    EXPECT_EQ(PowerSupplies::read(root), std::vector<PowerSupply> {});
    EXPECT_EQ(
        statusOf(root), MacBatteryStatus(false, 0, false, true, false, {}, {}, false, false, {}));
    EXPECT_TRUE(PowerSources::sysfs(root, nullptr)->accessorySources().empty());
}

TEST(BatteryPowerSupplies, AnUnreadableClassGivesNoSnapshot)
{
    const auto sources = PowerSources::sysfs(test::testHome() / "nothing-here", nullptr);
    EXPECT_EQ(sources->info(), std::nullopt);
    // Without a snapshot the status falls back to being plugged in, so a failed read does not look
    // like a machine running on battery.
    EXPECT_TRUE(MacBatteryStatus::read(*sources).isPluggedIn);
}

struct SupplyCase
{
    const char *name;
    // Maps the name of each power_supply entry to its attribute files, in the form machineWith()
    // takes.
    std::map<std::string, Attributes> supplies;
    MacBatteryStatus expected;
};

// GoogleTest finds this overload through the argument's type and prints the row's name instead of
// its raw bytes.
void PrintTo(const SupplyCase &row, std::ostream *os)
{
    *os << row.name;
}

class BatteryPowerSupplyStates : public testing::TestWithParam<SupplyCase>
{
};

// When no adapter entry exists, the battery's own status decides: "Charging" means plugged in and
// "Discharging" means unplugged. An entry with present 0 or with scope Device does not count as
// the machine's battery, so hasBattery stays false.
TEST_P(BatteryPowerSupplyStates, BecomeTheStatus)
{
    EXPECT_EQ(statusOf(machineWith(GetParam().supplies)), GetParam().expected);
}

using S = MacBatteryStatus;

// Minutes are energy divided by power, times 60: 26 Wh at 13 W gives 120. Charge counters work
// alike, ignoring the sign of the current: 2 of 4 Ah at 1 A gives 50% and 120 minutes. Two
// batteries are summed first: 33 of 60 Wh is 55%, and 33 Wh at 15 W is 132 minutes; averaging 50
// and 51 would miss the 55. 50 Wh at 0.1 W would be 30000 minutes, so the time is dropped and the
// status is estimating. 20 V at 3.25 A rates the adapter at 65 W.
INSTANTIATE_TEST_SUITE_P(Cases, BatteryPowerSupplyStates,
    testing::Values(
        SupplyCase { "dischargingWithPower",
            { { "AC", acOffline },
                { "BAT0",
                    { { "type", "Battery" }, { "status", "Discharging" }, { "capacity", "50" },
                        { "energy_now", "26000000" }, { "energy_full", "52000000" },
                        { "power_now", "13000000" } } } },
            S(true, 50, false, false, false, {}, 120, false, false, {}) },
        SupplyCase { "dischargingWithoutRateIsEstimating",
            { { "AC", acOffline },
                { "BAT0",
                    { { "type", "Battery" }, { "status", "Discharging" }, { "capacity", "50" },
                        { "energy_now", "26000000" }, { "energy_full", "52000000" } } } },
            S(true, 50, false, false, false, {}, {}, true, false, {}) },
        SupplyCase { "chargeCountersWithoutAnAdapterEntry",
            { { "BAT1",
                { { "type", "Battery" }, { "status", "Discharging" }, { "charge_now", "2000000" },
                    { "charge_full", "4000000" }, { "current_now", "-1000000" },
                    { "voltage_now", "11000000" } } } },
            S(true, 50, false, false, false, {}, 120, false, false, {}) },
        SupplyCase { "notChargingOnTheAdapterIsHolding",
            { { "AC", acOnline },
                { "BAT0",
                    { { "type", "Battery" }, { "status", "Not charging" },
                        { "capacity", "80" } } } },
            S(true, 80, false, true, false, {}, {}, false, false, {}) },
        SupplyCase { "fullOnTheAdapter",
            { { "AC", acOnline },
                { "BAT0", { { "type", "Battery" }, { "status", "Full" }, { "capacity", "98" } } } },
            S(true, 98, false, true, true, {}, {}, false, false, {}) },
        SupplyCase { "chargingWithoutAnAdapterEntry",
            { { "BAT0",
                { { "type", "Battery" }, { "status", "Charging" }, { "capacity", "40" } } } },
            S(true, 40, true, true, false, {}, {}, true, false, {}) },
        SupplyCase { "twoBatteriesAddUp",
            { { "AC", acOffline },
                { "BAT0",
                    { { "type", "Battery" }, { "status", "Discharging" }, { "capacity", "50" },
                        { "energy_now", "20000000" }, { "energy_full", "40000000" },
                        { "power_now", "10000000" } } },
                { "BAT1",
                    { { "type", "Battery" }, { "status", "Discharging" }, { "capacity", "51" },
                        { "energy_now", "13000000" }, { "energy_full", "20000000" },
                        { "power_now", "5000000" } } } },
            S(true, 55, false, false, false, {}, 132, false, false, {}) },
        SupplyCase { "anEmptyBaySlotIsNoBattery",
            { { "AC", acOffline }, { "BAT0", { { "type", "Battery" }, { "present", "0" } } } },
            S(false, 0, false, false, false, {}, {}, false, false, {}) },
        SupplyCase { "anImplausiblyLongTimeIsUnknown",
            { { "AC", acOffline },
                { "BAT0",
                    { { "type", "Battery" }, { "status", "Discharging" }, { "capacity", "90" },
                        { "energy_now", "50000000" }, { "energy_full", "55000000" },
                        { "power_now", "100000" } } } },
            S(true, 90, false, false, false, {}, {}, true, false, {}) },
        SupplyCase { "anAccessoryIsNotTheMachinesBattery",
            { { "AC", acOnline },
                { "hid-11:22:33:44:55:66-battery",
                    { { "type", "Battery" }, { "scope", "Device" }, { "capacity", "30" } } } },
            S(false, 0, false, true, false, {}, {}, false, false, {}) },
        SupplyCase { "theUSBPowerDeliveryAdapterRating",
            { { "ucsi-source-psy-USBC000:001",
                  { { "type", "USB" }, { "online", "1" }, { "voltage_max", "20000000" },
                      { "current_max", "3250000" } } },
                { "BAT0",
                    { { "type", "Battery" }, { "status", "Full" }, { "capacity", "100" } } } },
            S(true, 100, false, true, true, {}, {}, false, false, 65) }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BatteryPowerSupplies, ThisMachineAnswersWithoutError)
{
    const auto supplies = PowerSupplies::read("/");
    // If the class cannot be read, this is false and the test goes on, since the no-battery answer
    // is expected then too.
    const bool hasBattery = supplies
        && std::any_of(supplies->begin(), supplies->end(), [](const PowerSupply &supply) {
               // Comparing with false means that an entry is ruled out by an explicit "not
               // present", not by a missing attribute.
               return supply.type == "Battery" && !supply.isAccessory() && supply.present != false;
           });
    if (hasBattery)
        GTEST_SKIP() << "this machine has a battery: the no-battery answer cannot be checked here";
    const MacBatteryStatus status = MacBatteryStatus::current();
    EXPECT_FALSE(status.hasBattery);
    EXPECT_TRUE(status.isPluggedIn);
    EXPECT_EQ(status.summary(), "On power adapter");
}

constexpr const char *profilesPath = "/net/hadess/PowerProfiles";
constexpr const char *profilesInterface = "net.hadess.PowerProfiles";

// sd-bus calls this for a property read and also while it builds a change signal. The userdata is
// the pointer given at registration, here the address of m_profile, so the reply carries the value
// of that moment.
int getProfile(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
    void *userdata, sd_bus_error *)
{
    return sd_bus_message_append(reply, "s", static_cast<std::string *>(userdata)->c_str());
}

// The change flag is required: sd_bus_emit_properties_changed() refuses a property without it.
// sd-bus keeps using this table while the object is registered, so it has static lifetime.
const sd_bus_vtable profilesTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ActiveProfile", "s", getProfile, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

// The power profile daemon (under its older name, as Debian 12 ships it) and the power manager.
class FakePowerDaemons
{
public:
    FakePowerDaemons()
        : m_bus(DBusConnection::open(BusKind::system))
    {
        if (!m_bus)
            return;
        // The object is added before the names are requested, so a client that sees the name finds
        // the property in place. The chain stops at the first failure, and value_or(false) turns a
        // call that gave no result into "not running".
        m_running = m_bus
                        ->performAndWait([this](sd_bus *bus) {
                            return sd_bus_add_object_vtable(bus, &m_slot, profilesPath,
                                       profilesInterface, profilesTable, &m_profile)
                                >= 0
                                && sd_bus_request_name(bus, profilesInterface, 0) >= 0
                                && sd_bus_request_name(bus, "org.freedesktop.UPower", 0) >= 0;
                        })
                        .value_or(false);
    }

    // The registered object points at m_profile, so the slot has to go before the members do.
    // sd_bus_slot_unref() returns null, which makes the lambda report true.
    ~FakePowerDaemons()
    {
        if (m_bus)
            m_bus->performAndWait(
                [this](sd_bus *) { return sd_bus_slot_unref(m_slot) == nullptr; });
    }

    bool isRunning() const { return m_running; }

    // Call this after isRunning() has returned true, as SetUp() checks, because m_bus may be null
    // otherwise.
    void setProfile(std::string profile)
    {
        m_bus->performAndWait([this, profile](sd_bus *bus) {
            // Set before the signal is emitted, since sd-bus asks getProfile() for the value it
            // sends. The other order would announce the old profile.
            m_profile = profile;
            return sd_bus_emit_properties_changed(
                bus, profilesPath, profilesInterface, "ActiveProfile", nullptr);
        });
    }

    // Both containers in the signal are empty: the two zeros are the entry counts of a{sv} and as.
    // An observer therefore has to react to the signal itself, not to a property named in it.
    void announceDeviceChange()
    {
        m_bus->performAndWait([](sd_bus *bus) {
            return sd_bus_emit_signal(bus, "/org/freedesktop/UPower/devices/battery_BAT0",
                "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as",
                "org.freedesktop.UPower.Device", 0, 0);
        });
    }

private:
    std::shared_ptr<DBusConnection> m_bus;
    sd_bus_slot *m_slot = nullptr;
    // Not the power saver, so the low power test starts from a state where the mode is off.
    std::string m_profile = "balanced";
    bool m_running = false;
};

class BatteryPowerDaemons : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp() also keeps the test body from running, so the bodies may use daemons
        // and connection without checking them.
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon on this machine: cannot run a fake power daemon";
        // Has to come before the fake daemons and the client open the system bus, or they would
        // look for the machine's own.
        bus.exportAsSystemBus();
        daemons = std::make_unique<FakePowerDaemons>();
        ASSERT_TRUE(daemons->isRunning());
        connection = DBusConnection::open(BusKind::system);
        ASSERT_TRUE(connection);
    }

    // The bus delivers on its own thread: run the main loop until the count is reached.
    bool reaches(const int &count, int expected)
    {
        // Uses the real clock, because the signal comes from another thread and takes real time. A
        // lost signal fails after 10 seconds instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            loop.runUntilIdle();
            // The count is a reference, so increments made by callbacks are seen here. Extra
            // signals beyond the expected number are accepted.
            if (count >= expected)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Members are destroyed in reverse order: the client connection goes first, then the daemons,
    // and the bus they both use goes last.
    test::PrivateBus bus;
    std::unique_ptr<FakePowerDaemons> daemons;
    std::shared_ptr<DBusConnection> connection;
};

TEST_F(BatteryPowerDaemons, ThePowerSaverProfileIsTheLowPowerMode)
{
    const auto sources = PowerSources::sysfs(fixtures / "power_supply-laptop", connection);
    EXPECT_FALSE(sources->isLowPowerModeEnabled());
    int changes = 0;
    auto observation = sources->observeLowPowerMode([&] { ++changes; });
    ASSERT_TRUE(observation);
    daemons->setProfile("power-saver");
    ASSERT_TRUE(reaches(changes, 1));
    EXPECT_TRUE(sources->isLowPowerModeEnabled());
    EXPECT_TRUE(MacBatteryStatus::read(*sources).isLowPowerMode);
    observation->cancel();
    daemons->setProfile("performance");
    // Shows that the daemon did switch, so the unchanged count below is due to cancel() and not to
    // a profile that stayed the same.
    EXPECT_EQ(PowerProfiles(connection).activeProfile(), "performance");
    loop.runUntilIdle();
    EXPECT_EQ(changes, 1);
}

TEST_F(BatteryPowerDaemons, ThePowerManagersSignalsAnnounceChanges)
{
    const auto sources = PowerSources::sysfs(fixtures / "power_supply-laptop", connection);
    int changes = 0;
    const auto observation = sources->observeSources([&] { ++changes; });
    ASSERT_TRUE(observation);
    daemons->announceDeviceChange();
    EXPECT_TRUE(reaches(changes, 1));
}

TEST(BatteryPowerProfiles, NoDaemonMeansNoLowPowerMode)
{
    // A null connection has to be accepted by both calls and to give "unknown" and "no
    // observation" instead of an error.
    EXPECT_EQ(PowerProfiles(nullptr).activeProfile(), std::nullopt);
    EXPECT_EQ(PowerProfiles(nullptr).observe([] {}), std::nullopt);
    EXPECT_FALSE(
        PowerSources::sysfs(fixtures / "power_supply-none", nullptr)->isLowPowerModeEnabled());
}

TEST(BatteryDescriptorWatcher, CallsOnItsThreadWhenTheDescriptorIsReadable)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::mutex mutex;
    std::condition_variable arrived;
    std::string received;
    {
        // The callback takes one byte per call, so receiving "ab" needs at least two calls, even
        // if both bytes are already waiting in the pipe.
        const auto watcher = DescriptorWatcher::start(fds[0], [&] {
            char byte;
            if (::read(fds[0], &byte, 1) == 1) {
                std::lock_guard lock(mutex);
                received += byte;
            }
            arrived.notify_all();
        });
        ASSERT_TRUE(watcher);
        ASSERT_EQ(::write(fds[1], "a", 1), 1);
        ASSERT_EQ(::write(fds[1], "b", 1), 1);
        // Declared after the watcher and so released before it is destroyed, which lets a callback
        // waiting for the mutex finish. The inner block ends the watcher before the descriptors
        // are closed.
        std::unique_lock lock(mutex);
        EXPECT_TRUE(
            arrived.wait_for(lock, std::chrono::seconds(10), [&] { return received == "ab"; }));
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
