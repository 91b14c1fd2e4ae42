#pragma once

// For the suites that run the built program under a private display: what the shell offers.

#include <Support/TestEnvironment.h>

#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickPlatform/Support/Base64.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

namespace tarnwick::test {

inline bool hasTool(const std::string &name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The first of the tools that is not installed.
inline std::optional<std::string> missingTool(std::initializer_list<const char *> tools)
{
    for (const char *tool : tools) {
        if (!hasTool(tool))
            return std::string(tool);
    }
    return std::nullopt;
}

// The program as the build puts it, beside the folder of the running test suite.
inline std::filesystem::path builtProgram()
{
    std::error_code error;
    const auto tests = std::filesystem::read_symlink("/proc/self/exe", error);
    return tests.parent_path().parent_path() / "TarnwickBar" / "TarnwickBar";
}

// The script that writes a region of the X screen as a PNG.
inline std::filesystem::path grabScreen()
{
    return std::filesystem::path(TARNWICK_FIXTURES_DIR).parent_path().parent_path() / "scripts" / "grab-screen";
}

// What the command writes to its standard output; empty when it cannot be started.
inline std::string output(const std::string &command)
{
    std::string text;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    std::array<char, 4096> buffer {};
    while (const auto count = fread(buffer.data(), 1, buffer.size(), pipe))
        text.append(buffer.data(), count);
    pclose(pipe);
    return text;
}

// Runs the script under a private X display (1440 × 900 unless said) and session bus, with the
// test's private home; what it writes to its standard output. A display that cannot be made ready
// says "NO DISPLAY" and why. Everything the script started (window managers, the program, its
// children) ends with it: the script is a process group of its own, ended whole.
inline std::string runOnPrivateDisplay(const std::string &script, const std::string &screen = "1440x900")
{
    const std::string home = testHome().string();
    std::string wrapper = "set -u\nexport HOME='" + home + "' XDG_CONFIG_HOME='" + home
        + "/.config' XDG_DATA_HOME='" + home + "/.local/share' XDG_RUNTIME_DIR='" + home + "/run'\n" + R"sh(
trap 'trap - EXIT; trap "" TERM; kill -TERM -- -$$ 2>/dev/null; sleep 0.5; kill -KILL -- -$$ 2>/dev/null' EXIT
mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
# The server takes only this test's cookie: a client left from an earlier test (KWin restarts
# itself after a crash as its server goes) cannot take over a server that reuses the number.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export XAUTHORITY="$HOME/.Xauthority"
said=$(xauth -q -f "$HOME/.serverauth" add :0 . "$cookie" 2>&1) || { echo "NO DISPLAY: xauth for the server failed: $said"; exit 1; }
exec 3<> <(:)
Xvfb -displayfd 3 -auth "$HOME/.serverauth" -screen 0 )sh" + screen + R"sh(x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
read -r -t 30 -u 3 number || { echo "NO DISPLAY: Xvfb told no display number in 30 s"; exit 1; }
said=$(xauth -q add ":$number" . "$cookie" 2>&1) || { echo "NO DISPLAY: xauth for the clients failed: $said"; exit 1; }
export DISPLAY=:$number QT_QPA_PLATFORM=xcb
# Under a heavy load a first client has been refused just after the server said it was ready. With
# -noreset the probe leaving does not reset the server under the program's first connection.
ready=
for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && { ready=1; break; }; sleep 0.1; done
[ -n "$ready" ] || { echo "NO DISPLAY: Xvfb on :$number took no client in 10 s"; exit 1; }
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
dbus-run-session -- bash -s <<'SESSION' 2>/dev/null
)sh" + script + "\nSESSION\nkill $xvfb\n";
    const auto quoted = std::regex_replace(wrapper, std::regex("'"), "'\\''");
    return output("setsid -w bash -c '" + quoted + "'");
}

// The settings the program finds at start in the test's private home, as its defaults store them.
inline void writeProgramSettings(const BarSettings &settings)
{
    const auto folder = testHome() / ".config" / "tarnwick";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "app.hollowmarsh.bar.json")
        << nlohmann::json { { "bar.settings", { { "data", Base64::encode(*settings.encode()) } } } }
               .dump();
}

// Settings with only the items named on, as after the welcome unless said.
inline void writeSettingsWithOnly(std::initializer_list<BarModuleID> items, bool welcomeFinished = true)
{
    BarSettings settings;
    for (const auto &config : BarSettings::defaultModules())
        settings.setOn(config.id, std::find(items.begin(), items.end(), config.id) != items.end());
    settings.welcomeFinished = welcomeFinished;
    writeProgramSettings(settings);
}

// The start of a script under openbox: strict about unset names, in the private home, and on only
// once the window manager has taken the display.
inline constexpr std::string_view openboxStart = R"sh(
set -u
cd "$HOME"
openbox --sm-disable >/dev/null 2>&1 &
for _ in $(seq 600); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q '#' && break; sleep 0.1; done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q '#' || echo "NO WINDOW MANAGER: openbox took no display in 60 s"
)sh";

// Shell functions for scripts that drive the program's windows on X: xdotool whose search outlives
// windows that go meanwhile, the frame of a window (geometry ID: "x y w h"), the window of a strip
// item by module (item ID), a click on an item's middle (click_item ID), the open panel (panel:
// "x y w h id", the visible window taller than the strip other than the settings, the welcome and
// the notice: taller than PANEL_LEAST_HEIGHT pixels, 40 unless set, as a strip at a larger scale is
// taller), a wait for a command to succeed (wait_for SECONDS COMMAND...), and a click on an item
// until its panel opens (open_panel ID).
inline constexpr std::string_view windowShellFunctions = R"sh(
# Debian 12's xdotool ends a whole search on an X error, printing nothing, when any window goes
# while it walks the window tree: a search that ended so is made again.
xdotool() {
    [ "$1" = search ] || { command xdotool "$@"; return; }
    local errors out status
    errors=$(mktemp)
    for _ in 1 2 3 4 5; do
        out=$(command xdotool "$@" 2>"$errors")
        status=$?
        grep -q 'X Error of failed request' "$errors" || break
    done
    cat "$errors" >&2
    rm -f "$errors"
    [ -z "$out" ] || printf '%s\n' "$out"
    return "$status"
}
geometry() {
    [ -n "$1" ] || return 1
    xwininfo -id "$1" </dev/null | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /^ *Width/ { w = $NF } /^ *Height/ { h = $NF } END { print x, y, w, h }'
}
item() { xwininfo -root -tree | awk -v name="\"bar.$1." 'index($0, name) { print $1; found = 1; exit } END { exit !found }'; }
click_item() {
    local x y w h place
    place=$(geometry "$(item "$1")") || { echo "NO ITEM $1 TO CLICK"; return 1; }
    read -r x y w h <<<"$place"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}
panel() {
    local window px py pw ph
    for window in $(xdotool search --onlyvisible --class TarnwickBar 2>/dev/null); do
        case "$(xdotool getwindowname "$window" 2>/dev/null)" in
            'Tarnwick Pennant Settings' | 'Welcome to Tarnwick Pennant' | 'Tarnwick Pennant') continue ;;
        esac
        read -r px py pw ph <<<"$(geometry "$window")"
        if [ "$ph" -gt "${PANEL_LEAST_HEIGHT:-40}" ]; then echo "$px $py $pw $ph $window"; return 0; fi
    done
    return 1
}
wait_for() {
    local seconds=$1 deadline=$((SECONDS + $1))
    shift
    until (( SECONDS >= deadline )); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "WAITED ${seconds}s IN VAIN FOR: $*"
    return 1
}
# A loaded machine can lose a click: it is tried three times.
open_panel() {
    for _ in 1 2 3; do
        click_item "$1"
        wait_for 10 panel && return 0
    done
    return 1
}
)sh";

// Whether the window named $1 has the keyboard, as sway says (focused_is NAME).
inline constexpr std::string_view swayFocusFunction = R"sh(
focused_is() {
    swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def focused(node):
    if node.get("focused"):
        return node.get("name")
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = focused(child)
        if found is not None:
            return found
sys.exit(focused(json.load(sys.stdin)) != sys.argv[1])' "$1"
}
)sh";

} // namespace tarnwick::test
