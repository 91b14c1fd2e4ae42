#include "ProgramShell.h"

#include <Support/BrokenBus.h>
#include <Support/TestEnvironment.h>

#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickKit/Activity/AppVersion.h>

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

using namespace tarnwick;
using test::output;

namespace {

std::filesystem::path builtProgram()
{
    std::error_code error;
    const auto tests = std::filesystem::read_symlink("/proc/self/exe", error);
    return tests.parent_path().parent_path() / "TarnwickBar" / "TarnwickBar";
}

void writeSettings(const std::set<BarModuleID> &on, bool welcomeFinished = true)
{
    BarSettings settings;
    for (const auto &config : BarSettings::defaultModules())
        settings.setOn(config.id, on.contains(config.id));
    settings.welcomeFinished = welcomeFinished;
    test::writeProgramSettings(settings);
}

// Starts the program on a private X display of `screen`'s size and session bus (paths without
// quotes assumed), after `setUp` (a window manager's start), waits up to a minute for its window,
// prints the window tree and the bar window's dock reservation, and grabs the bar's pixels into
// bar.png in the test's home.
std::string runProgramAndDescribeBar(const std::filesystem::path &program, const std::string &screen = "1280x800",
    std::string_view setUp = "")
{
    std::string script = std::string(setUp) + R"sh(
"@PROGRAM@" >/dev/null 2>&1 &
app=$!
bar() { xwininfo -root -tree | grep "\"TarnwickBar\": (\"TarnwickBar\" \"TarnwickBar\")" | awk "{ print \$1; exit }"; }
until (( SECONDS >= 60 )); do
    [ -n "$(bar)" ] && break
    sleep 0.1
done
sleep 1
# A region widens as its figure changes: grab only once the tree stood still around the grab, so
# the picture and the positions described belong together.
for attempt in $(seq 20); do
    before=$(xwininfo -root -tree)
    sleep 0.5
    python3 "@GRAB@" "$HOME/bar.png" 22
    [ "$before" = "$(xwininfo -root -tree)" ] && break
done
echo "$before"
# A region hidden keeps its place in the tree: only those shown count.
for region in $(echo "$before" | awk '/"bar\./ { print $1 }'); do
    xwininfo -id "$region" | grep -q IsViewable && echo "SHOWN $region"
done
# Windows made while starting may be gone by now: ask for the bar that stands.
window=$(bar)
[ -n "$window" ] && xprop -id "$window" _NET_WM_STRUT_PARTIAL _NET_WM_WINDOW_TYPE
kill $app; wait $app
)sh";
    script = std::regex_replace(script, std::regex("@PROGRAM@"), program.string());
    script = std::regex_replace(script, std::regex("@GRAB@"),
        (std::filesystem::path(TARNWICK_FIXTURES_DIR) / "../../scripts/grab-screen").string());
    return test::runOnPrivateDisplay(script, screen);
}

struct Region
{
    std::string module;
    int width;
};

// The bar's shown regions in a description of the window tree, by their left edge.
std::map<int, Region> regionsByLeft(const std::string &description)
{
    const std::regex regionPattern(
        R"re((0x[0-9a-f]+) "bar\.([A-Za-z]+)\.\d+[^"]*": \([^)]*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))re");
    std::map<int, Region> regions;
    for (auto it = std::sregex_iterator(description.begin(), description.end(), regionPattern);
         it != std::sregex_iterator(); ++it) {
        const std::smatch &region = *it;
        if (description.find("SHOWN " + region[1].str() + "\n") == std::string::npos)
            continue;
        EXPECT_EQ(region[4], "22") << region[0];
        EXPECT_EQ(region[6], "0") << region[0];
        regions[std::stoi(region[5])] = { region[2], std::stoi(region[3]) };
    }
    return regions;
}

// The environment with some variables set anew and others removed.
std::vector<std::string> environmentWith(const std::map<std::string, std::string> &set,
    const std::set<std::string> &removed)
{
    std::vector<std::string> variables;
    for (char **variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        const auto name = entry.substr(0, entry.find('='));
        if (!set.contains(name) && !removed.contains(name))
            variables.push_back(entry);
    }
    for (const auto &[name, value] : set)
        variables.push_back(name + "=" + value);
    return variables;
}

struct Ended
{
    int status = 0;
    std::string printed;
    std::string errors;
};

std::string fileText(const std::filesystem::path &file)
{
    std::ifstream stream(file);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// Runs the program with exactly these arguments and environment variables, to its end.
Ended runToItsEnd(const std::filesystem::path &program, std::vector<std::string> arguments,
    std::vector<std::string> environment)
{
    const auto printed = test::testHome() / "printed.txt";
    const auto errors = test::testHome() / "errors.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string path = program.string();
    std::vector<char *> argv { path.data() };
    for (auto &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (auto &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    Ended ended;
    const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned == 0)
        ::waitpid(child, &ended.status, 0);
    ended.printed = fileText(printed);
    ended.errors = fileText(errors);
    return ended;
}

// A text console or a login over SSH: no display of either kind, and only what a login sets.
std::vector<std::string> consoleEnvironment(std::vector<std::string> more = {})
{
    more.push_back("HOME=" + test::testHome().string());
    more.push_back("PATH=/usr/bin:/bin");
    return more;
}

bool exitedWith(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// Why the program cannot run on a private display here: a tool of `tools` missing, or the program
// not built; none when it can.
std::optional<std::string> whyItCannotRun(std::initializer_list<const char *> tools)
{
    if (const auto tool = test::missingTool(tools))
        return "needs " + *tool + " to run the program on a private display";
    if (!std::filesystem::exists(builtProgram()))
        return "the program is not built at " + builtProgram().string();
    return std::nullopt;
}

// Started where there is no display to draw on, or one with no server behind it, it says in one
// line what it needs and ends with status 1, rather than leaving it to Qt, which aborts.
TEST(BarProgram, WithoutADisplayItSaysWhatItNeedsInOneLineAndEnds)
{
    const auto program = builtProgram();
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "the program is not built at " << program;
    struct Case
    {
        const char *session;
        std::vector<std::string> environment;
        std::string line;
        std::vector<std::string> arguments {};
    };
    // A display no server listens on: one gone, or never there.
    int unused = 900;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(unused)))
        ++unused;
    const std::string dead = ":" + std::to_string(unused);
    const std::string deadLine = "tarnwick-pennant: cannot open the display " + dead;
    const std::string noSessionLine
        = "tarnwick-pennant: needs an X11 or Wayland session, and neither DISPLAY nor WAYLAND_DISPLAY is set\n";
    const std::string noXWaylandLine = "tarnwick-pennant: needs XWayland in a Wayland session, and DISPLAY is not set\n";
    const Case cases[] {
        { "a text console", consoleEnvironment(), noSessionLine },
        { "a text console asking Qt for Wayland", consoleEnvironment({ "QT_QPA_PLATFORM=wayland" }), noSessionLine },
        { "a text console asking Qt for a platform it lacks", consoleEnvironment({ "QT_QPA_PLATFORM=bogus" }),
            noSessionLine },
        { "Wayland without XWayland", consoleEnvironment({ "WAYLAND_DISPLAY=wayland-0" }), noXWaylandLine },
        { "Wayland without XWayland asking Qt for Wayland",
            consoleEnvironment({ "WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM=wayland;xcb" }), noXWaylandLine },
        { "a dead display", consoleEnvironment({ "DISPLAY=" + dead }), deadLine + "\n" },
        { "a dead XWayland display", consoleEnvironment({ "DISPLAY=" + dead, "WAYLAND_DISPLAY=wayland-0" }),
            deadLine + " (XWayland of this Wayland session)\n" },
        { "a dead display named with -display", consoleEnvironment(), deadLine + "\n", { "-display", dead } },
        { "a dead display named with --display", consoleEnvironment(), deadLine + "\n", { "--display", dead } },
    };
    for (const Case &c : cases) {
        const Ended ended = runToItsEnd(program, c.arguments, c.environment);
        EXPECT_TRUE(exitedWith(ended.status, EXIT_FAILURE)) << c.session << ": status " << ended.status
                                                            << "\n" << ended.errors;
        EXPECT_EQ(ended.errors, c.line) << c.session;
        EXPECT_EQ(ended.printed, "") << c.session;
    }
}

// --help and --version answer on the terminal, display or none, and start nothing.
TEST(BarProgram, AnswersHelpAndVersionWithoutADisplay)
{
    const auto program = builtProgram();
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "the program is not built at " << program;
    const Ended version = runToItsEnd(program, { "--version" }, consoleEnvironment());
    EXPECT_TRUE(exitedWith(version.status, EXIT_SUCCESS)) << version.status << "\n" << version.errors;
    EXPECT_EQ(version.printed, "tarnwick-pennant " + std::string(AppVersion::shortVersion()) + "\n");
    EXPECT_EQ(version.errors, "");

    const Ended help = runToItsEnd(program, { "--help" }, consoleEnvironment());
    EXPECT_TRUE(exitedWith(help.status, EXIT_SUCCESS)) << help.status << "\n" << help.errors;
    EXPECT_EQ(help.errors, "");
    for (const char *said : { "Usage: tarnwick-pennant", "--help", "--version", "--login-item", "--focus-bar", "Ctrl+Alt+B", "--display", "-display, " })
        EXPECT_NE(help.printed.find(said), std::string::npos) << said << " is not in:\n" << help.printed;
}

// The short options mean what they mean to GNU programs, Qt's options are taken with their values,
// and anything else ends it with the usage on the error stream and status 2, before it starts.
TEST(BarProgram, ReadsItsCommandLineAsGnuProgramsDo)
{
    const auto program = builtProgram();
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "the program is not built at " << program;
    const std::string version = "tarnwick-pennant " + std::string(AppVersion::shortVersion()) + "\n";
    const std::string help = "Usage: tarnwick-pennant [--focus-bar] [--login-item] [--display DISPLAY]\n";
    const std::string usage = "\n" + help;
    const struct
    {
        std::vector<std::string> arguments;
        int status;
        std::string printedStart;
        std::string errorsStart;
    } cases[] {
        { { "-h" }, EXIT_SUCCESS, help, "" },
        { { "-v" }, EXIT_SUCCESS, version, "" },
        { { "--login-item", "-display", ":5", "--version" }, EXIT_SUCCESS, version, "" },
        { { "--style=fusion", "-platformtheme", "gtk3", "-h" }, EXIT_SUCCESS, help, "" },
        { { "--bogus" }, 2, "", "tarnwick-pennant: unknown option '--bogus'" + usage },
        { { "-x", "--help" }, 2, "", "tarnwick-pennant: unknown option '-x'" + usage },
        { { "--login-item", "stray" }, 2, "", "tarnwick-pennant: unexpected argument 'stray'" + usage },
        { { "-display" }, 2, "", "tarnwick-pennant: option '-display' needs a value" + usage },
        { { "--login-item" }, EXIT_FAILURE, "", "tarnwick-pennant: needs an X11 or Wayland session" },
    };
    for (const auto &c : cases) {
        const std::string arguments = testing::PrintToString(c.arguments);
        const Ended ended = runToItsEnd(program, c.arguments, consoleEnvironment());
        EXPECT_TRUE(exitedWith(ended.status, c.status)) << arguments << ": status " << ended.status;
        EXPECT_TRUE(ended.printed.starts_with(c.printedStart) && (ended.printed.empty() == c.printedStart.empty()))
            << arguments << " printed:\n" << ended.printed;
        EXPECT_TRUE(ended.errors.starts_with(c.errorsStart) && (ended.errors.empty() == c.errorsStart.empty()))
            << arguments << " said:\n" << ended.errors;
    }
}

// Start-up can wait for long, here on a session bus that lets the program connect and then never
// answers: SIGTERM ends it there, rather than once it has given up on the bus and started.
TEST(BarProgram, SigtermEndsItWhileItStarts)
{
    const auto program = builtProgram();
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "the program is not built at " << program;
    test::BrokenBus bus(test::BrokenBus::Failure::staysSilent, test::testHome());
    const auto runtime = test::testHome() / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    auto environment = environmentWith({ { "DBUS_SESSION_BUS_ADDRESS", bus.address() },
                                           { "XDG_RUNTIME_DIR", runtime.string() } },
        { "DISPLAY", "WAYLAND_DISPLAY" });
    std::vector<char *> envp;
    for (auto &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const auto log = test::testHome() / "program.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::string path = program.string();
    char *argv[] = { path.data(), nullptr };
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    const bool connected = bus.waitForClient(std::chrono::seconds(30));
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(connected) << "the program never reached the bus";
    std::ifstream file(log);
    const std::string printed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_SUCCESS) << status << "\n" << printed;
    EXPECT_EQ(printed.find("running alone"), std::string::npos) << "it ended only once it gave up on the bus:\n"
                                                                << printed;
}

// SIGTERM once the program runs ends it through its shut-down sequence, with status 0 and without
// a word from Qt about a thread using what only Qt's own threads may, nor about its X11 dock. Each window it can open at
// launch has the keyboard then: ending the program destroys a focused window, whose focus Qt hands
// on through a timer.
TEST(BarProgram, SigtermEndsItCleanlyAndQuietly)
{
    if (const auto why = whyItCannotRun({ "Xvfb", "xdotool", "dbus-run-session" }))
        GTEST_SKIP() << *why;
    const auto program = builtProgram();
    const struct {
        const char *window;
        bool welcomeFinished;
    } launches[] = { { "Welcome to Tarnwick Pennant", false }, { "Tarnwick Pennant Settings", true } };
    for (const auto &launch : launches) {
        SCOPED_TRACE(launch.window);
        writeSettings({ BarModuleID::cpu, BarModuleID::notes, BarModuleID::nowPlaying, BarModuleID::clocks },
            launch.welcomeFinished);
        std::string script = R"sh(
"@PROGRAM@" >"$HOME/program.log" 2>&1 &
app=$!
until (( SECONDS >= 60 )); do
    xdotool search --onlyvisible --name '^@WINDOW@$' >/dev/null 2>&1 && break
    sleep 0.1
done
sleep 3
xdotool search --onlyvisible --name '^@WINDOW@$' windowfocus --sync >/dev/null 2>&1
echo "FOCUS $(xdotool getwindowfocus getwindowname)"
kill -TERM $app
for _ in $(seq 100); do
    kill -0 $app 2>/dev/null || break
    sleep 0.1
done
if kill -0 $app 2>/dev/null; then echo RUNNING; kill -KILL $app; else wait $app; echo "EXITED $?"; fi
cat "$HOME/program.log"
)sh";
        script = std::regex_replace(script, std::regex("@PROGRAM@"), program.string());
        script = std::regex_replace(script, std::regex("@WINDOW@"), launch.window);
        const std::string outcome = test::runOnPrivateDisplay(script);
        EXPECT_NE(outcome.find(std::string("FOCUS ") + launch.window), std::string::npos) << outcome;
        EXPECT_NE(outcome.find("EXITED 0"), std::string::npos) << outcome;
        EXPECT_EQ(outcome.find("QObject::"), std::string::npos) << outcome;
        EXPECT_EQ(outcome.find("QThread"), std::string::npos) << outcome;
        // Under X11 the dock window is what the user runs: nothing to say of it in their log.
        EXPECT_EQ(outcome.find("dock window"), std::string::npos) << outcome;
    }
}

// Starts the program on a private display once for each of `cases` (shell words), with the
// command line `launch` (where $case is the case and @PROGRAM@ the program), and answers for each a
// line "CASE: bar yes|no, status N": whether its bar showed within a minute and how it ended.
std::string barShownFor(const std::string &cases, const std::string &launch)
{
    std::string script = R"sh(
for case in @CASES@; do
    @LAUNCH@ >"$HOME/program.log" 2>&1 &
    app=$!
    shown=no
    started=$SECONDS
    until (( SECONDS >= started + 60 )) || ! kill -0 $app 2>/dev/null; do
        xwininfo -root -tree | grep -q '"TarnwickBar": ("TarnwickBar" "TarnwickBar")' && { shown=yes; break; }
        sleep 0.1
    done
    kill $app 2>/dev/null
    wait $app
    echo "$case: bar $shown, status $?"
    tail -n 5 "$HOME/program.log"
done
)sh";
    script = std::regex_replace(script, std::regex("@CASES@"), cases);
    script = std::regex_replace(script, std::regex("@LAUNCH@"), launch);
    script = std::regex_replace(script, std::regex("@PROGRAM@"), builtProgram().string());
    return test::runOnPrivateDisplay(script);
}

// Many Wayland sessions ask every program for Qt's Wayland platform, and a mistyped platform
// name is no better: the program's windows are X11 windows whatever is asked, so on a display it
// shows its bar there.
TEST(BarProgram, ShowsItsBarOnTheDisplayWhateverPlatformQtIsAskedFor)
{
    if (const auto why = whyItCannotRun({ "Xvfb", "xwininfo", "dbus-run-session" }))
        GTEST_SKIP() << *why;
    writeSettings({ BarModuleID::cpu });
    const std::string outcome = barShownFor("wayland 'wayland;xcb' bogus", R"(QT_QPA_PLATFORM=$case "@PROGRAM@")");
    for (const char *platform : { "wayland", "wayland;xcb", "bogus" })
        EXPECT_NE(outcome.find(std::string(platform) + ": bar yes, status 0"), std::string::npos) << outcome;
}

// Qt takes its display option with one dash or two: named either way, with no DISPLAY set, the
// display is where the bar shows.
TEST(BarProgram, ShowsItsBarOnTheDisplayItsDisplayOptionNames)
{
    if (const auto why = whyItCannotRun({ "Xvfb", "xwininfo", "dbus-run-session" }))
        GTEST_SKIP() << *why;
    writeSettings({ BarModuleID::cpu });
    const std::string outcome = barShownFor("-display --display", R"(env -u DISPLAY "@PROGRAM@" $case "$DISPLAY")");
    for (const char *option : { "-display", "--display" })
        EXPECT_NE(outcome.find(std::string(option) + ": bar yes, status 0"), std::string::npos) << outcome;
}

// A FIFO where git reads a watched repository's HEAD or index holds the git the program runs for
// good. SIGTERM then still ends the program within a second with status 0, and that git with it.
TEST(BarProgram, SigtermEndsItAtOnceWhileGitIsStuckOnAFifoInAWatchedRepository)
{
    if (const auto why = whyItCannotRun({ "Xvfb", "dbus-run-session", "git", "pgrep", "mkfifo" }))
        GTEST_SKIP() << *why;
    const auto program = builtProgram();
    for (const char *stuck : { "HEAD", "index" }) {
        SCOPED_TRACE(stuck);
        const auto repository = test::testHome() / "repository";
        std::filesystem::remove_all(repository);
        std::filesystem::create_directories(repository);
        BarSettings settings;
        for (const auto &config : BarSettings::defaultModules())
            settings.setOn(config.id, config.id == BarModuleID::git);
        settings.options.git = BarGitOptions({ repository.string() });
        settings.welcomeFinished = true;
        test::writeProgramSettings(settings);
        std::string script = R"sh(
git init -q "@REPOSITORY@"
git -C "@REPOSITORY@" -c user.name=Test -c user.email=test@example.com commit -q --allow-empty -m first
rm -f "@REPOSITORY@/.git/@STUCK@" && mkfifo "@REPOSITORY@/.git/@STUCK@"
"@PROGRAM@" >"$HOME/program.log" 2>&1 &
app=$!
until (( SECONDS >= 60 )); do
    stuck=$(pgrep -P $app -x git) && break
    kill -0 $app 2>/dev/null || break
    sleep 0.1
done
[ -n "${stuck:-}" ] && echo "GIT STUCK"
sleep 1
start=$(date +%s%N)
kill -TERM $app
for _ in $(seq 500); do
    kill -0 $app 2>/dev/null || break
    sleep 0.01
done
if kill -0 $app 2>/dev/null; then
    echo RUNNING; kill -KILL $app; wait $app
else
    wait $app; echo "EXITED $? IN $(( ($(date +%s%N) - start) / 1000000 )) MS"
fi
[ -n "${stuck:-}" ] && kill -0 "$stuck" 2>/dev/null && { echo "GIT LEFT RUNNING"; kill -KILL "$stuck"; }
cat "$HOME/program.log"
)sh";
        script = std::regex_replace(script, std::regex("@PROGRAM@"), program.string());
        script = std::regex_replace(script, std::regex("@REPOSITORY@"), repository.string());
        script = std::regex_replace(script, std::regex("@STUCK@"), stuck);
        const std::string outcome = test::runOnPrivateDisplay(script);
        ASSERT_NE(outcome.find("GIT STUCK"), std::string::npos) << outcome;
        std::smatch exited;
        ASSERT_TRUE(std::regex_search(outcome, exited, std::regex(R"re(EXITED (\d+) IN (\d+) MS)re"))) << outcome;
        EXPECT_EQ(exited[1], "0") << outcome;
        // Well before git gives up on its own (15 s): the stuck git is not waited for.
        EXPECT_LT(std::stoi(exited[2]), 3000) << outcome;
        EXPECT_EQ(outcome.find("GIT LEFT RUNNING"), std::string::npos) << outcome;
        EXPECT_EQ(outcome.find("pure virtual"), std::string::npos) << outcome;
    }
}

TEST(BarProgram, ShowsItsBarAlongTheTopEdgeWithOneRegionPerModule)
{
    if (const auto why = whyItCannotRun({ "Xvfb", "xwininfo", "xprop", "dbus-run-session" }))
        GTEST_SKIP() << *why;
    const auto program = builtProgram();
    writeSettings({ BarModuleID::overview, BarModuleID::cpu, BarModuleID::memory,
        BarModuleID::network, BarModuleID::uptime });

    const std::string description = runProgramAndDescribeBar(program);
    std::smatch bar;
    ASSERT_TRUE(std::regex_search(description, bar,
        std::regex(R"re("TarnwickBar": \("TarnwickBar" "TarnwickBar"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))re")))
        << description;
    EXPECT_EQ(bar[1], "1280"); // as wide as the screen
    EXPECT_EQ(bar[2], "22");
    EXPECT_EQ(bar[4], "0"); // at the top edge
    // Maximised windows stay below it.
    EXPECT_NE(description.find("_NET_WM_STRUT_PARTIAL(CARDINAL) = 0, 0, 22, 0"), std::string::npos)
        << description;
    EXPECT_NE(description.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DOCK"), std::string::npos)
        << description;

    // One region per shown module, each a window of its own named for its item, right-aligned
    // along the bar with 8 px between neighbours and 8 px from the right edge.
    const auto regions = regionsByLeft(description);
    std::multiset<std::string> modules;
    for (const auto &[left, region] : regions)
        modules.insert(region.module);
    EXPECT_EQ(modules,
        (std::multiset<std::string> { "overview", "cpu", "memory", "network", "uptime" }))
        << description;
    int expectedRight = 1280 - 8;
    for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
        const auto &[left, region] = *it;
        EXPECT_GT(region.width, 0) << region.module;
        EXPECT_EQ(left + region.width, expectedRight) << region.module;
        expectedRight = left - 8;
    }

    // Each region shows its item's picture on the display: ink on the bar's background, which is
    // all that shows in the gaps between the regions (a window never drawn shows black).
    const QImage shot(QString::fromStdString((test::testHome() / "bar.png").string()));
    ASSERT_EQ(shot.size(), QSize(1280, 22));
    const QRgb background = shot.pixel(1280 - 4, 11);
    for (const auto &[left, region] : regions) {
        int ink = 0;
        int bare = 0;
        for (int y = 0; y < 22; ++y) {
            for (int x = left; x < left + region.width; ++x) {
                ink += qGray(shot.pixel(x, y)) < qGray(background) - 96;
                bare += shot.pixel(x, y) == background;
            }
        }
        EXPECT_GT(ink, 10) << region.module << " shows no picture";
        EXPECT_GT(bare, region.width * 22 / 4) << region.module << " shows no picture";
        EXPECT_EQ(shot.pixel(left - 4, 11), background) << "left of " << region.module;
    }
}

// On a screen too narrow for every item, the items that fit show and the rest of the bar is its
// bare background: no trace is left where the items that do not fit would be, also once the
// window manager has drawn the strip anew.
TEST(BarProgram, OnANarrowScreenTheBarShowsTheItemsThatFitAndItsBackgroundElsewhere)
{
    if (const auto why = whyItCannotRun({ "Xvfb", "xwininfo", "xprop", "dbus-run-session", "openbox" }))
        GTEST_SKIP() << *why;
    const auto program = builtProgram();
    std::set<BarModuleID> every;
    for (const auto &config : BarSettings::defaultModules())
        every.insert(config.id);
    writeSettings(every);

    const std::string description = runProgramAndDescribeBar(program, "1024x768", test::openboxStart);
    const auto regions = regionsByLeft(description);
    ASSERT_FALSE(regions.empty()) << description;
    EXPECT_LT(regions.size(), every.size()) << "every item fits: the screen is not narrow enough\n" << description;
    const QImage shot(QString::fromStdString((test::testHome() / "bar.png").string()));
    ASSERT_EQ(shot.size(), QSize(1024, 22));
    const QRgb background = shot.pixel(1024 - 4, 11);
    const auto inRegion = [&regions](int x) {
        auto next = regions.upper_bound(x);
        return next != regions.begin() && x < std::prev(next)->first + std::prev(next)->second.width;
    };
    int bareColumns = 0;
    std::string otherColumns;
    for (int x = 0; x < shot.width(); ++x) {
        if (inRegion(x))
            continue;
        bool bare = true;
        for (int y = 0; y < shot.height(); ++y)
            bare = bare && shot.pixel(x, y) == background;
        bareColumns += bare;
        if (!bare)
            otherColumns += " " + std::to_string(x);
    }
    EXPECT_GT(bareColumns, 0);
    EXPECT_EQ(otherColumns, "") << "columns outside every item that are not the bar's background\n" << description;
}

// Starts the program as the login item does (no window), then starts it again as a user would;
// prints the second start's exit status and, once a window titled `window` has appeared (or ten
// seconds have passed), the window tree.
std::string startTwiceAndDescribe(const std::filesystem::path &program, const std::string &window)
{
    std::string script = R"sh(
"@PROGRAM@" --login-item >"$HOME/first.log" 2>&1 &
app=$!
bar() { xwininfo -root -tree | grep -c "\"TarnwickBar\": (\"TarnwickBar\" \"TarnwickBar\")"; }
until (( SECONDS >= 60 )) || [ "$(bar)" != 0 ] || ! kill -0 $app 2>/dev/null; do sleep 0.1; done
timeout 20 "@PROGRAM@" >/dev/null 2>&1
echo "second start: $?"
shown=$SECONDS
until (( SECONDS >= shown + 10 )) || xwininfo -root -tree | grep -q "\"@WINDOW@\""; do sleep 0.1; done
sleep 0.5
echo "bars: $(bar)"
xwininfo -root -tree
kill -0 $app 2>/dev/null || echo "the first start ended"
echo "the first start's log:"; tail -n 20 "$HOME/first.log"
kill $app; wait $app
)sh";
    script = std::regex_replace(script, std::regex("@PROGRAM@"), program.string());
    script = std::regex_replace(script, std::regex("@WINDOW@"), window);
    return test::runOnPrivateDisplay(script);
}

TEST(BarProgram, ASecondStartHandsItsReopenToTheRunningOneAndGoes)
{
    if (const auto why = whyItCannotRun({ "Xvfb", "xwininfo", "dbus-run-session", "timeout" }))
        GTEST_SKIP() << *why;
    const auto program = builtProgram();
    const struct
    {
        const char *name;
        bool welcomeFinished;
        const char *window;
    } cases[] = {
        // A welcome never finished (or closed before its end) comes back on the reopen.
        { "welcome unfinished", false, "Welcome to Tarnwick Pennant" },
        { "welcome finished", true, "Tarnwick Pennant Settings" },
    };
    for (const auto &c : cases) {
        writeSettings({ BarModuleID::cpu }, c.welcomeFinished);
        const std::string description = startTwiceAndDescribe(program, c.window);
        EXPECT_NE(description.find("second start: 0"), std::string::npos) << c.name << "\n" << description;
        EXPECT_NE(description.find("bars: 1\n"), std::string::npos) << c.name << ": one bar\n" << description;
        EXPECT_NE(description.find("\"" + std::string(c.window) + "\""), std::string::npos)
            << c.name << ": the running one shows its window\n" << description;
    }
}

} // namespace
