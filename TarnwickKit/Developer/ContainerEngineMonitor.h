#pragma once

#include <TarnwickKit/Developer/ContainerCLI.h>
#include <TarnwickKit/Developer/DevPoller.h>
#include <TarnwickKit/Developer/EngineContainer.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The shared owner of what a client shows of the local container engine: whether it is there
// and running, its containers, the commands under way on them and their recent failures, and the
// engine application that can be started. Clients drive it by demand keys. Main thread only.
class ContainerEngineMonitor : public std::enable_shared_from_this<ContainerEngineMonitor>
{
public:
    enum class Engine { unknown, notInstalled, stopped, running };

    // An engine application that can be launched: its desktop entry, or the user service that
    // starts it.
    struct App
    {
        std::string name;
        std::string url; // the entry's or the unit's file

        friend bool operator==(const App &, const App &) = default;

        // The first row of the application table, in the kind's order, that is installed.
        static std::optional<App> installed(ContainerEngineKind kind);
    };

    static constexpr double interval = 30;
    static constexpr double launchInterval = 3;
    static constexpr double launchLimit = 120;
    static constexpr double failureShown = 8;
    static constexpr double demoActionDelay = 1.2;

    struct Collaborators
    {
        std::function<ContainerEngineScan()> scan;
        std::function<std::optional<std::string>(EngineContainerAction, const std::string &id, const std::string &cli)> runAction;
        std::function<std::optional<App>(ContainerEngineKind)> installedApp;
        // Launches an application without waiting for it; a failure is not reported.
        std::function<void(const App &)> openApp;
        // Runs blocking work off the main thread (scans and commands, several at once).
        std::function<void(std::function<void()>)> background;
        TarnwickActivity *activity;
        const Clock *clock;
    };

    static ContainerEngineMonitor &shared();
    static std::shared_ptr<ContainerEngineMonitor> make(Collaborators collaborators);

    ContainerEngineMonitor(const ContainerEngineMonitor &) = delete;
    ContainerEngineMonitor &operator=(const ContainerEngineMonitor &) = delete;

    Published<Engine> &engine() { return m_engine; }
    Published<std::vector<EngineContainer>> &containers() { return m_containers; }
    Published<std::map<std::string, EngineContainerAction>> &actions() { return m_actions; }
    Published<std::map<std::string, EngineContainerFailure>> &failures() { return m_failures; }
    Published<bool> &starting() { return m_starting; }
    Published<std::optional<App>> &app() { return m_app; }
    bool isDemo() const { return m_isDemo; }
    // The poller's interval now: 30 s, or 3 s while a launched engine is awaited.
    double pollInterval() { return poller().interval(); }

    void setWanted(const std::string &key, bool wanted);
    void lookIfIdle();
    void refresh();
    std::vector<EngineContainer> runningContainers() const;
    void perform(EngineContainerAction action, const EngineContainer &container);
    void startEngine();
    void openEngineApp();
    // With a list: shows it with that engine state and only pretends to run commands.
    void setDemo(const std::optional<std::vector<EngineContainer>> &containers, Engine engine);

private:
    explicit ContainerEngineMonitor(Collaborators collaborators) : m_collaborators(std::move(collaborators)) { }

    DevPoller &poller();
    void apply(const ContainerEngineScan &scan, int generation);
    void noteEngine(const std::optional<std::string> &cli, ContainerEngineKind kind);
    void publish(Engine engine, std::vector<EngineContainer> containers);
    void clearSettledMarks(int generation);
    void finishAction(const std::string &id, const std::optional<std::string> &message);
    void showFailure(const EngineContainerFailure &failure, const std::string &id);
    void clearFailure(const std::string &id, Date stamp);
    void finishDemoAction(EngineContainerAction action, const EngineContainer &container);
    void removeAction(const std::string &id);

    Collaborators m_collaborators;
    Published<Engine> m_engine { Engine::unknown };
    Published<std::vector<EngineContainer>> m_containers;
    Published<std::map<std::string, EngineContainerAction>> m_actions;
    Published<std::map<std::string, EngineContainerFailure>> m_failures;
    Published<bool> m_starting { false };
    Published<std::optional<App>> m_app;
    bool m_isDemo = false;
    std::optional<std::string> m_cli;
    std::optional<ContainerEngineKind> m_kind;
    int m_asked = 0;
    int m_shown = 0;
    int m_asking = 0;
    std::optional<Date> m_startedAt; // none: the distant past
    std::map<std::string, int> m_settling;
    std::map<std::string, Date> m_failureTimes;
    std::shared_ptr<DevPoller> m_poller;
};

namespace EngineApps {

// Where user services are installed, most particular first.
std::vector<std::filesystem::path> userUnitFolders();
// Through the desktop entry, handed to the desktop's opener (true once handed over; when it
// fails, `systemctl --user start` of the service named like the entry follows), else that
// service started at once. Blocks: never on the main thread.
bool launch(const ContainerEngineMonitor::App &app);

} // namespace EngineApps

} // namespace tarnwick
