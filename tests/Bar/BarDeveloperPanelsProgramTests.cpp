/*
 * Runs the built program on a private display, clicks its git item and checks where the panel
 * opens. The test prepares a repository and a settings file in the test home, then hands a shell
 * script to the display helper. The script reports window positions as text lines, which are
 * parsed back into frames and compared. Missing tools or a missing program skip the test; a
 * missing item or panel fails it with the script's whole output.
 */
#include "ProgramShell.h"

#include <Support/TestEnvironment.h>

#include <TarnwickBar/Bar/BarStatusItem.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Developer/GitRepositoryReader.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

using namespace tarnwick;
using test::hasTool;
using test::output;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view systemGit = "/usr/bin/git";

// Runs the program on a private display and session bus with a local web server listening,
// clicks the git item and prints "ITEM x y w h" and "PANEL x y w h" for the item and the panel
// window it opened.
constexpr std::string_view clickScript = R"sh(
set -u
cd "$HOME"
python3 -m http.server 0 --bind 127.0.0.1 >/dev/null 2>&1 &
server=$!
"$PROGRAM" >program.log 2>&1 &
app=$!
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /^ *Width/ { w = $NF } /^ *Height/ { h = $NF } END { print x, y, w, h }'
}
panel() {
    for window in $(xdotool search --onlyvisible --class TarnwickBar 2>/dev/null); do
        [ "$(xdotool getwindowname "$window" 2>/dev/null)" = 'Tarnwick Pennant Settings' ] && continue
        read -r px py pw ph <<<"$(geometry "$window")"
        if [ "$ph" -gt 22 ]; then echo "PANEL $px $py $pw $ph"; return 0; fi
    done
    return 1
}
# Launch has settled once the settings window, which opens at launch, shows: it takes the focus,
# and a panel losing the focus to it closes.
until (( SECONDS >= 60 )); do
    item=$(xwininfo -root -tree | awk 'index($0, "\"bar.git.") { print $1; exit }')
    [ -n "$item" ] && xdotool search --onlyvisible --name '^Tarnwick Pennant Settings$' >/dev/null 2>&1 && break
    kill -0 $app 2>/dev/null || break
    sleep 0.1
done
sleep 1
# A loaded machine can still lose a click or a panel that way, so the click is tried three times.
for _ in 1 2 3; do
    [ -n "$item" ] || break
    read -r x y w h <<<"$(geometry "$item")"
    echo "ITEM $x $y $w $h"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
    deadline=$((SECONDS + 10))
    until (( SECONDS >= deadline )); do
        panel && break 2
        sleep 0.1
    done
done
if [ -z "$item" ]; then
    kill -0 $app 2>/dev/null && echo "NO ITEM in ${SECONDS}s, the program running" || echo "NO ITEM: the program ended"
    tail -n 20 program.log
fi
kill $app $server
wait $app
)sh";

// Finds the program relative to the running test binary: from /b/tests/run it goes two levels up
// and arrives at /b/TarnwickBar/TarnwickBar. If the link cannot be read the result is a relative
// path, and the caller's check for existence decides.
fs::path builtProgram()
{
    std::error_code error;
    const auto tests = fs::read_symlink("/proc/self/exe", error);
    return tests.parent_path().parent_path() / "TarnwickBar" / "TarnwickBar";
}

// The name and address are passed on the command line so that a commit works without any git
// configuration of the user. The assertion leaves only this helper, so the calling test goes on
// after a failure.
void git(const fs::path &folder, std::vector<std::string> arguments)
{
    std::vector<std::string> full { "-C", folder.string(), "-c", "user.name=Test", "-c",
        "user.email=test@example.com" };
    full.insert(full.end(), arguments.begin(), arguments.end());
    ASSERT_TRUE(DevTool::run(
        std::string(systemGit), full, RepositoryReader::gitEnvironment(), std::nullopt, 30));
}

void writeSettings(const fs::path &repository)
{
    BarSettings settings;
    // Sets every default module explicitly, on for the four developer ones and off for the others,
    // so the bar does not depend on which are on by default.
    for (const auto &config : BarSettings::defaultModules()) {
        const auto id = config.id;
        settings.setOn(id,
            id == BarModuleID::git || id == BarModuleID::aiUsage || id == BarModuleID::devServers
                || id == BarModuleID::docker);
    }
    settings.options.git = BarGitOptions({ repository.string() });
    settings.welcomeFinished = true;
    test::writeProgramSettings(settings);
}

struct Frame
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Takes the first line with the label followed by four numbers; the position may be negative, the
// size may not. "PANEL 640 -4 300 420" gives x 640, y -4, width 300 and height 420. The script's
// message "NO ITEM in 60s" has no number straight after the label and gives nothing.
std::optional<Frame> frame(const std::string &text, const std::string &label)
{
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(label + R"re( (-?\d+) (-?\d+) (\d+) (\d+))re")))
        return std::nullopt;
    return Frame { std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]),
        std::stoi(match[4]) };
}

TEST(DeveloperPanelsProgram, ClickingTheGitItemOpensItsPanelBelowTheItem)
{
    for (const char *tool : { "Xvfb", "xwininfo", "xdotool", "dbus-run-session", "python3" }) {
        if (!hasTool(tool))
            GTEST_SKIP() << "needs " << tool << " to run and click the program on a display";
    }
    if (!fs::exists(std::string(systemGit)))
        GTEST_SKIP() << "git is not installed at " << systemGit;
    const auto program = builtProgram();
    if (!fs::exists(program))
        GTEST_SKIP() << "the program is not built at " << program;

    const fs::path repository = test::testHome() / "shop";
    fs::create_directories(repository);
    std::ofstream(repository / "readme.txt") << "one\n";
    git(repository, { "init", "-q" });
    git(repository, { "add", "readme.txt" });
    git(repository, { "commit", "-q", "-m", "first" });
    writeSettings(repository);

    const fs::path script = test::testHome() / "click.sh";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // bash reads it.
    std::ofstream(script) << clickScript;
    // PROGRAM is exported because the script takes the program's path from its environment. It is
    // run with bash by name, since it relies on bash features such as SECONDS and here-strings.
    const std::string described = test::runOnPrivateDisplay(
        "export PROGRAM='" + program.string() + "'\nbash '" + script.string() + "'", "1280x800");

    const auto item = frame(described, "ITEM");
    ASSERT_TRUE(item) << described;
    const auto panel = frame(described, "PANEL");
    ASSERT_TRUE(panel) << "no panel opened: " << described;
    // The same whole-number halving as the script's click, so this is the clicked column: x 100
    // and width 25 give 112. The panel has to span it.
    const int itemCentre = item->x + item->width / 2;
    EXPECT_LE(panel->x, itemCentre) << described;
    EXPECT_GE(panel->x + panel->width, itemCentre) << described;
    // The panel itself starts below the item, inside the window's room for its shadow.
    EXPECT_GE(panel->y + int(BarStatusItem::panelRoomTop), item->y + item->height) << described;
}

} // namespace
