#include <TarnwickPlatform/Network/GeoClueLocation.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <Support/PrivateBus.h>
#include <Support/VirtualTime.h>

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

namespace tarnwick {
namespace {

constexpr const char *clientPath = "/org/freedesktop/GeoClue2/Client/1";
constexpr const char *locationPath = "/org/freedesktop/GeoClue2/Location/1";

// What the fake service was told and how it answers; touched on its bus thread.
struct FakeGeoClue
{
    std::mutex mutex;
    std::string desktopId;
    std::uint32_t accuracy = 0;
    bool refuse = false;
    // Starts, but never finds a location.
    bool silent = false;
    int starts = 0;
    int stops = 0;
    double latitude = 59.9139;
    double longitude = 10.7522;
};

FakeGeoClue &fakeOf(void *userdata)
{
    return *static_cast<FakeGeoClue *>(userdata);
}

int getClient(sd_bus_message *message, void *, sd_bus_error *)
{
    return sd_bus_reply_method_return(message, "o", clientPath);
}

int start(sd_bus_message *message, void *userdata, sd_bus_error *error)
{
    FakeGeoClue &fake = fakeOf(userdata);
    {
        std::lock_guard lock(fake.mutex);
        ++fake.starts;
        if (fake.refuse)
            return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "refused");
        if (fake.silent)
            return sd_bus_reply_method_return(message, "");
    }
    const int replied = sd_bus_reply_method_return(message, "");
    sd_bus_emit_signal(sd_bus_message_get_bus(message), clientPath,
        "org.freedesktop.GeoClue2.Client", "LocationUpdated", "oo", "/", locationPath);
    return replied;
}

int stop(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    FakeGeoClue &fake = fakeOf(userdata);
    std::lock_guard lock(fake.mutex);
    ++fake.stops;
    return sd_bus_reply_method_return(message, "");
}

int getDesktopId(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
    void *userdata, sd_bus_error *)
{
    FakeGeoClue &fake = fakeOf(userdata);
    std::lock_guard lock(fake.mutex);
    return sd_bus_message_append(reply, "s", fake.desktopId.c_str());
}

int setDesktopId(sd_bus *, const char *, const char *, const char *, sd_bus_message *value,
    void *userdata, sd_bus_error *)
{
    const char *text = nullptr;
    const int read = sd_bus_message_read(value, "s", &text);
    FakeGeoClue &fake = fakeOf(userdata);
    std::lock_guard lock(fake.mutex);
    fake.desktopId = text ? text : "";
    return read;
}

int getAccuracy(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
    void *userdata, sd_bus_error *)
{
    FakeGeoClue &fake = fakeOf(userdata);
    std::lock_guard lock(fake.mutex);
    return sd_bus_message_append(reply, "u", fake.accuracy);
}

int setAccuracy(sd_bus *, const char *, const char *, const char *, sd_bus_message *value,
    void *userdata, sd_bus_error *)
{
    FakeGeoClue &fake = fakeOf(userdata);
    std::lock_guard lock(fake.mutex);
    return sd_bus_message_read(value, "u", &fake.accuracy);
}

int getCoordinate(sd_bus *, const char *, const char *, const char *property,
    sd_bus_message *reply, void *userdata, sd_bus_error *)
{
    FakeGeoClue &fake = fakeOf(userdata);
    std::lock_guard lock(fake.mutex);
    const bool latitude = std::string_view(property) == "Latitude";
    return sd_bus_message_append(reply, "d", latitude ? fake.latitude : fake.longitude);
}

const sd_bus_vtable managerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetClient", "", "o", getClient, 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable clientTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Start", "", "", start, 0),
    SD_BUS_METHOD("Stop", "", "", stop, 0),
    SD_BUS_WRITABLE_PROPERTY("DesktopId", "s", getDesktopId, setDesktopId, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("RequestedAccuracyLevel", "u", getAccuracy, setAccuracy, 0, 0),
    SD_BUS_SIGNAL("LocationUpdated", "oo", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable locationTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Latitude", "d", getCoordinate, 0, 0),
    SD_BUS_PROPERTY("Longitude", "d", getCoordinate, 0, 0),
    SD_BUS_VTABLE_END,
};

// A GeoClue2 of our own on a private system bus, answering GetClient, Start and Stop.
class GeoClueLocationTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon cannot run here";
        bus.exportAsSystemBus();
        client = DBusConnection::open(BusKind::system);
        ASSERT_TRUE(client);
    }

    void runService()
    {
        service = DBusConnection::open(BusKind::system);
        ASSERT_TRUE(service);
        const auto exported = service->performAndWait([this](sd_bus *connection) {
            return sd_bus_add_object_vtable(connection, nullptr, "/org/freedesktop/GeoClue2/Manager",
                       "org.freedesktop.GeoClue2.Manager", managerTable, &fake)
                    >= 0
                && sd_bus_add_object_vtable(connection, nullptr, clientPath,
                       "org.freedesktop.GeoClue2.Client", clientTable, &fake)
                    >= 0
                && sd_bus_add_object_vtable(connection, nullptr, locationPath,
                       "org.freedesktop.GeoClue2.Location", locationTable, &fake)
                    >= 0
                && sd_bus_request_name(connection, "org.freedesktop.GeoClue2", 0) >= 0;
        });
        ASSERT_TRUE(exported.value_or(false));
    }

    // Asks once and waits for the one answer.
    void request(GeoClueLocation &location)
    {
        location.setDelegate({
            [this](const std::vector<LocationFix> &answer) { fixes = answer; },
            [this] { ++failures; },
            {},
        });
        location.requestLocation();
        ASSERT_TRUE(runUntil([this] { return !fixes.empty() || failures > 0; }));
    }

    test::PrivateBus bus;
    FakeGeoClue fake;
    std::shared_ptr<DBusConnection> service;
    std::shared_ptr<DBusConnection> client;
    std::vector<LocationFix> fixes;
    int failures = 0;
};

TEST_F(GeoClueLocationTest, AStartedClientGivesOneFixAndStops)
{
    runService();
    GeoClueLocation location(client);
    EXPECT_EQ(location.authorization(), LocationAuthorization::authorizedWhenInUse);

    request(location);

    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_DOUBLE_EQ(fixes[0].latitude, 59.9139);
    EXPECT_DOUBLE_EQ(fixes[0].longitude, 10.7522);
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(runUntil([this] {
        std::lock_guard lock(fake.mutex);
        return fake.stops == 1;
    }));
    std::lock_guard lock(fake.mutex);
    EXPECT_EQ(fake.desktopId, "app.hollowmarsh.bar");
    EXPECT_EQ(fake.accuracy, GeoClueLocation::neighbourhoodAccuracy);
    EXPECT_EQ(fake.starts, 1);
}

TEST_F(GeoClueLocationTest, ARefusedStartFailsAndTurnsTheAnswerToDenied)
{
    fake.refuse = true;
    runService();
    GeoClueLocation location(client);

    request(location);

    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(fixes.empty());
    EXPECT_EQ(location.authorization(), LocationAuthorization::denied);
}

TEST_F(GeoClueLocationTest, WithoutTheServiceTheLocationIsRestrictedAndEveryRequestFails)
{
    GeoClueLocation location(client);
    EXPECT_EQ(location.authorization(), LocationAuthorization::restricted);

    request(location);
    EXPECT_EQ(failures, 1);

    GeoClueLocation busless(nullptr);
    EXPECT_EQ(busless.authorization(), LocationAuthorization::restricted);
}

TEST_F(GeoClueLocationTest, AFixThatNeverComesFailsAfterTheTimeout)
{
    fake.silent = true;
    runService();
    GeoClueLocation location(client, 5);
    location.setDelegate({ {}, [this] { ++failures; }, {} });

    location.requestLocation();
    ASSERT_TRUE(runUntil([this] {
        std::lock_guard lock(fake.mutex);
        return fake.starts == 1;
    }));
    advance(4);
    EXPECT_EQ(failures, 0);
    advance(2);
    EXPECT_EQ(failures, 1);
}

} // namespace
} // namespace tarnwick
