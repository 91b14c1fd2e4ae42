// The settings window controller's services on this machine: its pages' actions, the main menu's
// actions and the screen it opens on.
#include <TarnwickBar/Settings/BarSettingsWindow.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/App/BarUpdater.h>
#include <TarnwickBar/Bar/BarOtherWindows.h>
#include <TarnwickBar/Panels/BarPanelController.h>
#include <TarnwickBar/Settings/BarLicensesSheet.h>
#include <TarnwickBar/Settings/BarSettingsPageActions.h>
#include <TarnwickBar/Settings/BarSettingsView.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomeWindowController.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <QGuiApplication>

namespace tarnwick {

// `shared` calls this while its own static controller is still being built, so `shared` may be
// called only inside the functions stored here, which run later, and not directly in this body.
BarSettingsWindowController::Services BarSettingsWindowController::systemServices()
{
    // Goes through the window's close event, so the frame is saved and the controller cleans up as
    // for a close by the user.
    const auto close = [] {
        if (auto *window = shared().window())
            window->close();
    };
    auto actions = BarSettingsPageActions::desktop();
    actions.closeSettingsWindow = close;
    actions.closePanel = [] { BarPanelController::shared().close(); };
    actions.showWelcome = [] {
        BarWelcome::shared().reset();
        BarWelcomeWindowController::shared().show();
    };
    actions.showLicences = [] {
        if (auto *window = shared().window())
            BarLicensesSheet::present(window);
    };
    actions.activateApplication = [] {
        if (auto *window = shared().window()) {
            // Raising only restacks the window; activating it asks for the keyboard focus.
            window->raise();
            window->activateWindow();
        }
    };
    Services services;
    services.router = &BarSettingsRouter::shared();
    services.defaults = &UserDefaults::standard();
    // Copies `actions`, since this function has returned by the time a window is built. It runs
    // once per window, and the layout that receives the view makes the window its owner.
    services.makeContent = [actions] {
        BarController &controller = BarController::shared();
        return new BarSettingsView(BarSettingsRouter::shared(), controller.sharedRegistry(),
            BarSettingsView::pages(controller, actions));
    };
    services.menuActions.showAbout = [] { shared().show(std::nullopt, BarSettingsSection::about); };
    services.menuActions.showSettings = [] { shared().show(); };
    // Asked before the first menu is built, as the menu reads `checkForUpdates` only then.
    if (FrontAppMenu::offersUpdates([] { return BarUpdater::shared().isSupported(); })) {
        services.menuActions.checkForUpdates = [] {
            // Support alone does not guarantee a controller; without one the entry does nothing.
            auto *updates = BarUpdater::shared().controller();
            if (!updates)
                return;
            BarPanelController::shared().close();
            if (auto *window = shared().window())
                window->activateWindow();
            updates->checkForUpdates();
        };
    }
    // With no such object both functions stay empty. The captured pointer must outlive the menu,
    // which is kept for the whole run.
    if (BarOtherWindows *others = BarOtherWindows::shared()) {
        services.menuActions.hideOthers = [others] { others->hide(); };
        services.menuActions.showOthers = [others] { others->showAll(); };
    }
    // Leaves the event loop with result 0; no window is asked to close first.
    services.menuActions.quit = [] { QCoreApplication::exit(0); };
    services.closePanel = [] { BarPanelController::shared().close(); };
    services.setPreviewModule = [](std::optional<BarModuleID> id) {
        BarController::shared().setPreviewModule(id);
    };
    // Looked up for each new window, so a change of primary screen counts from the next one built.
    services.screen = [] { return QGuiApplication::primaryScreen(); };
    return services;
}

} // namespace tarnwick
