/*
 * Tests light and dark switching at two levels: the engine behind the hub, and the GNOME backend
 * it can run on. In the first half a fake desktop puts its answers on the main queue, so a test
 * acts, advances the virtual clock and reads the outcome from the hub's state. Permission and
 * switch results are fixed at the moment they are asked for, so the fake has to be set up before
 * the step that asks. In the second half a private session bus and a scripted tool give the
 * answers, and tests wait until a callback has arrived instead of advancing by a set amount.
 */
#include <TarnwickBar/Everyday/BarAppearanceModule.h>

#include <Support/FakeLocation.h>

#include <Support/PrivateBus.h>
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Desktop/DesktopPortalSettings.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <systemd/sd-bus.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include "EverydaySetup.h"

namespace tarnwick {
namespace {

// The desktop as the engine sees it: its mode, its answers to the permission check (the last one
// repeats), and whether a switch works, fails, or never answers.
class FakeColourScheme final : public DesktopColourScheme
{
public:
    void read(std::function<void(bool)> done) override
    {
        // `dark` is looked up when the queued block runs, not when the read is asked for, so a
        // change made in between is what gets reported. The block holds a bare `this`, so the fake
        // must outlive it.
        Queue::main().async([this, done = std::move(done)] { done(dark); });
    }
    Subscription subscribeToChanges(std::function<void()> changed) override
    {
        return schemeChanged.subscribe(std::move(changed));
    }
    void checkPermission(std::function<void(ColourSchemePermission)> done) override
    {
        // The list only shrinks while more than one answer is left: { undetermined, denied } gives
        // undetermined once and denied from then on. It must never be empty, as front() needs an
        // element.
        const auto answer = permissions.front();
        if (permissions.size() > 1)
            permissions.pop_front();
        Queue::main().async([answer, done = std::move(done)] { done(answer); });
    }
    void setDark(bool target, std::function<void(bool)> done) override
    {
        switches.push_back(target);
        // Without a value `done` is dropped uncalled, which is how a desktop that never answers is
        // played. The attempt is in `switches` all the same.
        if (!switchWorks)
            return;
        // A failed switch leaves the mode as it was, so a later read finds the old one.
        if (*switchWorks)
            dark = target;
        Queue::main().async([worked = *switchWorks, done = std::move(done)] { done(worked); });
    }

    bool dark = false;
    std::deque<ColourSchemePermission> permissions { ColourSchemePermission::granted };
    std::optional<bool> switchWorks = true;
    std::vector<bool> switches;
    Signal<> schemeChanged;
};

// Wires one real appearance engine to the fake desktop, the `activated` signal and a list of
// opened settings panels. Each test has to call start(), because `hub` is null until then and
// TearDown() uses it.
class BarAppearanceTest : public test::VirtualTimeTest
{
protected:
    void TearDown() override { hub->stop(); }

    // May be called again within a test: hub and engine are replaced, while the fake desktop and
    // the list of opened panels carry over. Tests that loop therefore stop the hub and set the
    // fake's answers anew for each row.
    void start()
    {
        auto setup = test::everydaySetup(clock());
        setup.makeEngine = [this](BarModuleID id) -> std::shared_ptr<BarEverydayEngine> {
            if (id != BarModuleID::appearance)
                return std::make_shared<BarClockOnlyEngine>();
            return std::make_shared<BarAppearanceEngine>(BarAppearanceEngine::Services {
                &scheme,
                [this](std::function<void()> handler) { return activated.subscribe(std::move(handler)); },
                [this](DesktopSettingsPanel panel) { opened.push_back(panel); } });
        };
        hub = BarEveryday::make(std::move(setup));
        hub->setWanted({ BarModuleID::appearance }, {});
        engine = hub->appearanceEngine();
        ASSERT_NE(engine, nullptr);
        // Delivers the answer to the engine's first read, so that a test begins with the desktop's
        // mode already in the hub's state.
        advance(0);
    }

    bool isDark() const { return hub->state().isDark; }
    bool denied() const { return hub->state().appearanceDenied; }

    FakeColourScheme scheme;
    Signal<> activated;
    std::vector<DesktopSettingsPanel> opened;
    std::shared_ptr<BarEveryday> hub;
    std::shared_ptr<BarAppearanceEngine> engine;
};

TEST_F(BarAppearanceTest, StartReadsTheDesktopsMode)
{
    scheme.dark = true;
    start();
    EXPECT_TRUE(isDark());
    EXPECT_FALSE(denied());
}

TEST_F(BarAppearanceTest, AClickShowsTheNewModeAtOnceAndEndsAfterTheSettle)
{
    start();
    engine->toggle();
    // No time passes, yet the permission answer and then the switch's answer are both delivered.
    // The engine still counts as switching because the settle delay has only begun.
    advance(0);
    EXPECT_EQ(scheme.switches, std::vector<bool> { true });
    EXPECT_TRUE(isDark());
    EXPECT_TRUE(engine->isSwitching());

    advance(BarAppearanceEngine::settleDelay);
    EXPECT_FALSE(engine->isSwitching());
    EXPECT_TRUE(isDark());
    EXPECT_FALSE(denied());
}

TEST_F(BarAppearanceTest, ClicksDuringASwitchOrItsSettleAreIgnored)
{
    start();
    engine->toggle();
    // This click comes before any answer has been delivered, and the next one half a settle later,
    // when the switch itself has already worked. Neither may reach the desktop.
    engine->toggle();
    advance(BarAppearanceEngine::settleDelay / 2);
    engine->toggle();
    EXPECT_EQ(scheme.switches.size(), 1U);

    // With the half settle already gone this makes one and a half, so the next click counts. It
    // asks for light, since dark is now shown.
    advance(BarAppearanceEngine::settleDelay);
    engine->toggle();
    advance(0);
    EXPECT_EQ(scheme.switches, (std::vector<bool> { true, false }));
    EXPECT_FALSE(isDark());
}

TEST_F(BarAppearanceTest, ARefusedSwitchOpensTheSettingsAndLeavesTheModeAlone)
{
    scheme.permissions = { ColourSchemePermission::denied };
    start();
    engine->toggle();
    advance(0);
    EXPECT_TRUE(denied());
    EXPECT_FALSE(isDark());
    // The denied permission ends the click before setDark() is reached, so there is no switch and
    // no settle to wait for.
    EXPECT_TRUE(scheme.switches.empty());
    EXPECT_FALSE(engine->isSwitching());
    EXPECT_EQ(opened, std::vector { DesktopSettingsPanel::appearance });
}

TEST_F(BarAppearanceTest, AFailedSwitchGoesBackToTheRealModeAndAsksAgain)
{
    struct Case
    {
        ColourSchemePermission afterFailure;
        bool denied;
    };
    for (const Case &row : { Case { ColourSchemePermission::undetermined, false },
             Case { ColourSchemePermission::denied, true } }) {
        SCOPED_TRACE(static_cast<int>(row.afterFailure));
        // The first answer lets the click go on to setDark(); the second is what the engine hears
        // when it asks again after the failure. With { undetermined, denied } the denial thus
        // shows only after the switch has failed.
        scheme.permissions = { ColourSchemePermission::undetermined, row.afterFailure };
        scheme.switchWorks = false;
        start();
        engine->toggle();
        advance(0);
        EXPECT_FALSE(isDark());
        EXPECT_EQ(denied(), row.denied);
        EXPECT_FALSE(engine->isSwitching());
        // A denial found after a failed switch only goes into the state. The settings panel opens
        // just when the permission is refused before the switch.
        EXPECT_TRUE(opened.empty());
        hub->stop();
    }
}

TEST_F(BarAppearanceTest, ASwitchTheDesktopNeverAnswersIsGivenUpAtTheTimeLimit)
{
    scheme.switchWorks = std::nullopt;
    start();
    engine->toggle();
    // Stops 0.1 short of the limit; the later step of 0.2 ends 0.1 past it, so the limit must fall
    // between the two groups of checks.
    advance(BarAppearanceEngine::switchTimeLimit - 0.1);
    engine->toggle();
    EXPECT_TRUE(engine->isSwitching());
    EXPECT_EQ(scheme.switches.size(), 1U);
    // While the switch hangs, the mode that was asked for is shown. Giving up brings back the
    // desktop's own mode, which the fake never changed.
    EXPECT_TRUE(isDark());

    advance(0.2);
    EXPECT_FALSE(engine->isSwitching());
    EXPECT_FALSE(isDark());

    // A switch that was given up must not block later clicks, so this one reaches the desktop as a
    // second attempt.
    engine->toggle();
    advance(0);
    EXPECT_EQ(scheme.switches.size(), 2U);
}

TEST_F(BarAppearanceTest, ADesktopChangeIsReadAfterItsDelayButNotDuringASwitch)
{
    start();
    scheme.dark = true;
    scheme.schemeChanged.emit();
    // Half the delay is too early and one and a half delays are enough, so the read happens in
    // between and not at the signal itself.
    advance(BarAppearanceEngine::changeDelay / 2);
    EXPECT_FALSE(isDark());
    advance(BarAppearanceEngine::changeDelay);
    EXPECT_TRUE(isDark());

    scheme.switchWorks = std::nullopt;
    // The click asks for light, but the fake stays dark because it never answers. A read set off
    // by the next signal would turn the state dark again, which the last check rules out.
    engine->toggle();
    advance(0);
    EXPECT_FALSE(isDark());
    scheme.schemeChanged.emit();
    // Has to be longer than the change delay to prove anything, and shorter than the switch's time
    // limit, as giving up would bring dark back too.
    advance(1);
    EXPECT_FALSE(isDark()) << "the switch's own mode stays while it runs";
}

TEST_F(BarAppearanceTest, AnActivationClearsTheDenialOnlyWhenSwitchingIsAllowed)
{
    scheme.permissions = { ColourSchemePermission::denied };
    start();
    engine->toggle();
    advance(0);
    ASSERT_TRUE(denied());

    // An activation makes the engine ask for the permission again, without a click. A second
    // denied answer leaves the state as it was.
    activated.emit();
    advance(0);
    EXPECT_TRUE(denied());

    // The last answer repeats for good, so the list has to be replaced before the desktop can say
    // anything else.
    scheme.permissions = { ColourSchemePermission::granted };
    activated.emit();
    advance(0);
    EXPECT_FALSE(denied());
}

TEST_F(BarAppearanceTest, TheOptionsShowTheModeAndTheRefusalAndOpenTheSettingsOnlyWhereTheyExist)
{
    struct Case
    {
        const char *name;
        bool panelHere;
        std::string_view detail;
    };
    for (const Case &row : { Case { "with an appearance panel", true, BarAppearanceOptionsModel::deniedDetailWithSettings },
             Case { "without one", false, BarAppearanceOptionsModel::deniedDetail } }) {
        SCOPED_TRACE(row.name);
        scheme.permissions = { ColourSchemePermission::granted };
        start();
        std::vector<DesktopSettingsPanel> openedHere;
        // The first callback says whether a panel exists here, the second opens it. Both are
        // separate from the engine's own opener: the button's clicks land in `openedHere`, the
        // engine's requests in `opened`. They capture locals by reference, so the options are
        // declared after `openedHere` and go first.
        BarAppearanceOptions options(hub,
            { [&](DesktopSettingsPanel panel) { return row.panelHere && panel == DesktopSettingsPanel::appearance; },
                [&](DesktopSettingsPanel panel) { openedHere.push_back(panel); } });
        EXPECT_FALSE(options.model().showsDenied);
        EXPECT_FALSE(options.model().showsOpenSettings);

        scheme.permissions = { ColourSchemePermission::denied };
        engine->toggle();
        advance(0);
        const std::string detail(row.detail);
        EXPECT_EQ(options.model(), (BarAppearanceOptionsModel { "Light mode", true, detail, row.panelHere }));
        // A child of a window that is not shown is never visible, so without this the visibility
        // check could not tell a hidden button from a shown one.
        options.QWidget::show();
        const auto buttons = options.findChildren<QAbstractButton *>();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons.front()->isVisible(), row.panelHere) << "no button is shown dead";
        // click() is not stopped by a button being hidden, so the row without a panel also checks
        // that a click there opens nothing.
        buttons.front()->click();
        EXPECT_EQ(openedHere, row.panelHere ? std::vector { DesktopSettingsPanel::appearance }
                                            : std::vector<DesktopSettingsPanel> {});

        // Writes the hub's state directly, past the engine, to show that the options follow the
        // state whatever changed it.
        hub->update([](BarEverydayState &state) { state.isDark = true; });
        EXPECT_EQ(options.model().mode, "Dark mode");
        hub->stop();
        opened.clear();
    }
}

// The GNOME desktop's side: the portal on a private session bus and a stand-in for the gsettings
// tool that logs its arguments and answers like the real one.
class GnomeColourSchemeTest : public test::VirtualTimeTest
{
protected:
    // Answers ReadOne for the one setting known here and gives a D-Bus error for others.
    // `userdata` points at the fixture's `colorScheme`, so the number is taken at the time of the
    // call.
    static int readOne(sd_bus_message *call, void *userdata, sd_bus_error *error)
    {
        const char *space = nullptr;
        const char *key = nullptr;
        if (sd_bus_message_read(call, "ss", &space, &key) < 0)
            return -EINVAL;
        if (std::string(space) != DesktopPortalSettings::appearanceNamespace
            || std::string(key) != DesktopPortalSettings::colorSchemeKey)
            return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "no such setting");
        return sd_bus_reply_method_return(call, "v", "u", *static_cast<std::uint32_t *>(userdata));
    }

    void startPortal(std::uint32_t scheme)
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon cannot run here";
        // Both the portal and the code under test open a session connection, so the private bus
        // has to take the session bus's place before either does.
        bus.exportAsSessionBus();
        portal = DBusConnection::open(BusKind::session);
        ASSERT_TRUE(portal);
        colorScheme = scheme;
        // sd-bus keeps a pointer to the table for as long as the object is registered, which is
        // longer than this function runs; hence static.
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("ReadOne", "ss", "v", readOne, 0),
            SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
            SD_BUS_VTABLE_END,
        };
        // The object is added before the name is requested, so a client that can find the service
        // by name also finds its method. As no slot is asked for, the registration lasts as long
        // as the connection.
        const auto result = portal->performAndWait([this](sd_bus *connection) {
            sd_bus_add_object_vtable(connection, nullptr, DesktopPortalSettings::path,
                DesktopPortalSettings::interface, table, &colorScheme);
            return sd_bus_request_name(connection, DesktopPortalSettings::service, 0);
        });
        ASSERT_TRUE(result && *result >= 0);
    }

    // Sends SettingChanged with the number wrapped in a variant. `colorScheme` is left alone, so
    // ReadOne goes on returning the old number.
    void announce(const char *space, const char *key, std::uint32_t value)
    {
        portal->performAndWait([&](sd_bus *connection) {
            return sd_bus_emit_signal(connection, DesktopPortalSettings::path,
                DesktopPortalSettings::interface, "SettingChanged", "ssv", space, key, "u", value);
        });
    }

    // `answers` is the shell body that prints the tool's reply.
    std::string fakeTool(const std::string &answers)
    {
        const auto path = test::testHome() / "gsettings";
        // The script logs its arguments before it runs the answer, so a call is logged even if the
        // answer exits with an error. The stream is a temporary: the file is written and closed
        // before the next statement makes it executable.
        std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> '" << log.string() << "'\n" << answers << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }

    // One entry for each run of the tool, as the script joins its arguments with spaces on one
    // line. Without a log file the list is empty.
    std::vector<std::string> toolCalls() const
    {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Turns a callback into a plain value by running the loop until it has been called. If no
    // answer comes the expectation fails and a default value is returned, so the test can go on.
    template<typename Answer> Answer await(const std::function<void(std::function<void(Answer)>)> &ask)
    {
        std::optional<Answer> answer;
        ask([&](Answer value) { answer = value; });
        EXPECT_TRUE(runUntil([&] { return answer.has_value(); }));
        return answer.value_or(Answer {});
    }

    test::PrivateBus bus;
    std::shared_ptr<DBusConnection> portal;
    std::uint32_t colorScheme = 0;
    std::filesystem::path log = test::testHome() / "gsettings.log";
    std::shared_ptr<Queue> worker = std::make_shared<SerialQueue>("test.appearance");
};

TEST_F(GnomeColourSchemeTest, ReadsThePortalAndFollowsOnlyItsColourScheme)
{
    startPortal(1);
    // No tool is given, so a true answer can only have come from the portal's 1.
    GnomeColourScheme scheme(DBusConnection::open(BusKind::session), std::nullopt, worker);
    EXPECT_TRUE(await<bool>([&](auto done) { scheme.read(done); }));

    int changes = 0;
    const auto watch = scheme.subscribeToChanges([&] { ++changes; });
    // Signals from one connection arrive in the order sent. Once the second has been counted the
    // first has been delivered as well, so a count of 1 means it was ignored and not merely late.
    announce("org.gnome.desktop.a11y.interface", "high-contrast", 1);
    announce(DesktopPortalSettings::appearanceNamespace, DesktopPortalSettings::colorSchemeKey, 0);
    EXPECT_TRUE(runUntil([&] { return changes > 0; }));
    advance(0);
    EXPECT_EQ(changes, 1);
}

TEST_F(GnomeColourSchemeTest, WithoutAPortalReadsGSettingsAndSwitchesThroughIt)
{
    // `set` matches no branch: the script prints nothing and still exits with 0, which counts as a
    // switch that worked.
    const auto tool = fakeTool("case \"$1\" in get) echo \"'prefer-dark'\";; writable) echo true;; esac");
    GnomeColourScheme scheme(nullptr, tool, worker);
    EXPECT_TRUE(await<bool>([&](auto done) { scheme.read(done); }));
    EXPECT_EQ(await<ColourSchemePermission>([&](auto done) { scheme.checkPermission(done); }),
        ColourSchemePermission::granted);
    EXPECT_TRUE(await<bool>([&](auto done) { scheme.setDark(false, done); }));
    // Light is written as `default`, and each of the three requests runs the tool exactly once.
    EXPECT_EQ(toolCalls(), (std::vector<std::string> { "get org.gnome.desktop.interface color-scheme",
                               "writable org.gnome.desktop.interface color-scheme",
                               "set org.gnome.desktop.interface color-scheme default" }));
}

TEST_F(GnomeColourSchemeTest, ADesktopWithoutTheSettingRefusesTheSwitch)
{
    // The first tool fails outright and the second reports that the key cannot be written; both
    // count as a refusal.
    const std::vector<std::pair<std::string, ColourSchemePermission>> tools {
        { "echo 'No such schema' >&2; exit 1", ColourSchemePermission::denied },
        { "echo false", ColourSchemePermission::denied },
    };
    for (const auto &[answers, permission] : tools) {
        GnomeColourScheme scheme(nullptr, fakeTool(answers), worker);
        EXPECT_EQ(await<ColourSchemePermission>([&](auto done) { scheme.checkPermission(done); }), permission)
            << answers;
    }
    // With neither portal nor tool the requests must still call back, or await() would report a
    // missing answer.
    GnomeColourScheme withoutTool(nullptr, std::nullopt, worker);
    EXPECT_EQ(await<ColourSchemePermission>([&](auto done) { withoutTool.checkPermission(done); }),
        ColourSchemePermission::denied);
    EXPECT_FALSE(await<bool>([&](auto done) { withoutTool.setDark(true, done); }));
    EXPECT_FALSE(await<bool>([&](auto done) { withoutTool.read(done); })) << "nothing answers: light";
}

// GNOME's "no preference" says nothing on its own: the desktop's palette decides then.
TEST(GnomeColourScheme, ReadsGSettingsPrintedValues)
{
    // The text comes in gsettings' single quotes, with or without a line end. `default` and empty
    // output both give no preference, which isDarkSetting() turns into false.
    const std::vector<std::pair<std::string, std::optional<bool>>> printed { { "'prefer-dark'\n", true },
        { "'default'\n", std::nullopt }, { "'prefer-light'", false }, { "", std::nullopt } };
    for (const auto &[text, dark] : printed) {
        EXPECT_EQ(GnomeColourScheme::preferenceOfSetting(text), dark) << text;
        EXPECT_EQ(GnomeColourScheme::isDarkSetting(text), dark.value_or(false)) << text;
    }
}

} // namespace
} // namespace tarnwick
