#include <TarnwickBar/App/BarDesktopActions.h>
#include <TarnwickBar/App/DesktopAppearance.h>
#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBar/Bar/BarItemPainter.h>

#include <Support/PrivateBus.h>
#include <Support/VirtualTime.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Desktop/DesktopPortalSettings.h>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <QApplication>
#include <QPalette>

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick {
namespace {

using Setting = std::variant<std::uint32_t, bool>;
using Settings = std::map<std::string, Setting>;

constexpr const char *portalPath = "/org/freedesktop/portal/desktop";
constexpr const char *settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char *appearance = "org.freedesktop.appearance";
constexpr const char *contrast = "org.gnome.desktop.a11y.interface";

int appendSetting(sd_bus_message *reply, const Setting &setting, bool wrapped)
{
    if (const auto *number = std::get_if<std::uint32_t>(&setting))
        return wrapped ? sd_bus_message_append(reply, "v", "v", "u", *number)
                       : sd_bus_message_append(reply, "v", "u", *number);
    const int flag = std::get<bool>(setting) ? 1 : 0;
    return wrapped ? sd_bus_message_append(reply, "v", "v", "b", flag) : sd_bus_message_append(reply, "v", "b", flag);
}

int answer(sd_bus_message *call, void *userdata, sd_bus_error *error, bool wrapped)
{
    const char *space = nullptr;
    const char *key = nullptr;
    if (sd_bus_message_read(call, "ss", &space, &key) < 0)
        return -EINVAL;
    const auto &settings = *static_cast<Settings *>(userdata);
    const auto found = settings.find(std::string(space) + "/" + key);
    if (found == settings.end())
        return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "no such setting");
    sd_bus_message *reply = nullptr;
    int result = sd_bus_message_new_method_return(call, &reply);
    if (result >= 0)
        result = appendSetting(reply, found->second, wrapped);
    if (result >= 0)
        result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

int readOne(sd_bus_message *call, void *userdata, sd_bus_error *error)
{
    return answer(call, userdata, error, false);
}

int readWrapped(sd_bus_message *call, void *userdata, sd_bus_error *error)
{
    return answer(call, userdata, error, true);
}

const sd_bus_vtable currentPortal[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ReadOne", "ss", "v", readOne, 0),
    SD_BUS_METHOD("Read", "ss", "v", readWrapped, 0),
    SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
    SD_BUS_VTABLE_END,
};

// Portals before ReadOne answer Read with the value wrapped in a second variant.
const sd_bus_vtable olderPortal[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Read", "ss", "v", readWrapped, 0),
    SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
    SD_BUS_VTABLE_END,
};

class DesktopAppearancePortalTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon cannot run here";
        bus.exportAsSessionBus();
        portal = DBusConnection::open(BusKind::session);
        ASSERT_TRUE(portal);
    }

    void startPortal(Settings initial, const sd_bus_vtable *table = currentPortal)
    {
        const auto result = portal->performAndWait([this, initial = std::move(initial), table](sd_bus *connection) {
            settings = initial;
            sd_bus_add_object_vtable(connection, nullptr, portalPath, settingsInterface, table, &settings);
            return sd_bus_request_name(connection, "org.freedesktop.portal.Desktop", 0);
        });
        ASSERT_TRUE(result && *result >= 0);
    }

    void change(const char *space, const char *key, Setting value)
    {
        portal->performAndWait([&](sd_bus *connection) {
            settings[std::string(space) + "/" + key] = value;
            if (const auto *number = std::get_if<std::uint32_t>(&value))
                return sd_bus_emit_signal(connection, portalPath, settingsInterface, "SettingChanged", "ssv", space,
                    key, "u", *number);
            return sd_bus_emit_signal(connection, portalPath, settingsInterface, "SettingChanged", "ssv", space,
                key, "b", std::get<bool>(value) ? 1 : 0);
        });
    }

    test::PrivateBus bus;
    std::shared_ptr<DBusConnection> portal;
    Settings settings; // read by the portal's bus thread while `portal` lives
};

TEST(DesktopAppearanceTest, WithoutABusFollowsTheApplicationPaletteAndHasNoContrast)
{
    DesktopAppearance desktop { nullptr };
    EXPECT_FALSE(desktop.hasPortalColorScheme());
    EXPECT_FALSE(desktop.hasPortalContrast());
    EXPECT_FALSE(desktop.state().increasedContrast);
    EXPECT_EQ(desktop.state().isDark, DesktopAppearance::isDarkPalette(QPalette()));
}

TEST(DesktopAppearanceTest, ReadsTheColourSchemeAndThePalettesLightness)
{
    const std::vector<std::pair<std::uint32_t, bool>> schemes { { 0, false }, { 1, true }, { 2, false }, { 7, false } };
    for (const auto &[scheme, dark] : schemes)
        EXPECT_EQ(DesktopAppearance::isDarkColorScheme(scheme), dark) << scheme;

    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2E));
    EXPECT_TRUE(DesktopAppearance::isDarkPalette(palette));
    palette.setColor(QPalette::Window, QColor(0xF4, 0xF4, 0xF7));
    EXPECT_FALSE(DesktopAppearance::isDarkPalette(palette));
}

TEST(DesktopAppearanceTest, AForcedStateWinsUntilReleased)
{
    DesktopAppearance desktop { nullptr };
    const BarAppearanceState before = desktop.state();
    std::vector<BarAppearanceState> published;
    auto subscription = desktop.subscribe([&](const BarAppearanceState &state) { published.push_back(state); });

    desktop.force(BarAppearanceState::contrastDark());
    EXPECT_TRUE(desktop.isForced());
    EXPECT_EQ(desktop.state(), BarAppearanceState::contrastDark());
    desktop.force(BarAppearanceState::contrastDark());
    desktop.force(std::nullopt);
    EXPECT_EQ(desktop.state(), before);
    EXPECT_EQ(published, (std::vector<BarAppearanceState> { BarAppearanceState::contrastDark(), before }));
}

TEST_F(DesktopAppearancePortalTest, ReadsDarkAndContrastFromThePortal)
{
    startPortal({ { std::string(appearance) + "/color-scheme", std::uint32_t { 1 } },
        { std::string(contrast) + "/high-contrast", true } });
    DesktopAppearance desktop { DBusConnection::open(BusKind::session) };
    EXPECT_TRUE(desktop.hasPortalColorScheme());
    EXPECT_TRUE(desktop.hasPortalContrast());
    EXPECT_EQ(desktop.state(), BarAppearanceState::contrastDark());
}

TEST_F(DesktopAppearancePortalTest, UnwrapsTheOlderReadAndLeavesAMissingSettingOff)
{
    startPortal({ { std::string(appearance) + "/color-scheme", std::uint32_t { 1 } } }, olderPortal);
    DesktopAppearance desktop { DBusConnection::open(BusKind::session) };
    EXPECT_TRUE(desktop.hasPortalColorScheme());
    EXPECT_FALSE(desktop.hasPortalContrast());
    EXPECT_EQ(desktop.state(), BarAppearanceState::dark());
}

// Dark or Light is the look of the program's windows: the bar strip keeps the desktop's palette,
// as a menu bar's items follow the menu bar.
TEST(DesktopAppearanceTest, AChosenLookLeavesTheBarStripInTheDesktopsPalette)
{
    const auto apply = BarDesktopActions::actions().applyAppearance;
    apply(BarAppearance::system);
    const QPalette desktop = QApplication::palette();
    ASSERT_FALSE(DesktopAppearance::isDarkPalette(desktop));
    BarStrip strip;
    for (const BarAppearance chosen : { BarAppearance::dark, BarAppearance::light, BarAppearance::system }) {
        apply(chosen);
        const std::string name = std::to_string(static_cast<int>(chosen));
        EXPECT_EQ(DesktopAppearance::isDarkPalette(QApplication::palette()), chosen == BarAppearance::dark) << name;
        EXPECT_EQ(DesktopAppearance::shared().state().isDark, chosen == BarAppearance::dark) << name;
        EXPECT_EQ(strip.palette().color(QPalette::Window), desktop.color(QPalette::Window)) << name;
        EXPECT_EQ(strip.textColour(), desktop.color(QPalette::WindowText)) << name;
    }
}

TEST_F(DesktopAppearancePortalTest, FollowsTheSettingChangedSignal)
{
    startPortal({ { std::string(appearance) + "/color-scheme", std::uint32_t { 2 } },
        { std::string(contrast) + "/high-contrast", false } });
    DesktopAppearance desktop { DBusConnection::open(BusKind::session) };
    ASSERT_EQ(desktop.state(), BarAppearanceState::light());
    std::vector<BarAppearanceState> published;
    auto subscription = desktop.subscribe([&](const BarAppearanceState &state) { published.push_back(state); });

    change(appearance, "color-scheme", std::uint32_t { 1 });
    ASSERT_TRUE(runUntil([&] { return published.size() == 1; }));
    EXPECT_EQ(desktop.state(), BarAppearanceState::dark());

    change("org.gnome.desktop.interface", "high-contrast", true); // another namespace
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(published.size(), 1u);

    change(contrast, "high-contrast", true);
    ASSERT_TRUE(runUntil([&] { return published.size() == 2; }));
    EXPECT_EQ(published.back(), BarAppearanceState::contrastDark());
}

TEST_F(DesktopAppearancePortalTest, AForcedStateHoldsWhileThePortalChanges)
{
    startPortal({ { std::string(appearance) + "/color-scheme", std::uint32_t { 2 } } });
    DesktopAppearance desktop { DBusConnection::open(BusKind::session) };
    desktop.force(BarAppearanceState::light());
    change(appearance, "color-scheme", std::uint32_t { 1 });
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(desktop.state(), BarAppearanceState::light());
    desktop.force(std::nullopt);
    EXPECT_EQ(desktop.state(), BarAppearanceState::dark());
}

// The user's choice is light or dark only: increased contrast goes on following the desktop.
TEST_F(DesktopAppearancePortalTest, AChosenLightOrDarkLeavesContrastFollowingTheDesktop)
{
    startPortal({ { std::string(appearance) + "/color-scheme", std::uint32_t { 2 } },
        { std::string(appearance) + "/contrast", std::uint32_t { 0 } } });
    DesktopAppearance desktop { DBusConnection::open(BusKind::session) };
    desktop.chooseDark(true);
    EXPECT_EQ(desktop.state(), BarAppearanceState::dark());

    change(appearance, "contrast", std::uint32_t { 1 });
    ASSERT_TRUE(runUntil([&] { return desktop.state().increasedContrast; }));
    EXPECT_EQ(desktop.state(), BarAppearanceState::contrastDark());
    desktop.chooseDark(false);
    EXPECT_EQ(desktop.state(), BarAppearanceState::contrastLight());

    change(appearance, "color-scheme", std::uint32_t { 1 });
    change(appearance, "contrast", std::uint32_t { 0 });
    ASSERT_TRUE(runUntil([&] { return !desktop.state().increasedContrast; }));
    EXPECT_EQ(desktop.state(), BarAppearanceState::light()) << "the choice still holds light";
    desktop.chooseDark(std::nullopt);
    EXPECT_EQ(desktop.state(), BarAppearanceState::dark());
}

TEST_F(DesktopAppearancePortalTest, ThePortalsStandardContrastFlipsTheBarsLookAndWinsOverGnomes)
{
    // GNOME's key says high contrast, the portal's own setting says no preference: the standard wins.
    startPortal({ { std::string(appearance) + "/contrast", std::uint32_t { 0 } },
        { std::string(contrast) + "/high-contrast", true } });
    DesktopAppearance desktop { DBusConnection::open(BusKind::session) };
    EXPECT_TRUE(desktop.hasPortalContrast());
    ASSERT_FALSE(desktop.state().increasedContrast);
    const auto trackOpacity = [&] { return BarItemPicture::colours(desktop.state().increasedContrast).track.alphaF(); };
    const double faint = trackOpacity();

    change(appearance, "contrast", std::uint32_t { 1 });
    ASSERT_TRUE(runUntil([&] { return desktop.state().increasedContrast; }));
    EXPECT_GT(trackOpacity(), faint) << "the bar draws its items firmer";

    change(contrast, "high-contrast", false); // GNOME's key no longer counts
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(desktop.state().increasedContrast);

    change(appearance, "contrast", std::uint32_t { 0 });
    ASSERT_TRUE(runUntil([&] { return !desktop.state().increasedContrast; }));
    EXPECT_EQ(trackOpacity(), faint);
}

TEST_F(DesktopAppearancePortalTest, WithoutTheStandardContrastGnomesKeyIsRead)
{
    startPortal({ { std::string(contrast) + "/high-contrast", true } }, olderPortal);
    DesktopAppearance desktop { DBusConnection::open(BusKind::session) };
    EXPECT_TRUE(desktop.state().increasedContrast);
    for (const auto &[value, higher] : std::vector<std::pair<std::uint32_t, bool>> { { 0, false }, { 1, true }, { 2, false } })
        EXPECT_EQ(DesktopPortalSettings::prefersHigherContrast(value), higher) << value;
}

} // namespace
} // namespace tarnwick
