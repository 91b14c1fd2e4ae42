/*
 * Tests the welcome's logic without its window, then the window controller, then the real program.
 * The fixture gives BarWelcome callbacks that count or record their calls, a registry over a
 * memory store, and virtual time for the launch delay. A run starts with reset(), moves with
 * next() and back(), and changes its picks with toggle() and chooseStarter(); the registry is
 * written on reaching done, and closing earlier leaves it alone. The last test reads the settings
 * file that a real first run leaves behind.
 */
#include "ProgramShell.h"

#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomeWindowController.h>

#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickPlatform/Support/Base64.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tarnwick {
namespace {

// 2027-01-15 08:00 UTC.
constexpr Date morning { 1'800'000'000.0 };

// The battery is left out so that one module exists that can't be picked, which the toggle test
// needs.
BarModuleAvailability withoutBattery()
{
    BarModuleAvailability availability = BarModuleAvailability::all();
    availability.hasBattery = false;
    return availability;
}

// Keeps the order of the configs, so comparing the result checks the order of the modules as well
// as which ones are there.
std::vector<BarModuleID> ids(const std::vector<BarModuleConfig> &configs)
{
    std::vector<BarModuleID> result;
    for (const auto &config : configs)
        result.push_back(config.id);
    return result;
}

class BarWelcomeTest : public test::VirtualTimeTest
{
protected:
    std::shared_ptr<BarWelcome> makeWelcome()
    {
        // The callbacks are matched by position. They read the fixture's members when called, so a
        // test can change loginItem or the registry after the welcome is made and the welcome sees
        // the new value.
        return BarWelcome::make({
            [this]() -> BarModuleRegistry & { return *registry; },
            [this] { return loginItem; },
            [this](bool on) { loginItemCalls.push_back(on); },
            [this](Date now) {
                // Counts requests for live figures, which lets the preview test tell them from
                // sample figures.
                ++liveContexts;
                BarItemComposer::Context context;
                context.now = now;
                return context;
            },
            [](Date) { return BarEverydayState(); },
            [this] { ++refreshes; },
            [this] { ++shows; },
            [this] { ++closes; },
        });
    }

    const BarWelcomeFlow &flow() { return welcome->flow().value(); }
    const BarSettings &settings() const { return registry->settings(); }

    // Shared with the registry, so tests can decode the saved bytes and count the saves
    // themselves.
    std::shared_ptr<BarMemoryStore> store = std::make_shared<BarMemoryStore>();
    std::shared_ptr<BarModuleRegistry> registry
        = BarModuleRegistry::create(store, withoutBattery());
    bool loginItem = false;
    std::vector<bool> loginItemCalls;
    int liveContexts = 0;
    int refreshes = 0;
    int shows = 0;
    int closes = 0;
    // Declared last because members are built in order and makeWelcome() hands out callbacks that
    // use the ones above.
    std::shared_ptr<BarWelcome> welcome = makeWelcome();
};

TEST_F(BarWelcomeTest, ShowsHalfASecondAfterLaunchOnAFirstRun)
{
    welcome->showAfterLaunch();
    // The two advances add up to 0.49 + 0.01 = 0.5 seconds, so the test pins both sides of the
    // delay.
    advance(0.49);
    EXPECT_EQ(shows, 0);
    EXPECT_FALSE(welcome->isShowing().value());

    advance(0.01);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(welcome->isShowing().value());
    EXPECT_EQ(flow().step, BarWelcomeStep::hello);
}

TEST_F(BarWelcomeTest, TheLaunchShowDoesNothingWhenShowingFinishedOrGone)
{
    // Three situations follow in which the delayed show must not happen: a welcome already begun
    // by reset(), one marked finished during the delay, and one destroyed during it.
    welcome->reset();
    welcome->showAfterLaunch();
    advance(1);
    EXPECT_EQ(shows, 0);

    welcome->close();
    welcome->showAfterLaunch();
    // Finished is set after the show was requested, so the flag has to be looked at when the delay
    // ends and not only at the request.
    registry->update([](BarSettings &settings) { settings.welcomeFinished = true; });
    advance(1);
    EXPECT_EQ(shows, 0);

    // Clearing the flag leaves the welcome's destruction as the only thing that can stop this
    // show.
    registry->update([](BarSettings &settings) { settings.welcomeFinished = false; });
    welcome->showAfterLaunch();
    // The pending launch block holds the welcome weakly.
    welcome.reset();
    advance(1);
    EXPECT_EQ(shows, 0);
}

TEST_F(BarWelcomeTest, StepsFollowThePicksAndTheCalendarAddsPermissions)
{
    welcome->reset();
    welcome->next();
    ASSERT_EQ(flow().step, BarWelcomeStep::modules);
    // Walks over a copy of the picks, because toggle() changes the set that flow() refers to.
    for (BarModuleID id : std::vector(flow().picked.begin(), flow().picked.end()))
        welcome->toggle(id);

    // With nothing picked, next() stays on modules.
    welcome->next();
    EXPECT_EQ(flow().step, BarWelcomeStep::modules);

    welcome->toggle(BarModuleID::calendar);
    welcome->next();
    EXPECT_EQ(flow().step, BarWelcomeStep::permissions);
    EXPECT_TRUE(flow().forward);

    // Dropping the calendar while on the permissions step removes that step from the route, so the
    // flow falls back to modules. The direction still reads forward, as back() was not called.
    welcome->toggle(BarModuleID::calendar);
    EXPECT_EQ(flow().step, BarWelcomeStep::modules);
    EXPECT_TRUE(flow().forward);

    welcome->back();
    EXPECT_EQ(flow().step, BarWelcomeStep::hello);
    EXPECT_FALSE(flow().forward);
    // hello is the first step, so a further back() changes nothing.
    welcome->back();
    EXPECT_EQ(flow().step, BarWelcomeStep::hello);
}

TEST_F(BarWelcomeTest, TheDeveloperStarterIsWrittenOnReachingDone)
{
    welcome->reset();
    welcome->next();
    welcome->chooseStarter(BarWelcomeStarter::developer);
    // The developer picks hold no calendar, so the route goes straight from modules to done
    // without the permissions step.
    welcome->next();

    ASSERT_EQ(flow().step, BarWelcomeStep::done);
    EXPECT_TRUE(settings().welcomeFinished);
    const std::vector<BarModuleID> developer { BarModuleID::cpu, BarModuleID::memory,
        BarModuleID::aiUsage, BarModuleID::git, BarModuleID::devServers };
    EXPECT_EQ(ids(registry->shownModules()), developer);
    EXPECT_FALSE(registry->config(BarModuleID::overview).isOn);
    // Decodes the stored bytes, which shows that the settings were saved and not only changed in
    // memory.
    EXPECT_TRUE(BarSettings::decode(*store->data)->welcomeFinished);
    const int savesAtDone = store->saves();

    // Going back and changing the picks writes nothing until done is reached again.
    welcome->back();
    welcome->toggle(BarModuleID::docker);
    EXPECT_EQ(ids(registry->shownModules()), developer);

    welcome->next();
    // Exactly one more save than before: neither back() nor toggle() wrote anything, and the
    // second arrival at done wrote once.
    EXPECT_EQ(store->saves(), savesAtDone + 1);
    EXPECT_TRUE(registry->config(BarModuleID::docker).isOn);

    // From done, next() closes the welcome and saves nothing more.
    welcome->next();
    EXPECT_FALSE(welcome->isShowing().value());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(store->saves(), savesAtDone + 1);
}

TEST_F(BarWelcomeTest, ClosingBeforeDoneWritesNothing)
{
    // A copy, since settings() refers to the registry's live value and would compare equal to
    // itself.
    const BarSettings before = settings();
    welcome->reset();
    welcome->next();
    welcome->chooseStarter(BarWelcomeStarter::everyday);
    welcome->opensAtLogin().set(true);

    welcome->close();

    EXPECT_EQ(settings(), before);
    EXPECT_EQ(store->saves(), 0);
    EXPECT_TRUE(loginItemCalls.empty());
    EXPECT_FALSE(welcome->isShowing().value());
    EXPECT_EQ(closes, 1);

    welcome->reset();
    EXPECT_EQ(flow().step, BarWelcomeStep::hello);
}

TEST_F(BarWelcomeTest, TheLoginItemIsWrittenOnlyWhenTheChoiceDiffers)
{
    // One combination of the login item as it stands and the user's choice, with the writes
    // expected from it. Equal values expect no write; {false, true} expects a single write of
    // true.
    struct Case
    {
        bool loginItem;
        bool opensAtLogin;
        std::vector<bool> calls;
    };
    const std::vector<Case> cases {
        { false, false, {} },
        { true, true, {} },
        { false, true, { true } },
        { true, false, { false } },
    };
    for (const Case &c : cases) {
        loginItem = c.loginItem;
        loginItemCalls.clear();
        welcome->reset();
        welcome->next();
        welcome->next();
        // Set by hand even for false, because on a first run the switch starts on whatever the
        // login item says.
        welcome->opensAtLogin().set(c.opensAtLogin);

        welcome->close();

        EXPECT_EQ(loginItemCalls, c.calls) << c.loginItem << c.opensAtLogin;
    }
}

TEST_F(BarWelcomeTest, TheLoginSwitchStartsOnForAFirstRunAndAsTheItemIsAfterwards)
{
    loginItem = false;
    welcome->reset();
    EXPECT_TRUE(welcome->opensAtLogin().value());

    registry->update([](BarSettings &settings) { settings.welcomeFinished = true; });
    welcome->reset();
    EXPECT_FALSE(welcome->opensAtLogin().value());

    loginItem = true;
    welcome->reset();
    EXPECT_TRUE(welcome->opensAtLogin().value());
}

TEST_F(BarWelcomeTest, LastAddedFollowsTogglesAndStarters)
{
    welcome->reset();
    welcome->toggle(BarModuleID::git);
    welcome->toggle(BarModuleID::docker);
    EXPECT_EQ(welcome->lastAdded().value(), BarModuleID::docker);

    // git was not the last one added, so removing it leaves docker in place.
    welcome->toggle(BarModuleID::git);
    EXPECT_EQ(welcome->lastAdded().value(), BarModuleID::docker);

    // Copied, as flow() returns a reference to the current value and the comparison below needs
    // the earlier one.
    const auto picked = flow().picked;
    // The fixture has no battery, so this toggle is ignored and neither the picks nor the last
    // addition change.
    welcome->toggle(BarModuleID::battery);
    EXPECT_EQ(flow().picked, picked);
    EXPECT_EQ(welcome->lastAdded().value(), BarModuleID::docker);

    // Removing the last added module clears the value; it does not fall back to an earlier
    // addition.
    welcome->toggle(BarModuleID::docker);
    EXPECT_EQ(welcome->lastAdded().value(), std::nullopt);

    welcome->toggle(BarModuleID::git);
    welcome->chooseStarter(BarWelcomeStarter::essentials);
    EXPECT_EQ(welcome->lastAdded().value(), std::nullopt);
}

TEST_F(BarWelcomeTest, TabDirectionFollowsTheGroupOrder)
{
    welcome->reset();
    int tabChanges = 0;
    // The subscription counts changes only. The tab already at system gives 0, and the moves to
    // everyday and developer give 2, with the repeated developer adding none.
    const Subscription counting = welcome->tab().subscribe([&](auto) { ++tabChanges; });

    welcome->selectTab(BarModuleGroup::system);
    EXPECT_EQ(tabChanges, 0);

    welcome->selectTab(BarModuleGroup::everyday);
    EXPECT_TRUE(welcome->tabForward().value());
    welcome->selectTab(BarModuleGroup::developer);
    EXPECT_FALSE(welcome->tabForward().value());
    // Choosing the current tab again also leaves the direction as it was.
    welcome->selectTab(BarModuleGroup::developer);
    EXPECT_FALSE(welcome->tabForward().value());
    EXPECT_EQ(tabChanges, 2);

    welcome->reset();
    EXPECT_EQ(welcome->tab().value(), BarModuleGroup::system);
    EXPECT_FALSE(welcome->tabForward().value());
}

TEST_F(BarWelcomeTest, TheSymbolsLookReturnsLabelledItemsToTheirFirstStyle)
{
    // One labelled item and one graph item: the symbols look has to change the first and leave the
    // second alone.
    registry->update([](BarSettings &settings) {
        settings.modules = BarSettings::normalise({
            BarModuleConfig(BarModuleID::cpu, true, BarItemStyle::labelled),
            BarModuleConfig(BarModuleID::memory, true, BarItemStyle::graph),
        });
    });
    welcome->reset();
    EXPECT_EQ(flow().look, BarWelcomeLook::symbols);
    welcome->next();
    // The second next() reaches done, and that is where the chosen look is written to the
    // registry.
    welcome->next();

    EXPECT_EQ(registry->config(BarModuleID::cpu).style, BarItemStyle::valueAndGraph);
    EXPECT_EQ(registry->config(BarModuleID::memory).style, BarItemStyle::graph);
}

TEST_F(BarWelcomeTest, PreviewsUseSampleFiguresUntilTheWelcomeIsFinished)
{
    // The user's own city list is emptied, so the city checked below can only come from the
    // sample.
    registry->updateOptions([](BarOptions &options) { options.cityIDs.clear(); });

    const BarItemComposer::Context sample = welcome->previewContext(morning);

    EXPECT_EQ(liveContexts, 0);
    EXPECT_EQ(sample.options.cityIDs, std::vector<std::string> { "Tokyo, Japan" });
    ASSERT_FALSE(sample.family.events.empty());
    EXPECT_EQ(sample.family.events.front().title, "Standup");
    EXPECT_TRUE(std::ranges::none_of(sample.family.events,
        [](const AgendaEvent &event) { return event.isHappening(morning); }));
    EXPECT_EQ(sample.snapshot.history.cpu.count(), 90);
    EXPECT_EQ(sample.now, morning);

    registry->update([](BarSettings &settings) { settings.welcomeFinished = true; });
    // Called for its effect on the counter: once the welcome is finished, the context comes from
    // the live callback.
    welcome->previewContext(morning);
    EXPECT_EQ(liveContexts, 1);
}

TEST(BarWelcomeWindowController, IgnoresSlimAndRepeatedContentSizes)
{
    auto &controller = BarWelcomeWindowController::shared();
    // The controller is shared by the whole process, so the test first makes sure that no window
    // is open; the frame checked at the end depends on that.
    ASSERT_EQ(controller.window(), nullptr);
    const QSize start = controller.contentSize();

    // One side of 1 is enough for a size to be ignored, whichever side it is.
    for (QSize size : { QSize(0, 0), QSize(1, 300), QSize(300, 1) }) {
        controller.contentSizeChanged(size);
        EXPECT_EQ(controller.contentSize(), start) << size.width() << "x" << size.height();
    }
    controller.contentSizeChanged({ 432, 500 });
    EXPECT_EQ(controller.contentSize(), QSize(432, 500));
    // Without a window the frame is the bare content size at the origin.
    EXPECT_EQ(controller.frame({ 432, 500 }, true), QRectF(0, 0, 432, 500));
}

// Done ends the welcome with the keyboard back where it was before the welcome came: a window
// manager may leave it on no window once the welcome goes.
TEST_F(BarWelcomeTest, EndingTheWelcomeGivesTheKeyboardBackToTheWindowThatHadIt)
{
    QWidget before;
    before.show();
    // This window must be active before show(), so that there is an earlier holder of the keyboard
    // to go back to.
    QApplication::setActiveWindow(&before);
    auto &controller = BarWelcomeWindowController::shared();
    controller.show();
    ASSERT_NE(controller.window(), nullptr);
    advance(1);
    // Activation is set directly and not left to a window manager, and the assert below makes sure
    // that the welcome really had the keyboard before it closes.
    QApplication::setActiveWindow(controller.window());
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), controller.window());
    controller.close();
    advance(1);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &before);
}

// Starts the program with an empty home on a private display and session bus, waits for the
// welcome window, then presses Return twice: hello → modules → done with the default picks.
constexpr std::string_view firstRunScript = R"sh(
set -u
"$PROGRAM" >/dev/null 2>&1 &
app=$!
until (( SECONDS >= 60 )); do
    window=$(xdotool search --onlyvisible --name '^Welcome to Tarnwick Pennant$' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -n "$window" ]; then
    echo "WELCOME"
    sleep 1
    for _ in 1 2; do
        xdotool windowfocus --sync "$window" 2>/dev/null || true
        xdotool key Return
        sleep 1
    done
fi
kill $app
wait $app
)sh";

std::string runFirstLaunch(const std::filesystem::path &program)
{
    // The export line has to come before the script, since `set -u` makes the shell stop at an
    // unset PROGRAM.
    return test::runOnPrivateDisplay("export PROGRAM='" + program.string() + "'\n" + std::string(firstRunScript));
}

// Reads the settings as the program left them on disk: a JSON object whose "bar.settings" entry
// holds Base64 text under "data", which decodes to the bytes BarSettings reads. Parsing runs with
// exceptions off, so a missing or malformed file gives a non-object and ends as nullopt.
std::optional<BarSettings> storedSettings()
{
    std::ifstream file(test::testHome() / ".config/tarnwick/app.hollowmarsh.bar.json");
    const auto defaults = nlohmann::json::parse(file, nullptr, false);
    if (!defaults.is_object() || !defaults.contains("bar.settings"))
        return std::nullopt;
    const auto bytes = Base64::decode(defaults["bar.settings"].value("data", ""));
    return bytes ? BarSettings::decode(*bytes) : std::nullopt;
}

TEST(BarWelcomeProgram, AFirstRunOpensTheWelcomeAndReturnFinishesIt)
{
    for (const char *tool : { "Xvfb", "xdotool", "dbus-run-session" }) {
        if (!test::hasTool(tool))
            GTEST_SKIP() << "needs " << tool << " to drive the program on a private display";
    }
    std::error_code error;
    const auto program
        = std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path()
        / "TarnwickBar" / "TarnwickBar";
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "the program is not built at " << program;

    const std::string description = runFirstLaunch(program);

    ASSERT_NE(description.find("WELCOME"), std::string::npos) << description;
    // The script has waited for the program to end by now, so the file is no longer being written.
    const auto settings = storedSettings();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->welcomeFinished);
    const std::vector<BarModuleID> shown { BarModuleID::overview, BarModuleID::cpu,
        BarModuleID::memory };
    std::vector<BarModuleID> on;
    // The stored list also carries modules that are off, so only those switched on are gathered,
    // in their stored order.
    for (const auto &config : settings->modules) {
        if (config.isOn)
            on.push_back(config.id);
    }
    EXPECT_EQ(on, shown);
}

} // namespace
} // namespace tarnwick
