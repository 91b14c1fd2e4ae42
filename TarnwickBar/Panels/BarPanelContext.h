#pragma once

#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickPlatform/Calendar/CalendarApplications.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <optional>

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

// The actions of panel controls that lead out of the panel: each closes the open panel first,
// then does its one thing, also when that one thing comes to nothing.
class BarPanelActions
{
public:
    // What the actions act through. An empty callback is a step this program cannot take yet:
    // the panel still closes.
    struct Services
    {
        std::function<void()> closePanel;
        // The settings window at a module's page; wired when the settings window exists.
        std::function<void(BarModuleID)> showSettings;
        std::function<void(const std::string &bundleIdentifier)> openApplication;
        std::function<void()> openCalendarApp;
        std::function<void()> openCalendarPrivacy;
        // The desktop's task list program, which the reminders' ways out open.
        std::function<std::optional<DesktopApplication>()> taskProgram;
    };

    explicit BarPanelActions(Services services);

    void closeThen(const std::function<void()> &then) const;
    void openSettings(BarModuleID module) const;
    void openCountdownSettings() const { openSettings(BarModuleID::countdown); }
    void openSunMoonSettings() const { openSettings(BarModuleID::sunMoon); }
    void openWeatherSettings() const { openSettings(BarModuleID::weather); }
    void openClocksSettings() const { openSettings(BarModuleID::clocks); }
    void openGitSettings() const { openSettings(BarModuleID::git); }
    void openReminders() const;
    void openCalendar() const;
    void openCalendarPrivacy() const;

private:
    Services m_services;
};

class BarAIUsageFeed;
class BarEveryday;
class BarGitFeed;
class BarModuleRegistry;
class BarSampler;

// The feeds a module's panel may show, handed down by the panel root; each is fetched only when
// a panel asks for it.
struct BarPanelFeeds
{
    std::function<std::shared_ptr<BarGitFeed>()> git;
    std::function<std::shared_ptr<BarAIUsageFeed>()> aiUsage;

    // The program's own feeds.
    static BarPanelFeeds shared();
};

// What the program's root owns that panels read: the settings, the sampler, the everyday hub
// (none when the program runs without one) and word that the root is about to change what it
// shows (the open panel, the login item).
struct BarPanelOwners
{
    std::shared_ptr<BarModuleRegistry> registry;
    BarSampler &sampler;
    std::shared_ptr<BarEveryday> everyday;
    std::function<Subscription(std::function<void()>)> subscribeToChanges;
};

// What a module's panel is handed when it is made: the module, the owners it reads, the feeds
// it shows and the actions that lead out of the panel.
struct BarPanelContext
{
    BarModuleID id;
    const BarPanelOwners &owners;
    const BarPanelActions &actions;
    const BarPanelFeeds &feeds;
};

// A module's panel. Panels keep no timers of their own: the root asks them to read their owners
// again whenever one of those announces a change.
class BarModulePanelView : public QWidget
{
public:
    using QWidget::QWidget;

    virtual void reevaluate() { }
};

using BarPanelFactory = std::function<BarModulePanelView *(const BarPanelContext &)>;

} // namespace tarnwick
