#include <TarnwickBar/App/AppDelegate.h>
#include <TarnwickBar/App/QtEventLoop.h>
#include <TarnwickKit/Activity/FamilyApps.h>
#include <TarnwickPlatform/MemoryAtRest.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cassert>
#include <chrono>
#include <csignal>
#include <cstdlib>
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
    QApplication application(argc, argv);
    assert(QThread::currentThread() == application.thread());
    // No window of its own keeps the program alive: it is an accessory of the desktop.
    application.setQuitOnLastWindowClosed(false);
    quitOnTermination(application, termination);

    QtEventLoop mainLoop;
    MainLoopBinding binding(mainLoop);
    const BusNameOwner running = FamilyApp::announceRunning("bar");

    AppDelegate delegate(AppDelegate::system());
    QObject::connect(&application, &QCoreApplication::aboutToQuit,
        [&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, &application, [&delegate] { delegate.applicationDidFinishLaunching(); });
    // Start-up leaves freed heap and code it ran once behind; the bar at rest needs little of either.
    QTimer::singleShot(startUpSettle, &application, [] { MemoryAtRest::release(); });
    return application.exec();
}
