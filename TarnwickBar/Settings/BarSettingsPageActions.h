#pragma once

#include <functional>
#include <string>

namespace tarnwick {

// What leads out of a settings page into the rest of the program. The settings window fills
// these in when it builds a page; an action left empty does nothing, so a page can be built on
// its own (tests, renders) and a window that does not exist yet is simply not shown.
struct BarSettingsPageActions
{
    // Closes the settings window, when there is one.
    std::function<void()> closeSettingsWindow;
    // Restarts the first-run flow from the current settings and shows the welcome window.
    std::function<void()> showWelcome;
    // Shows the open-source notices as a sheet on the settings window.
    std::function<void()> showLicences;
    // Closes the open menu-bar panel, when there is one.
    std::function<void()> closePanel;
    // Brings the program's windows to the front.
    std::function<void()> activateApplication;
    // Ends the program through its shut-down sequence.
    std::function<void()> quit;
    // Hands a web address to the desktop's browser.
    std::function<void(const std::string &url)> openURL;
    // Shows where the desktop keeps the programs that start at login.
    std::function<void()> openLoginItems;

    // The ones this desktop can do by itself: quit, open addresses, show the autostart folder.
    // The window-related ones stay empty for the settings window to fill in.
    static BarSettingsPageActions desktop();

    static void run(const std::function<void()> &action)
    {
        if (action)
            action();
    }
};

} // namespace tarnwick
