/*
 * Tests the Wi-Fi signal code from the top down. The first tests turn fixed interface statuses
 * into readings and check the names, strength bounds and figures shown to people. The later ones
 * write a small sysfs and procfs tree and let the Linux reader build the status from it, so each
 * test must write its files before it asks for a status. The last test also runs a D-Bus service
 * that answers as NetworkManager, the source of the band and the transmit rate. In a status, 0
 * means "not measured", while a reading uses an empty optional for the same thing.
 */
#include "SystemReadersFixture.h"

#include <Support/PrivateBus.h>

#include <TarnwickKit/System/WiFiSignalProbe.h>
#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Network/NetworkManagerWiFi.h>

#include <gtest/gtest.h>

#include <string_view>
#include <systemd/sd-bus.h>

using namespace tarnwick;
using State = WiFiSignalReading::State;

namespace {

// Gives back the same status at each call, so a reading depends only on the values a test passes
// in. An empty optional plays a machine without a Wi-Fi interface.
class FixedInterface final : public WiFiInterface
{
public:
    explicit FixedInterface(std::optional<WiFiInterfaceStatus> status)
        : m_status(std::move(status))
    {
    }
    std::optional<WiFiInterfaceStatus> status() override { return m_status; }

private:
    std::optional<WiFiInterfaceStatus> m_status;
};

// Band and width are the raw codes of WiFiChannel, not gigahertz or megahertz: joined(-60, -92,
// 866.0, 2, 3, 5) is expected to read as 5 GHz with a width of 80.
WiFiInterfaceStatus joined(int rssi, int noise, double rate, int band, int width, int phyMode)
{
    return { "wlan0", true, rssi, noise, rate, WiFiChannel { band, width }, phyMode };
}

// The optional arguments let a case say that a figure is missing, which must stay distinct from a
// measured value.
WiFiSignalReading connected(int rssi, std::optional<int> noise, std::optional<double> rate,
    std::optional<WiFiBand> band, std::optional<int> width, std::optional<std::string> standard)
{
    return { State::connected, rssi, noise, rate, band, width, std::move(standard) };
}

// Leaves the other fields at their defaults, so comparing with it also checks that no figures slip
// through: "switchedOff" puts in -60 and -90 and must still give a bare off.
WiFiSignalReading only(State state)
{
    WiFiSignalReading reading;
    reading.state = state;
    return reading;
}

struct ReadingCase
{
    // Becomes the suffix of the GoogleTest name, so it must be unique in the suite and hold only
    // letters and digits.
    const char *name;
    std::optional<WiFiInterfaceStatus> status;
    WiFiSignalReading reading;
};

class WiFiReadings : public testing::TestWithParam<ReadingCase>
{
};

TEST_P(WiFiReadings, read)
{
    FixedInterface interface(GetParam().status);
    EXPECT_EQ(WiFiSignalProbe::read(interface), GetParam().reading);
}

// The cases fix the order of the decisions: no interface, then power off, then not joined, which
// is either an rssi and noise of 0 or an empty channel even beside a good signal. A channel that
// is present but has unusable codes still counts as connected. Band codes 1, 2 and 3 give 2.4, 5
// and 6 GHz, and 0 and 4 give none; width codes 1 to 4 give 20, 40, 80 and 160, and 0 and 5 give
// none. Mode 6 becomes "Wi-Fi 6E" only with the 6 GHz band.
INSTANTIATE_TEST_SUITE_P(States, WiFiReadings,
    testing::Values(ReadingCase { "noInterface", std::nullopt, only(State::none) },
        ReadingCase { "switchedOff",
            WiFiInterfaceStatus { "wlan0", false, -60, -90, 100, WiFiChannel { 2, 3 }, 5 },
            only(State::off) },
        ReadingCase { "notJoined",
            WiFiInterfaceStatus { "wlan0", true, 0, 0, 0, WiFiChannel {}, 0 },
            only(State::notConnected) },
        ReadingCase { "signalWithoutChannel",
            WiFiInterfaceStatus { "wlan0", true, -60, -90, 100, std::nullopt, 5 },
            only(State::notConnected) },
        ReadingCase { "joined", joined(-60, -92, 866.0, 2, 3, 5),
            connected(-60, -92, 866.0, WiFiBand::ghz5, 80, "Wi-Fi 5") },
        ReadingCase { "wifi6On6GHz", joined(-50, -95, 1200, 3, 4, 6),
            connected(-50, -95, 1200, WiFiBand::ghz6, 160, "Wi-Fi 6E") },
        ReadingCase { "wifi6On5GHz", joined(-50, -95, 1200, 2, 1, 6),
            connected(-50, -95, 1200, WiFiBand::ghz5, 20, "Wi-Fi 6") },
        ReadingCase { "wifi6WithoutBand", joined(-50, -95, 1200, 0, 2, 6),
            connected(-50, -95, 1200, std::nullopt, 40, "Wi-Fi 6") },
        ReadingCase { "unmeasuredFigures", joined(-70, 0, 0.0, 4, 5, 0),
            connected(-70, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt) },
        ReadingCase { "widthZero", joined(-70, -80, 54, 1, 0, 3),
            connected(-70, -80, 54, WiFiBand::ghz2, std::nullopt, "802.11g") }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WiFiSignalProbe, standardsOfEveryMode)
{
    // The index is the mode, so the list needs one entry for each pass of the loop. Modes 0 and 8
    // lie just outside the named range and give nothing. The band is held at 5 GHz, which is why
    // mode 6 reads "Wi-Fi 6" here.
    const std::vector<std::optional<std::string>> expected = { std::nullopt, "802.11a", "802.11b",
        "802.11g", "Wi-Fi 4", "Wi-Fi 5", "Wi-Fi 6", "Wi-Fi 7", std::nullopt };
    for (int mode = 0; mode <= 8; ++mode)
        EXPECT_EQ(WiFiSignalProbe::standard(mode, WiFiBand::ghz5),
            expected[static_cast<std::size_t>(mode)])
            << mode;
}

TEST(WiFiSignalProbe, textsOfBandsAndStates)
{
    EXPECT_EQ(toString(WiFiBand::ghz2), "2.4 GHz");
    EXPECT_EQ(wiFiBand("6 GHz"), WiFiBand::ghz6);
    EXPECT_EQ(toString(State::notConnected), "notConnected");
    EXPECT_EQ(wiFiSignalState("off"), State::off);
    // Parsing is exact about case; a spelling that toString would not produce gives an empty
    // optional, not a default state.
    EXPECT_EQ(wiFiSignalState("Off"), std::nullopt);
}

struct StrengthCase
{
    int rssi;
    const char *quality;
    int bars;
    bool weak;
};

class WiFiStrengths : public testing::TestWithParam<StrengthCase>
{
};

TEST_P(WiFiStrengths, qualityBarsAndWeakness)
{
    EXPECT_EQ(WiFiSignalText::quality(GetParam().rssi), GetParam().quality);
    EXPECT_EQ(WiFiSignalText::bars(GetParam().rssi), GetParam().bars);
    EXPECT_EQ(WiFiSignalText::isWeak(GetParam().rssi), GetParam().weak);
}

// The values sit on both sides of each bound, and the bound itself belongs to the better grade:
// -65 is still "Good" with 3 bars, -66 is "Fair" with 2. Weak begins together with the single bar
// at -76. The test name spells out the sign because a minus is not allowed in it, so -30 becomes
// "minus30".
INSTANTIATE_TEST_SUITE_P(Bounds, WiFiStrengths,
    testing::Values(StrengthCase { -30, "Excellent", 4, false },
        StrengthCase { -55, "Excellent", 4, false }, StrengthCase { -56, "Good", 3, false },
        StrengthCase { -65, "Good", 3, false }, StrengthCase { -66, "Fair", 2, false },
        StrengthCase { -75, "Fair", 2, false }, StrengthCase { -76, "Weak", 1, true },
        StrengthCase { -95, "Weak", 1, true }),
    [](const auto &info) { return "minus" + std::to_string(-info.param.rssi); });

TEST(WiFiSignalText, figuresInEnglish)
{
    EXPECT_EQ(WiFiSignalText::dBm(-67, "en_US"), "-67 dBm");
    EXPECT_EQ(WiFiSignalText::snr(-60, -90, "en_US"), "30 dB");
    // The ratio is signal minus noise, here -95 - -90 = -5, and is held at 0 when the noise is the
    // stronger of the two.
    EXPECT_EQ(WiFiSignalText::snr(-95, -90, "en_US"), "0 dB");
    EXPECT_EQ(WiFiSignalText::rate(866.0, "en_US"), "866 Mbps");
    // The unit is picked before rounding: 999.6 is below 1000, stays in Mbps and only then rounds
    // up to 1,000. From 1000.0 on the value is divided by 1000 and shown with at most one decimal,
    // so 2401.6 gives 2.4.
    EXPECT_EQ(WiFiSignalText::rate(999.6, "en_US"), "1,000 Mbps");
    EXPECT_EQ(WiFiSignalText::rate(1000.0, "en_US"), "1 Gbps");
    EXPECT_EQ(WiFiSignalText::rate(1200.0, "en_US"), "1.2 Gbps");
    EXPECT_EQ(WiFiSignalText::rate(2401.6, "en_US"), "2.4 Gbps");
    EXPECT_EQ(WiFiSignalText::rate(1200.0, "de_DE"), "1,2 Gbps");
}

struct FrequencyCase
{
    std::uint32_t megahertz;
    int band;
};

class WiFiFrequencies : public testing::TestWithParam<FrequencyCase>
{
};

TEST_P(WiFiFrequencies, bandOfFrequency)
{
    EXPECT_EQ(WiFiChannel::band(GetParam().megahertz), GetParam().band);
}

// Each band is tried at a low and a high frequency. 60480 shows that the 6 GHz band has an upper
// end and does not take in everything above it, and 0 stands for a frequency that is not known.
INSTANTIATE_TEST_SUITE_P(Channels, WiFiFrequencies,
    testing::Values(FrequencyCase { 2412, WiFiChannel::band2GHz },
        FrequencyCase { 2484, WiFiChannel::band2GHz },
        FrequencyCase { 5180, WiFiChannel::band5GHz },
        FrequencyCase { 5885, WiFiChannel::band5GHz },
        FrequencyCase { 5955, WiFiChannel::band6GHz },
        FrequencyCase { 7115, WiFiChannel::band6GHz },
        FrequencyCase { 60480, WiFiChannel::bandUnknown },
        FrequencyCase { 0, WiFiChannel::bandUnknown }),
    [](const auto &info) { return "mhz" + std::to_string(info.param.megahertz); });

// /sys/class/net and /proc/net/wireless as the kernel writes them for a Wi-Fi card.
class LinuxWiFiTree : public testing::Test
{
protected:
    void SetUp() override
    {
        // A wired card that is up is in the tree for each test. It has neither a wireless nor a
        // phy80211 folder, so the reader must pass over it, which noWirelessInterfaceIsNone relies
        // on.
        sys.write("class/net/eth0/flags", "0x1003\n");
        sys.write("class/net/eth0/operstate", "up\n");
        sys.folder("class/net/eth0/device");
    }

    // The two folders mark the interface as Wi-Fi. The flags differ in their lowest bit, the
    // kernel's IFF_UP: 0x1003 is up and 0x1002 is down. Both texts need their newline, as sysfs
    // ends its values with one.
    void wifi(const std::string &name, const char *flags, const char *operstate)
    {
        sys.folder("class/net/" + name + "/wireless");
        sys.folder("class/net/" + name + "/phy80211");
        sys.write("class/net/" + name + "/flags", flags);
        sys.write("class/net/" + name + "/operstate", operstate);
    }

    // Puts the kernel's two heading lines before the rows, so the reader has to skip them. Each
    // row passed in brings its own newline.
    void signal(const std::string &lines)
    {
        proc.write("net/wireless",
            "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
            " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
                + lines);
    }

    // Builds a new reader for each call, so a second call in the same test sees the files as they
    // are then, with nothing kept from the first.
    std::optional<WiFiInterfaceStatus> status(
        std::shared_ptr<NetworkManagerWiFi> networkManager = nullptr)
    {
        return LinuxWiFiInterface(proc.root(), sys.root(), std::move(networkManager)).status();
    }

    test::FixtureTree proc { "proc" };
    test::FixtureTree sys { "sys" };
};

TEST_F(LinuxWiFiTree, noWirelessInterfaceIsNone)
{
    EXPECT_EQ(status(), std::nullopt);
}

TEST_F(LinuxWiFiTree, anInterfaceThatIsDownIsOff)
{
    wifi("wlan0", "0x1002\n", "down\n");
    EXPECT_EQ(status(), (WiFiInterfaceStatus { "wlan0", false, 0, 0, 0, std::nullopt, 0 }));
}

TEST_F(LinuxWiFiTree, aBlockedRadioIsOff)
{
    wifi("wlan0", "0x1003\n", "down\n");
    // The flags say up here, so power off cannot be read from them. Only the soft switch is set,
    // which shows that one kind of block is enough.
    sys.write("class/net/wlan0/phy80211/rfkill1/soft", "1\n");
    sys.write("class/net/wlan0/phy80211/rfkill1/hard", "0\n");
    EXPECT_FALSE(status()->powerOn);
}

TEST_F(LinuxWiFiTree, onButNotJoined)
{
    wifi("wlan0", "0x1003\n", "dormant\n");
    // A level of -256 means no measurement and comes out as 0. The empty channel is what marks the
    // interface as on but not joined.
    signal("wlan0: 0000    0.  -256.  -256.       0      0      0      0      0        0\n");
    EXPECT_EQ(status(), (WiFiInterfaceStatus { "wlan0", true, 0, 0, 0, std::nullopt, 0 }));
}

TEST_F(LinuxWiFiTree, joinedWithSignalAndNoNetworkManager)
{
    wifi("wlan0", "0x1003\n", "up\n");
    // Signal and noise are judged separately: the noise of -256 becomes 0 while the signal of -56
    // is kept.
    signal("wlan0: 0000   54.  -56.  -256        0      0      0      0      0        0\n");
    const auto found = status();
    // The channel is present but blank: the interface is joined, only its band and width are
    // unknown. With an empty optional the probe below would say notConnected.
    EXPECT_EQ(found, (WiFiInterfaceStatus { "wlan0", true, -56, 0, 0, WiFiChannel {}, 0 }));
    FixedInterface fixed(found);
    EXPECT_EQ(WiFiSignalProbe::read(fixed),
        connected(-56, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
}

TEST_F(LinuxWiFiTree, theJoinedInterfaceIsTheDefault)
{
    // By name the joined interface is neither first nor last of the three, so picking it by sort
    // order would fail; only its state sets it apart.
    wifi("wlan0", "0x1002\n", "down\n");
    wifi("wlp2s0", "0x1003\n", "up\n");
    wifi("wlx00c0", "0x1003\n", "dormant\n");
    signal("wlp2s0: 0000   40.  -70.  -92.        0      0      0      0      0        0\n");
    const auto found = status();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "wlp2s0");
    EXPECT_EQ(found->noiseMeasurement, -92);
}

constexpr const char *nmService = "org.freedesktop.NetworkManager";
constexpr const char *nmPath = "/org/freedesktop/NetworkManager";
// The same string is used in the reply and when the object is registered; if the two differed, the
// client would follow a path where nothing answers.
constexpr const char *devicePath = "/org/freedesktop/NetworkManager/Devices/3";
constexpr const char *accessPointPath = "/org/freedesktop/NetworkManager/AccessPoint/7";

// A NetworkManager for the test: one Wi-Fi device, wlan0, joined to one access point.
struct FakeNetworkManager
{
    std::uint32_t frequency = 5180;
    // In kilobits per second, as NetworkManager reports it; the status holds megabits, so 866'700
    // becomes 866.7.
    std::uint32_t bitrate = 866'700;
    // Opened as the object is constructed, so the private bus must already be exported as the
    // system bus by then.
    std::shared_ptr<DBusConnection> bus = DBusConnection::open(BusKind::system);
    sd_bus_slot *slots[3] = {};

    // Knows wlan0 alone. The error for other names is what makes wlan1 an unmanaged interface in
    // the second half of the test.
    static int deviceByInterface(sd_bus_message *call, void *, sd_bus_error *error)
    {
        const char *name = nullptr;
        if (sd_bus_message_read(call, "s", &name) < 0 || std::string_view(name) != "wlan0")
            return sd_bus_error_set(
                error, "org.freedesktop.NetworkManager.UnknownDevice", "No such device");
        return sd_bus_reply_method_return(call, "o", devicePath);
    }

    // Serves both the device's Bitrate and the access point's Frequency and tells them apart by
    // the property name. The userdata is the object given to sd_bus_add_object_vtable, unshifted
    // because the table entries have offset 0.
    static int unsignedProperty(sd_bus *, const char *, const char *, const char *property,
        sd_bus_message *reply, void *userdata, sd_bus_error *)
    {
        const auto &fake = *static_cast<FakeNetworkManager *>(userdata);
        return sd_bus_message_append(
            reply, "u", std::string_view(property) == "Bitrate" ? fake.bitrate : fake.frequency);
    }

    static int accessPoint(sd_bus *, const char *, const char *, const char *,
        sd_bus_message *reply, void *, sd_bus_error *)
    {
        return sd_bus_message_append(reply, "o", accessPointPath);
    }

    bool start()
    {
        // The tables are static because sd-bus refers to them for as long as the objects are
        // registered, which outlasts this call.
        static const sd_bus_vtable manager[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD(
                "GetDeviceByIpIface", "s", "o", deviceByInterface, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable wireless[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Bitrate", "u", unsignedProperty, 0, 0),
            SD_BUS_PROPERTY("ActiveAccessPoint", "o", accessPoint, 0, 0),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable station[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Frequency", "u", unsignedProperty, 0, 0),
            SD_BUS_VTABLE_END,
        };
        // The name is requested last, so a client that finds the service also finds its three
        // objects. The first failing step ends the chain and gives false, as does a missing bus or
        // a call that yields no value.
        return bus
            && bus->performAndWait([this](sd_bus *connection) {
                      return sd_bus_add_object_vtable(
                                 connection, &slots[0], nmPath, nmService, manager, this)
                          >= 0
                          && sd_bus_add_object_vtable(connection, &slots[1], devicePath,
                                 "org.freedesktop.NetworkManager.Device.Wireless", wireless, this)
                          >= 0
                          && sd_bus_add_object_vtable(connection, &slots[2], accessPointPath,
                                 "org.freedesktop.NetworkManager.AccessPoint", station, this)
                          >= 0
                          && sd_bus_request_name(connection, nmService, 0) >= 0;
                  })
                   .value_or(false);
    }

    ~FakeNetworkManager()
    {
        if (bus) {
            // The registered callbacks hold a pointer to this object, so the slots are released
            // before it goes. Slots that start never filled are null, which sd_bus_slot_unref
            // accepts.
            bus->performAndWait([this](sd_bus *) {
                for (auto *slot : slots)
                    sd_bus_slot_unref(slot);
                return 0;
            });
        }
    }
};

TEST_F(LinuxWiFiTree, bandAndRateFromNetworkManager)
{
    test::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon on this machine: cannot run a fake NetworkManager";
    bus.exportAsSystemBus();
    // Declared after the bus and so destroyed before it, which lets the destructor release its
    // slots while the bus still exists.
    FakeNetworkManager networkManager;
    ASSERT_TRUE(networkManager.start());
    wifi("wlan0", "0x1003\n", "up\n");
    signal("wlan0: 0000   54.  -58.  -90.        0      0      0      0      0        0\n");
    const auto found = status(NetworkManagerWiFi::system());
    // 5180 MHz gives the band and the bitrate gives the rate. Width and mode stay 0, as neither
    // the files nor the service supplies them.
    EXPECT_EQ(found,
        (WiFiInterfaceStatus {
            "wlan0", true, -58, -90, 866.7, WiFiChannel { WiFiChannel::band5GHz, 0 }, 0 }));
    wifi("wlan1", "0x1003\n", "up\n");
    // Without this, wlan0 would still be up beside wlan1 and could be the one reported.
    sys.remove("class/net/wlan0");
    signal("wlan1: 0000   54.  -58.  -90.        0      0      0      0      0        0\n");
    const auto unmanaged = status(NetworkManagerWiFi::system());
    ASSERT_TRUE(unmanaged);
    EXPECT_EQ(unmanaged->wlanChannel, WiFiChannel {})
        << "an interface NetworkManager does not know has no band";
    EXPECT_EQ(unmanaged->transmitRate, 0);
}

} // namespace
