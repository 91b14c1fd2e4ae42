#include <TarnwickBar/App/AppDelegate.h>
#include <TarnwickBar/App/QtEventLoop.h>
#include <TarnwickKit/Activity/FamilyApps.h>
#include <TarnwickPlatform/Program/MemoryAtRest.h>
#include <TarnwickPlatform/Program/SingleInstance.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

// A session ending or Ctrl-C quits through the event loop, so the shut-down sequence runs. The
// signals are blocked before any thread starts, so that every thread inherits the block. Every
// quit ends the loop with exit(): quit() would first ask each window to close, and the welcome
// window answers that by closing the welcome instead.
int terminationDescriptor()
{
    sigset_t terminating;
    sigemptyset(&terminating);
    sigaddset(&terminating, SIGTERM);
    sigaddset(&terminating, SIGINT);
    sigaddset(&terminating, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &terminating, nullptr);
    return signalfd(-1, &terminating, SFD_CLOEXEC | SFD_NONBLOCK);
}

void quitOnTermination(QApplication &application, int descriptor)
{
    if (descriptor < 0)
        return;
    auto *notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [descriptor] {
        signalfd_siginfo info {};
        while (read(descriptor, &info, sizeof info) == sizeof info) { }
        QCoreApplication::exit(0);
    });
}

// One copy runs per session: a later start asks it to reopen, as clicking a running program's
// launcher would, and goes. Decided before any window or display connection is made.
std::unique_ptr<SingleInstance> claimSingleInstance(int &exitStatus)
{
    const std::string busName = FamilyApp::bundleIdentifier("bar");
    std::string objectPath = "/" + busName;
    std::replace(objectPath.begin(), objectPath.end(), '.', '/');
    auto claim = SingleInstance::claim({ busName, objectPath, busName,
        SingleInstance::lockFileIn(std::getenv("XDG_RUNTIME_DIR"), busName) });
    switch (claim.outcome) {
    case SingleInstance::Outcome::first:
        return std::move(claim.instance);
    case SingleInstance::Outcome::handedOver:
        exitStatus = EXIT_SUCCESS;
        return nullptr;
    case SingleInstance::Outcome::refused:
        std::cerr << "TarnwickBar: not starting: " << claim.message << '\n';
        exitStatus = EXIT_FAILURE;
        return nullptr;
    }
    return nullptr;
}

// From launch until the first figures and pictures have settled.
constexpr std::chrono::milliseconds startUpSettle { 3000 };

} // namespace

int main(int argc, char **argv)
{
    // The bar is an X11 dock window; under Wayland it runs through XWayland.
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    // Items are a few kilobytes each: sent in the request they cost less than a shared-memory
    // image, whose reuse waits on a round trip to the X server before every paint.
    setenv("QT_XCB_NO_MITSHM", "1", 0);
    const int termination = terminationDescriptor();
    int exitStatus = EXIT_SUCCESS;
    // Owns the program's name on the session bus, which also tells the family it runs.
    const auto instance = claimSingleInstance(exitStatus);
    if (!instance)
        return exitStatus;
    QApplication application(argc, argv);
    assert(QThread::currentThread() == application.thread());
    // No window of its own keeps the program alive: it is an accessory of the desktop.
    application.setQuitOnLastWindowClosed(false);
    quitOnTermination(application, termination);

    QtEventLoop mainLoop;
    MainLoopBinding binding(mainLoop);

    AppDelegate delegate(AppDelegate::system());
    QObject::connect(&application, &QCoreApplication::aboutToQuit,
        [&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, &application, [&delegate, &instance] {
        delegate.applicationDidFinishLaunching();
        // Reopens asked while launching wait until it is done.
        instance->onReopen([&delegate] { Queue::main().async([&delegate] { delegate.applicationShouldHandleReopen(); }); });
    });
    // Start-up leaves freed heap and code it ran once behind; the bar at rest needs little of either.
    QTimer::singleShot(startUpSettle, &application, [] { MemoryAtRest::release(); });
    const int status = application.exec();
    instance->onReopen({});
    return status;
}
