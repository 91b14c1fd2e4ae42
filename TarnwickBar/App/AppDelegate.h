#pragma once

#include <TarnwickKit/Activity/LaunchReason.h>

#include <functional>
#include <memory>

namespace tarnwick {

class BarController;

// The first and last code of the program: brings the system up in a fixed order when launching
// has finished, takes the demand and the feeds down at quit, and answers a reopen. Keeps no
// state of its own; main thread only.
class AppDelegate
{
public:
    static constexpr std::string_view productName = "Tarnwick Pennant";

    // The settings and welcome windows. Each is built by its own part of the program; one left
    // empty does nothing, so a launch that would show it shows nothing.
    struct Windows
    {
        std::function<void()> startSettings;
        // The settings window with no module and no section: its router's current page.
        std::function<void()> showSettings;
        // Restarts the welcome flow and shows its window half a second from now.
        std::function<void()> showWelcomeAfterLaunch;
        std::function<bool()> welcomeIsShowing;
        std::function<void()> resetWelcome;
        std::function<void()> showWelcome;
    };

    struct Services
    {
        std::function<bool()> loginItemEnabled;
        std::function<LaunchReason(bool loginItemEnabled)> launchReason;
        std::function<void()> offerMove;
        std::function<void()> startUpdater;
        // The first call makes the controller with everything it owns.
        std::function<BarController &()> controller;
        std::function<void()> startMenuBar;
        Windows windows;
        // Says once, when launching has finished, which files were kept aside while starting.
        std::function<void()> tellKeptFiles;
    };

    // This machine's services, over the shared instances.
    static Services system();

    explicit AppDelegate(Services services);

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Always false: nothing further is done for the reopen.
    bool applicationShouldHandleReopen();
    // The command line's or a later start's request for the keyboard on the bar's first item.
    static void focusBar();

private:
    static void call(const std::function<void()> &step);

    Services m_services;
};

} // namespace tarnwick
