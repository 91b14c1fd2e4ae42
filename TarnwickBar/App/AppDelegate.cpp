/*
 * Runs the program's launch, reopen and quit sequences, and builds the services those sequences
 * call. The delegate's methods fix the order of the steps, while nearly all the work sits behind
 * the function table that system() fills from the shared instances and the free functions here.
 * startMenuBar joins the bar, the strip, the panel controller and the shared BarController:
 * changes in the sampler and the feeds reach the bar as redraw callbacks, and clicks come back
 * through performClick or the panel controller. The controller has to be started before the
 * settings window and the menu bar, because both are brought up over its state.
 */
#include <TarnwickBar/Bar/BarDesktopWindows.h>
#include <TarnwickBar/App/AppDelegate.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/App/BarUpdater.h>
#include <TarnwickBar/App/DesktopAppearance.h>
#include <TarnwickBar/App/KeptFilesNotice.h>
#include <TarnwickBar/Bar/BarKeyboardShortcut.h>
#include <TarnwickBar/Bar/BarMenuBar.h>
#include <TarnwickBar/Bar/BarStripPlacement.h>
#include <TarnwickBar/Bar/BarSymbols.h>
#include <TarnwickBar/Everyday/BarAppearanceModule.h>
#include <TarnwickBar/Everyday/BarColoursModule.h>
#include <TarnwickBar/Everyday/BarShelfModule.h>
#include <TarnwickBar/Everyday/BarStopwatchModule.h>
#include <TarnwickBar/Panels/BarPanelController.h>
#include <TarnwickBar/Panels/BarPanelRoot.h>
#include <TarnwickBar/Settings/BarSettingsWindow.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomeWindowController.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayItems.h>
#include <TarnwickBarCore/Everyday/BarRemindersAccess.h>
#include <TarnwickBarCore/Feeds/BarAIUsageFeed.h>
#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>
#include <TarnwickBarCore/Feeds/BarGitFeed.h>
#include <TarnwickKit/Activity/InstallLocationOffer.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickKit/Interface/HouseComponents.h>
#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickKit/Interface/NestedLoops.h>
#include <TarnwickKit/Interface/TextCursorBlinkRest.h>
#include <TarnwickPlatform/Calendar/CalendarApplications.h>
#include <TarnwickPlatform/Files/UserDefaults.h>
#include <TarnwickPlatform/Files/KeptFiles.h>
#include <TarnwickPlatform/Program/InstallLocation.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace tarnwick {

namespace {

// The answer gives the chosen button as its position in model.buttons. The vector keeps the order
// in which the buttons were added, so the answer does not depend on how the desktop arranges them
// on screen.
void presentAlert(const AlertModel &model, std::function<void(AlertAnswer)> answered)
{
    auto *box = new QMessageBox;
    box->setText(QString::fromStdString(model.message));
    box->setInformativeText(QString::fromStdString(model.informativeText));
    std::vector<QAbstractButton *> buttons;
    for (const auto &title : model.buttons)
        buttons.push_back(box->addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
    // The first title is the default button, so pressing Enter answers with index 0.
    if (!buttons.empty())
        box->setDefaultButton(static_cast<QPushButton *>(buttons.front()));
    // The box takes ownership of the check box. Without a suppression title there is none, and the
    // answer below then reports false.
    if (model.suppressionTitle)
        box->setCheckBox(new QCheckBox(QString::fromStdString(*model.suppressionTitle)));
    NestedLoops::open(box, box, [box, buttons, answered = std::move(answered)](int) {
        // With two buttons the index is 0 or 1. When the clicked button is not in the list, or
        // none was clicked, the search ends at end() and the index equals the number of buttons,
        // here 2.
        const auto clicked = std::find(buttons.begin(), buttons.end(), box->clickedButton());
        answered({ static_cast<std::size_t>(clicked - buttons.begin()),
            box->checkBox() && box->checkBox()->isChecked() });
    });
}

// Says the files kept while starting, and from now on each file said as it comes.
void tellKeptFiles()
{
    // The listener may be called while a file is being kept, on whatever thread that happens, so
    // it only queues the notice to the main queue. It is set before the direct call below, so that
    // a file kept between the two lines still has a listener.
    KeptFiles::setListener([] { Queue::main().async([] { KeptFilesNoticeBox::shared().showSaid(); }); });
    KeptFilesNoticeBox::shared().showSaid();
}

// The family's state and its two ticks redraw the bar.
std::vector<BarMenuBar::ChangeSource> familyRedrawSources(const std::shared_ptr<BarFamily> &family)
{
    // Each source takes the redraw callback and returns the subscription that carries it. The
    // published value is dropped, because a redraw reads the state afresh through itemContext.
    // Capturing the shared pointer keeps the family alive as long as the sources.
    return {
        [family](std::function<void()> changed) {
            return family->subscribeToState(
                [changed = std::move(changed)](const BarFamilyState &) { changed(); });
        },
        [family](std::function<void()> changed) {
            return family->subscribeToMinuteTicked(
                [changed = std::move(changed)](const Date &) { changed(); });
        },
        [family](std::function<void()> changed) {
            return family->subscribeToSecondTicked(
                [changed = std::move(changed)](const Date &) { changed(); });
        },
    };
}

// The repositories, the AI usage snapshot and its change ticks redraw the bar.
std::vector<BarMenuBar::ChangeSource> developerRedrawSources()
{
    // The shared feeds are asked for when a source is subscribed to, not when this list is made,
    // so nothing needs capturing.
    return {
        [](std::function<void()> changed) {
            return BarGitFeed::shared()->subscribeToRepositories(
                [changed = std::move(changed)](const std::vector<BarGitRepository> &) {
                    changed();
                });
        },
        [](std::function<void()> changed) {
            return BarAIUsageFeed::shared()->subscribeToSnapshot(
                [changed = std::move(changed)](const AIUsageSnapshot &) { changed(); });
        },
        [](std::function<void()> changed) {
            return BarAIUsageFeed::shared()->subscribeToTicked(
                [changed = std::move(changed)](const Date &) { changed(); });
        },
    };
}

// Carries out the clicks that act directly on an engine or service; a click of another kind falls
// to the default case and does nothing.
void performClick(BarClick click)
{
    const auto &family = BarFamily::shared();
    switch (click) {
    case BarClick::toggleKeepAwake:
        // The current state goes along with the service, so the toggle knows which way to switch.
        BarMenuBar::toggleKeepAwake(family->keepAwake().get(), family->state().keepAwakeOn);
        break;
    case BarClick::toggleAppearance:
        // There may be no everyday hub, and a hub may have no appearance engine. Both are tested,
        // and the click does nothing when either is absent.
        if (const auto hub = BarEveryday::of(BarController::shared().feeds().everyday); hub && hub->appearanceEngine())
            hub->appearanceEngine()->toggle();
        break;
    case BarClick::pickColour:
        if (const auto hub = BarEveryday::of(BarController::shared().feeds().everyday); hub && hub->coloursEngine())
            hub->coloursEngine()->pick();
        break;
    case BarClick::toggleStopwatch:
    case BarClick::resetStopwatch:
        // Both stopwatch clicks share this call, and the click value tells the engine which one it
        // was. The temporary shared pointer keeps the hub alive until the call returns.
        BarStopwatchEngine::performClick(BarEveryday::of(BarController::shared().feeds().everyday).get(), click, Clock::system().now());
        break;
    default:
        break;
    }
}

// Gathers what the menu bar needs as functions, so that it reads current values at each call. Many
// of them hold the controller by reference, so the controller must outlive the returned services.
BarMenuBar::Services menuBarServices(BarController &controller)
{
    BarMenuBar::Services services;
    services.registry = controller.sharedRegistry();
    services.itemContext = [&controller] { return controller.itemContext(Clock::system().now()); };
    // This assignment replaces the whole list, so the family, developer and everyday sources have
    // to be appended after it.
    services.redrawSources = { [&controller](std::function<void()> changed) {
        return controller.sampler().snapshotPublisher().subscribe(
            [changed = std::move(changed)](const BarSnapshot &) { changed(); });
    } };
    for (auto &source : familyRedrawSources(BarFamily::shared()))
        services.redrawSources.push_back(std::move(source));
    for (auto &source : developerRedrawSources())
        services.redrawSources.push_back(std::move(source));
    // Without an everyday hub, everydayChanged and isHidden stay empty. With one, its state
    // changes go through everydayChanged, while its ticks are an ordinary redraw source.
    if (const auto hub = BarEveryday::of(controller.feeds().everyday)) {
        services.everydayChanged = [hub](std::function<void()> changed) {
            return hub->subscribeToState([changed](const BarEverydayState &) { changed(); });
        };
        services.isHidden = [hub](BarModuleID id) { return BarEverydayVisibility::isHidden(id, hub->state()); };
        services.redrawSources.push_back([hub](std::function<void()> changed) {
            return hub->subscribeToTicked([changed](Date) { changed(); });
        });
    }
    services.contrastChanged = [](std::function<void()> changed) {
        return DesktopAppearance::shared().subscribeToContrast(std::move(changed));
    };
    services.openPanelID = [&controller] { return controller.openPanel(); };
    services.openPanel = [](BarStatusItem &item) { BarPanelController::shared().open(item); };
    services.closePanel = [] { BarPanelController::shared().close(); };
    services.performClick = performClick;
    services.dropOnShelf = [&controller](const std::vector<std::string> &urls) { return BarShelfEngine::addDropped(BarEveryday::of(controller.feeds().everyday).get(), urls, Clock::system().now()); };
    services.alternateKeyHeld
        = [] { return BarStripPlacement::keyboardModifiers().testFlag(Qt::AltModifier); };
    services.leftButtonDown
        = [] { return BarStripPlacement::mouseButtons().testFlag(Qt::LeftButton); };
    // The shared controller gives its sampler the same function as a clock, so times from the bar
    // and from the samples have one base.
    services.uptime = systemUptime;
    services.defaults = &UserDefaults::standard();
    services.strip = &BarStrip::shared();
    return services;
}

// The values are matched by position, so their order must follow the members of BarPanelOwners.
// The last one lets a panel hear of controller changes without holding the controller itself.
BarPanelOwners panelOwners(BarController &controller)
{
    return { controller.sharedRegistry(), controller.sampler(),
        BarEveryday::of(controller.feeds().everyday),
        [&controller](std::function<void()> handler) {
            return controller.subscribeToChanges(std::move(handler));
        } };
}

// The panels' root for a module; none while the module has no panel.
QWidget *panelContent(BarModuleID id, BarPanelController::SizeChanged sizeChanged)
{
    BarController &controller = BarController::shared();
    // The id in showSettings is that function's own parameter and hides the outer one: the panel
    // names the module whose settings open, which need not be the module the panel belongs to.
    BarPanelActions actions({
        .closePanel = [] { BarPanelController::shared().close(); },
        .showSettings = [](BarModuleID id) { BarSettingsWindowController::shared().show(id); },
        .openApplication = [&controller](const std::string &bundle) { controller.openApplication(bundle); },
        .openCalendarApp = [] { CalendarAgenda::shared().openCalendarApp(); },
        .openCalendarPrivacy = [] { CalendarAgenda::shared().openPrivacySettings(); },
        .taskProgram = CalendarApplications::forTasks,
    });
    return BarPanelRoot::make({ id, std::move(sizeChanged), panelOwners(controller),
        std::move(actions), KitMotion::reducesMotion() });
}

void startMenuBar()
{
    // The static keeps the bar alive until the program ends and makes a second call return at
    // once, so the services and handlers below are installed only once.
    static std::shared_ptr<BarMenuBar> menuBar;
    if (menuBar)
        return;
    // The kit's views draw the app's symbols from the same font and table as the items.
    HouseSymbols::setResolver(
        [](const QString &name) { return BarSymbols::glyph(name.toStdString()); });
    installDesktopWindowServices();
    // Every text field of the program, in panels and windows, rests its cursor as the desktop's do.
    TextCursorBlinkRest::install();
    BarStrip &strip = BarStrip::shared();
    BarStripPlacement::show(strip, QGuiApplication::primaryScreen());
    // The display's one shortcut to the bar; a layer surface's compositor has its own key bindings.
    static std::unique_ptr<BarKeyboardShortcut> shortcut;
    if (!BarStripPlacement::isLayerSurface())
        shortcut = BarKeyboardShortcut::take(&AppDelegate::focusBar);
    // The bar has to exist before the panel controller is given its handlers, since the
    // status-item function dereferences this static whenever it is called.
    menuBar = BarMenuBar::make(menuBarServices(BarController::shared()));
    BarPanelController::shared().setStatusItems([] { return menuBar->statusItems(); });
    BarPanelController::shared().setContentFactory(panelContent);
    BarPanelController::shared().setShowSettings([](std::optional<BarModuleID> id) { BarSettingsWindowController::shared().show(id); });
    BarPanelController::shared().setKeyboardPath(BarPanelController::stripKeyboardPath());
    BarStatusItem::openPanelFrame() = [] { return BarPanelController::shared().openPanelFrame(); };
    // Started last, so that the first item drawn or clicked finds the strip, the panel factory and
    // the settings handler in place.
    menuBar->start();
}

} // namespace

// Only functions are stored here; the shared instances are asked for when a step runs. The entries
// are matched by position with Services and Windows, and several have the same type, so swapping
// two of those would still compile and run the wrong step.
AppDelegate::Services AppDelegate::system()
{
    return {
        [] { return LaunchReason::isRegisteredLoginItem(); },
        [](bool loginItemEnabled) {
            return LaunchReason::detect(loginItemEnabled, UserDefaults::standard(), Clock::system().now());
        },
        [] {
            InstallLocationOffer(InstallLocation::system(), UserDefaults::standard(), presentAlert)
                .offerAtLaunch(productName);
        },
        [] { BarUpdater::shared().start(); },
        []() -> BarController & { return BarController::shared(); },
        startMenuBar,
        Windows { [] { BarSettingsWindowController::shared().start(); },
            [] { BarSettingsWindowController::shared().show(); },
            [] { BarWelcome::shared().showAfterLaunch(); },
            [] { return BarWelcome::shared().isShowing().value(); },
            [] { BarWelcome::shared().reset(); },
            [] { BarWelcomeWindowController::shared().show(); } },
        tellKeptFiles,
    };
}

AppDelegate::AppDelegate(Services services) : m_services(std::move(services)) { }

// Lets a step be left empty. It is used for the window steps and tellKeptFiles; the other services
// are called directly, and an empty std::function would throw there.
void AppDelegate::call(const std::function<void()> &step)
{
    if (step)
        step();
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Read once and handed on, so the launch reason is judged from the same login-item state.
    const bool loginItemEnabled = m_services.loginItemEnabled();
    const LaunchReason reason = m_services.launchReason(loginItemEnabled);
    m_services.offerMove();
    m_services.startUpdater();
    // In the system services this call can be what creates the controller, so it comes after the
    // offer to move the program and the start of the updater.
    BarController &controller = m_services.controller();
    controller.start();
    call(m_services.windows.startSettings);
    m_services.startMenuBar();
    const bool welcomeFinished = controller.registry().settings().welcomeFinished;
    switch (LaunchWindow::decide(welcomeFinished, true, reason)) {
    case LaunchWindow::nothing:
        break;
    case LaunchWindow::welcome:
        call(m_services.windows.showWelcomeAfterLaunch);
        break;
    case LaunchWindow::settings:
        call(m_services.windows.showSettings);
        break;
    }
    // The files held over from the last quit are said first, so that the first showSaid in
    // tellKeptFiles covers them too.
    KeptFiles::sayUntold();
    call(m_services.tellKeptFiles);
}

void AppDelegate::applicationWillTerminate()
{
    // The feeds stop before the save, so an option they still hand to the registry while stopping
    // is included in it. keepUntold comes last to cover files set aside by either step.
    m_services.controller().stop();
    // The last chance for a change a full disk or a locked folder kept from the file.
    m_services.controller().registry().store()->saveAgain();
    // No notice shows any more: what the end set aside is said at the next start.
    KeptFiles::keepUntold();
}

// Static and without arguments, so that startMenuBar can hand it to the keyboard shortcut as a
// plain function.
void AppDelegate::focusBar()
{
    BarStrip::shared().takeKeyboard();
}

bool AppDelegate::applicationShouldHandleReopen()
{
    const auto &windows = m_services.windows;
    // The function is tested before it is called because calling an empty one would throw; without
    // it the welcome counts as not showing.
    if (windows.welcomeIsShowing && windows.welcomeIsShowing()) {
        // A welcome already on screen is only shown again, without a reset. The branch below
        // resets first, so an unfinished welcome that was closed begins anew.
        call(windows.showWelcome);
    } else if (!m_services.controller().registry().settings().welcomeFinished) {
        call(windows.resetWelcome);
        call(windows.showWelcome);
    } else {
        call(windows.showSettings);
    }
    return false;
}

} // namespace tarnwick
