/*
 * Runs DesktopPortalColourPicker against a fake Screenshot portal on a private session bus and
 * checks what it answers for a picked colour, a cancel and a missing portal. The fake only replies
 * to PickColor with a Request path and remembers it; the test then sends the Response itself, and
 * so chooses its path, code and moment. pickAnswered drives a whole pick: it starts it, waits
 * until the portal was asked or an answer came, lets the test respond and returns the result.
 */
#include <TarnwickPlatform/Desktop/DesktopPortalColourPicker.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <Support/PrivateBus.h>
#include <Support/VirtualTime.h>

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>

namespace tarnwick {
namespace {

constexpr const char *portalPath = "/org/freedesktop/portal/desktop";

// The portal's PickColor: answers with the Request's path, where the test then sends Response.
struct FakeScreenshotPortal
{
    std::mutex mutex;
    std::string request;

    static int pickColor(sd_bus_message *call, void *userdata, sd_bus_error *)
    {
        const char *parent = nullptr;
        const char *key = nullptr;
        const char *token = nullptr;
        // Expects one dictionary entry holding a string, whose value is used as the token; a call
        // of another shape is refused.
        if (sd_bus_message_read(call, "sa{sv}", &parent, 1, &key, "s", &token) < 0)
            return -EINVAL;
        auto &portal = *static_cast<FakeScreenshotPortal *>(userdata);
        // Uses the picker's own rule for the path, so the Response is later sent where the picker
        // expects it.
        const std::string path
            = DesktopPortalColourPicker::requestPath(sd_bus_message_get_sender(call), token);
        {
            std::lock_guard lock(portal.mutex);
            portal.request = path;
        }
        return sd_bus_reply_method_return(call, "o", path.c_str());
    }

    // Empty until PickColor has been called, which pickAnswered uses as the sign that the request
    // arrived.
    std::string requestPath()
    {
        std::lock_guard lock(mutex);
        return request;
    }
};

const sd_bus_vtable screenshotTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("PickColor", "sa{sv}", "o", FakeScreenshotPortal::pickColor, 0),
    SD_BUS_VTABLE_END,
};

class DesktopPortalColourPickerTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon cannot run here";
        bus.exportAsSessionBus();
        // Opened for the test without a portal too: a connection alone is no portal until
        // startPortal claims the name.
        portalBus = DBusConnection::open(BusKind::session);
        ASSERT_TRUE(portalBus);
    }

    void startPortal()
    {
        const auto result = portalBus->performAndWait([this](sd_bus *connection) {
            sd_bus_add_object_vtable(connection, nullptr, portalPath,
                "org.freedesktop.portal.Screenshot", screenshotTable, &portal);
            return sd_bus_request_name(connection, "org.freedesktop.portal.Desktop", 0);
        });
        ASSERT_TRUE(result && *result >= 0);
    }

    void respond(const std::string &path, std::uint32_t response)
    {
        portalBus->performAndWait([&](sd_bus *connection) {
            // After the response code come the number of entries, the key, the variant's type and
            // three doubles. The colour is attached whatever the code, so the cancel test shows
            // that the code decides and not the presence of a colour.
            return sd_bus_emit_signal(connection, path.c_str(), "org.freedesktop.portal.Request",
                "Response", "ua{sv}", response, 1, "color", "(ddd)", 0.2, 0.4, 0.6);
        });
    }

    // Gives nothing back when neither a request nor an answer turns up in time, which the callers'
    // ASSERT_TRUE reports.
    std::optional<ColourPickAnswer> pickAnswered(const std::function<void()> &answer)
    {
        DesktopPortalColourPicker picker(DBusConnection::open(BusKind::session));
        std::optional<ColourPickAnswer> answered;
        const auto pick = picker.pick([&](ColourPickAnswer value) { answered = value; });
        // Without a portal the answer comes and no request ever does, so waiting for the request
        // alone would run into the limit.
        if (!runUntil([&] { return answered || !portal.requestPath().empty(); }))
            return std::nullopt;
        answer();
        runUntil([&] { return answered.has_value(); });
        return answered;
    }

    test::PrivateBus bus;
    std::shared_ptr<DBusConnection> portalBus;
    FakeScreenshotPortal portal;
};

TEST_F(DesktopPortalColourPickerTest, ReadsThePickedColourOfItsOwnRequestOnly)
{
    startPortal();
    const auto answer = pickAnswered([this] {
        // A cancel on another caller's path is sent first. A picker listening to every Response
        // would take it and report a cancel before its own colour arrived.
        respond(std::string(portalPath) + "/request/someone_else/t1", 1);
        respond(portal.requestPath(), 0);
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (ColourPickAnswer { ColourPickAnswer::Kind::picked, { 0.2, 0.4, 0.6 } }));
}

TEST_F(DesktopPortalColourPickerTest, AnyOtherResponseIsACancel)
{
    startPortal();
    const auto answer = pickAnswered([this] { respond(portal.requestPath(), 1); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, ColourPickAnswer::Kind::cancelled);
}

TEST_F(DesktopPortalColourPickerTest, WithoutAPortalThePickIsUnavailable)
{
    // Nobody is there to respond, so the callback is empty: the picker has to find out by itself
    // and still answer.
    const auto answer = pickAnswered([] { });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, ColourPickAnswer::Kind::unavailable);
}

TEST(DesktopPortalColourPicker, NamesTheRequestAfterTheSenderAndToken)
{
    // The colon is dropped and the dot, which an object path may not contain, becomes an
    // underscore: ":1.42" turns into "1_42".
    EXPECT_EQ(DesktopPortalColourPicker::requestPath(":1.42", "tarnwick3"),
        "/org/freedesktop/portal/desktop/request/1_42/tarnwick3");
}

} // namespace
} // namespace tarnwick
