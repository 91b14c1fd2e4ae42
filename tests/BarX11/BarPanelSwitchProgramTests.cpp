#include <Bar/ProgramShell.h>

#include <Support/TestEnvironment.h>

#include <TarnwickBarCore/Settings/BarSettings.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

// The program under openbox, started by hand beside another program that held the keyboard, as a
// terminal would: the program's settings window shows, as at every launch that is not the login's.
// Each click on another item of the strip must leave that item's panel open once the window
// manager has settled where the keyboard goes.

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;

constexpr int switches = 50;

// Once openbox runs: another program with the keyboard, the program with the notes and to-dos
// items, and the helpers that find its windows and click its items.
constexpr std::string_view desktop = R"sh(
xmessage -geometry 500x200+300+400 'another program' &
other_program() { xdotool search --onlyvisible --class Xmessage 2>/dev/null | head -1 | grep .; }
wait_for 30 other_program || echo "NO OTHER PROGRAM"
other=$(other_program)
timeout 10 xdotool windowactivate --sync "$other" || echo "NO KEYBOARD FOR THE OTHER PROGRAM"
"$PROGRAM" >program.log 2>&1 </dev/null &
app=$!
# The item's middle as the server has it now; fails while the item has no window.
centre() {
    local x y w h place
    place=$(geometry "$(item "$1")") || return 1
    read -r x y w h <<<"$place"
    [ -n "$w" ] && echo "$((x + w / 2)) $((y + h / 2))"
}
# Both items stand where they stood a second ago: the strip has its items' final widths.
items_still() {
    local before
    before="$(centre notes) $(centre todos)" || return 1
    sleep 1
    [ "$before" = "$(centre notes) $(centre todos)" ]
}
# The program's viewable windows named as its strip and panels are, taller than the strip: its open
# panels, by decimal id as xdotool gives them; fails when there is none.
panels() {
    local window found=1
    for window in $(xwininfo -root -tree | awk '$2 == "\"TarnwickBar\":" {
            for (i = 3; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+[+-]/) { split($i, size, /[x+-]/); if (size[2] > 40) print $1; break }
        }'); do
        xwininfo -id "$window" </dev/null 2>/dev/null | grep -q 'Map State: IsViewable' || continue
        printf '%d\n' "$window"
        found=0
    done
    return $found
}
# The keyboard has gone where it stays: to the one open panel, or no panel is open.
settled() {
    local open
    open=$(panels)
    [ -z "$open" ] && return 0
    [ "$(wc -l <<<"$open")" = 1 ] && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$open" ]
}
)sh";

// Each click waits for a panel that is not the one open before, then for the keyboard to settle,
// then reads which panels are open.
constexpr std::string_view switchBackAndForth = R"sh(
wait_for 60 item notes && wait_for 10 item todos || { echo "NO ITEMS"; tail -n 20 program.log; }
# Items laid out at start take their widths as their content comes: a centre read before then is
# on the other item by the time of the click.
wait_for 30 items_still || echo "NO STILL ITEMS: notes at $(centre notes), to-dos at $(centre todos)"
at=$(centre notes) || echo "NO NOTES ITEM"
xdotool mousemove $at click 1
wait_for 10 panels || echo "NO FIRST PANEL"
wait_for 5 settled
previous=$(panels)
for i in $(seq $SWITCHES); do
    if (( i % 2 )); then next=todos; else next=notes; fi
    at=$(centre $next) || { echo "SWITCH $i TO $next FAILED: no item"; continue; }
    xdotool mousemove $at click 1
    wait_for 5 eval '[ -n "$(panels | grep -vx "$previous")" ]'
    wait_for 5 settled
    open=$(panels)
    if [ -n "$open" ] && [ "$open" != "$previous" ] && [ "$(wc -l <<<"$open")" = 1 ]; then
        echo "SWITCH $i TO $next OPEN"
    else
        echo "SWITCH $i TO $next FAILED: open [$open], before [$previous], keyboard in $(xdotool getwindowfocus getwindowname 2>/dev/null)"
    fi
    previous=$open
done
)sh";

TEST(BarPanelSwitchProgram, UnderOpenboxEachClickOnTheOtherItemLeavesItsPanelOpen)
{
    if (const auto tool
        = test::missingTool({ "Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "xmessage", "dbus-run-session" }))
        GTEST_SKIP() << "needs " << *tool << " to run the program under openbox on a private display";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();
    test::writeSettingsWithOnly({ BarModuleID::notes, BarModuleID::todos });
    const fs::path script = test::testHome() / "desktop.sh";
    std::ofstream(script) << test::openboxStart << test::windowShellFunctions << desktop << switchBackAndForth
                          << "\nkill $app 2>/dev/null\nwait $app\n";

    const std::string described = test::runOnPrivateDisplay("export PROGRAM='" + test::builtProgram().string()
        + "' SWITCHES=" + std::to_string(switches) + "\nbash '" + script.string() + "'");

    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    const std::regex openedLine("SWITCH \\d+ TO \\w+ OPEN");
    const auto opened = std::distance(
        std::sregex_iterator(described.begin(), described.end(), openedLine), std::sregex_iterator());
    EXPECT_EQ(opened, switches) << described;
}

} // namespace
