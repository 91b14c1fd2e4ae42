/*
 * Runs the launch, quit and reopen steps of the bar through a table of functions, so the order of
 * the steps stands apart from the services that carry them out. `system()` fills the table with
 * the shared instances and a default set of window steps. Window steps may be empty and go through
 * `call`; the other entries are called unchecked, so a table built by hand must set them. At
 * launch the login-item state feeds the launch reason, which together with the welcome flag picks
 * the window to show last.
 */
#include <TarnwickBar/AppDelegate.h>

#include <TarnwickBar/BarController.h>
#include <TarnwickBar/BarMenuBar.h>
#include <TarnwickBar/BarUpdater.h>
#include <TarnwickKit/InstallLocationOffer.h>
#include <TarnwickPlatform/InstallLocation.h>
#include <TarnwickPlatform/UserDefaults.h>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace tarnwick {

namespace {

AlertAnswer presentAlert(const AlertModel &model)
{
    QMessageBox box;
    box.setText(QString::fromStdString(model.message));
    box.setInformativeText(QString::fromStdString(model.informativeText));
    std::vector<QAbstractButton *> buttons;
    for (const auto &title : model.buttons)
        buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
    if (!buttons.empty())
        box.setDefaultButton(static_cast<QPushButton *>(buttons.front()));
    // The message box takes ownership of the check box, so nothing here has to delete it.
    if (model.suppressionTitle)
        box.setCheckBox(new QCheckBox(QString::fromStdString(*model.suppressionTitle)));
    box.exec();
    // When the clicked button is none of those added, `find` gives `end` and the index equals the
    // number of buttons: 3 for three titles, one past the last.
    const auto clicked = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return { static_cast<std::size_t>(clicked - buttons.begin()),
        box.checkBox() && box.checkBox()->isChecked() };
}

BarMenuBar::Services menuBarServices(BarController &controller)
{
    BarMenuBar::Services services;
    services.registry = controller.sharedRegistry();
    // The services hold the controller by reference and ask for the time at each call, so the
    // controller must outlive the menu bar.
    services.itemContext = [&controller] { return controller.itemContext(Clock::system().now()); };
    // A snapshot's contents are dropped here: the subscriber only learns that something changed
    // and reads what it needs afterwards.
    services.redrawSources = { [&controller](std::function<void()> changed) {
        return controller.sampler().snapshotPublisher().subscribe(
            [changed = std::move(changed)](const BarSnapshot &) { changed(); });
    } };
    services.openPanelID = [&controller] { return controller.openPanel(); };
    services.alternateKeyHeld
        = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); };
    services.leftButtonDown
        = [] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); };
    services.uptime = systemUptime;
    services.defaults = &UserDefaults::standard();
    services.strip = &BarStrip::shared();
    return services;
}

void startMenuBar()
{
    // Kept in a static, the menu bar lives until the program ends, and a second call finds it and
    // leaves it running.
    static std::shared_ptr<BarMenuBar> menuBar;
    if (menuBar)
        return;
    BarStrip &strip = BarStrip::shared();
    strip.placeOnScreen(QGuiApplication::primaryScreen());
    strip.show();
    menuBar = BarMenuBar::make(menuBarServices(BarController::shared()));
    menuBar->start();
}

} // namespace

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
        [] () -> BarController & { return BarController::shared(); },
        startMenuBar,
        Windows {},
    };
}

AppDelegate::AppDelegate(Services services) : m_services(std::move(services)) { }

// Invoking an empty `std::function` throws `std::bad_function_call`, so an unset window step is
// skipped here.
void AppDelegate::call(const std::function<void()> &step)
{
    if (step)
        step();
}

void AppDelegate::applicationDidFinishLaunching()
{
    // The reason is settled before `offerMove`, whose alert can hold up the launch: `detect` is
    // given the current time, which would otherwise include the user's wait at the alert.
    const bool loginItemEnabled = m_services.loginItemEnabled();
    const LaunchReason reason = m_services.launchReason(loginItemEnabled);
    m_services.offerMove();
    m_services.startUpdater();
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
}

void AppDelegate::applicationWillTerminate()
{
    m_services.controller().stop();
}

bool AppDelegate::applicationShouldHandleReopen()
{
    const auto &windows = m_services.windows;
    // A welcome already on show is shown again as it stands; it is reset only when none is showing
    // and the user has not finished it.
    if (windows.welcomeIsShowing && windows.welcomeIsShowing()) {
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
