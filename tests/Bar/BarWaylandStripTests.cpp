#include "ProgramShell.h"

#include <Support/TestEnvironment.h>

#include <TarnwickBar/Panels/BarPanelStyle.h>
#include <TarnwickPlatform/Support/Base64.h>

#include <QImage>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace tarnwick;
using test::hasTool;
using test::output;

namespace {

namespace fs = std::filesystem;

constexpr int screenWidth = 1920;
constexpr int stripHeight = 22;
// The rightmost item (notes, last of the three in catalogue order) ends 8 px from the right edge;
// every item is wider than 8 px, so this point is on it.
constexpr int itemPointX = screenWidth - 8 - 4;
constexpr int itemPointY = stripHeight / 2;
// The room around a panel's card inside its window, for its shadow: 24 px at the top, 48 px at
// each side. None under sway, whose X windows take the clicks over their whole rectangle.
constexpr int panelRoomTop = 24;
constexpr int panelRoomSide = 48;
constexpr int panelRoomUnderSway = 0;
// The most a script's run under a compositor may take, well inside the test's own limit, so that
// a run that waits on something that never comes fails with its log rather than silently.
constexpr int runLimitSeconds = 280;

// What every script may use: whether sway's window tree holds a text and which window has the
// keyboard, a click of the seat's pointer at a point, waiting up to a number of seconds for a
// command to succeed, whether a panel of the program shows, and ending the program. Every wait is
// bounded and says on the log what it gave up on: the tools that ask a server (sway, the X server,
// the screen copy) are cut off after 10 s, as a compositor or X server that stops answering would
// otherwise hold them, and the script, for ever.
constexpr std::string_view scriptHelpers = R"sh(
bounded() {
    local seconds=$1; shift
    timeout -k 2 "$seconds" "$@"
    local status=$?
    (( status == 124 || status == 137 )) && echo "no answer within $seconds s from: $*" >&2
    return $status
}
swaymsg() { bounded 10 swaymsg "$@"; }
xwininfo() { bounded 10 xwininfo "$@"; }
xprop() { bounded 10 xprop "$@"; }
grim() { bounded 10 grim "$@"; }
tree_has() { swaymsg -t get_tree | grep -q "$1"; }
# What xwininfo tells of the X11 window $1: with an empty id it would wait for a click on a
# window, so none is asked for then, and the log says which window ($2) was not found.
window_info() {
    [ -n "$1" ] || { echo "no window found: $2" >&2; return 1; }
    xwininfo -id "$1"
}
click() {
    swaymsg seat seat0 cursor set "$1" "$2" >/dev/null
    swaymsg seat seat0 cursor press button1 >/dev/null
    swaymsg seat seat0 cursor release button1 >/dev/null
}
wait_for() {
    local seconds=$1 deadline=$((SECONDS + $1)); shift
    until (( SECONDS >= deadline )); do "$@" && return 0; sleep 0.2; done
    echo "gave up after $seconds s waiting for: $*" >&2
    return 1
}
# Ends the program ($app) with SIGTERM and writes its exit status to status.txt; one that has not
# ended 20 s later is said on the log and killed.
end_program() {
    kill "$app" 2>/dev/null
    if ! wait_for 20 eval "! kill -0 $app 2>/dev/null"; then
        echo "the program did not end within 20 s of SIGTERM: killed" >&2
        kill -KILL "$app" 2>/dev/null
    fi
    wait "$app"
    echo $? >"$out/status.txt"
}
panel='^ *0x[0-9a-f]* "TarnwickBar": ("TarnwickBar" "TarnwickBar")'
panel_shows() { xwininfo -root -tree | grep -q "$panel"; }
# Whether the screen shows ink along the top of the 120 px ending at x = $1 (the screen's end when
# empty), where the strip's items are.
items_drawn() {
    grim -t ppm "$SWAY_WORK/drawn.ppm" || return 1
    python3 - "$SWAY_WORK/drawn.ppm" "$1" <<'EOF'
import sys
_, size, _, pixels = open(sys.argv[1], 'rb').read().split(b'\n', 3)
width = int(size.split()[0])
end = int(sys.argv[2] or width)
ink = sum(sum(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) < 300
          for y in range(22) for x in range(end - 120, end))
sys.exit(ink < 20)
EOF
}
# Once the settings window has taken the keyboard as it shows (nothing asks for it again), a
# tiled window of another program, $message, takes it.
give_another_window_the_keyboard() {
    wait_for 60 tree_has '"name": "Tarnwick Pennant Settings"'
    wait_for 30 focused_is 'Tarnwick Pennant Settings'
    xmessage -geometry 300x100 tiled >/dev/null 2>&1 &
    message=$!
    wait_for 15 tree_has '"class": "Xmessage"'
    swaymsg '[class="Xmessage"] focus' >/dev/null
    wait_for 15 focused_is xmessage
}
# Puts the test's settings in place, starts the seat helper, which reads what the script writes
# to descriptor 5, and the program, as $app, with the environment given (NAME=VALUE...).
start_program() {
    mkdir -p "$HOME/.config/tarnwick"
    cp "$out/settings.json" "$HOME/.config/tarnwick/app.hollowmarsh.bar.json"
    mkfifo "$SWAY_WORK/keys"
    '@SEAT@' <"$SWAY_WORK/keys" >"$out/seat.log" 2>&1 &
    exec 5>"$SWAY_WORK/keys"
    env "$@" '@PROGRAM@' >"$out/program.log" 2>&1 &
    app=$!
}
)sh";

// Runs under a private headless sway: the program with three items (keep awake, appearance,
// notes), waits for it to settle (its settings window shows at launch), then opens a tiled X11
// window of another program and gives it the keyboard. When the strip is a layer surface: clicks
// the notes item, waits, types "qzxw" into its panel and presses Escape, recording the windows
// while the panel shows and after; opens the panel again and clicks the other program's window;
// records the window tree, the screen and the X11 windows; and last Ctrl-drags the notes item
// off the strip, keeping the settings that follow, and ends the program with SIGTERM, keeping its
// exit status. Keys are evdev codes for the seat helper.
constexpr std::string_view swayScript = R"sh(
set -u
out='@OUT@'
settings="$HOME/.config/tarnwick/app.hollowmarsh.bar.json"
start_program @ENV@
give_another_window_the_keyboard
swaymsg -t get_tree >"$out/tree-before.json"
if [ '@CLICK@' = yes ]; then
    click @X@ @Y@
    # A click a busy machine lost is made again; a slow one is waited for.
    wait_for 15 panel_shows || { click @X@ @Y@; wait_for 15 panel_shows; }
    # The panel must stay open though another program had the keyboard.
    sleep 2
    xwininfo -root -tree >"$out/windows-panel.txt"
    grim "$out/panel.png"
    for key in 16 44 45 17; do echo "key $key" >&5; done
    wait_for 15 grep -rlq qzxw "$HOME"
    echo "key 1" >&5
    wait_for 15 eval '! panel_shows'
    grep -rl qzxw "$HOME" >"$out/typed.txt" 2>/dev/null
    xwininfo -root -tree >"$out/windows-closed.txt"
    # The strip lets the keyboard go a moment after the panel is gone.
    wait_for 15 focused_is xmessage
    swaymsg -t get_tree >"$out/tree-closed.json"
    sleep 1
    click @X@ @Y@
    wait_for 15 panel_shows && sleep 1 && panel_shows && echo open >"$out/reopened.txt"
    outside=$(swaymsg -t get_tree | python3 -c '
import json, sys
def find(node):
    if node.get("window_properties", {}).get("class") == "Xmessage":
        r = node["rect"]; return "%d %d" % (r["x"] + r["width"] // 2, r["y"] + r["height"] // 2)
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = find(child)
        if found: return found
print(find(json.load(sys.stdin)) or "")')
    click $outside
    wait_for 15 eval '! panel_shows' && echo closed >"$out/outside.txt"
    sleep 1
fi
swaymsg -t get_tree >"$out/tree.json"
xwininfo -root -tree >"$out/windows.txt"
dock=$(awk '/"TarnwickBar": \("TarnwickBar" "TarnwickBar"\)/ { print $1; exit }' "$out/windows.txt")
# The dock draws a moment after sway gives it its tile: the shot waits for the items' ink.
items_end=$([ -n "$dock" ] && xwininfo -id "$dock" | awk '/Absolute upper-left X:/ { x = $4 } /Width:/ { print x + $2 }')
wait_for 15 items_drawn "${items_end:-}"
grim "$out/screen.png"
[ -n "$dock" ] && xprop -id "$dock" _NET_WM_STRUT_PARTIAL _NET_WM_WINDOW_TYPE >"$out/dock.txt" 2>&1
if [ '@CLICK@' = yes ]; then
    cp "$settings" "$SWAY_WORK/settings-before.json"
    echo "down 29" >&5
    sleep 0.5
    swaymsg seat seat0 cursor set @X@ @Y@ >/dev/null
    for step in press "move 0 5" "move 0 60" "move 0 60" release; do echo "$step" >&5; done
    sleep 0.5
    echo "up 29" >&5
    wait_for 15 eval '! cmp -s "$settings" "$SWAY_WORK/settings-before.json"'
    cp "$settings" "$out/settings-after.json"
fi
kill -0 $app 2>/dev/null && echo running >"$out/alive.txt"
kill $message 2>/dev/null
end_program
exec 5>&-
)sh";

// Runs under a private headless sway: the program with the notes item alone, and xev's window
// tiled beside its settings window, which has the keyboard. Opens the notes panel, clicks 24 px
// left of its card, over xev's window, and types "qwq" and Return. Records whether the panel
// closed, the notes, and the keys xev was given.
constexpr std::string_view besideCardScript = R"sh(
set -u
out='@OUT@'
start_program
wait_for 60 tree_has '"name": "Tarnwick Pennant Settings"'
sleep 1
xev -name beneath >"$out/xev.log" 2>&1 &
beneath=$!
wait_for 15 tree_has '"name": "beneath"'
swaymsg '[title="Tarnwick Pennant Settings"] focus' >/dev/null
sleep 1
for _ in 1 2 3; do
    click @X@ @Y@
    wait_for 5 panel_shows && break
done
sleep 1
read -r x y w h <<<"$(window_info "$(xwininfo -root -tree | grep "$panel" | awk '{ print $1; exit }')" panel |
    awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } /^ *Width/ { w = $NF }
        /^ *Height/ { h = $NF } END { print x, y, w, h }')"
# The card is centred across the window, and its upper third is inside it whatever room lies below.
click $((x + (w - @CARD@) / 2 - 24)) $((y + h / 3))
wait_for 5 eval '! panel_shows' && echo closed >"$out/closed.txt"
sleep 1
for key in 16 17 16 28; do echo "key $key" >&5; done
sleep 2
grep -rl qwq "$HOME/.local/share" >"$out/typed.txt" 2>/dev/null
kill $beneath 2>/dev/null
end_program
exec 5>&-
)sh";

// Runs under a private headless sway: the program with the date and to-dos items (to-dos the
// rightmost) and the seat's pointer, waits for it to settle, clicks the date item and then, with its panel open, the
// to-dos item at mid-height, where the room above the date panel's card reaches over the strip.
// Records the panels' windows after each click.
constexpr std::string_view switchScript = R"sh(
set -u
out='@OUT@'
start_program
panels() { xwininfo -root -tree | awk '/^ *0x[0-9a-f]* "TarnwickBar": \("TarnwickBar" "TarnwickBar"\)/ { print $1 }'; }
wait_for 60 tree_has '"name": "Tarnwick Pennant Settings"'
sleep 1
# The first click after start may only give the strip the pointer; a user would click again.
for _ in 1 2 3; do
    click @DATE_X@ @Y@
    wait_for 5 eval '[ -n "$(panels)" ]' && break
done
sleep 1
first=$(panels)
xwininfo -root -tree >"$out/windows-first.txt"
click @X@ @Y@
wait_for 10 eval '[ -n "$(panels | grep -vx "$first")" ]'
sleep 1
panels >"$out/panels-after.txt"
echo "$first" >"$out/panels-first.txt"
xwininfo -root -tree >"$out/windows-after.txt"
end_program
exec 5>&-
)sh";

// Runs under a private headless sway at the output's scale: the program with the notes item the
// rightmost, 8 points from the output's right edge. Presses the middle of the item, then the
// middle of its last physical pixel row, of its last column and of its last pixel, given in the
// compositor's logical coordinates, which are fractional there. Says after each press whether a
// panel opened (PANEL FROM or NOTHING FROM, in presses.txt) and closes it again.
constexpr std::string_view lastPixelsScript = R"sh(
set -u
out='@OUT@'
start_program
wait_for 60 tree_has '"name": "Tarnwick Pennant Settings"'
sleep 1
read -r right half <<<"$(swaymsg -t get_outputs | python3 -c '
import json, sys
output = json.load(sys.stdin)[0]
print(output["rect"]["width"] - 8, 0.5 / output["scale"])')"
middle="$((right - 4)) 11"
press() {
    # The first click after start may only give the strip the pointer; a user would click again.
    for _ in 1 2; do
        click "$1" "$2"
        wait_for 5 panel_shows && break
    done
    if panel_shows; then echo "PANEL FROM $3"; else echo "NOTHING FROM $3"; fi >>"$out/presses.txt"
    for _ in 1 2; do
        panel_shows || break
        click $middle
        wait_for 5 eval '! panel_shows'
    done
    # Past the time in which the click that closed a panel does not open it again.
    sleep 0.6
}
last_row=$(python3 -c "print(22 - $half)")
last_column=$(python3 -c "print($right - $half)")
press $middle "THE MIDDLE"
press $((right - 4)) "$last_row" "THE LAST ROW"
press "$last_column" 11 "THE LAST COLUMN"
press "$last_column" "$last_row" "THE LAST PIXEL"
end_program
exec 5>&-
)sh";

// Runs under a private headless sway: the program with the shelf alone on, a file in the home's
// Documents, and a Wayland program that drags that file: pressed on its window, the drag goes
// over the strip onto the shelf's item and is let go there. Records what the dragging program
// went through and the shared documents after.
constexpr std::string_view dropScript = R"sh(
set -u
out='@OUT@'
mkdir -p "$HOME/Documents"
printf 'kept\n' >"$HOME/Documents/Dropped Report.txt"
echo "$HOME" >"$out/home.txt"
start_program
wait_for 60 tree_has '"name": "Tarnwick Pennant Settings"'
sleep 1
list=$(printf '# dragged\r\nfile://%s/Documents/Dropped%%20Report.txt\r\n' "$HOME")
# The drag source leaves its Wayland objects to its exit, which a sanitized build counts as leaks.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 '@DRAG@' "$list" >"$out/drag.log" 2>&1 &
drag=$!
wait_for 15 tree_has '"app_id": "tarnwick-drag-source"'
sleep 1
source=$(swaymsg -t get_tree | python3 -c '
import json, sys
def find(node):
    if node.get("app_id") == "tarnwick-drag-source":
        r = node["rect"]; return "%d %d" % (r["x"] + r["width"] // 2, r["y"] + r["height"] // 2)
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = find(child)
        if found: return found
print(find(json.load(sys.stdin)) or "")')
swaymsg seat seat0 cursor set $source >/dev/null
swaymsg seat seat0 cursor press button1 >/dev/null
wait_for 10 grep -q dragging "$out/drag.log"
swaymsg seat seat0 cursor set 960 @Y@ >/dev/null
swaymsg seat seat0 cursor set @X@ @Y@ >/dev/null
wait_for 10 grep -q 'target text/uri-list' "$out/drag.log"
swaymsg seat seat0 cursor release button1 >/dev/null
wait_for 15 grep -q -e finished -e cancelled "$out/drag.log"
wait_for 15 grep -rq 'Dropped Report' "$XDG_DATA_HOME/Tarnwick/Shared"
cp -r "$XDG_DATA_HOME/Tarnwick/Shared" "$out/shared" 2>/dev/null
wait_for 15 eval "! kill -0 $drag 2>/dev/null" || kill -KILL $drag 2>/dev/null
wait $drag
echo $? >"$out/drag-status.txt"
kill -0 $app 2>/dev/null && echo running >"$out/alive.txt"
end_program
exec 5>&-
)sh";

// Runs under a private headless sway whose first output is at scale 2: the program, then a
// second output beside the first, whose place and scale change; records the first output's
// picture, the outputs, and the window tree with another program's window on the second output.
constexpr std::string_view outputsScript = R"sh(
set -u
out='@OUT@'
mkdir -p "$HOME/.config/tarnwick"
cp "$out/settings.json" "$HOME/.config/tarnwick/app.hollowmarsh.bar.json"
'@PROGRAM@' >"$out/program.log" 2>&1 &
app=$!
wait_for 60 tree_has '"name": "Tarnwick Pennant Settings"'
sleep 1
swaymsg create_output >/dev/null
wait_for 10 eval 'swaymsg -t get_outputs | grep -q HEADLESS-2'
swaymsg output HEADLESS-2 position 960 0 >/dev/null
sleep 0.5
swaymsg output HEADLESS-2 scale 1 >/dev/null
swaymsg output HEADLESS-2 position 1000 0 >/dev/null
sleep 1
grim -o HEADLESS-1 "$out/primary.png"
swaymsg focus output HEADLESS-2 >/dev/null
xmessage -title second -geometry 300x100 second >/dev/null 2>&1 &
message=$!
wait_for 15 tree_has '"class": "Xmessage"'
sleep 0.5
swaymsg -t get_tree >"$out/tree.json"
swaymsg -t get_outputs >"$out/outputs.json"
grim "$out/screen.png"
kill -0 $app 2>/dev/null && echo running >"$out/alive.txt"
kill $message 2>/dev/null
end_program
)sh";

// Runs under a sway nested in a headless one, whose first output is at scale 2: a second output
// beside it, focused, then the program; then the outputs swap places, the first output goes
// away, another comes, and the strip's output goes away again. After each step: clicks the
// rightmost point of the strip on the output it should be on (@STEPS@ names each step's), records
// the outputs and the windows with the panel open, and clicks the item again to close it. Ends
// the program with SIGTERM, keeping its exit status.
constexpr std::string_view movingOutputsScript = R"sh(
set -u
out='@OUT@'
mkdir -p "$HOME/.config/tarnwick"
cp "$out/settings.json" "$HOME/.config/tarnwick/app.hollowmarsh.bar.json"
# The seat's pointer, which a nested sway has only from a device.
mkfifo "$SWAY_WORK/keys"
'@SEAT@' <"$SWAY_WORK/keys" >"$out/seat.log" 2>&1 &
exec 5>"$SWAY_WORK/keys"
has_output() { swaymsg -t get_outputs | grep -q "\"$1\""; }
close_output() {
    SWAYSOCK=$OUTER_SWAYSOCK swaymsg "[title=\"wlroots - $1\"] kill" >/dev/null
    wait_for 10 eval "! has_output $1"
}
# The X server's screens, which the program's screens follow, are where sway's outputs are (as
# recorded for the step).
screens_follow() {
    swaymsg -t get_outputs >"$1"
    python3 -c '
import json, subprocess, sys
outputs = {"%dx%d+%d+%d" % (o["rect"]["width"], o["rect"]["height"], o["rect"]["x"], o["rect"]["y"])
    for o in json.load(open(sys.argv[1]))}
monitors = subprocess.run(["xrandr", "--listmonitors"], capture_output=True, text=True, timeout=10).stdout
screens = {word.split("/")[0] + "x" + word.split("x")[1].split("/")[0] + "+" + "+".join(word.split("+")[1:])
    for line in monitors.splitlines()[1:] for word in line.split()[2:3]}
sys.exit(outputs != screens)' "$1"
}
step() {
    wait_for 15 screens_follow "$out/$1-outputs.json"
    sleep 1
    point=$(python3 -c '
import json, sys
for output in json.load(open(sys.argv[1])):
    if output["name"] == sys.argv[2]:
        r = output["rect"]; print(r["x"] + r["width"] - 12, r["y"] + 11)' "$out/$1-outputs.json" "$2")
    echo "$point" >"$out/$1-click.txt"
    # The program hears of the screens later than the X server does, and may remake the strip
    # under the first click; a user would click again.
    for attempt in 1 2 3; do
        click $point
        wait_for 5 panel_shows && break
    done
    sleep 1
    xwininfo -root -tree >"$out/$1-windows.txt"
    [ "$1" = moved ] && grim "$out/moved.png"
    click $point
    wait_for 15 eval '! panel_shows'
}
swaymsg create_output >/dev/null
wait_for 10 has_output WL-2
swaymsg output WL-2 scale 1 >/dev/null
swaymsg focus output WL-2 >/dev/null
sleep 1
'@PROGRAM@' >"$out/program.log" 2>&1 &
app=$!
wait_for 60 eval 'swaymsg -t get_tree | grep -q "\"name\": \"Tarnwick Pennant Settings\""'
step start WL-1
swaymsg output WL-2 pos 0 0 >/dev/null
swaymsg output WL-1 pos 1920 0 >/dev/null
step moved WL-1
close_output WL-1
step removed WL-2
swaymsg create_output >/dev/null
wait_for 10 has_output WL-3
step added WL-2
close_output WL-2
step removedAgain WL-3
kill -0 $app 2>/dev/null && echo running >"$out/alive.txt"
end_program
exec 5>&-
)sh";

// Runs under a private headless sway: the program with three items (keep awake, appearance,
// notes), and a tiled X11 window of another program with the keyboard. A later start with
// --focus-bar puts the keyboard on the layer surface's first item; Right twice and Return open the
// notes panel, which takes "qzxw"; Escape closes it and Escape again gives the keyboard back to
// the other window. Keys are evdev codes for the seat helper.
constexpr std::string_view swayKeyboardScript = R"sh(
set -u
out='@OUT@'
start_program
give_another_window_the_keyboard
timeout 20 '@PROGRAM@' --focus-bar >"$out/second.log" 2>&1 || echo "NO END OF THE SECOND START"
sleep 2
for key in 106 106 28; do echo "key $key" >&5; sleep 0.5; done
wait_for 15 panel_shows && echo opened >"$out/opened.txt"
sleep 1
for key in 16 44 45 17; do echo "key $key" >&5; done
wait_for 15 grep -rlq qzxw "$HOME/.local/share" && echo typed >"$out/typed.txt"
echo "key 1" >&5
wait_for 15 eval '! panel_shows'
sleep 1
echo "key 1" >&5
wait_for 15 focused_is xmessage && echo back >"$out/back.txt"
kill $message 2>/dev/null
end_program
exec 5>&-
)sh";

// Runs under a private headless KWin or mutter: the program with the date and notes on, waits
// for its settings window, then maximises an X11 window of another program and records where it
// went. Where the strip is an X11 dock (@CLICK@), clicks the date item there and records the
// windows with its panel open. Ends the program with SIGTERM, keeping its exit status: its items
// leave the strip one by one as it ends.
constexpr std::string_view desktopScript = R"sh(
set -u
out='@OUT@'
mkdir -p "$HOME/.config/tarnwick"
cp "$out/settings.json" "$HOME/.config/tarnwick/app.hollowmarsh.bar.json"
'@PROGRAM@' >"$out/program.log" 2>&1 &
app=$!
shows() { xwininfo -root -tree | grep -q "$1"; }
viewable_panels() {
    xwininfo -root -tree | awk '/"TarnwickBar": \("TarnwickBar" "TarnwickBar"\)/ { print $1 }' | while read -r id; do
        info=$(window_info "$id" panel)
        echo "$info" | grep -q IsViewable && ! echo "$info" | grep -q 'Height: 22$' && echo "$id"
    done
}
wait_for 60 shows '"Tarnwick Pennant Settings"'
sleep 1
xmessage -title maximised -geometry 300x100 maximised >/dev/null 2>&1 &
message=$!
wait_for 15 eval 'wmctrl -l | grep -q maximised'
wmctrl -r maximised -b add,maximized_vert,maximized_horz
sleep 1.5
xwininfo -name maximised >"$out/maximised.txt"
if [ '@CLICK@' = yes ]; then
    item=$(xwininfo -root -tree | awk '/"bar\.date\./ { print $1; exit }')
    window_info "$item" 'the date item' >"$out/item.txt"
    x=$(awk '/Absolute upper-left X/ { print $4 }' "$out/item.txt")
    width=$(awk '/Width:/ { print $2 }' "$out/item.txt")
    xdotool mousemove $((x + width / 2)) 11 click 1
    wait_for 15 eval '[ -n "$(viewable_panels)" ]'
    sleep 1
    panel=$(viewable_panels | head -1)
    window_info "$panel" 'a viewable panel' >"$out/panel.txt"
fi
kill -0 $app 2>/dev/null && echo running >"$out/alive.txt"
kill $message 2>/dev/null
end_program
)sh";

fs::path builtProgram()
{
    std::error_code error;
    const auto tests = fs::read_symlink("/proc/self/exe", error);
    return tests.parent_path().parent_path() / "TarnwickBar" / "TarnwickBar";
}

fs::path seatHelper()
{
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path() / "TarnwickWaylandSeat";
}

fs::path dragSource()
{
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path() / "TarnwickWaylandDragSource";
}

fs::path headlessSway()
{
    return fs::path(TARNWICK_FIXTURES_DIR) / ".." / ".." / "scripts" / "headless-sway";
}

std::string readFile(const fs::path &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Rect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The X11 window whose line in `xwininfo -root -tree` matches `pattern`, with its geometry.
std::optional<Rect> xWindow(const std::string &windows, const std::string &pattern)
{
    std::smatch match;
    if (!std::regex_search(windows, match,
            std::regex(pattern + R"re([^\n]*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+))re")))
        return std::nullopt;
    return Rect { std::stoi(match[3]), std::stoi(match[4]), std::stoi(match[1]), std::stoi(match[2]) };
}

// The sway tree's view named `name`, or the focused view when `name` is empty.
std::optional<Rect> swayView(const nlohmann::json &node, const std::string &name)
{
    const bool wanted = name.empty() ? node.value("focused", false) : node.value("name", "") == name;
    if (node.contains("window_properties") && wanted) {
        const auto &rect = node.at("rect");
        return Rect { rect.at("x"), rect.at("y"), rect.at("width"), rect.at("height") };
    }
    for (const char *children : { "nodes", "floating_nodes" }) {
        for (const auto &child : node.value(children, nlohmann::json::array())) {
            if (auto found = swayView(child, name))
                return found;
        }
    }
    return std::nullopt;
}

fs::path headlessDesktop()
{
    return fs::path(TARNWICK_FIXTURES_DIR) / ".." / ".." / "scripts" / "headless-desktop";
}

// A number `xwininfo -id` gives for a window, after its label ("Absolute upper-left X:", "Width:").
std::optional<int> xwininfoValue(const std::string &description, const std::string &label)
{
    std::smatch match;
    if (!std::regex_search(description, match, std::regex(label + R"re(\s+(-?\d+))re")))
        return std::nullopt;
    return std::stoi(match[1]);
}

// SIGTERM ended the program run in `folder` through its shut-down sequence, with status 0 and
// without a word from Qt about a timer or thread it could no longer use.
void expectEndedQuietly(const fs::path &folder)
{
    const std::string log = readFile(folder / "program.log");
    EXPECT_EQ(readFile(folder / "status.txt"), "0\n") << log << readFile(folder / "run.log");
    EXPECT_EQ(log.find("QObject::"), std::string::npos) << log;
    EXPECT_EQ(log.find("QThread"), std::string::npos) << log;
}

class BarWaylandStrip : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *tool : { "sway", "swaymsg", "grim", "xwininfo", "xprop", "xmessage", "xrandr", "setpriv",
                 "dbus-run-session" }) {
            if (!hasTool(tool))
                GTEST_SKIP() << "needs " << tool << " to run the program under a headless sway";
        }
        if (!fs::exists(builtProgram()) || !fs::exists(seatHelper()) || !fs::exists(dragSource()))
            GTEST_SKIP() << "the program or the test helpers are not built beside the tests";
        // sway will not run as root: then the program runs as nobody, who must be able to reach it.
        if (geteuid() == 0
            && output("setpriv --reuid=65534 --regid=65534 --clear-groups test -x '"
                   + builtProgram().string() + "' && echo reachable")
                != "reachable\n")
            GTEST_SKIP() << "the build tree cannot be reached by the unprivileged user sway runs as";
    }

    // Runs the script with the layer shell offered or hidden (clicking and typing only where it
    // is offered and `clicks`), with `outputSettings` added to the output's settings; answers the folder
    // of what it recorded, or none (with the test skipped) when sway cannot start here.
    std::optional<fs::path> runUnderSway(bool layerShell, const std::string &name, bool clicks = true,
        const std::string &outputSettings = "")
    {
        return runScript(std::string(swayScript), name, { "keepAwake", "appearance", "notes" },
            { { "@ENV@", layerShell ? "" : "TARNWICK_LAYER_SHELL=off" },
                { "@CLICK@", layerShell && clicks ? "yes" : "no" } },
            outputSettings);
    }

    // Runs `script` under a private headless sway with the program's `modules` on, its keys
    // replaced by `values` and by the common ones (@OUT@, @SEAT@, @DRAG@, @PROGRAM@, @X@, @Y@).
    std::optional<fs::path> runScript(std::string script, const std::string &name,
        const std::vector<std::string> &modules, const std::vector<std::pair<std::string, std::string>> &values,
        const std::string &outputSettings = "")
    {
        // Without borders a tiled window's rectangle is the room the compositor gives it.
        const std::string outputLine = outputSettings.empty() ? "" : " -c 'output HEADLESS-1 " + outputSettings + "'";
        return runUnder(headlessSway().string() + " -c 'default_border none'" + outputLine, std::move(script), name,
            modules, values);
    }

    // The same, under `launcher` (a command that runs the one after it under a compositor).
    std::optional<fs::path> runUnder(const std::string &launcher, std::string script, const std::string &name,
        const std::vector<std::string> &modules, const std::vector<std::pair<std::string, std::string>> &values)
    {
        // The compositor, the program and the tools may run as another user: the folder is everyone's.
        const fs::path folder = fs::temp_directory_path() / ("tarnwick-wayland-" + name + "-"
            + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::all);
        writeSettings(folder / "settings.json", modules);
        script.insert(0, std::string(scriptHelpers) + std::string(test::swayFocusFunction));
        const auto put = [&script](const std::string &key, const std::string &value) {
            script = std::regex_replace(script, std::regex(key), value);
        };
        for (const auto &[key, value] : values)
            put(key, value);
        put("@OUT@", folder.string());
        put("@SEAT@", seatHelper().string());
        put("@DRAG@", dragSource().string());
        put("@PROGRAM@", builtProgram().string());
        put("@X@", std::to_string(itemPointX));
        put("@Y@", std::to_string(itemPointY));
        std::ofstream(folder / "script.sh") << script;
        // The compositor, the script and all they started are one process group, which timeout
        // ends whole.
        const std::string command = "timeout -k 10 " + std::to_string(runLimitSeconds) + " " + launcher
            + " -- bash " + (folder / "script.sh").string() + " >" + (folder / "run.log").string() + " 2>&1; echo $?";
        const std::string status = output(command);
        if (status == "77\n") {
            m_skipReason = readFile(folder / "run.log");
            fs::remove_all(folder);
            return std::nullopt;
        }
        if (status == "124\n" || status == "137\n")
            ADD_FAILURE() << "the run under " << name << " did not end within " << runLimitSeconds
                          << " s and was ended; what it did and gave up on:\n" << readFile(folder / "run.log");
        m_folders.push_back(folder);
        return folder;
    }

    void TearDown() override
    {
        for (const auto &folder : m_folders)
            fs::remove_all(folder);
    }

private:
    static void writeSettings(const fs::path &file, const std::vector<std::string> &ids)
    {
        nlohmann::json modules = nlohmann::json::array();
        for (const auto &id : ids)
            modules.push_back({ { "id", id }, { "isOn", true } });
        const nlohmann::json settings {
            { "version", 1 }, { "welcomeFinished", true }, { "modules", modules }
        };
        std::ofstream(file) << nlohmann::json {
            { "bar.settings", { { "data", Base64::encode(settings.dump()) } } }
        }.dump();
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                | fs::perms::others_read);
    }

    std::vector<fs::path> m_folders;

protected:
    std::string m_skipReason;
};

// How the items along the top of a screen shot at scale 2 are drawn: the 2 x 2 blocks with ink,
// and those with detail inside them (an item upscaled by the compositor has none).
struct Sharpness
{
    int ink = 0;
    int detailedBlocks = 0;
};

Sharpness sharpnessAtScale2(const QImage &screen)
{
    constexpr int scale = 2;
    const int width = screen.width();
    const QRgb background = screen.pixel(width - 2, stripHeight);
    Sharpness sharpness;
    for (int y = 0; y < stripHeight * scale; y += scale) {
        for (int x = width - 240; x < width - 8 * scale; x += scale) {
            const QRgb corner = screen.pixel(x, y);
            bool inked = false;
            bool uniform = true;
            for (const QPoint offset : { QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1) }) {
                const QRgb pixel = screen.pixel(x + offset.x(), y + offset.y());
                inked = inked || qGray(pixel) < qGray(background) - 96;
                uniform = uniform && std::abs(qGray(pixel) - qGray(corner)) <= 24;
            }
            sharpness.ink += inked;
            sharpness.detailedBlocks += !uniform;
        }
    }
    return sharpness;
}

// How many of the two pictures' pixels differ by more than `tolerance` in a channel.
int differingPixels(const QImage &a, const QImage &b, int tolerance)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb one = a.pixel(x, y);
            const QRgb two = b.pixel(x, y);
            differing += std::abs(qRed(one) - qRed(two)) > tolerance
                || std::abs(qGreen(one) - qGreen(two)) > tolerance
                || std::abs(qBlue(one) - qBlue(two)) > tolerance;
        }
    }
    return differing;
}

TEST_F(BarWaylandStrip, HoldsTheTopEdgeOfSwayAndOpensTheClickedItemsPanelUnderIt)
{
    const auto folder = runUnderSway(true, "layer");
    if (!folder)
        GTEST_SKIP() << "sway cannot start here: " << m_skipReason;
    const std::string log = readFile(*folder / "program.log");
    ASSERT_NE(log.find("as a layer surface of the Wayland compositor"), std::string::npos) << log;

    // Windows are tiled below the strip's exclusive zone.
    const auto tree = nlohmann::json::parse(readFile(*folder / "tree.json"), nullptr, false);
    const auto tiled = swayView(tree, "xmessage");
    ASSERT_TRUE(tiled) << tree.dump();
    EXPECT_EQ(tiled->y, stripHeight);
    // The strip is no X11 window on the compositor's screen.
    EXPECT_FALSE(swayView(tree, "TarnwickBar"));

    // The compositor shows the items' pixels along the top edge: ink on the strip's background,
    // the rightmost item's ink ending within its 8 px margin.
    const QImage screen(QString::fromStdString((*folder / "screen.png").string()));
    ASSERT_EQ(screen.size(), QSize(screenWidth, 1080));
    const QRgb background = screen.pixel(screenWidth - 2, itemPointY);
    int ink = 0;
    for (int y = 0; y < stripHeight; ++y) {
        for (int x = screenWidth - 120; x < screenWidth - 8; ++x)
            ink += qGray(screen.pixel(x, y)) < qGray(background) - 96;
    }
    EXPECT_GT(ink, 60) << "no items' pixels along the top edge";
    for (int x = screenWidth - 8; x < screenWidth; ++x)
        EXPECT_EQ(screen.pixel(x, itemPointY), background) << x;

    // Another program's window had the keyboard when the item was clicked.
    const auto before = nlohmann::json::parse(readFile(*folder / "tree-before.json"), nullptr, false);
    const auto focused = swayView(before, "");
    ASSERT_TRUE(focused) << before.dump();
    EXPECT_EQ(focused->x, swayView(before, "xmessage")->x);

    // The click opened the notes panel, which stayed open: its card hangs under the item.
    const auto panel = xWindow(readFile(*folder / "windows-panel.txt"),
        R"re(\n\s*0x[0-9a-f]+ "TarnwickBar": \("TarnwickBar" "TarnwickBar"\))re");
    ASSERT_TRUE(panel) << readFile(*folder / "windows-panel.txt");
    EXPECT_GE(panel->y + panelRoomUnderSway, stripHeight);
    EXPECT_LE(panel->y + panelRoomUnderSway, stripHeight + 16);
    EXPECT_LE(panel->x + panelRoomUnderSway, itemPointX);
    EXPECT_GE(panel->x + panel->width - panelRoomUnderSway, itemPointX);
    EXPECT_EQ(readFile(*folder / "alive.txt"), "running\n");

    // The panel took the keys: what was typed is in the notes, and Escape closed it, giving the
    // keyboard back to the window that had it.
    EXPECT_NE(readFile(*folder / "typed.txt").find("notes"), std::string::npos)
        << "the typed keys did not reach the notes panel\n" << readFile(*folder / "program.log");
    EXPECT_FALSE(xWindow(readFile(*folder / "windows-closed.txt"),
        R"re(\n\s*0x[0-9a-f]+ "TarnwickBar": \("TarnwickBar" "TarnwickBar"\))re"))
        << "Escape did not close the panel";
    const auto afterEscape = nlohmann::json::parse(readFile(*folder / "tree-closed.json"), nullptr, false);
    const auto refocused = swayView(afterEscape, "");
    ASSERT_TRUE(refocused) << afterEscape.dump();
    EXPECT_EQ(refocused->x, swayView(afterEscape, "xmessage")->x);

    // Opened again, it stays until a click on the other program's window closes it.
    EXPECT_EQ(readFile(*folder / "reopened.txt"), "open\n");
    EXPECT_EQ(readFile(*folder / "outside.txt"), "closed\n");

    // Ctrl held on the seat (the X server does not see it) made the press a drag, which took
    // the notes item off the strip and so turned the module off.
    const auto stored = nlohmann::json::parse(readFile(*folder / "settings-after.json"), nullptr, false);
    ASSERT_FALSE(stored.is_discarded()) << "the settings did not change after the Ctrl-drag";
    const auto decoded = Base64::decode(stored["bar.settings"].value("data", ""));
    ASSERT_TRUE(decoded);
    const auto settings = nlohmann::json::parse(*decoded, nullptr, false);
    bool notesOn = true;
    for (const auto &module : settings.value("modules", nlohmann::json::array())) {
        if (module.value("id", "") == "notes")
            notesOn = module.value("isOn", true);
    }
    EXPECT_FALSE(notesOn) << settings.dump();
    expectEndedQuietly(*folder);
}

TEST_F(BarWaylandStrip, FocusBarPutsTheKeyboardOnTheLayerSurfaceWhoseKeysOpenAPanelAndGiveItBack)
{
    const auto folder = runScript(std::string(swayKeyboardScript), "keyboard", { "keepAwake", "appearance", "notes" }, {});
    if (!folder)
        GTEST_SKIP() << "sway cannot start here: " << m_skipReason;
    const std::string log = readFile(*folder / "program.log");
    ASSERT_NE(log.find("as a layer surface of the Wayland compositor"), std::string::npos) << log;
    EXPECT_EQ(readFile(*folder / "opened.txt"), "opened\n") << "Right, Right and Return opened no panel\n" << log;
    EXPECT_EQ(readFile(*folder / "typed.txt"), "typed\n") << "the keys did not reach the notes panel\n" << log;
    EXPECT_EQ(readFile(*folder / "back.txt"), "back\n") << "Escape on the bar did not give the keyboard back";
}

TEST_F(BarWaylandStrip, WithThePanelOpenAClickAtMidHeightOnTheNextItemSwitchesPanels)
{
    // The date item is wider than 60 px and stands left of the to-dos item, which is narrower.
    const auto folder = runScript(std::string(switchScript), "switch", { "date", "todos" },
        { { "@DATE_X@", std::to_string(itemPointX - 56) } });
    if (!folder)
        GTEST_SKIP() << "sway cannot start here: " << m_skipReason;
    const std::string first = readFile(*folder / "panels-first.txt");
    ASSERT_NE(first, "") << "the click on the date item opened no panel\n" << readFile(*folder / "program.log");
    const auto panel = xWindow(readFile(*folder / "windows-first.txt"),
        R"re(\n\s*0x[0-9a-f]+ "TarnwickBar": \("TarnwickBar" "TarnwickBar"\))re");
    ASSERT_TRUE(panel) << readFile(*folder / "windows-first.txt");
    // The date panel's window spans the to-dos item across.
    ASSERT_LE(panel->x, itemPointX);
    ASSERT_GE(panel->x + panel->width, itemPointX);
    const std::string after = readFile(*folder / "panels-after.txt");
    EXPECT_NE(after, "") << "the click on the to-dos item closed the date panel\n" << readFile(*folder / "windows-after.txt");
    EXPECT_NE(after, first) << "the click on the to-dos item did not reach it\n" << readFile(*folder / "windows-after.txt");
}

// At scale 2 the last physical row of a 22-point item starts at 21.5 points, at 1.5 at 21.33: the
// press there is the item's, never rounded out of it.
TEST_F(BarWaylandStrip, EveryPhysicalPixelOfAnItemTakesItsClickAtDoubleAndFractionalScales)
{
    for (const std::string scale : { "2", "1.5" }) {
        SCOPED_TRACE("at scale " + scale);
        const auto folder = runScript(std::string(lastPixelsScript), "last-pixels-" + scale,
            { "keepAwake", "appearance", "notes" }, {}, "scale " + scale);
        if (!folder)
            GTEST_SKIP() << "sway cannot start here: " << m_skipReason;
        const std::string presses = readFile(*folder / "presses.txt");
        ASSERT_NE(presses.find("PANEL FROM THE MIDDLE\n"), std::string::npos)
            << presses << readFile(*folder / "program.log");
        for (const char *where : { "THE LAST ROW", "THE LAST COLUMN", "THE LAST PIXEL" })
            EXPECT_NE(presses.find(std::string("PANEL FROM ") + where + "\n"), std::string::npos) << where << "\n" << presses;
    }
}

// sway gives an X11 window the clicks over its whole rectangle, whatever input region the window
// sets. A click beside a panel's card reaches the window beneath; it closes the panel too, and the
// keys typed next go to that window, not to the one that had the keyboard before.
TEST_F(BarWaylandStrip, AClickBesideAPanelsCardClosesItAndTheNextKeysGoToTheWindowClicked)
{
    if (!hasTool("xev"))
        GTEST_SKIP() << "needs xev to take the keys beneath the panel";
    const auto folder = runScript(std::string(besideCardScript), "beside", { "notes" },
        { { "@CARD@", std::to_string(static_cast<int>(BarPanelMetrics::width)) } });
    if (!folder)
        GTEST_SKIP() << "sway cannot start here: " << m_skipReason;
    const std::string log = readFile(*folder / "program.log");
    EXPECT_EQ(readFile(*folder / "closed.txt"), "closed\n") << log;
    EXPECT_EQ(readFile(*folder / "typed.txt"), "") << "the keys went into the notes";
    const std::string keys = readFile(*folder / "xev.log");
    EXPECT_NE(keys.find("(keysym 0x71, q)"), std::string::npos) << keys;
    EXPECT_NE(keys.find("(keysym 0x77, w)"), std::string::npos) << keys;
}

TEST_F(BarWaylandStrip, TakesFilesAWaylandProgramDropsOnTheShelf)
{
    const auto folder = runScript(std::string(dropScript), "drop", { "shelf" }, {});
    if (!folder)
        GTEST_SKIP() << "sway cannot start here: " << m_skipReason;
    const std::string log = readFile(*folder / "program.log");
    ASSERT_NE(log.find("as a layer surface of the Wayland compositor"), std::string::npos) << log;

    // The shelf took the drag as a copy, was sent the list and told the source it is done.
    const std::string drag = readFile(*folder / "drag.log");
    EXPECT_NE(drag.find("target text/uri-list"), std::string::npos) << drag;
    EXPECT_NE(drag.find("action 1"), std::string::npos) << "a copy\n" << drag;
    EXPECT_NE(drag.find("sent"), std::string::npos) << drag;
    EXPECT_NE(drag.find("finished"), std::string::npos) << drag << log;
    EXPECT_EQ(readFile(*folder / "drag-status.txt"), "0\n") << drag;

    // The shared shelf now holds the dropped file.
    std::string home = readFile(*folder / "home.txt");
    home.erase(home.find_last_not_of('\n') + 1);
    const fs::path dropped = fs::path(home) / "Documents" / "Dropped Report.txt";
    bool kept = false;
    std::error_code error;
    for (const auto &entry : fs::recursive_directory_iterator(*folder / "shared", error)) {
        const auto document = nlohmann::json::parse(readFile(entry.path()), nullptr, false);
        if (document.is_discarded())
            continue;
        for (const auto &item : document.value("value", nlohmann::json::object()).value("items", nlohmann::json::array())) {
            kept = kept
                || (item.value("name", "") == "Dropped Report.txt" && item.value("path", "") == dropped.string());
        }
    }
    EXPECT_TRUE(kept) << "the shelf did not keep " << dropped << "\n" << log;
    EXPECT_EQ(readFile(*folder / "alive.txt"), "running\n") << log;
}

TEST_F(BarWaylandStrip, FallsBackToTheXWaylandDockWithoutTheLayerShellAndShowsTheSameItems)
{
    const auto dockRun = runUnderSway(false, "dock");
    if (!dockRun)
        GTEST_SKIP() << "sway cannot start here: " << m_skipReason;
    const std::string log = readFile(*dockRun / "program.log");
    EXPECT_NE(log.find("as an X11 dock window through XWayland"), std::string::npos) << log;
    EXPECT_EQ(readFile(*dockRun / "alive.txt"), "running\n") << log;
    // The X11 dock with its strut, which sway does not honour: it tiles the window like any other.
    const std::string dockProperties = readFile(*dockRun / "dock.txt");
    EXPECT_NE(dockProperties.find("_NET_WM_STRUT_PARTIAL(CARDINAL) = 0, 0, 22, 0"), std::string::npos)
        << dockProperties;
    EXPECT_NE(dockProperties.find("_NET_WM_WINDOW_TYPE_DOCK"), std::string::npos) << dockProperties;
    const auto dock = xWindow(readFile(*dockRun / "windows.txt"),
        R"re("TarnwickBar": \("TarnwickBar" "TarnwickBar"\))re");
    ASSERT_TRUE(dock) << readFile(*dockRun / "windows.txt");

    // Where the compositor shows the dock, its items (right-aligned along its top) look as the
    // layer surface's do.
    const auto layerRun = runUnderSway(true, "layer");
    ASSERT_TRUE(layerRun);
    const QImage dockScreen(QString::fromStdString((*dockRun / "screen.png").string()));
    const QImage layerScreen(QString::fromStdString((*layerRun / "screen.png").string()));
    ASSERT_FALSE(dockScreen.isNull() || layerScreen.isNull());
    constexpr int itemsWidth = 120;
    const QImage fromDock = dockScreen.copy(dock->x + dock->width - itemsWidth, dock->y, itemsWidth, stripHeight);
    const QImage fromLayer = layerScreen.copy(screenWidth - itemsWidth, 0, itemsWidth, stripHeight);
    EXPECT_LT(differingPixels(fromDock, fromLayer, 40), itemsWidth * stripHeight / 20);
}

TEST_F(BarWaylandStrip, PaintsItsItemsAtTheOutputsScale)
{
    // Upscaled by the compositor, every 2 x 2 block of the picture would be one pixel of the strip.
    const auto folder = runUnderSway(true, "scaled", false, "scale 2 scale_filter nearest");
    if (!folder)
        GTEST_SKIP() << "sway cannot start here: " << m_skipReason;
    const std::string log = readFile(*folder / "program.log");
    ASSERT_NE(log.find("as a layer surface of the Wayland compositor"), std::string::npos) << log;
    constexpr int scale = 2;

    // The exclusive zone is the strip's height in the layout's points.
    const auto tree = nlohmann::json::parse(readFile(*folder / "tree.json"), nullptr, false);
    const auto tiled = swayView(tree, "xmessage");
    ASSERT_TRUE(tiled) << tree.dump();
    EXPECT_EQ(tiled->y, stripHeight);

    const QImage screen(QString::fromStdString((*folder / "screen.png").string()));
    ASSERT_EQ(screen.size(), QSize(screenWidth, 1080));
    const Sharpness sharpness = sharpnessAtScale2(screen);
    EXPECT_GT(sharpness.ink, 30) << "no items' pixels along the top edge";
    // Glyphs drawn at twice the size have edges inside the blocks.
    EXPECT_GT(sharpness.detailedBlocks, sharpness.ink / 4) << "the items were drawn at one pixel a point and upscaled";
    // The strip's background runs the full height of the strip at the scale and ends there.
    const QRgb background = screen.pixel(screenWidth - 2, stripHeight);
    EXPECT_EQ(screen.pixel(screenWidth - 2, stripHeight * scale - 1), background);
}

// With a second output, whose every change the compositor tells to every client, the strip
// stays sharp on its own scale-2 output; it holds that output's edge alone, so the second
// output's windows start at its top.
TEST_F(BarWaylandStrip, KeepsItsOutputsScaleWhenAnotherOutputChangesAndHoldsThatOutputAlone)
{
    const auto folder = runScript(std::string(outputsScript), "outputs", { "keepAwake", "appearance", "notes" }, {},
        "scale 2 scale_filter nearest");
    if (!folder)
        GTEST_SKIP() << "sway cannot start here: " << m_skipReason;
    const std::string log = readFile(*folder / "program.log");
    ASSERT_NE(log.find("as a layer surface of the Wayland compositor"), std::string::npos) << log;
    EXPECT_EQ(readFile(*folder / "alive.txt"), "running\n") << log;
    const auto outputs = nlohmann::json::parse(readFile(*folder / "outputs.json"), nullptr, false);
    ASSERT_EQ(outputs.size(), 2u) << "the second output was not made\n" << outputs.dump();

    const QImage primary(QString::fromStdString((*folder / "primary.png").string()));
    ASSERT_EQ(primary.size(), QSize(screenWidth, 1080));
    const Sharpness sharpness = sharpnessAtScale2(primary);
    EXPECT_GT(sharpness.ink, 30) << "no items' pixels along the first output's top edge";
    EXPECT_GT(sharpness.detailedBlocks, sharpness.ink / 4)
        << "the strip fell back to one pixel a point when the other output changed\n" << log;

    const auto tree = nlohmann::json::parse(readFile(*folder / "tree.json"), nullptr, false);
    const auto second = swayView(tree, "second");
    ASSERT_TRUE(second) << tree.dump();
    EXPECT_EQ(second->x, 1000) << "on the second output";
    EXPECT_EQ(second->y, 0) << "the second output's windows start at its top";
}

// Wherever the outputs go, the strip is on the primary screen's output (the first, not the
// focused one, at start; the remaining one once its own goes) and a click on an item opens its
// panel under it, on that output.
TEST_F(BarWaylandStrip, FollowsThePrimaryOutputAsOutputsMoveComeAndGoAndOpensPanelsUnderTheirItems)
{
    const auto folder = runUnder(headlessSway().string() + " -n -c 'output WL-1 scale 2'",
        std::string(movingOutputsScript), "moving", { "keepAwake", "appearance", "notes" }, {});
    if (!folder)
        GTEST_SKIP() << "a nested sway cannot start here: " << m_skipReason;
    const std::string log = readFile(*folder / "program.log");
    ASSERT_NE(log.find("as a layer surface of the Wayland compositor"), std::string::npos) << log;
    const struct
    {
        const char *step;
        const char *output;
    } steps[] = {
        { "start", "WL-1" },
        { "moved", "WL-1" },
        { "removed", "WL-2" },
        { "added", "WL-2" },
        { "removedAgain", "WL-3" },
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.step);
        const auto outputs = nlohmann::json::parse(readFile(*folder / (std::string(step.step) + "-outputs.json")),
            nullptr, false);
        std::optional<Rect> output;
        for (const auto &candidate : outputs.is_array() ? outputs : nlohmann::json::array()) {
            if (candidate.value("name", "") == step.output) {
                const auto &rect = candidate.at("rect");
                output = Rect { rect.at("x"), rect.at("y"), rect.at("width"), rect.at("height") };
            }
        }
        ASSERT_TRUE(output) << outputs.dump() << "\n" << readFile(*folder / "run.log");
        const int clickX = output->x + output->width - 12;
        const std::string windows = readFile(*folder / (std::string(step.step) + "-windows.txt"));
        const auto panel = xWindow(windows, R"re(\n\s*0x[0-9a-f]+ "TarnwickBar": \("TarnwickBar" "TarnwickBar"\))re");
        ASSERT_TRUE(panel) << "the click on " << step.output << " opened no panel\n"
                           << windows << log << readFile(*folder / "run.log");
        // The card hangs under the clicked item, on the strip's output.
        EXPECT_GE(panel->y + panelRoomUnderSway, output->y + stripHeight);
        EXPECT_LE(panel->y + panelRoomUnderSway, output->y + stripHeight + 16);
        EXPECT_LE(panel->x + panelRoomUnderSway, clickX);
        EXPECT_GE(panel->x + panel->width - panelRoomUnderSway, clickX);
        EXPECT_GE(panel->x + panelRoomUnderSway, output->x);
        EXPECT_LE(panel->x + panel->width - panelRoomUnderSway, output->x + output->width);
    }
    EXPECT_EQ(readFile(*folder / "alive.txt"), "running\n") << log;
    expectEndedQuietly(*folder);
}

// Under the desktops' other compositors, headless: the strip holds the top edge, so a maximised
// window starts below it; where it is an X11 dock (mutter offers no layer shell), a click on an
// item opens its panel with the card hanging under the item.
class BarOtherDesktops : public BarWaylandStrip
{
protected:
    void SetUp() override
    {
        for (const char *tool : { "xwininfo", "xmessage", "wmctrl", "xdotool", "dbus-run-session", "unshare" }) {
            if (!hasTool(tool))
                GTEST_SKIP() << "needs " << tool << " to run the program under a headless compositor";
        }
        if (!fs::exists(builtProgram()))
            GTEST_SKIP() << "the program is not built beside the tests";
    }
};

TEST_F(BarOtherDesktops, TheStripHoldsTheTopEdgeAndAPanelOpensUnderItsItem)
{
    const struct
    {
        const char *desktop;
        const char *placement;
        bool clicks;
    } desktops[] = {
        { "kwin", "as a layer surface of the Wayland compositor", false },
        { "mutter", "as an X11 dock window through XWayland", true },
    };
    std::string unstarted;
    for (const auto &desktop : desktops) {
        SCOPED_TRACE(desktop.desktop);
        const auto folder = runUnder(headlessDesktop().string() + " " + desktop.desktop + " -g 1920x1080",
            std::string(desktopScript), desktop.desktop, { "date", "notes" }, { { "@CLICK@", desktop.clicks ? "yes" : "no" } });
        if (!folder) {
            unstarted += std::string(desktop.desktop) + " cannot start here: " + m_skipReason + "\n";
            continue;
        }
        const std::string log = readFile(*folder / "program.log");
        ASSERT_NE(log.find(desktop.placement), std::string::npos) << log;
        EXPECT_EQ(readFile(*folder / "alive.txt"), "running\n") << log;
        expectEndedQuietly(*folder);
        const auto maximisedTop = xwininfoValue(readFile(*folder / "maximised.txt"), "Absolute upper-left Y:");
        ASSERT_TRUE(maximisedTop) << readFile(*folder / "run.log");
        EXPECT_GE(*maximisedTop, stripHeight) << "a maximised window starts under the strip";
        // Under its title bar, where the window manager draws one.
        EXPECT_LE(*maximisedTop, stripHeight + 60) << "a maximised window starts right under the strip";
        if (!desktop.clicks)
            continue;

        const std::string item = readFile(*folder / "item.txt");
        const std::string panel = readFile(*folder / "panel.txt");
        const auto itemLeft = xwininfoValue(item, "Absolute upper-left X:");
        const auto itemWidth = xwininfoValue(item, "Width:");
        const auto panelLeft = xwininfoValue(panel, "Absolute upper-left X:");
        const auto panelTop = xwininfoValue(panel, "Absolute upper-left Y:");
        const auto panelWidth = xwininfoValue(panel, "Width:");
        ASSERT_TRUE(itemLeft && itemWidth) << item;
        ASSERT_TRUE(panelLeft && panelTop && panelWidth) << "the click opened no panel\n" << log;
        // The card, inside the window's room for its shadow, hangs under the item and spans it.
        EXPECT_GE(*panelTop + panelRoomTop, stripHeight);
        EXPECT_LE(*panelTop + panelRoomTop, stripHeight + 16);
        EXPECT_LE(*panelLeft + panelRoomSide, *itemLeft);
        EXPECT_GE(*panelLeft + *panelWidth - panelRoomSide, *itemLeft + *itemWidth);
    }
    if (!unstarted.empty())
        GTEST_SKIP() << unstarted;
}

} // namespace
