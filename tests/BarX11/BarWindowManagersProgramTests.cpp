/*
 * Drives the built program under real window managers on a private X display: a shell script plays
 * the user and prints plain lines, and the C++ side then searches the text for them. A Manager
 * says how one manager is started and how much empty room a panel's window has around its card
 * there. runUnder joins that start, the wait for the manager, the shared shell functions and a
 * test's own script into one file, runs it and returns what it printed. Lines with NO report a
 * step that could not be set up, so the tests look for those before they trust the other lines.
 * Settings a test wants must be written before runUnder, since the program starts inside it.
 */
#include <Bar/ProgramShell.h>

#include <Support/TestEnvironment.h>

#include <TarnwickBar/Bar/BarStatusItem.h>
#include <TarnwickBarCore/Settings/BarSettings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// The program under the window managers that move, frame, tile and hide windows by their own
// rules (i3, mutter and KWin on X11, openbox): its panels stand where it puts them and close when the
// user leaves them, its welcome floats and is drawn whole, and a second start brings its window
// to the user.

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;

// A row of plain pointers and numbers: the strings are literals, so copies handed to the
// parameterised suites stay valid for the whole run.
struct Manager
{
    // Ends up in the test's name, where GoogleTest takes only letters, digits and underscores and
    // wants no duplicates within a suite. The day test also compares it with "i3" to choose the
    // workspace commands.
    const char *name;
    // The executable looked for before a run and the process name the script gives to pgrep. It
    // can differ from the name, as with kwin and kwin_x11.
    const char *program;
    // Starts the manager in the background; the script then waits until it has taken the display.
    const char *start;
    // The room the panel leaves around its card where the manager composites windows.
    int roomLeft;
    // Added to the window's y to get the card's: a window at y 12 with 24 px of room has its card
    // at 36. Both rooms are 0 where the window is the card.
    int roomTop;
};

// The configuration is written into the home and named with -c, so no user's own i3 file changes
// the run. It binds no keys, which leaves ctrl+alt+b free for the program, and it keeps the focus
// from following the pointer, which the scripts move about. The doubled backslashes leave \n for
// the shell's printf to turn into line ends.
const Manager i3 { "i3", "i3",
    "printf 'font pango:monospace 8\\nfocus_follows_mouse no\\n' >\"$HOME/i3.conf\"\n"
    "i3 -c \"$HOME/i3.conf\" >\"$HOME/wm.log\" 2>&1 &",
    0, 0 };
// The start ends in & like the others: in the foreground the manager would hold up the script, and
// the wait after it would never be reached.
const Manager mutter { "mutter", "mutter", "mutter --x11 --replace --sm-disable >\"$HOME/wm.log\" 2>&1 &", 48, 24 };
// openbox does no compositing of its own, so both rooms are 0 and the window's edges are taken as
// the card's.
const Manager openbox { "openbox", "openbox", "openbox --sm-disable >\"$HOME/wm.log\" 2>&1 &", 0, 0 };
// KWin composites with its OpenGL scene, which Mesa's software renderer gives it on a plain X server.
const Manager kwin { "kwin", "kwin_x11", "kwin_x11 --replace >\"$HOME/wm.log\" 2>&1 &", 48, 24 };
// The compositor is switched on explicitly because the 48 and 24 px of room hold only where the
// manager composites; without it the positions worked out from them would be off by those amounts.
const Manager xfwm4 { "xfwm4", "xfwm4", "xfwm4 --replace --compositor=on >\"$HOME/wm.log\" 2>&1 &", 48, 24 };

// Gives the first tool that isn't there, or nothing when the test can run. The tools common to the
// scripts and the manager's own executable are asked for first, and a test names its extra ones in
// the second argument.
std::optional<std::string> missingTool(const Manager &manager, std::initializer_list<const char *> more = {})
{
    // A missing common tool is returned at once, so the skip message names one tool even when
    // several are missing.
    if (auto tool = test::missingTool(
            { "Xvfb", "xprop", "xwininfo", "xdotool", "dbus-run-session", "python3", manager.program }))
        return tool;
    return test::missingTool(more);
}

// Goes first to the home, so that the relative log names in later parts land there. It then polls
// up to 600 times, 0.1 s apart, for the root property that a running EWMH window manager sets;
// xprop prints a # before the window id only when the property is there. If it never comes, the NO
// line and the end of the manager's log go into the output, where the tests' search for NO finds
// them.
constexpr std::string_view settle = R"sh(
cd "$HOME"
for _ in $(seq 600); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q '#' && break; sleep 0.1; done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q '#' || { echo "NO WINDOW MANAGER in 60 s"; tail -n 20 wm.log; }
)sh";

// The program, started by hand as a terminal would start it, and what the scripts ask of the
// desktop: which i3 workspace has the focus, whether a window floats there, and how much of a
// window's area is black.
constexpr std::string_view desktop = R"sh(
"$PROGRAM" >program.log 2>&1 </dev/null &
app=$!
# The strip's window: the program's window with a strut.
strip() {
    local window
    for window in $(xdotool search --class TarnwickBar 2>/dev/null); do
        xprop -id "$window" _NET_WM_STRUT_PARTIAL 2>/dev/null | grep -q '=' && { echo "$window"; return 0; }
    done
    return 1
}
# The viewable window of that title; fails when there is none.
named() {
    local window
    window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$window" ] && echo "$window"
}
focused_workspace() { i3-msg -t get_workspaces | python3 -c 'import json, sys; print(next(w["name"] for w in json.load(sys.stdin) if w["focused"]))'; }
floats() {
    i3-msg -t get_tree | python3 -c '
import json, sys
def walk(node, floating):
    if node.get("window") == int(sys.argv[1]):
        return floating
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = walk(child, floating or child in node.get("floating_nodes", []))
        if found is not None:
            return found
    return None
sys.exit(0 if walk(json.load(sys.stdin), False) else 1)' "$1"
}
black_share() {
    local x y w h
    read -r x y w h <<<"$(geometry "$1")"
    python3 - "$GRAB" "$x" "$y" "$w" "$h" <<'PY'
import importlib.machinery, importlib.util, sys
loader = importlib.machinery.SourceFileLoader("grab", sys.argv[1])
grab = importlib.util.module_from_spec(importlib.util.spec_from_loader("grab", loader))
loader.exec_module(grab)
width, height, pixels = grab.grab(0, tuple(int(n) for n in sys.argv[2:]))
rows = [pixels[y * (width * 3 + 1) + 1:(y + 1) * (width * 3 + 1)] for y in range(height)]
black = sum(row[i:i + 3] == b"\0\0\0" for row in rows for i in range(0, len(row), 3))
print(round(100 * black / (width * height)))
PY
}
)sh";

// Runs one script against a freshly started manager and program and returns the printed text. The
// script is added last, so it can use the functions and the app variable that come before it.
// Variables it needs besides those must be set at its head by the caller, because under set -u an
// unset one ends the run.
std::string runUnder(const Manager &manager, std::string_view script)
{
    // The script goes through a file because it is full of single quotes and here-documents, which
    // could not be put between the single quotes of a command line unchanged.
    const fs::path file = test::testHome() / "desktop.sh";
    // The order matters: the manager must have taken the display before the desktop part starts
    // the program, and the functions there call geometry from the window functions. The stream is
    // a temporary, closed at the end of this statement, so the whole script is on disk before bash
    // opens it. The last lines end the program and wait until it is gone.
    std::ofstream(file) << "set -u\n"
                        << manager.start << settle << test::windowShellFunctions << desktop << script
                        << "\nkill $app 2>/dev/null\nwait $app\n";
    // Both paths are exported, not just set, since the script runs in a bash of its own and would
    // not see them otherwise. They stand in single quotes, so spaces in a path do no harm.
    return test::runOnPrivateDisplay("export PROGRAM='" + test::builtProgram().string() + "' GRAB='"
        + test::grabScreen().string() + "'\nbash '" + file.string() + "'");
}

// Each item's panel, opened in turn and closed again by a second click on its item: where its
// card stands against the item and the strip.
constexpr std::string_view openEachPanel = R"sh(
wait_for 60 item calendar && wait_for 10 item notes && wait_for 10 item docker && wait_for 10 item timers \
    && wait_for 10 item date || { echo "NO ITEMS"; tail -n 20 program.log; }
sleep 1
for id in calendar notes docker timers date; do
    open_panel $id || { echo "NO PANEL $id"; continue; }
    sleep 1
    read -r ix iy iw ih <<<"$(geometry "$(item $id)")"
    read -r px py pw ph _ <<<"$(panel)"
    echo "CARD $id $((ix + iw / 2)) $((iy + ih)) $px $py $pw"
    click_item $id
    wait_for 5 eval '! panel'
done
)sh";

// Carries only the manager as parameter and no state. The plain TEST cases with the same suite
// name don't use this class; the parameterised ones run under the prefix Managers/, which keeps
// the two kinds apart.
class BarWindowManagersProgram : public testing::TestWithParam<Manager>
{
};

// The card's top is 6 px under the strip and the card is centred on its item, kept 8 px inside
// the screen (1440 px wide) where the item is too near its edge.
TEST_P(BarWindowManagersProgram, EachCardStandsUnderItsItemWhereTheProgramPutsIt)
{
    // GetParam refers to the copy GoogleTest keeps for this instance, so holding it by reference
    // for the whole test is enough.
    const Manager &manager = GetParam();
    // GTEST_SKIP returns from the function it stands in, which is why these checks are repeated in
    // the test bodies and not moved into a helper: there the test would simply go on.
    if (const auto tool = missingTool(manager))
        GTEST_SKIP() << "needs " << *tool << " to run the program under " << manager.name;
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();
    // The left-most (calendar), middle ones (timers, date, notes) and the right-most item
    // (docker), whose card is held inside the screen's edge.
    test::writeSettingsWithOnly({ BarModuleID::calendar, BarModuleID::clocks, BarModuleID::timers, BarModuleID::date,
        BarModuleID::notes, BarModuleID::todos, BarModuleID::countdown, BarModuleID::stopwatch, BarModuleID::docker });

    // The script opens five of these modules; the others only fill the strip, so that items stand
    // away from its edges as well.
    const std::string described = runUnder(manager, openEachPanel);

    // An assertion and not an expectation, since the positions below mean nothing once an item or
    // a panel failed to show. The output is added to the message because the logs are in it.
    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    // The fields are the item's id, its centre x, its lower edge, then the panel window's x, y and
    // width. Positions may be negative, a width may not; a line with a field missing, as when the
    // panel vanished before it was measured, doesn't match and is left out of the count.
    const std::regex cardLine(R"(CARD (\w+) (-?\d+) (-?\d+) (-?\d+) (-?\d+) (\d+))");
    int cards = 0;
    // The iterator keeps pointers into the text and to the expression, so both have to be named
    // variables that outlive the loop. The count goes up in the loop's header, once for each
    // matched line.
    for (auto line = std::sregex_iterator(described.begin(), described.end(), cardLine); line != std::sregex_iterator();
         ++line, ++cards) {
        const auto &m = *line;
        const int itemCentre = std::stoi(m[2]);
        // What the script prints here is the item's own lower edge, ix and iy being its corner; it
        // serves as the strip's bottom.
        const int stripBottom = std::stoi(m[3]);
        // The room lies on both sides of the card, so it is taken off the width twice but added to
        // the left edge once. A window 488 px wide at x 992 with 48 px of room holds a card 392 px
        // wide at x 1040.
        const int cardWidth = std::stoi(m[6]) - 2 * manager.roomLeft;
        const int cardLeft = std::stoi(m[4]) + manager.roomLeft;
        const int cardTop = std::stoi(m[5]) + manager.roomTop;
        // With a card 392 px wide, an item centred at 1400 asks for 1400 - 196 = 1204 and is held
        // at 1440 - 392 - 8 = 1040; one centred at 60 asks for -136 and gets 8. std::clamp needs
        // its lower bound not above the upper one, which holds for cards up to 1424 px wide.
        const int askedLeft = std::clamp(itemCentre - cardWidth / 2, 8, 1440 - cardWidth - 8);
        // The 2 px of tolerance take up the halves lost in the integer divisions by 2, in the
        // script and here.
        EXPECT_NEAR(cardTop, stripBottom + 6, 2) << m[1] << " under " << manager.name << "\n" << described;
        EXPECT_NEAR(cardLeft, askedLeft, 2) << m[1] << " under " << manager.name << "\n" << described;
    }
    // Without the count, output with no CARD line at all would pass, as the loop would have
    // nothing to compare. The 5 must follow the number of ids in the script's loop.
    EXPECT_EQ(cards, 5) << described;
}

// With the notes panel open, a click on each item that has no panel of its own.
constexpr std::string_view clickItemsWithoutPanels = R"sh(
wait_for 60 item notes && wait_for 10 item uptime || { echo "NO ITEMS"; tail -n 20 program.log; }
sleep 1
for id in cpu ping vpn uptime; do
    open_panel notes || { echo "NO PANEL"; continue; }
    sleep 0.5
    click_item $id
    if wait_for 5 eval '! panel'; then echo "CLOSED BY $id"; else echo "LEFT OPEN BY $id"; click_item notes; wait_for 5 eval '! panel'; fi
done
)sh";

// Each round opens the notes panel anew before it clicks the next item. Where a click leaves the
// panel open, the script closes it through its own item, so one failing item doesn't spoil the
// rounds after it.
TEST(BarWindowManagersProgram, AClickOnAnItemWithoutAPanelClosesTheOpenPanel)
{
    if (const auto tool = missingTool(openbox))
        GTEST_SKIP() << "needs " << *tool << " to run the program under openbox";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();
    // notes supplies the panel, and the other four are the items the script clicks, so this list
    // and the script's loop must name the same modules.
    test::writeSettingsWithOnly({ BarModuleID::cpu, BarModuleID::notes, BarModuleID::ping, BarModuleID::vpn,
        BarModuleID::uptime });

    const std::string described = runUnder(openbox, clickItemsWithoutPanels);

    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    // Expectations, so one run names every item that left the panel open. The line end makes the
    // id match as a whole.
    for (const char *id : { "cpu", "ping", "vpn", "uptime" })
        EXPECT_NE(described.find(std::string("CLOSED BY ") + id + "\n"), std::string::npos) << id << "\n" << described;
}

// With the settings window on the first workspace, the user goes to the second, opens the notes
// panel there and goes back: the panel has closed, and the next click on the item opens it where
// the user is.
constexpr std::string_view leaveThePanelsWorkspace = R"sh(
wait_for 60 item notes || { echo "NO ITEMS"; tail -n 20 program.log; }
wait_for 30 named '^Tarnwick Pennant Settings$' || echo "NO SETTINGS"
sleep 1
$GO_SECOND
sleep 1
open_panel notes || echo "NO PANEL"
sleep 0.5
$GO_FIRST
sleep 1
click_item notes
wait_for 5 panel && echo "OPENS WHERE THE USER IS"
$GO_SECOND
sleep 1
)sh";

// Whether the panel closed is learnt from the next click, because a click on the item of an open
// panel closes it. Had the panel stayed open on the other workspace, that click would only have
// closed it and no panel would show; a panel that does show was therefore opened anew.
TEST(BarWindowManagersProgram, LeavingAPanelsWorkspaceClosesThePanel)
{
    const struct
    {
        // Refers to one of the constants above, which live as long as the program.
        const Manager &manager;
        const char *tool;
        // The script runs these commands by expanding the variable without quotes, so they are
        // split at spaces and can't hold quotes or spaces within an argument. i3 is asked for
        // workspaces by the names 1 and 2, while wmctrl counts desktops from 0.
        const char *goFirst;
        const char *goSecond;
    } cases[] = {
        { i3, "i3-msg", "i3-msg -q workspace 1", "i3-msg -q workspace 2" },
        { mutter, "wmctrl", "wmctrl -s 0", "wmctrl -s 1" },
    };
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();
    for (const auto &c : cases) {
        // A GTEST_SKIP here would leave the whole test and drop the other manager with it, so a
        // missing tool is only printed and the loop goes on.
        if (const auto tool = missingTool(c.manager, { c.tool })) {
            std::cout << "[ SKIPPED  ] under " << c.manager.name << ": needs " << *tool << "\n";
            continue;
        }
        test::writeSettingsWithOnly({ BarModuleID::notes });

        // The two commands become shell variables on the line ahead of the script. Single quotes
        // hold each one together in the assignment although it contains spaces.
        const std::string described = runUnder(c.manager,
            "GO_FIRST='" + std::string(c.goFirst) + "' GO_SECOND='" + c.goSecond + "'\n"
                + std::string(leaveThePanelsWorkspace));

        // These are expectations so that a failure under the first manager still lets the second
        // one run.
        EXPECT_EQ(described.find("NO "), std::string::npos) << c.manager.name << "\n" << described;
        EXPECT_NE(described.find("OPENS WHERE THE USER IS\n"), std::string::npos) << c.manager.name << "\n" << described;
    }
}

// A fresh home: the welcome shows, and the user goes through its steps with Return.
constexpr std::string_view walkTheWelcome = R"sh(
welcome() { named '^Welcome to Tarnwick Pennant$'; }
wait_for 60 welcome || { echo "NO WELCOME"; tail -n 20 program.log; }
for step in hello modules done; do
    sleep 2
    shown=$(welcome)
    [ -n "$shown" ] || { echo "NO WELCOME AT $step"; break; }
    floats "$shown" && echo "FLOATS AT $step"
    # A busy machine may still be drawing the step: black that stays is what counts.
    wait_for 10 eval '[ "$(black_share "$shown")" = 0 ]'
    echo "BLACK AT $step: $(black_share "$shown")%"
    timeout 10 xdotool windowfocus --sync "$shown" 2>/dev/null
    xdotool key Return
done
)sh";

// Two things are asked of i3 and of the screen at each step: whether the window sits on a floating
// branch of i3's tree, and what share of its grabbed pixels is pure black, which is how an undrawn
// area shows. Return then moves the welcome on, after the script has put the keyboard in its
// window.
TEST(BarWindowManagersProgram, UnderI3TheWelcomeFloatsAndIsDrawnWholeOnEveryStep)
{
    if (const auto tool = missingTool(i3, { "i3-msg" }))
        GTEST_SKIP() << "needs " << *tool << " to run the program under i3";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();

    // Unlike the other tests, this one writes no settings beforehand, because the script waits for
    // the welcome and not for the settings window.
    const std::string described = runUnder(i3, walkTheWelcome);

    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    // The names are only the script's labels for the three rounds and have to match them. They are
    // std::string so that they can be joined to the literals with +.
    for (const std::string step : { "hello", "modules", "done" }) {
        EXPECT_NE(described.find("FLOATS AT " + step + "\n"), std::string::npos) << step << "\n" << described;
        // The share is rounded to a whole percent, so 0% allows up to half a percent: in a window
        // of 800 by 600 that is 2400 of 480000 pixels.
        EXPECT_NE(described.find("BLACK AT " + step + ": 0%\n"), std::string::npos) << step << "\n" << described;
    }
}

// The settings window shows on the first workspace; from the second the user starts the program
// again.
constexpr std::string_view startAgainFromTheSecondWorkspace = R"sh(
settings() { named '^Tarnwick Pennant Settings$'; }
wait_for 60 settings || { echo "NO SETTINGS"; tail -n 20 program.log; }
i3-msg -q workspace 2
wait_for 5 eval '! settings'
"$PROGRAM" >second.log 2>&1 </dev/null
wait_for 10 settings && echo "SHOWN"
echo "WORKSPACE $(focused_workspace)"
shown=$(settings) && [ "$(xdotool getwindowfocus)" = "$shown" ] && echo "KEYBOARD IN SETTINGS"
)sh";

// The script first waits until no settings window is visible on the second workspace, so one that
// shows after the second start was brought there. It runs that second start in the foreground and
// goes on only when it has ended, so the new process must hand over to the running one and leave.
TEST(BarWindowManagersProgram, UnderI3ASecondStartBringsTheSettingsWindowToTheUsersWorkspace)
{
    if (const auto tool = missingTool(i3, { "i3-msg" }))
        GTEST_SKIP() << "needs " << *tool << " to run the program under i3";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();
    test::writeSettingsWithOnly({ BarModuleID::notes });

    const std::string described = runUnder(i3, startAgainFromTheSecondWorkspace);

    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    EXPECT_NE(described.find("SHOWN\n"), std::string::npos) << described;
    // Tells bringing the window to the user from taking the user to the window: in the second case
    // the focused workspace would be 1 again.
    EXPECT_NE(described.find("WORKSPACE 2\n"), std::string::npos) << described;
    EXPECT_NE(described.find("KEYBOARD IN SETTINGS\n"), std::string::npos) << described;
}

// The keyboard path to the bar: another program's window has the keyboard; the shortcut puts it
// on the bar, Right and Return open the second item's panel with the keyboard in it, Escape there
// brings it back to the bar and Escape on the bar gives it back to the window; a later start with
// --focus-bar does the same as the shortcut, and the shortcut reaches the bar from a panel too;
// a quick user's keys just after Escape go where they were meant.
constexpr std::string_view reachTheBarByKeyboard = R"sh(
wait_for 60 item calendar && wait_for 10 item notes || { echo "NO ITEMS"; tail -n 20 program.log; }
focus_in() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
wait_for 30 strip || echo "NO STRIP"
bar=$(strip)
stdbuf -oL xev -geometry 600x400+100+100 -name typing -event keyboard >typing.log 2>&1 &
wait_for 10 named '^typing$' || echo "NO TYPING WINDOW"
typing=$(named '^typing$')
[ -n "$typing" ] && timeout 10 xdotool windowactivate --sync "$typing" 2>/dev/null || echo "NO ACTIVATION OF THE TYPING WINDOW"
wait_for 10 focus_in "$typing" || echo "NO KEYBOARD IN THE TYPING WINDOW"
xdotool type --delay 40 'ab'
sleep 1
focus_in "$typing" && grep -q 'keysym 0x62, b' typing.log && echo "TYPING STAYS WHERE IT IS"
xdotool key ctrl+alt+b
wait_for 10 focus_in "$bar" && echo "THE SHORTCUT PUTS THE KEYBOARD ON THE BAR"
xdotool key Right Return
wait_for 10 panel && wait_for 10 eval 'focus_in "$(panel | cut -d " " -f 5)"' && echo "RETURN OPENS A PANEL WITH THE KEYBOARD"
read -r px _ pw _ _ <<<"$(panel)"
read -r nx _ nw _ <<<"$(geometry "$(item notes)")"
[ $((px + pw / 2 - nx - nw / 2)) -lt 200 ] && [ $((nx + nw / 2 - px - pw / 2)) -lt 200 ] && echo "UNDER THE SECOND ITEM"
xdotool key Escape
wait_for 10 eval '! panel' && wait_for 10 focus_in "$bar" && sleep 1 && focus_in "$bar" && echo "ESCAPE IN THE PANEL BRINGS IT BACK TO THE BAR"
xdotool key Escape
wait_for 10 focus_in "$typing" && echo "ESCAPE ON THE BAR GIVES IT BACK"
timeout 20 "$PROGRAM" --focus-bar >second.log 2>&1 </dev/null || echo "NO END OF THE SECOND START"
wait_for 10 focus_in "$bar" && echo "A SECOND START PUTS THE KEYBOARD ON THE BAR"
xdotool key Escape
wait_for 10 focus_in "$typing" && echo "AND ESCAPE GIVES IT BACK"
xdotool key ctrl+alt+b
wait_for 10 focus_in "$bar" || echo "NO KEYBOARD ON THE BAR BEFORE A PANEL"
xdotool key Return
wait_for 10 panel && wait_for 10 eval 'focus_in "$(panel | cut -d " " -f 5)"' || echo "NO PANEL WITH THE KEYBOARD"
xdotool key ctrl+alt+b
wait_for 10 focus_in "$bar" && echo "THE SHORTCUT IN A PANEL PUTS THE KEYBOARD ON THE BAR"
# A quick user: the shortcut 50 ms after Escape, in the panel and on the bar.
stays_in() { wait_for 10 focus_in "$1" && sleep 1.5 && focus_in "$1"; }
sleep 1
xdotool key --delay 50 Escape ctrl+alt+b
stays_in "$bar" && echo "THE SHORTCUT JUST AFTER ESCAPE IN A PANEL KEEPS THE KEYBOARD ON THE BAR"
wait_for 10 eval '! panel' || echo "NO END OF THE PANEL"
xdotool key --delay 50 Escape ctrl+alt+b
stays_in "$bar" && echo "THE SHORTCUT JUST AFTER ESCAPE ON THE BAR TAKES THE KEYBOARD BACK"
xdotool key Return
wait_for 10 panel && wait_for 10 eval 'focus_in "$(panel | cut -d " " -f 5)"' || echo "NO PANEL WITH THE KEYBOARD AGAIN"
xdotool key Escape
wait_for 10 focus_in "$bar" && wait_for 10 eval '! panel' || echo "NO KEYBOARD BACK ON THE BAR"
xdotool key Return
wait_for 10 panel && stays_in "$(panel | cut -d " " -f 5)" && echo "RETURN JUST AFTER ESCAPE IN A PANEL OPENS IT WITH THE KEYBOARD"
grep -i 'another program holds' program.log
)sh";

// An xev window stands in for the other program, and the script compares the X input focus with
// the ids of that window, the strip and the panel after each key. Where focus could be taken back
// late, it waits 1 to 1.5 s and looks a second time, so a brief visit of the keyboard doesn't
// count.
TEST_P(BarWindowManagersProgram, TheKeyboardReachesTheBarAndGoesBackWhereItWas)
{
    const Manager &manager = GetParam();
    // xev is needed besides the common tools because it logs the keys it gets: the b in its log
    // shows that typing went to that window before the shortcut was used.
    if (const auto tool = missingTool(manager, { "xev" }))
        GTEST_SKIP() << "needs " << *tool << " to run the program under " << manager.name;
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();
    // Two items are the least this needs: Right has to move from calendar to notes, and the script
    // then checks that the panel's centre is less than 200 px from the centre of the notes item.
    test::writeSettingsWithOnly({ BarModuleID::calendar, BarModuleID::notes });

    const std::string described = runUnder(manager, reachTheBarByKeyboard);

    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    // The lines stand in the order in which the script prints them. A step starts from where the
    // step before it left the keyboard, so one lost step can bring others down, and the first line
    // reported missing is the one to look into.
    for (const char *line : { "TYPING STAYS WHERE IT IS", "THE SHORTCUT PUTS THE KEYBOARD ON THE BAR",
             "RETURN OPENS A PANEL WITH THE KEYBOARD", "UNDER THE SECOND ITEM",
             "ESCAPE IN THE PANEL BRINGS IT BACK TO THE BAR", "ESCAPE ON THE BAR GIVES IT BACK",
             "A SECOND START PUTS THE KEYBOARD ON THE BAR", "AND ESCAPE GIVES IT BACK",
             "THE SHORTCUT IN A PANEL PUTS THE KEYBOARD ON THE BAR",
             "THE SHORTCUT JUST AFTER ESCAPE IN A PANEL KEEPS THE KEYBOARD ON THE BAR",
             "THE SHORTCUT JUST AFTER ESCAPE ON THE BAR TAKES THE KEYBOARD BACK",
             "RETURN JUST AFTER ESCAPE IN A PANEL OPENS IT WITH THE KEYBOARD" })
        EXPECT_NE(described.find(std::string(line) + "\n"), std::string::npos)
            << line << " under " << manager.name << "\n" << described;
    // The script ends with a search of the program's log for this phrase, which tells a shortcut
    // already taken by the manager from one that was delivered but not obeyed. When the log lacks
    // it, grep fails and prints nothing; the script doesn't run under set -e, so it still goes on
    // to end the program.
    EXPECT_EQ(described.find("another program holds"), std::string::npos) << manager.name << " holds the shortcut";
}

// The function turns the manager's name into the end of the test's name, as in /kwin; without it
// GoogleTest would number the instances and a filter would have to use positions in this list.
INSTANTIATE_TEST_SUITE_P(Managers, BarWindowManagersProgram, testing::Values(i3, mutter, openbox, kwin, xfwm4),
    [](const testing::TestParamInfo<Manager> &info) { return std::string(info.param.name); });

// What a user does every day, under each window manager, in one run of the program: goes to a
// second workspace, where the strip shows and keeps its rows and a panel opens; closes a panel
// with Escape; types a note; from another program's window, opens a panel and clicks from one
// item's panel to another's ten times; leaves the calendar panel open ten times while its input
// region is read; and clicks the bottom of a freshly opened card over another program's window,
// ten times.
constexpr std::string_view everyDay = R"sh(
wait_for 60 item notes && wait_for 10 item calendar || { echo "NO ITEMS"; tail -n 20 program.log; }
viewable() { [ -n "$1" ] && xwininfo -id "$1" </dev/null 2>/dev/null | grep -q 'Map State: IsViewable'; }
# The top of the area the window manager leaves to windows on the workspace the user is on.
work_top() {
    if [ "$WORKSPACES" = i3 ]; then
        i3-msg -t get_workspaces | python3 -c 'import json, sys; print(next(w["rect"]["y"] for w in json.load(sys.stdin) if w["focused"]))'
    else
        local desktop
        desktop=$(xprop -root _NET_CURRENT_DESKTOP | sed 's/.*= //')
        xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | awk -v d="$desktop" '{ print $(4 * d + 2) }'
    fi
}
go_to() {
    if [ "$WORKSPACES" = i3 ]; then i3-msg -q workspace $(($1 + 1)); else wmctrl -s "$1"; fi
    sleep 1
}
focus_in() { [ -n "$1" ] && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
close_panel() {
    panel >/dev/null 2>&1 || return 0
    click_item "$1"
    wait_for 10 eval '! panel'
}
panel_id() { panel | awk '{ print $5 }'; }
# Reads the window's input region (X Shape, input kind) every quarter of a second for SECONDS and
# answers WHOLE when it covered the card (the window less ROOM_* pixels) at each reading, else
# the first reading that did not.
input_region_holds() {
    python3 - "$1" "$2" "$ROOM_LEFT" "$ROOM_TOP" "$ROOM_BOTTOM" <<'PY'
import ctypes, ctypes.util, sys, time
window, seconds, left, top, bottom = int(sys.argv[1]), float(sys.argv[2]), *map(int, sys.argv[3:])
x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
xext = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xext") or "libXext.so.6")
class Rectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]
x11.XOpenDisplay.restype = ctypes.c_void_p
xext.XShapeGetRectangles.restype = ctypes.POINTER(Rectangle)
xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
# A window gone between two readings is an X error, which must not end the reader.
handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, error: 0)
x11.XSetErrorHandler(handler)
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(print("NO DISPLAY FOR THE READER"))
shape_input = 2
for reading in range(int(seconds * 4)):
    root, x, y, width, height, border, depth = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int(), ctypes.c_uint(),
                                                ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint())
    if not x11.XGetGeometry(display, window, *map(ctypes.byref, (root, x, y, width, height, border, depth))):
        sys.exit(print(f"GONE at {reading / 4:.2f} s"))
    count, ordering = ctypes.c_int(), ctypes.c_int()
    rectangles = xext.XShapeGetRectangles(display, window, shape_input, ctypes.byref(count), ctypes.byref(ordering))
    found = [rectangles[i] for i in range(count.value)]
    rows = (min((r.y for r in found), default=0), max((r.y + r.height for r in found), default=0))
    columns = (min((r.x for r in found), default=0), max((r.x + r.width for r in found), default=0))
    card_rows = (top, height.value - bottom)
    card_columns = (left, width.value - left)
    if rows[0] > card_rows[0] + 1 or rows[1] < card_rows[1] - 1 or columns[0] > card_columns[0] + 1 or columns[1] < card_columns[1] - 1:
        sys.exit(print(f"SHORT at {reading / 4:.2f} s: window {width.value}x{height.value}, input rows {rows[0]}-{rows[1]} "
                       f"columns {columns[0]}-{columns[1]}, card rows {card_rows[0]}-{card_rows[1]} columns {card_columns[0]}-{card_columns[1]}"))
    time.sleep(0.25)
print("WHOLE")
PY
}
# The strip's id is kept from the lookup that found it: a second lookup can come back empty, as
# xdotool's search ends on an X error when any window on the display goes while it searches.
bar=
for _ in $(seq 300); do bar=$(strip) && break; sleep 0.1; done
[ -n "$bar" ] || echo "NO STRIP in 30 s"
read -r _ _ _ strip_height <<<"$(geometry "$bar")"
sleep 1

[ "$WORKSPACES" = i3 ] || wmctrl -n 2
go_to 1
viewable "$bar" && echo "SECOND WORKSPACE: STRIP SHOWN"
if wait_for 10 eval '[ "$(work_top)" -ge "$strip_height" ]'; then
    echo "SECOND WORKSPACE: ROWS KEPT"
else
    echo "ROWS LOST: the workspace starts at $(work_top); the strip $bar stands at $(geometry "$bar")"
    echo "MANAGER: $(pgrep -a "$MANAGER" || echo gone)"; tail -n 30 wm.log
    [ "$WORKSPACES" = i3 ] && i3-msg -t get_workspaces 2>&1
fi
open_panel notes && viewable "$(panel_id)" && echo "SECOND WORKSPACE: PANEL OPENS"
close_panel notes
go_to 0

open_panel notes || echo "NO PANEL FOR ESCAPE"
open=$(panel_id)
wait_for 10 focus_in "$open" && echo "KEYBOARD IN THE PANEL"
xdotool key Escape
wait_for 10 eval '! panel' && echo "ESCAPE CLOSED THE PANEL"
close_panel notes

open_panel notes || echo "NO PANEL FOR TYPING"
wait_for 10 focus_in "$(panel_id)"
xdotool type --delay 40 'typed under the window manager'
wait_for 15 grep -q 'typed under the window manager' "$XDG_DATA_HOME/Tarnwick/Shared/notes.json" && echo "TYPING SAVED"
close_panel notes

# Another program's window, maximised, has the keyboard before the first panel opens, as a
# terminal the user worked in.
stdbuf -oL xev -geometry 1400x820+10+40 -name beneath -event button >beneath.log 2>&1 &
wait_for 10 named '^beneath$' || echo "NO WINDOW BENEATH"
beneath=$(named '^beneath$')
[ "$WORKSPACES" = i3 ] || wmctrl -r beneath -b add,maximized_vert,maximized_horz
sleep 1
# Its own middle: i3 tiles it beside the settings window.
read -r bx by bw bh <<<"$(geometry "$beneath")"
xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) click 1
wait_for 10 focus_in "$beneath" || echo "NO KEYBOARD IN THE WINDOW BENEATH: it is in $(xdotool getwindowfocus 2>/dev/null)"
open_panel calendar || echo "NO PANEL TO SWITCH FROM"
for switch in $(seq 10); do
    if (( switch % 2 )); then next=notes; else next=calendar; fi
    sleep 1.5
    before=$(panel_id)
    click_item $next
    if wait_for 10 eval '[ -n "$(panel_id)" ] && [ "$(panel_id)" != "$before" ]' && sleep 1 \
        && [ -n "$(panel_id)" ] && [ "$(panel_id)" != "$before" ] && focus_in "$(panel_id)"; then
        echo "SWITCHED TO $next"
    else
        echo "SWITCH TO $next FAILED: panel [$(panel_id)], before [$before], keyboard in $(xdotool getwindowfocus 2>/dev/null)"
    fi
done
close_panel calendar

# The card's input region, read every quarter of a second for 6 s after each opening of the
# calendar panel: WHOLE when it covered the card at every reading.
for opening in $(seq 10); do
    open_panel calendar || { echo "NO CALENDAR PANEL AT OPENING $opening"; continue; }
    echo "REGION AT OPENING $opening: $(input_region_holds "$(panel_id)" 6)"
    close_panel calendar
done

for opening in $(seq 10); do
    : >beneath.log
    open_panel notes || { echo "NO PANEL AT OPENING $opening"; continue; }
    sleep 1
    read -r x y w h open <<<"$(panel)"
    xdotool mousemove $((x + w / 2)) $((y + h - ROOM_BOTTOM - 20)) click 1
    sleep 1
    if [ "$(panel_id)" = "$open" ] && ! grep -q ButtonPress beneath.log; then
        echo "BOTTOM KEPT AT OPENING $opening"
    else
        echo "BOTTOM LOST AT OPENING $opening: panel [$(panel_id)] was $open at $x $y $w $h; beneath $(grep -c ButtonPress beneath.log)"
    fi
    close_panel notes
done
)sh";

// A suite of its own, so the long run can be chosen or left out by a filter. When all goes well
// its ten switches, ten region readings and ten clicks take 25, 60 and 20 s in pauses alone.
class BarWindowManagerDaysProgram : public testing::TestWithParam<Manager>
{
};

// One start of the program goes through all the parts in turn, so each part must close its panel
// before the next begins: opening works by clicking an item, and a click on an item whose panel is
// still open would close it.
TEST_P(BarWindowManagerDaysProgram, WorkspacesEscapeTypingSwitchingAndClicksOnTheCardHold)
{
    const Manager &manager = GetParam();
    // Compared as a string_view, so it is the text that counts and not the address of the literal.
    const bool i3Workspaces = std::string_view(manager.name) == "i3";
    // i3 is steered through i3-msg, the others through wmctrl, so only the one that will be used
    // is asked for. xev is the window beneath the card, whose log shows the clicks that got
    // through.
    if (const auto tool = missingTool(manager, { i3Workspaces ? "i3-msg" : "wmctrl", "xev" }))
        GTEST_SKIP() << "needs " << *tool << " to run the program under " << manager.name;
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();
    test::writeSettingsWithOnly({ BarModuleID::calendar, BarModuleID::notes });

    // A room other than 0 marks a manager that composites, so a new Manager row with roomLeft 0 is
    // treated as having no room below the card either.
    const bool composited = manager.roomLeft != 0;
    // The values are set without quotes on one line and so must not contain spaces. The bottom
    // room comes from the program's own header, and the script uses it twice: to know which rows
    // the input region has to cover, and to click 20 px above the card's lower edge and not in the
    // empty room under it. In a window 500 px high without room, that click lands 480 px below its
    // top.
    const std::string described = runUnder(manager,
        "WORKSPACES=" + std::string(i3Workspaces ? "i3" : "ewmh") + " MANAGER=" + manager.program
            + " ROOM_LEFT=" + std::to_string(manager.roomLeft) + " ROOM_TOP=" + std::to_string(manager.roomTop)
            + " ROOM_BOTTOM=" + std::to_string(composited ? int(BarStatusItem::panelRoomBottom) : 0) + "\n"
            + std::string(everyDay));

    // Only failed preparations stop the test here. A result that went wrong is printed in other
    // words, such as ROWS LOST or SHORT, and is caught by the checks below with its details in the
    // output.
    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    // The line end is part of the search: without it, opening 1 would be found in the line for
    // opening 10.
    const auto says = [&](const std::string &line) { return described.find(line + "\n") != std::string::npos; };
    for (const char *line : { "SECOND WORKSPACE: STRIP SHOWN", "SECOND WORKSPACE: ROWS KEPT",
             "SECOND WORKSPACE: PANEL OPENS", "KEYBOARD IN THE PANEL", "ESCAPE CLOSED THE PANEL", "TYPING SAVED" })
        EXPECT_TRUE(says(line)) << line << " under " << manager.name << "\n" << described;
    // A failed switch is printed as SWITCH TO and the item's id followed by FAILED, which this
    // doesn't match.
    const std::regex switched("SWITCHED TO \\w+\n");
    // Counts the matches by walking the iterator to its end. The expression needs a name, since
    // the iterator only points to it. Odd clicks go to notes and even ones to calendar, so the
    // tenth ends on calendar, the panel the script closes afterwards.
    const auto switches = std::distance(std::sregex_iterator(described.begin(), described.end(), switched), std::sregex_iterator());
    EXPECT_EQ(switches, 10) << manager.name << "\n" << described;
    // WHOLE stands for 24 readings, four a second for 6 s, in which the input region reached the
    // card's edges to within 1 px. A region that shrinks only for a moment between two readings
    // can go unseen, while one short at a reading is printed with its time and size.
    for (int opening = 1; opening <= 10; ++opening)
        EXPECT_TRUE(says("REGION AT OPENING " + std::to_string(opening) + ": WHOLE"))
            << "opening " << opening << " under " << manager.name << "\n" << described;
    // No click on the card reaches the window beneath it, and none closes the panel.
    EXPECT_FALSE(std::regex_search(described, std::regex("beneath [1-9]"))) << manager.name << "\n" << described;
    // KEPT needs both halves: the panel still has the window id it had before the click, and the
    // log of the window beneath, emptied before each opening, has no ButtonPress.
    for (int opening = 1; opening <= 10; ++opening)
        EXPECT_TRUE(says("BOTTOM KEPT AT OPENING " + std::to_string(opening)))
            << "opening " << opening << " under " << manager.name << "\n" << described;
}

// The prefix can be the same as in the first suite because the suite's name follows it. The list
// is separate as well, so a new manager has to be added to both to get all the parameterised
// tests.
INSTANTIATE_TEST_SUITE_P(Managers, BarWindowManagerDaysProgram, testing::Values(openbox, i3, mutter, kwin, xfwm4),
    [](const testing::TestParamInfo<Manager> &info) { return std::string(info.param.name); });

} // namespace
