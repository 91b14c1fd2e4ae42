/*
 * Drives a ContainerEngineMonitor whose surroundings are replaced: scans, commands, the app
 * lookup, app launching and background work are lambdas on the fixture, and the clock is virtual.
 * A request from the monitor lands in `background`; running it produces a scan or command result,
 * which the main queue then carries into the monitor's observable values. A real command needs the
 * tool path that a scan brings, so a scan has to finish before it. The tests at the end leave the
 * fixture aside and look up apps from desktop entries and service units written to disk.
 */
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/Developer/ContainerEngineMonitor.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

using namespace tarnwick;
using Engine = ContainerEngineMonitor::Engine;
using App = ContainerEngineMonitor::App;

namespace {

const std::string cli = "/usr/bin/docker";
const App docker { "Docker Desktop", "/apps/docker-desktop.desktop" };

// Any state other than running gets the "Exited" text, so pass only running or exited when the
// status matters. Ports and project stay empty.
EngineContainer container(const std::string &id, const std::string &name,
                          EngineContainer::State state = EngineContainer::State::running)
{
    return { id, name, "nginx:latest", state, state == EngineContainer::State::running ? "Up 2 hours" : "Exited (0) 1 hour ago",
             {}, std::nullopt };
}

// Scans and commands wait in `background` until the test runs them, in any order it likes.
class ContainerEngineMonitorTest : public test::VirtualTimeTest
{
protected:
    // The lambdas read the fixture's fields when they are called, not when the monitor is made. A
    // test can therefore change `scans`, `installed` or `commandFailure` later and an existing
    // monitor sees the new value.
    std::shared_ptr<ContainerEngineMonitor> makeMonitor()
    {
        return ContainerEngineMonitor::make({
            [this] {
                auto next = scans.front();
                // The last scan is never removed, so a single entry answers any number of scans
                // and front() always has something to return.
                if (scans.size() > 1)
                    scans.pop_front();
                return next;
            },
            [this](EngineContainerAction action, const std::string &id, const std::string &) {
                // This runs as background work, so `commands` stays empty until the test runs the
                // queued command, even though perform() has returned.
                commands.emplace_back(action, id);
                return commandFailure;
            },
            [this](ContainerEngineKind) { return installed; },
            [this](const App &app) { opened.push_back(app); },
            [this](std::function<void()> work) { background.push_back(std::move(work)); },
            &activity,
            &clock(),
        });
    }

    // Runs the background work at the index (scans and commands in the order asked), then lets
    // the main queue take its result.
    void runBackground(std::size_t index = 0)
    {
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_LT(index, background.size());
        auto work = std::move(background[index]);
        // The work leaves the list before it runs, because its result may append new work, as a
        // finished command does with its scan. Indexes of the remaining entries shift down by one.
        background.erase(background.begin() + static_cast<std::ptrdiff_t>(index));
        work();
        advance(0);
    }

    void runAllBackground()
    {
        // The size is looked at again on each turn, so work queued by earlier work runs too: one
        // call covers a command and the scan that follows it.
        while (!background.empty())
            runBackground();
    }

    TarnwickActivity activity { nullptr };
    std::deque<ContainerEngineScan> scans { ContainerEngineScan::running(cli, ContainerEngineKind::dockerDesktop, {}) };
    std::optional<std::string> commandFailure;
    std::optional<App> installed = docker;
    std::vector<std::pair<EngineContainerAction, std::string>> commands;
    std::vector<App> opened;
    std::vector<std::function<void()>> background;
    // Declared last because makeMonitor() hands out the address of `activity` and lambdas over the
    // other fields; they must be built before the monitor and outlive the fixture's reference to
    // it.
    std::shared_ptr<ContainerEngineMonitor> monitor = makeMonitor();
};

TEST_F(ContainerEngineMonitorTest, DemandLooksAtOnceThenEveryThirtySeconds)
{
    monitor->setWanted("panel", true);
    EXPECT_EQ(background.size(), 1u);
    advance(ContainerEngineMonitor::interval);
    EXPECT_EQ(background.size(), 1u); // no second scan while one is outstanding
    runBackground();
    EXPECT_EQ(monitor->engine().value(), Engine::running);
    advance(ContainerEngineMonitor::interval);
    EXPECT_EQ(background.size(), 1u);
    runBackground();
    monitor->setWanted("panel", false);
    // Ten intervals without demand queue nothing, and the last known engine state is kept rather
    // than reset to unknown.
    advance(10 * ContainerEngineMonitor::interval);
    EXPECT_TRUE(background.empty());
    EXPECT_EQ(monitor->engine().value(), Engine::running);
}

TEST_F(ContainerEngineMonitorTest, ScanResultsBecomeTheEngineState)
{
    const auto web = container("aaa", "web");
    const auto db = container("bbb", "db", EngineContainer::State::exited);
    struct Case
    {
        std::vector<ContainerEngineScan> scans;
        std::optional<App> installed;
        Engine engine;
        std::vector<EngineContainer> containers;
        std::optional<App> app;
    };
    // With docker installed, noAnswer on a new monitor gives stopped without an app, while
    // notInstalled gives stopped with the app, since there is something to start. In the second
    // row a noAnswer after a good scan keeps engine, app and containers, and { db, web } comes out
    // as { web, db } because the running one goes first.
    const std::vector<Case> cases {
        { { ContainerEngineScan::noAnswer() }, docker, Engine::stopped, {}, std::nullopt },
        { { ContainerEngineScan::running(cli, ContainerEngineKind::dockerDesktop, { db, web }), ContainerEngineScan::noAnswer() },
          docker, Engine::running, { web, db }, docker },
        { { ContainerEngineScan::notInstalled() }, docker, Engine::stopped, {}, docker },
        { { ContainerEngineScan::notInstalled() }, std::nullopt, Engine::notInstalled, {}, std::nullopt },
        { { ContainerEngineScan::stopped(cli, ContainerEngineKind::other) }, std::nullopt, Engine::stopped, {}, std::nullopt },
    };
    for (const auto &[steps, app, engine, containers, shownApp] : cases) {
        installed = app;
        // A new monitor for each row, since what an earlier scan found survives a noAnswer and
        // would leak into the next row.
        auto fresh = makeMonitor();
        for (const auto &scan : steps) {
            scans = { scan };
            fresh->refresh();
            runAllBackground();
        }
        EXPECT_EQ(fresh->engine().value(), engine);
        EXPECT_EQ(fresh->containers().value(), containers);
        EXPECT_EQ(fresh->app().value(), shownApp);
    }
}

TEST_F(ContainerEngineMonitorTest, AnOlderResultNeverReplacesAYoungerOne)
{
    // Answers are handed out in the order the scans run, not the order they were asked. The second
    // request runs first below and so receives "old"; the first request then receives "new", which
    // must be dropped.
    scans = { ContainerEngineScan::running(cli, ContainerEngineKind::dockerDesktop, { container("aaa", "old") }),
              ContainerEngineScan::running(cli, ContainerEngineKind::dockerDesktop, { container("aaa", "new") }) };
    monitor->refresh();
    // An explicit refresh is queued even while another is outstanding, unlike a poller scan, so
    // two pieces of work wait here.
    monitor->refresh();
    runBackground(1);
    runBackground(0);
    ASSERT_EQ(monitor->containers().value().size(), 1u);
    // The scan asked second ran first and was applied; the first one's later result is dropped.
    EXPECT_EQ(monitor->containers().value()[0].name, "old");
}

TEST_F(ContainerEngineMonitorTest, ACommandMarkStaysUntilTheScanAskedAtItsEnd)
{
    const auto web = container("aaa", "web");
    scans = { ContainerEngineScan::running(cli, ContainerEngineKind::dockerDesktop, { web }) };
    monitor->setWanted("panel", true);
    runBackground();
    monitor->perform(EngineContainerAction::stop, web);
    // The container already carries the stop mark, so this restart is ignored. The two waiting
    // pieces counted below are the stop command and the poller's scan.
    monitor->perform(EngineContainerAction::restart, web);
    advance(ContainerEngineMonitor::interval); // a poller scan goes out while the command runs
    ASSERT_EQ(background.size(), 2u);
    runBackground(0); // the command ends and asks a scan of its own
    EXPECT_EQ(commands, (std::vector<std::pair<EngineContainerAction, std::string>> { { EngineContainerAction::stop, "aaa" } }));
    runBackground(0); // the poller's older scan
    EXPECT_EQ(monitor->actions().value().at("aaa"), EngineContainerAction::stop);
    // Only this scan, asked after the command ended, can show the command's effect, so only its
    // result clears the mark.
    runBackground(0);
    EXPECT_TRUE(monitor->actions().value().empty());
}

// The first failure appears at 0 s and the second at 5 s. At 8 s the first one's expiry must not
// remove the second, which goes at 13 s.
TEST_F(ContainerEngineMonitorTest, AFailureShowsForItsOwnEightSeconds)
{
    const auto web = container("aaa", "web");
    // Without this scan the monitor has no tool path and perform() would queue no command.
    monitor->refresh();
    runBackground();
    commandFailure = "Error response from daemon: no such container";
    monitor->perform(EngineContainerAction::start, web);
    runAllBackground();
    ASSERT_TRUE(monitor->failures().value().contains("aaa"));
    EXPECT_EQ(monitor->failures().value().at("aaa").shortText, EngineContainerFailure::fromOutput(*commandFailure).shortText);
    advance(5);
    monitor->perform(EngineContainerAction::start, web);
    // The old failure goes as soon as a new command is asked, before that command has run.
    EXPECT_FALSE(monitor->failures().value().contains("aaa"));
    runAllBackground();
    advance(3); // the first failure's time is up, not the second's
    EXPECT_TRUE(monitor->failures().value().contains("aaa"));
    advance(5);
    EXPECT_FALSE(monitor->failures().value().contains("aaa"));
}

TEST_F(ContainerEngineMonitorTest, ACommandWithoutAToolLeavesNoMark)
{
    int changes = 0;
    auto subscription = monitor->actions().subscribe([&](const auto &) { ++changes; });
    // No scan has finished, so there is no tool path to run. The mark map ends empty and nothing
    // is queued; the 2 fixes how many notifications subscribing and performing give together.
    monitor->perform(EngineContainerAction::start, container("aaa", "web"));
    EXPECT_TRUE(monitor->actions().value().empty());
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(background.empty());
}

TEST_F(ContainerEngineMonitorTest, StartingTheEnginePollsFasterUntilItRuns)
{
    // The scan finds no tool, but `installed` still holds docker, so the engine counts as stopped
    // and startEngine() has an app to open.
    scans = { ContainerEngineScan::notInstalled() };
    monitor->refresh();
    runBackground();
    monitor->startEngine();
    EXPECT_EQ(opened, std::vector<App> { docker });
    EXPECT_TRUE(monitor->starting().value());
    EXPECT_EQ(monitor->pollInterval(), ContainerEngineMonitor::launchInterval);
    advance(10);
    EXPECT_TRUE(background.empty()); // nobody wants the monitor yet

    monitor->setWanted("panel", true);
    runBackground();
    advance(ContainerEngineMonitor::launchInterval);
    // Swapped after the scan was queued but before it runs, which works because the answer is
    // picked at run time.
    scans = { ContainerEngineScan::running(cli, ContainerEngineKind::dockerDesktop, {}) };
    runBackground();
    EXPECT_FALSE(monitor->starting().value());
    EXPECT_EQ(monitor->pollInterval(), ContainerEngineMonitor::interval);
}

TEST_F(ContainerEngineMonitorTest, ALaunchThatNeverRunsEndsAfterTwoMinutes)
{
    scans = { ContainerEngineScan::stopped(cli, ContainerEngineKind::dockerDesktop) };
    monitor->refresh();
    runBackground();
    monitor->setWanted("panel", true);
    runBackground();
    monitor->startEngine();
    // Forty steps of 3 s end at exactly 120 s after the start; the step after the loop reaches 123
    // s and ends the wait.
    for (int second = 3; second <= 120; second += 3) {
        advance(3);
        runAllBackground();
    }
    EXPECT_TRUE(monitor->starting().value()); // exactly 120 s keeps waiting
    advance(3);
    runAllBackground();
    EXPECT_FALSE(monitor->starting().value());
    EXPECT_EQ(monitor->engine().value(), Engine::stopped);
}

TEST_F(ContainerEngineMonitorTest, DemoModePretends)
{
    const auto web = container("aaa", "web");
    const auto db = container("bbb", "db");
    monitor->setWanted("panel", true);
    monitor->setDemo(std::vector { web, db }, Engine::running);
    // This scan was asked before demo mode began. Its empty list would wipe the demo containers if
    // it were applied.
    runBackground(); // the real result is dropped
    // Both are running, so the name decides and db precedes web; web is therefore at index 1
    // below.
    EXPECT_EQ(monitor->containers().value(), (std::vector { db, web }));
    EXPECT_EQ(monitor->app().value()->name, "Docker Desktop");

    monitor->perform(EngineContainerAction::stop, web);
    // The pretended command is still marked at 1.1 s and done at 1.3 s, without touching the
    // command lambda.
    advance(1.1);
    EXPECT_EQ(monitor->actions().value().at("aaa"), EngineContainerAction::stop);
    advance(0.2);
    EXPECT_TRUE(monitor->actions().value().empty());
    EXPECT_EQ(monitor->containers().value()[1].state, EngineContainer::State::exited);
    EXPECT_EQ(monitor->containers().value()[1].status, "Exited (0) Less than a second ago");
    EXPECT_TRUE(commands.empty());
    // The panel still wants the monitor, yet no poll goes out during the demo.
    advance(ContainerEngineMonitor::interval);
    EXPECT_TRUE(background.empty());

    monitor->setDemo(std::nullopt, Engine::running);
    EXPECT_FALSE(monitor->isDemo());
    EXPECT_TRUE(monitor->containers().value().empty());
    EXPECT_EQ(monitor->engine().value(), Engine::unknown);
    EXPECT_FALSE(monitor->app().value());
    // Leaving demo mode forgets all pretended state and asks for a real scan at once, without
    // waiting for the poller.
    EXPECT_EQ(background.size(), 1u);
}

// The application table, read from desktop entries in the test's private data folder.
TEST(ContainerEngineAppsTest, TheKindDecidesWhichInstalledAppComesFirst)
{
    const auto applications = XdgPaths::dataHome() / "applications";
    const auto nameOf = [](const std::optional<App> &app) { return app ? app->name : std::string("none"); };
    std::filesystem::create_directories(applications);
    // The temporary stream closes at the end of the statement, so the entry is complete on disk
    // before the lookup reads it.
    std::ofstream(applications / "docker-desktop.desktop") << "[Desktop Entry]\nName=Docker Desktop\n";
    // With no OrbStack entry yet, the lookup falls back to the other installed app instead of
    // returning nothing.
    EXPECT_EQ(nameOf(App::installed(ContainerEngineKind::orbStack)), "Docker Desktop");
    std::ofstream(applications / "dev.kdrag0n.MacVirt.desktop") << "[Desktop Entry]\nName=OrbStack\n";
    EXPECT_EQ(nameOf(App::installed(ContainerEngineKind::orbStack)), "OrbStack");
    // Both entries exist now, and a kind without an app of its own prefers Docker Desktop.
    EXPECT_EQ(App::installed(ContainerEngineKind::other),
              (App { "Docker Desktop", (applications / "docker-desktop.desktop").string() }));
}

TEST(ContainerEngineAppsTest, TheUserServiceStandsInForAMissingEntry)
{
    const auto units = XdgPaths::configHome() / "systemd/user";
    std::filesystem::create_directories(units);
    std::ofstream(units / "docker-desktop.service") << "[Service]\n";
    // No desktop entry is written here, so the app's path is the unit file itself.
    EXPECT_EQ(App::installed(ContainerEngineKind::dockerDesktop),
              (App { "Docker Desktop", (units / "docker-desktop.service").string() }));
}

TEST(ContainerEngineAppsTest, LaunchingWhatIsNotInstalledFails)
{
    EXPECT_FALSE(EngineApps::launch({ "Docker Desktop", (test::testHome() / "missing.service").string() }));
}

} // namespace
