#include <TarnwickBar/App/AppDelegate.h>
#include <TarnwickBar/App/QtEventLoop.h>
#include <TarnwickBar/Bar/BarKeyboardShortcut.h>
#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBar/Controls/BarMenuStyle.h>
#include <TarnwickKit/Activity/AppVersion.h>
#include <TarnwickKit/Activity/FamilyApps.h>
#include <TarnwickKit/Activity/LaunchReason.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickPlatform/Files/KeptFiles.h>
#include <TarnwickPlatform/Program/CommandLine.h>
#include <TarnwickPlatform/Program/MemoryAtRest.h>
#include <TarnwickPlatform/Program/RunningProgram.h>
#include <TarnwickPlatform/Program/SingleInstance.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Quitting.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <iostream>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The most the end waits on input already sent, so a flood of events never holds it up.
constexpr int inputDrainLimit = 100;

void quitOnTermination(QApplication &application, int descriptor)
{
    if (descriptor < 0)
        return;
    auto *notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [descriptor] {
        signalfd_siginfo info {};
        while (read(descriptor, &info, sizeof info) == sizeof info) { }
        if (!Quitting::claim())
            return;
        // Keys the user typed before the signal are theirs: what the display server has sent
        // is taken in and handled first, so the end writes it. The end begins before, and no
        // window is drawn again, so that keys are kept as typed rather than laid out (seconds in
        // a long paragraph).
        Quitting::begin();
        for (QWidget *window : QApplication::topLevelWidgets())
            window->setUpdatesEnabled(false);
        QGuiApplication::sync();
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers, inputDrainLimit);
        QCoreApplication::exit(0);
    });
}

// Start-up may block for long (a session bus that never answers, a large file to read) before the
// event loop can see a signal: until the loop takes over, a thread of its own watches for one and
// ends the program at once. Nothing is left half-written by that, as every file the program keeps
// is replaced whole.
class StartUpTermination
{
public:
    explicit StartUpTermination(int descriptor)
        : m_stop(eventfd(0, EFD_CLOEXEC))
    {
        if (descriptor >= 0 && m_stop >= 0)
            m_thread = std::thread([this, descriptor] { watch(descriptor); });
    }
    ~StartUpTermination() { handOver(); }
    StartUpTermination(const StartUpTermination &) = delete;
    StartUpTermination &operator=(const StartUpTermination &) = delete;

    // The event loop reads the signals from now on.
    void handOver()
    {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = write(m_stop, &one, sizeof one);
            m_thread.join();
        }
        if (m_stop >= 0)
            close(m_stop);
        m_stop = -1;
    }

private:
    // Leaves the signal unread, so that one arriving as the loop takes over is the loop's.
    void watch(int descriptor)
    {
        pollfd watched[] = { { descriptor, POLLIN, 0 }, { m_stop, POLLIN, 0 } };
        while (poll(watched, 2, -1) < 0 && errno == EINTR) { }
        if ((watched[0].revents & POLLIN) && !(watched[1].revents & POLLIN) && Quitting::claim()) {
            // Begun first, so that the main thread, still starting, leaves the untold files alone.
            Quitting::begin();
            // The notice that says the files kept while starting never shows now.
            KeptFiles::keepUntold();
            Quitting::exit(EXIT_SUCCESS);
        }
    }

    int m_stop;
    std::thread m_thread;
};

// One copy runs per session: a later start asks it to reopen, as clicking a running program's
// launcher would, or to put the keyboard on its bar, and goes. Decided before any window or display connection is made.
std::unique_ptr<SingleInstance> claimSingleInstance(SingleInstance::Ask ask, int &exitStatus)
{
    const std::string busName = FamilyApp::bundleIdentifier("bar");
    std::string objectPath = "/" + busName;
    std::replace(objectPath.begin(), objectPath.end(), '.', '/');
    auto claim = SingleInstance::claim({ busName, objectPath, busName,
        SingleInstance::lockFileIn(std::getenv("XDG_RUNTIME_DIR"), busName) }, ask);
    switch (claim.outcome) {
    case SingleInstance::Outcome::first:
        if (!claim.message.empty())
            std::cerr << "TarnwickBar: " << claim.message << '\n';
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

// A start asked for the keyboard on the bar: the bar shows its items once the settings are read
// and the window manager has mapped it, which it is waited for, up to a bound.
void focusBarOnceShown()
{
    constexpr int pollMilliseconds = 100;
    constexpr int mostPolls = 150;
    auto *poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(pollMilliseconds);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, polls = 0]() mutable {
        if (BarStrip::shared().takeKeyboard()) {
            poll->deleteLater();
            return;
        }
        if (++polls < mostPolls)
            return;
        std::cerr << "TarnwickBar: " << CommandLine::focusBarOption << ": the bar shows no item to put the keyboard on\n";
        poll->deleteLater();
    });
    poll->start();
}

// From launch until the first figures and pictures have settled.
constexpr std::chrono::milliseconds startUpSettle { 3000 };

void printUsage(std::ostream &stream)
{
    const std::string_view name = RunningProgram::installedName;
    stream << "Usage: " << name << " [" << CommandLine::focusBarOption << "] [" << LaunchReason::loginItemFlag
           << "] [-" << CommandLine::displayOption << " DISPLAY]\n"
           << "       " << name << " " << CommandLine::shortHelpOption << " | "
           << CommandLine::helpOption << " | " << CommandLine::shortVersionOption << " | "
           << CommandLine::versionOption << "\n";
}

void printHelp()
{
    const std::string_view name = RunningProgram::installedName;
    printUsage(std::cout);
    std::cout << "\nSmall live modules in a bar along the top of the screen.\n\n"
              << "  " << CommandLine::shortHelpOption << ", " << CommandLine::helpOption
              << "     show this help and exit\n"
              << "  " << CommandLine::shortVersionOption << ", " << CommandLine::versionOption
              << "  show the version and exit\n"
              << "  " << CommandLine::focusBarOption
              << "    put the keyboard on the bar's first item (in the running copy, else after\n"
              << "                 starting): Left and Right move, Return opens the item's panel,\n"
              << "                 Escape gives the keyboard back\n"
              << "  " << LaunchReason::loginItemFlag
              << "   started at login (the login item's autostart entry passes it)\n"
              << "  " << CommandLine::displayOption << ", -" << CommandLine::displayOption
              << " DISPLAY\n"
              << "                 the X display to draw on, in place of DISPLAY\n\n"
              << "A second start asks the running copy to open its settings window and exits.\n\n"
              << "On X11 the running copy takes " << BarKeyboardShortcut::name
              << " to put the keyboard on the bar. To bind another key to\n'" << name << " "
              << CommandLine::focusBarOption << "':\n"
              << "  GNOME  Settings > Keyboard > Keyboard Shortcuts > Custom Shortcuts, command as above\n"
              << "  KDE    System Settings > Shortcuts > Add New > Command or Script\n"
              << "  Xfce   xfconf-query -c xfce4-keyboard-shortcuts -n -t string\n"
              << "         -p '/commands/custom/<Super>b' -s '" << name << " " << CommandLine::focusBarOption << "'\n"
              << "  i3     bindsym $mod+b exec --no-startup-id " << name << " " << CommandLine::focusBarOption << "\n"
              << "  sway   bindsym $mod+b exec " << name << " " << CommandLine::focusBarOption << "\n";
}

// Wrong arguments end the program as GNU programs do: the usage on the error stream and status 2.
constexpr int wrongUsageStatus = 2;

CommandLine::Request readCommandLine(int argc, char **argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const std::string_view ownFlags[] { LaunchReason::loginItemFlag, CommandLine::focusBarOption };
    return CommandLine::interpret(arguments, ownFlags);
}

// Help, the version and wrong arguments are answered on the terminal, with or without a display:
// the exit status when answered, none to go on starting.
std::optional<int> answerTerminalOption(const CommandLine::Request &request)
{
    switch (request.action) {
    case CommandLine::Request::Action::start:
        return std::nullopt;
    case CommandLine::Request::Action::showHelp:
        printHelp();
        return EXIT_SUCCESS;
    case CommandLine::Request::Action::showVersion:
        std::cout << RunningProgram::installedName << " " << AppVersion::shortVersion() << '\n';
        return EXIT_SUCCESS;
    case CommandLine::Request::Action::refuse:
        std::cerr << RunningProgram::installedName << ": " << request.problem << '\n';
        printUsage(std::cerr);
        return wrongUsageStatus;
    }
    return std::nullopt;
}

bool isSet(const char *variable)
{
    const char *value = std::getenv(variable);
    return value && *value;
}

struct xcb_connection_t;

// Whether an X client can connect to the display, asked of the libxcb that Qt's X11 platform
// loads; true when that library is missing, for Qt to say so.
bool displayOpens(const char *display)
{
    void *library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return true;
    using Connect = xcb_connection_t *(*)(const char *, int *);
    using HasError = int (*)(xcb_connection_t *);
    using Disconnect = void (*)(xcb_connection_t *);
    const auto connect = reinterpret_cast<Connect>(dlsym(library, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(library, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(library, "xcb_disconnect"));
    bool opens = true;
    if (connect && hasError && disconnect) {
        xcb_connection_t *connection = connect(display, nullptr);
        opens = hasError(connection) == 0;
        disconnect(connection);
    }
    dlclose(library);
    return opens;
}

constexpr std::string_view x11Platform = "xcb";
constexpr std::string_view displaylessPlatform = "offscreen";

// The name of a platform as QT_QPA_PLATFORM gives it, without the options after a colon.
std::string_view platformName(std::string_view platform)
{
    return platform.substr(0, platform.find(':'));
}

// The bar is an X11 dock window and the program's other windows are X11 windows, under Wayland
// through XWayland: Qt takes X11 whatever QT_QPA_PLATFORM asks for (many Wayland sessions ask for
// "wayland" for every program), keeping the options given with "xcb". Only the offscreen platform,
// which draws without any display, is kept as asked.
std::string chosenPlatform(const char *asked)
{
    const std::string_view platforms = asked ? asked : "";
    if (platformName(platforms.substr(0, platforms.find(';'))) == displaylessPlatform)
        return std::string(platforms);
    for (std::size_t start = 0; start < platforms.size();) {
        const std::size_t end = std::min(platforms.find(';', start), platforms.size());
        const std::string_view platform = platforms.substr(start, end - start);
        if (platformName(platform) == x11Platform)
            return std::string(platform);
        start = end + 1;
    }
    return std::string(x11Platform);
}

// Qt reads the variable once, as the application starts: the programs this one starts find it as
// the user set it.
void restoreAskedPlatform(const std::optional<std::string> &asked)
{
    if (asked)
        setenv("QT_QPA_PLATFORM", asked->c_str(), 1);
    else
        unsetenv("QT_QPA_PLATFORM");
}

bool takesX11()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    return platform && platformName(platform) == x11Platform;
}

// Qt on X11 aborts when it finds no display to connect to: without one the program says what it
// needs in one line and ends. A platform that needs no display (offscreen) is let through, and so
// is a display named on the command line.
bool lacksDisplay(const char *named)
{
    if (!takesX11() || isSet("DISPLAY") || named)
        return false;
    std::cerr << RunningProgram::installedName
              << (isSet("WAYLAND_DISPLAY")
                         ? ": needs XWayland in a Wayland session, and DISPLAY is not set\n"
                         : ": needs an X11 or Wayland session, and neither DISPLAY nor WAYLAND_DISPLAY is set\n");
    return true;
}

// Qt on X11 also aborts when the display it is given has no server behind it (gone, or never
// there): the program says so in one line and ends, as without a display at all.
bool displayIsDead(const char *named)
{
    if (!takesX11())
        return false;
    const char *display = named ? named : std::getenv("DISPLAY");
    if (displayOpens(display))
        return false;
    std::cerr << RunningProgram::installedName << ": cannot open the display " << display
              << (isSet("WAYLAND_DISPLAY") ? " (XWayland of this Wayland session)\n" : "\n");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const CommandLine::Request request = readCommandLine(argc, argv);
    if (const auto answered = answerTerminalOption(request))
        return *answered;
    const char *asked = std::getenv("QT_QPA_PLATFORM");
    const std::optional<std::string> askedPlatform = asked ? std::optional<std::string>(asked) : std::nullopt;
    setenv("QT_QPA_PLATFORM", chosenPlatform(asked).c_str(), 1);
    const char *namedDisplay = request.display ? request.display->c_str() : nullptr;
    if (lacksDisplay(namedDisplay) || displayIsDead(namedDisplay))
        return EXIT_FAILURE;
    // Items are a few kilobytes each: sent in the request they cost less than a shared-memory
    // image, whose reuse waits on a round trip to the X server before every paint.
    setenv("QT_XCB_NO_MITSHM", "1", 0);
    const int termination = terminationDescriptor();
    StartUpTermination startUpTermination(termination);
    int exitStatus = EXIT_SUCCESS;
    // Owns the program's name on the session bus, which also tells the family it runs.
    const bool focusBar = request.gave(CommandLine::focusBarOption);
    const auto instance = claimSingleInstance(
        focusBar ? SingleInstance::Ask::focusBar : SingleInstance::Ask::reopen, exitStatus);
    if (!instance)
        return exitStatus;
    QApplication application(argc, argv);
    restoreAskedPlatform(askedPlatform);
    BarMenuStyle::install();
    // Before the first window: a screen reader's first look already finds the program's own nodes.
    KitAccessibility::install();
    assert(QThread::currentThread() == application.thread());
    // No window of its own keeps the program alive: it is an accessory of the desktop.
    application.setQuitOnLastWindowClosed(false);
    quitOnTermination(application, termination);

    QtEventLoop mainLoop;
    MainLoopBinding binding(mainLoop);

    AppDelegate delegate(AppDelegate::system());
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&delegate] {
        // Workers blocked on outside input give up first, so that nothing of the shut-down
        // sequence waits for them. A quit from the program's own menu claims the end here.
        Quitting::claim();
        Quitting::begin();
        delegate.applicationWillTerminate();
    });
    QTimer::singleShot(0, &application, [&delegate, &instance, &startUpTermination, focusBar] {
        delegate.applicationDidFinishLaunching();
        startUpTermination.handOver();
        // Reopens asked while launching wait until it is done.
        instance->onReopen([&delegate] { Queue::main().async([&delegate] { delegate.applicationShouldHandleReopen(); }); });
        instance->onFocusBar([] { Queue::main().async([] { AppDelegate::focusBar(); }); });
        if (focusBar)
            focusBarOnceShown();
    });
    // Start-up leaves freed heap and code it ran once behind; the bar at rest needs little of either.
    QTimer::singleShot(startUpSettle, &application, [] { MemoryAtRest::release(); });
    const int status = application.exec();
    instance->onReopen({});
    instance->onFocusBar({});
    // Ended without tearing anything down: a worker still blocked on outside input may use any
    // object the program made, and what the program keeps is written by now.
    Quitting::exit(status);
}
