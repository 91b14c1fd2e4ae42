/*
 * Keeps the published picture of the container engine up to date by scanning in the background and
 * applying the results on the main queue. Poller ticks and finished commands both lead to refresh,
 * which numbers the scan; apply then drops a result that is older than the one shown. A command
 * marks its container as busy, and the mark stays until a scan begun after the command has been
 * applied. In demo mode scan results are dropped and commands are merely simulated on the shown
 * list.
 */
#include <TarnwickKit/Developer/ContainerEngineMonitor.h>

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickPlatform/Desktop/AppPresence.h>
#include <TarnwickPlatform/Desktop/DesktopOpener.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <algorithm>
#include <array>
#include <thread>

namespace tarnwick {

namespace {

// One row of the engine-application table. Docker Desktop for Linux installs the desktop entry
// "docker-desktop.desktop" and the user service "docker-desktop.service"; OrbStack's entry is
// named for its bundle identifier and is not found on Linux.
struct AppRow
{
    const char *name;
    const char *desktopEntry;
    const char *userUnit; // empty: none
};

constexpr AppRow dockerDesktop { "Docker Desktop", "docker-desktop", "docker-desktop.service" };
constexpr AppRow orbStack { "OrbStack", "dev.kdrag0n.MacVirt", "" };
// Given as the application's file in demo mode, whether or not it exists; its extension makes
// launch take the desktop-entry route.
constexpr const char *demoAppLocation = "/usr/share/applications/docker-desktop.desktop";
constexpr double launchTimeout = 30;

// The first folder holding the unit wins, so one in the user's own configuration hides a
// system-wide one. The error code keeps a missing folder from throwing; it simply does not match.
std::optional<std::filesystem::path> userUnit(const std::string &name)
{
    for (const auto &folder : EngineApps::userUnitFolders()) {
        std::error_code error;
        if (std::filesystem::is_regular_file(folder / name, error))
            return folder / name;
    }
    return std::nullopt;
}

// The desktop entry is preferred to the unit. The file kept in the result matters later, since its
// extension decides how launch starts the application.
std::optional<ContainerEngineMonitor::App> installedRow(const AppRow &row)
{
    if (auto entry = AppPresence::installedLocation(row.desktopEntry))
        return ContainerEngineMonitor::App { row.name, entry->string() };
    if (*row.userUnit != '\0') {
        if (auto unit = userUnit(row.userUnit))
            return ContainerEngineMonitor::App { row.name, unit->string() };
    }
    return std::nullopt;
}

// A missing tool and a run without a result count as failure, just like a command that did not
// succeed.
bool ran(const std::optional<std::string> &tool, const std::vector<std::string> &arguments)
{
    if (!tool)
        return false;
    const auto run = DevTool::run(*tool, arguments, std::nullopt, std::nullopt, launchTimeout);
    return run && run->succeeded();
}

// `systemctl --user start` of the unit, where the user has one of that name.
bool startUserUnit(const std::string &unit)
{
    if (!userUnit(unit))
        return false;
    return ran(DevTool::firstExecutable({ "/usr/bin/systemctl", "/bin/systemctl" }), { "--user", "start", unit });
}

} // namespace

// The kind sets the order, not the choice: with orbStack asked for and just Docker Desktop
// installed, Docker Desktop is returned. The kind `other` tries Docker Desktop first.
std::optional<ContainerEngineMonitor::App> ContainerEngineMonitor::App::installed(ContainerEngineKind kind)
{
    const auto rows = kind == ContainerEngineKind::orbStack ? std::array { orbStack, dockerDesktop }
                                                            : std::array { dockerDesktop, orbStack };
    for (const auto &row : rows) {
        if (auto app = installedRow(row))
            return app;
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> EngineApps::userUnitFolders()
{
    return { XdgPaths::configHome() / "systemd/user", "/etc/systemd/user", "/usr/local/lib/systemd/user",
             "/usr/lib/systemd/user" };
}

bool EngineApps::launch(const ContainerEngineMonitor::App &app)
{
    const std::filesystem::path file(app.url);
    // Both kinds of file lead to the same unit: docker-desktop.desktop and docker-desktop.service
    // each have the stem docker-desktop, giving docker-desktop.service.
    const auto unit = file.stem().string() + ".service";
    if (file.extension() == ".desktop") {
        DesktopOpener::shared().launchDesktopEntry(file, [unit](bool opened) {
            // Starting the unit can block for up to launchTimeout, so it gets its own thread
            // instead of holding the one the callback arrives on.
            if (!opened)
                std::thread([unit] { startUserUnit(unit); }).detach();
        });
        return true;
    }
    return startUserUnit(unit);
}

ContainerEngineMonitor &ContainerEngineMonitor::shared()
{
    // The static pointer keeps the monitor alive until the process ends, and shared ownership is
    // what makes weak_from_this usable in its methods.
    static const std::shared_ptr<ContainerEngineMonitor> monitor = make({
        [] { return ContainerEngine::scan(); },
        [](EngineContainerAction action, const std::string &id, const std::string &cli) {
            return ContainerEngine::runAction(action, id, cli);
        },
        [](ContainerEngineKind kind) { return App::installed(kind); },
        [](const App &app) { std::thread([app] { EngineApps::launch(app); }).detach(); },
        [](std::function<void()> work) { std::thread(std::move(work)).detach(); },
        &TarnwickActivity::shared(),
        &Clock::system(),
    });
    return *monitor;
}

std::shared_ptr<ContainerEngineMonitor> ContainerEngineMonitor::make(Collaborators collaborators)
{
    // The constructor is private, which rules out std::make_shared here.
    return std::shared_ptr<ContainerEngineMonitor>(new ContainerEngineMonitor(std::move(collaborators)));
}

// Created on first use, because weak_from_this gives an empty pointer while the constructor is
// still running.
DevPoller &ContainerEngineMonitor::poller()
{
    if (!m_poller) {
        // The monitor owns the poller, so a strong pointer in the poller's callback would keep
        // both alive for good.
        std::weak_ptr<ContainerEngineMonitor> weak = weak_from_this();
        m_poller = DevPoller::make(
            interval,
            [weak] {
                if (const auto monitor = weak.lock())
                    monitor->lookIfIdle();
            },
            *m_collaborators.activity, *m_collaborators.clock);
    }
    return *m_poller;
}

void ContainerEngineMonitor::setWanted(const std::string &key, bool wanted)
{
    poller().setWanted(key, wanted);
}

// Skips the tick while a scan is outstanding, so slow scans do not pile up. Finished commands call
// refresh directly and may overlap a running scan.
void ContainerEngineMonitor::lookIfIdle()
{
    if (m_asking > 0 || m_isDemo)
        return;
    refresh();
}

void ContainerEngineMonitor::refresh()
{
    const int generation = ++m_asked;
    ++m_asking;
    std::weak_ptr<ContainerEngineMonitor> weak = weak_from_this();
    // The work takes copies of the scan function and the number, and locks the weak pointer on the
    // main queue, so the background thread touches no field of the monitor.
    m_collaborators.background([weak, scan = m_collaborators.scan, generation] {
        auto result = scan();
        Queue::main().async([weak, result = std::move(result), generation] {
            if (const auto monitor = weak.lock())
                monitor->apply(result, generation);
        });
    });
}

void ContainerEngineMonitor::apply(const ContainerEngineScan &scan, int generation)
{
    // Counted down before the check below, since a dropped result must also let lookIfIdle scan
    // again.
    --m_asking;
    // With scans 4 and 5 outstanding and 5 arriving first, m_shown becomes 5 and the late 4 is
    // dropped.
    if (generation <= m_shown || m_isDemo)
        return;
    m_shown = generation;
    switch (scan.kind) {
    case ContainerEngineScan::Kind::stopped:
        noteEngine(scan.cli, scan.engine);
        publish(Engine::stopped, {});
        break;
    case ContainerEngineScan::Kind::running:
        noteEngine(scan.cli, scan.engine);
        publish(Engine::running, EngineContainer::standingOrder(scan.containers));
        break;
    case ContainerEngineScan::Kind::noAnswer:
        // A list that timed out says nothing new, so the earlier state and containers stay; just
        // the initial unknown gives way to stopped.
        if (m_engine.value() == Engine::unknown)
            publish(Engine::stopped, {});
        break;
    case ContainerEngineScan::Kind::notInstalled:
        // Must come before publish, which reads m_app: an installed application without the tool
        // reads as stopped, so that it can still be started.
        noteEngine(std::nullopt, ContainerEngineKind::other);
        publish(m_app.value() ? Engine::stopped : Engine::notInstalled, {});
        break;
    }
    clearSettledMarks(generation);
    // Waiting for a launch ends with the first applied scan that finds the engine running or comes
    // more than launchLimit seconds after the start; polling then returns to its normal interval.
    const bool launchOver = !m_startedAt || m_collaborators.clock->now().secondsSince(*m_startedAt) > launchLimit;
    if (m_starting.value() && (m_engine.value() == Engine::running || launchOver)) {
        m_starting.set(false);
        poller().setInterval(interval);
    }
}

void ContainerEngineMonitor::noteEngine(const std::optional<std::string> &cli, ContainerEngineKind kind)
{
    m_cli = cli;
    // The lookup is repeated when the kind changes or while no application is known, so one
    // installed later is still found.
    if (m_kind == kind && m_app.value())
        return;
    m_kind = kind;
    m_app.setIfChanged(m_collaborators.installedApp(kind));
}

void ContainerEngineMonitor::publish(Engine engine, std::vector<EngineContainer> containers)
{
    m_engine.setIfChanged(engine);
    m_containers.setIfChanged(std::move(containers));
}

// If the scan begun after a command is number 7, a late result of scan 6 leaves the mark, as it
// may show the container before the command; 7 or higher removes it.
void ContainerEngineMonitor::clearSettledMarks(int generation)
{
    auto actions = m_actions.value();
    for (auto entry = m_settling.begin(); entry != m_settling.end();) {
        if (entry->second <= generation) {
            actions.erase(entry->first);
            entry = m_settling.erase(entry);
        } else {
            ++entry;
        }
    }
    m_actions.setIfChanged(std::move(actions));
}

std::vector<EngineContainer> ContainerEngineMonitor::runningContainers() const
{
    std::vector<EngineContainer> running;
    std::copy_if(m_containers.value().begin(), m_containers.value().end(), std::back_inserter(running),
                 [](const EngineContainer &container) { return container.state == EngineContainer::State::running; });
    return running;
}

// One command at a time per container: a second is ignored until the first one's mark is gone,
// which includes the wait for the confirming scan.
void ContainerEngineMonitor::perform(EngineContainerAction action, const EngineContainer &container)
{
    const std::string id = container.id;
    if (m_actions.value().contains(id))
        return;
    auto actions = m_actions.value();
    actions[id] = action;
    m_actions.set(std::move(actions));
    if (m_failures.value().contains(id)) {
        auto failures = m_failures.value();
        failures.erase(id);
        m_failures.set(std::move(failures));
    }
    std::weak_ptr<ContainerEngineMonitor> weak = weak_from_this();
    if (m_isDemo) {
        Queue::main().asyncAfter(demoActionDelay, [weak, action, container] {
            const auto monitor = weak.lock();
            // Checked again because demo mode may have ended during the delay, and the real list
            // must not receive a simulated result.
            if (monitor && monitor->m_isDemo)
                monitor->finishDemoAction(action, container);
        });
        return;
    }
    // Without a tool path no command can run, so the mark set above is taken back.
    if (!m_cli) {
        removeAction(id);
        return;
    }
    m_collaborators.background([weak, run = m_collaborators.runAction, action, id, cli = *m_cli] {
        auto message = run(action, id, cli);
        Queue::main().async([weak, id, message = std::move(message)] {
            if (const auto monitor = weak.lock())
                monitor->finishAction(id, message);
        });
    });
}

void ContainerEngineMonitor::removeAction(const std::string &id)
{
    auto actions = m_actions.value();
    actions.erase(id);
    m_actions.setIfChanged(std::move(actions));
}

void ContainerEngineMonitor::finishAction(const std::string &id, const std::optional<std::string> &message)
{
    if (message)
        showFailure(EngineContainerFailure::fromOutput(*message), id);
    // Scans after failure too, as the container's state may have changed all the same.
    refresh();
    // Must follow refresh, which has just raised m_asked to the number of the new scan; read
    // earlier, it would name a scan that may predate the command.
    m_settling[id] = m_asked;
}

void ContainerEngineMonitor::showFailure(const EngineContainerFailure &failure, const std::string &id)
{
    auto failures = m_failures.value();
    failures[id] = failure;
    m_failures.set(std::move(failures));
    const Date stamp = m_collaborators.clock->now();
    m_failureTimes[id] = stamp;
    std::weak_ptr<ContainerEngineMonitor> weak = weak_from_this();
    Queue::main().asyncAfter(failureShown, [weak, id, stamp] {
        if (const auto monitor = weak.lock())
            monitor->clearFailure(id, stamp);
    });
}

// The stamp ties a timer to its own failure. After failures at 0 s and 5 s, the timer firing at 8
// s finds the newer stamp and leaves the message, which goes at 13 s.
void ContainerEngineMonitor::clearFailure(const std::string &id, Date stamp)
{
    const auto shown = m_failureTimes.find(id);
    if (shown == m_failureTimes.end() || shown->second != stamp)
        return;
    m_failureTimes.erase(shown);
    auto failures = m_failures.value();
    failures.erase(id);
    m_failures.setIfChanged(std::move(failures));
}

// Start and restart both end as running. A container no longer in the list is not added back.
void ContainerEngineMonitor::finishDemoAction(EngineContainerAction action, const EngineContainer &container)
{
    EngineContainer finished = container;
    if (action == EngineContainerAction::stop) {
        finished.state = EngineContainer::State::exited;
        finished.status = "Exited (0) Less than a second ago";
    } else {
        finished.state = EngineContainer::State::running;
        finished.status = "Up Less than a second";
    }
    auto containers = m_containers.value();
    std::replace_if(containers.begin(), containers.end(),
                    [&](const EngineContainer &shown) { return shown.id == container.id; }, finished);
    m_containers.setIfChanged(EngineContainer::standingOrder(std::move(containers)));
    removeAction(container.id);
}

// A repeated call moves m_startedAt forward and so extends the wait. The short interval lets apply
// notice the engine soon after it comes up.
void ContainerEngineMonitor::startEngine()
{
    if (!m_app.value())
        return;
    m_collaborators.openApp(*m_app.value());
    m_starting.setIfChanged(true);
    m_startedAt = m_collaborators.clock->now();
    poller().setInterval(launchInterval);
}

// Unlike startEngine, this expects no change of the engine, so the starting flag and the poll
// interval stay as they are.
void ContainerEngineMonitor::openEngineApp()
{
    if (m_app.value())
        m_collaborators.openApp(*m_app.value());
}

void ContainerEngineMonitor::setDemo(const std::optional<std::vector<EngineContainer>> &containers, Engine engine)
{
    m_isDemo = containers.has_value();
    m_actions.setIfChanged({});
    m_failures.setIfChanged({});
    m_containers.setIfChanged(containers ? EngineContainer::standingOrder(*containers) : std::vector<EngineContainer> {});
    m_engine.setIfChanged(containers ? engine : Engine::unknown);
    // Leaving demo mode empties the application, which makes noteEngine look it up again even if
    // the kind is unchanged.
    m_app.setIfChanged(containers ? std::optional(App { "Docker Desktop", demoAppLocation }) : std::nullopt);
    // A scan already outstanding will be applied now that demo mode is off, so a new one is needed
    // just when none is under way and some client still wants the data.
    if (!containers && !poller().keys().empty() && m_asking == 0)
        refresh();
}

} // namespace tarnwick
