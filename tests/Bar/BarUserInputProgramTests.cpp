/*
 * Runs the built program on a private display and drives it with shell scripts that type, click
 * and look at windows. Each test skips when a tool or the program is missing, writes the settings
 * the program will find at start, and passes its script to runOnOpenbox, which starts the program
 * and returns the text to search. The scripts print a line with "NO " when a step they depend on
 * fails, and fixed lines for the outcomes. The tests rule out the first kind before they look for
 * the second.
 */
#include "ProgramShell.h"

#include <Support/TestEnvironment.h>

#include <TarnwickBar/Bar/BarStatusItem.h>
#include <TarnwickBarCore/Settings/BarSettings.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

// The program under openbox, where what the user types and clicks must reach the window they aim
// at: a notice that shows while they type in a panel leaves the keyboard there, a click on a
// panel's shadow reaches the window beneath it, and a held press on the stopwatch resets it.

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;

// Once openbox runs: the program with the notes and to-dos items, and the helpers that find its
// windows beside the shared ones.
constexpr std::string_view desktop = R"sh(
named() {
    local window
    window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$window" ] && echo "$window"
}
notice() { named '^Tarnwick Pennant$'; }
panel_id() { panel | awk '{ print $5 }'; }
# Where each window named stands in the window manager's stacking, bottom first.
stacking() {
    local list
    list=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
    for window in "$@"; do
        awk -v id="$(printf '0x%x' "$window")" '{ for (i = 1; i <= NF; i++) if ($i == id) print i }' <<<"$list"
    done
}
"$PROGRAM" >program.log 2>&1 </dev/null &
app=$!
)sh";

// Gives a missing tool, or nothing when all are there. The shared tools are asked for first, so a
// test's own extras are looked at only when those are present.
std::optional<std::string> missingTool(std::initializer_list<const char *> more = {})
{
    if (auto tool = test::missingTool({ "Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "dbus-run-session" }))
        return tool;
    return test::missingTool(more);
}

// The pieces join in this order because the test's script needs what stands before it: the shell
// functions, and the program already started with its process id in $app. The last lines stop the
// program and wait for it to end. The script goes through a file, so its quotes need no escaping;
// only the two paths sit in single quotes, and they must not contain one.
std::string runOnOpenbox(std::string_view script)
{
    const fs::path file = test::testHome() / "desktop.sh";
    // The temporary stream closes at the end of this statement, so the whole script is written
    // before bash reads it.
    std::ofstream(file) << test::openboxStart << test::windowShellFunctions << desktop << script
                        << "\nkill $app 2>/dev/null\nwait $app\n";
    return test::runOnPrivateDisplay(
        "export PROGRAM='" + test::builtProgram().string() + "'\nbash '" + file.string() + "'");
}

// The newline pins the end of the line but not its start: "NO KEYBOARD IN THE PANEL" would also
// count as "KEYBOARD IN THE PANEL". That is why the tests must assert that "NO " is absent before
// they call this.
bool says(const std::string &described, const std::string &line)
{
    return described.find(line + "\n") != std::string::npos;
}

// In the to-dos panel, with the keyboard there, the user adds an item; another program empties the
// to-dos file, so the next save brings up the notice that says the file was saved again. The user
// goes on typing a second item while the notice shows.
constexpr std::string_view typeWhileTheNoticeShows = R"sh(
todos="$XDG_DATA_HOME/Tarnwick/Shared/todos.json"
wait_for 60 item todos || { echo "NO ITEM"; tail -n 20 program.log; }
sleep 1
open_panel todos || echo "NO PANEL"
open=$(panel_id)
wait_for 10 eval '[ "$(xdotool getwindowfocus)" = "$open" ]' || echo "NO KEYBOARD IN THE PANEL"
# Opened by a click, the panel holds the keyboard itself and its field starts without it: Tab goes
# on to the field.
xdotool key Tab
xdotool type --delay 30 'zeroth item'
xdotool key Return
wait_for 10 grep -q 'zeroth item' "$todos" || echo "NO FIRST SAVE"
truncate -s 0 "$todos"
xdotool type --delay 30 'first item'
xdotool key Return
wait_for 10 notice || echo "NO NOTICE"
sleep 1
xdotool type --delay 30 'second item'
xdotool key Return
wait_for 10 grep -q 'second item' "$todos"
grep -q 'first item' "$todos" && echo "FIRST SAVED"
grep -q 'second item' "$todos" && echo "SECOND SAVED"
[ "$(panel_id)" = "$open" ] && echo "PANEL OPEN"
[ "$(xdotool getwindowfocus)" = "$open" ] && echo "KEYBOARD IN THE PANEL"
read -r below above <<<"$(stacking "$open" "$(notice)" | tr '\n' ' ')"
[ -n "$above" ] && [ "$above" -gt "$below" ] && echo "NOTICE ABOVE THE PANEL"
echo "keyboard in $(xdotool getwindowfocus getwindowname 2>/dev/null)"
# A click on the notice gives it the keyboard.
shown=$(notice)
read -r x y _ <<<"$(geometry "$shown")"
xdotool mousemove $((x + 20)) $((y + 20)) click 1
wait_for 5 eval '[ "$(xdotool getwindowfocus)" = "$shown" ]' && echo "NOTICE TOOK THE KEYBOARD ONCE CLICKED"
)sh";

// The zeroth item is saved first so that there is a file to empty. Saving the first item then
// brings the notice, and the second is typed while it shows. The panel is known by the window id
// it had when it opened, so one that closed and came back as another window would fail.
TEST(BarUserInputProgram, UnderOpenboxANoticeLeavesTheKeyboardInThePanelTheUserTypesIn)
{
    if (const auto tool = missingTool())
        GTEST_SKIP() << "needs " << *tool << " to run the program under openbox on a private display";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();

    // Must come before runOnOpenbox, which starts the program.
    test::writeSettingsWithOnly({ BarModuleID::notes, BarModuleID::todos });
    const std::string described = runOnOpenbox(typeWhileTheNoticeShows);

    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    EXPECT_TRUE(says(described, "FIRST SAVED")) << described;
    EXPECT_TRUE(says(described, "SECOND SAVED")) << "keys typed while the notice showed were lost\n" << described;
    EXPECT_TRUE(says(described, "PANEL OPEN")) << described;
    EXPECT_TRUE(says(described, "KEYBOARD IN THE PANEL")) << described;
    // The script reads each window's place counted from the bottom, the panel's first: 3 and 5
    // would put the notice higher. If either window isn't listed, a number is missing and the line
    // isn't printed.
    EXPECT_TRUE(says(described, "NOTICE ABOVE THE PANEL")) << described;
    EXPECT_TRUE(says(described, "NOTICE TOOK THE KEYBOARD ONCE CLICKED")) << described;
}

// A settings file the program cannot read at start brings up the notice, and the welcome opens as
// at a first start.
constexpr std::string_view noticeAtLaunch = R"sh(
wait_for 60 notice || { echo "NO NOTICE"; tail -n 20 program.log; }
wait_for 30 named '^Welcome to Tarnwick Pennant$' || echo "NO WELCOME"
sleep 2
read -r welcome shown <<<"$(stacking "$(named '^Welcome to Tarnwick Pennant$')" "$(notice)" | tr '\n' ' ')"
[ -n "$shown" ] && [ "$shown" -gt "$welcome" ] && echo "NOTICE ABOVE THE WELCOME"
settings=$(named '^Tarnwick Pennant Settings$')
if [ -n "$settings" ]; then
    read -r below above <<<"$(stacking "$settings" "$(notice)" | tr '\n' ' ')"
    [ -n "$above" ] && [ "$above" -gt "$below" ] || echo "NOTICE BELOW THE SETTINGS"
fi
)sh";

TEST(BarUserInputProgram, UnderOpenboxTheNoticeShownAtLaunchStaysAboveTheWelcome)
{
    if (const auto tool = missingTool())
        GTEST_SKIP() << "needs " << *tool << " to run the program under openbox on a private display";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();
    const fs::path folder = test::testHome() / ".config" / "tarnwick";
    fs::create_directories(folder);
    // The value after the colon isn't valid JSON, so the file can't be parsed. The stream closes
    // here, before the program starts.
    std::ofstream(folder / "app.hollowmarsh.bar.json") << "{\"bar.settings\": not json";

    const std::string described = runOnOpenbox(noticeAtLaunch);

    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    EXPECT_TRUE(says(described, "NOTICE ABOVE THE WELCOME")) << described;
    // The settings window may not be open, and the script looks at the order only if it is. It
    // prints a line for the wrong order alone, so here the line's absence is the pass.
    EXPECT_FALSE(says(described, "NOTICE BELOW THE SETTINGS")) << described;
}

// Under a compositor a panel's window holds room for its shadow around the card. Another
// program's window lies under the whole screen and reports every press it gets.
constexpr std::string_view clickBesideTheCard = R"sh(
wait_for 60 item notes || { echo "NO ITEM"; tail -n 20 program.log; }
xcompmgr >/dev/null 2>&1 &
sleep 1
stdbuf -oL xev -geometry 1400x820+10+40 -name beneath -event button >beneath.log 2>&1 &
wait_for 10 named '^beneath$' || echo "NO WINDOW BENEATH"
sleep 1
open_panel notes || echo "NO PANEL"
sleep 1
read -r x y w h open <<<"$(panel)"
echo "PANEL $x $y $w $h"
# On the card, below its top edge: the panel takes it and stays open.
xdotool mousemove $((x + w / 2)) $((y + ROOM_TOP + 12)) click 1
sleep 1
[ "$(panel_id)" = "$open" ] && echo "PANEL KEPT THE CLICK ON ITS CARD"
grep -q ButtonPress beneath.log && echo "THE CARD LET A CLICK THROUGH"
# In the shadow beside the card, halfway down.
xdotool mousemove $((x + ROOM_SIDE / 2)) $((y + h / 2)) click 1
wait_for 15 grep -q ButtonPress beneath.log && echo "THE WINDOW BENEATH GOT THE CLICK BESIDE THE CARD"
)sh";

TEST(BarUserInputProgram, UnderACompositorAClickOnAPanelsShadowReachesTheWindowBeneath)
{
    if (const auto tool = missingTool({ "xcompmgr", "xev" }))
        GTEST_SKIP() << "needs " << *tool << " to run the program under openbox and a compositor on a private display";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();

    test::writeSettingsWithOnly({ BarModuleID::notes, BarModuleID::todos });
    // The two sizes go in front as shell variables, and the line break that opens the script's
    // text ends the assignments. They are cut to int because bash arithmetic takes whole numbers
    // only. With a side room of 40, say, the second click lands 20 pixels in from the window's
    // left edge, halfway across the shadow.
    const std::string described = runOnOpenbox("ROOM_TOP=" + std::to_string(int(BarStatusItem::panelRoomTop))
        + " ROOM_SIDE=" + std::to_string(int(BarStatusItem::panelRoomSide)) + std::string(clickBesideTheCard));

    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    EXPECT_TRUE(says(described, "PANEL KEPT THE CLICK ON ITS CARD")) << described;
    // The log of the window beneath only grows, so the script clicks the card and checks the log
    // before it tries the shadow. A press logged this early would also satisfy the next check.
    EXPECT_FALSE(says(described, "THE CARD LET A CLICK THROUGH")) << described;
    EXPECT_TRUE(says(described, "THE WINDOW BENEATH GOT THE CLICK BESIDE THE CARD")) << described;
}

// The stopwatch's state, read from the shared document: running, paused (time kept) or zero.
constexpr std::string_view holdTheStopwatch = R"sh(
stopwatch_state() {
    python3 - "$XDG_DATA_HOME/Tarnwick/Shared/stopwatches.json" <<'PY'
import json, sys
def walk(node):
    if isinstance(node, dict):
        if "banked" in node:
            yield node
        for value in node.values():
            yield from walk(value)
    elif isinstance(node, list):
        for value in node:
            yield from walk(value)
try:
    watches = list(walk(json.load(open(sys.argv[1]))))
except FileNotFoundError:
    watches = []
if any("startedAt" in w for w in watches):
    print("running")
elif any(w["banked"] > 0 or w.get("laps") for w in watches):
    print("paused")
else:
    print("zero")
PY
}
is_state() { [ "$(stopwatch_state)" = "$1" ]; }
wait_for 60 item stopwatch || { echo "NO ITEM"; tail -n 20 program.log; }
sleep 1
read -r x y w h <<<"$(geometry "$(item stopwatch)")"
xdotool mousemove $((x + w / 2)) $((y + h / 2))
xdotool click 1
wait_for 15 is_state running || echo "NO RUN AFTER A CLICK"
sleep 1
# A short press: down for 0.2 s.
xdotool mousedown 1; sleep 0.2; xdotool mouseup 1
wait_for 15 is_state paused && echo "SHORT PRESS PAUSED"
xdotool click 1
wait_for 15 is_state running || echo "NO RUN AGAIN"
sleep 1
# A held press: down for 0.6 s, and while it stays down the stopwatch goes back to zero.
xdotool mousedown 1; sleep 0.6
wait_for 15 is_state zero && echo "HELD PRESS RESET BEFORE THE RELEASE"
xdotool mouseup 1
sleep 1
is_state zero && echo "STILL AT ZERO AFTER THE RELEASE"
)sh";

TEST(BarUserInputProgram, UnderOpenboxAPressHeldOnTheStopwatchResetsItAndAShortOnePausesIt)
{
    if (const auto tool = missingTool({ "python3" }))
        GTEST_SKIP() << "needs " << *tool << " to run the program under openbox on a private display";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();

    test::writeSettingsWithOnly({ BarModuleID::stopwatch });
    const std::string described = runOnOpenbox(holdTheStopwatch);

    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    EXPECT_TRUE(says(described, "SHORT PRESS PAUSED")) << described;
    // The button is still down when the script looks, so a reset that waited for the release would
    // not print this line.
    EXPECT_TRUE(says(described, "HELD PRESS RESET BEFORE THE RELEASE")) << described;
    // The release that ends a held press must not act as a click, which would set the stopwatch
    // running again.
    EXPECT_TRUE(says(described, "STILL AT ZERO AFTER THE RELEASE")) << described;
}

} // namespace
