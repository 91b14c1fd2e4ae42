#include "ProgramShell.h"

#include <Support/TestEnvironment.h>

#include <TarnwickBarCore/Settings/BarSettings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

// The program heard through Orca itself, as a blind user hears it: Orca runs over the program under
// a private display and bus, its speech logged (speech-dispatcher may have no voice here: Orca logs
// what it says all the same), and the keys are sent as a user's.

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;

std::optional<std::string> missingPieces()
{
    if (auto tool = test::missingTool({ "Xvfb", "xdotool", "dbus-run-session", "openbox", "xwininfo", "orca" }))
        return tool;
    if (!fs::exists("/usr/libexec/at-spi-bus-launcher"))
        return std::string("at-spi2-core");
    if (test::output("/usr/bin/python3 -c 'import speechd, pyatspi; print(1)' 2>/dev/null").find('1') == std::string::npos)
        return std::string("python3-speechd and python3-pyatspi");
    if (!fs::exists(test::builtProgram()))
        return "the program built at " + test::builtProgram().string();
    return std::nullopt;
}

// `heard_since LABEL MARK` waits for an utterance after the MARKth that matches the label's
// pattern (patterns[LABEL], an extended regular expression; any utterance for a label without one)
// and prints "HEARD LABEL" and each utterance since as "SAID ..."; `said` is the count so far.
constexpr std::string_view heardSince = R"sh(
said() { wc -l <"$heard"; }
heard_since() {
    local label=$1 mark=$2 pattern=${patterns[$1]:-.} deadline=$((SECONDS + ORCA_PATIENCE))
    until tail -n +$((mark + 1)) "$heard" | grep -qE -- "$pattern"; do
        if (( SECONDS >= deadline )); then
            echo "UNHEARD $label after $ORCA_PATIENCE s"
            # Orca is lost or far behind: the later steps are not waited for as long, so that the
            # script ends with its transcript before the test's own limit.
            ORCA_PATIENCE=10
            break
        fi
        sleep 0.2
    done
    echo "HEARD $label"
    tail -n +$((mark + 1)) "$heard" | sed 's/^/SAID /'
}
)sh";

// Orca first, so that it hears the program's windows come; then the program, with its
// accessibility on. Orca falls far behind on a loaded machine: nothing here waits a set time, each
// step waits, up to ORCA_PATIENCE seconds, for what Orca speaks.
// `go_to WINDOW NAME` presses Tab until the bus says the node named NAME has the keyboard;
// `hear LABEL KEY` presses the key, `tab_to LABEL WINDOW NAME` goes to NAME, and both then wait for
// an utterance that matches the label's pattern (patterns[LABEL], an extended regular expression;
// any utterance for a label without one) and print "HEARD LABEL" and each utterance since as
// "SAID ...". `stops LABEL WINDOW COUNT` records what
// Tab's first stops say, and `focus WINDOW` prints "FOCUS" and the name of the node holding the
// keyboard.
std::string scriptStart()
{
    return std::string(test::openboxStart) + std::string(test::windowShellFunctions) + R"sh(
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0 GTK_MODULES=
ORCA_PATIENCE=@PATIENCE@
heard="$HOME/heard.txt"
: >"$heard"
/usr/bin/python3 "@SPOKEN@" "$heard" >orca.out 2>&1 </dev/null &
orca=$!
# Orca says it is on once it listens; a silent Orca fails every step, so the script ends there.
wait_for $ORCA_PATIENCE test -s "$heard" || { echo "ORCA SILENT"; cat orca.out; kill $orca; exit 1; }
"@PROGRAM@" >program.log 2>&1 </dev/null &
app=$!
)sh" + std::string(heardSince) + R"sh(
hear() {
    local mark
    mark=$(said)
    xdotool key "$2"
    heard_since "$1" "$mark"
}
go_to() { /usr/bin/python3 "@READER@" tab-to $app "$1" "$2" 60 >/dev/null || echo "NO STOP $2"; }
tab_to() {
    local mark
    mark=$(said)
    go_to "$2" "$3"
    heard_since "$1" "$mark"
}
stops() {
    local stop
    for stop in $(seq "$3"); do hear "stops:$1:$stop" Tab; done
}
focus() { echo "FOCUS $(/usr/bin/python3 "@READER@" focus $app "$1")"; }
press() { /usr/bin/python3 "@READER@" press $app "$1" "$2"; }
# The settings window the program opens, active and spoken ("ready"). On a loaded machine Orca can
# take up the program only after its window became active, and then never hears it: the window is
# made active once more, so that Orca hears it as a user switching back to it would.
settings_heard() {
    local settings='Tarnwick Pennant Settings' id
    wait_for $ORCA_PATIENCE xdotool search --onlyvisible --name "^$settings\$" || echo "NO SETTINGS"
    id=$(xdotool search --onlyvisible --name "^$settings\$" | head -n 1)
    [ -n "$id" ] && timeout 10 xdotool windowactivate --sync "$id" 2>/dev/null || echo "NO ACTIVATION OF THE SETTINGS"
    if [ -n "$id" ] && ! wait_for 30 eval 'grep -qE -- "${patterns[ready]}" "$heard"'; then
        echo "ORCA DID NOT HEAR THE SETTINGS COME: THEY ARE MADE ACTIVE AGAIN"
        timeout 10 xdotool windowminimize --sync "$id" 2>/dev/null || echo "NO MINIMISING OF THE SETTINGS"
        timeout 10 xdotool windowactivate --sync "$id" 2>/dev/null || echo "NO ACTIVATION OF THE SETTINGS AGAIN"
    fi
    heard_since ready 0
}
# Ends the program and Orca, and waits until both have gone.
finish() {
    kill $app; wait $app
    kill $orca
    wait_for 10 eval '! kill -0 $orca' || kill -9 $orca
    wait $orca
}
)sh";
}

// How long a step waits for Orca: on two busy cores it has fallen a minute behind.
constexpr int patienceSeconds = 90;

// What Orca is to say after a step of the script, as an extended regular expression.
struct Said
{
    std::string step;
    std::string pattern;
};

std::string filled(std::string script, const std::vector<Said> &expected)
{
    std::string patterns = "declare -A patterns=(";
    for (const auto &[step, pattern] : expected)
        patterns += " [" + step + "]='" + pattern + "'";
    script = patterns + " )\n" + script;
    const fs::path fixtures = fs::path(TARNWICK_FIXTURES_DIR) / "atspi";
    script = std::regex_replace(script, std::regex("@PROGRAM@"), test::builtProgram().string());
    script = std::regex_replace(script, std::regex("@SPOKEN@"), (fixtures / "spoken.py").string());
    script = std::regex_replace(script, std::regex("@PATIENCE@"), std::to_string(patienceSeconds));
    return std::regex_replace(script, std::regex("@READER@"), (fixtures / "screen.py").string());
}

// What Orca spoke after each labelled step, an utterance a line.
std::map<std::string, std::vector<std::string>> heardIn(const std::string &output)
{
    std::map<std::string, std::vector<std::string>> heard;
    std::string label;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("HEARD ")) {
            label = line.substr(6);
            heard[label];
        } else if (line.starts_with("SAID ") && !label.empty()) {
            heard[label].push_back(line.substr(5));
        }
    }
    return heard;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const auto &line : lines)
        text += (text.empty() ? "" : " / ") + line;
    return text;
}

// One utterance after each step matched its pattern, as the script's wait matched it.
void expectSaid(const std::string &output, const std::vector<Said> &expected)
{
    const auto heard = heardIn(output);
    for (const auto &[step, pattern] : expected) {
        const auto found = heard.find(step);
        if (found == heard.end()) {
            ADD_FAILURE() << "no step " << step << "\n" << output.substr(0, 3000);
            continue;
        }
        const std::regex wanted(pattern, std::regex::extended);
        const bool said = std::ranges::any_of(
            found->second, [&wanted](const std::string &utterance) { return std::regex_search(utterance, wanted); });
        EXPECT_TRUE(said) << step << ": Orca said " << joined(found->second) << "; wanted " << pattern;
    }
    if (testing::Test::HasFailure())
        std::cout << "The script's transcript:\n" << output;
}

// The name of the node that held the keyboard where the script asked.
std::vector<std::string> focusesIn(const std::string &output)
{
    std::vector<std::string> focuses;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("FOCUS"))
            focuses.push_back(line.size() > 6 ? line.substr(6) : std::string());
    }
    return focuses;
}

// What each screen's first Tab stops said, for the record.
void printStops(const std::map<std::string, std::vector<std::string>> &heard)
{
    for (const auto &[step, lines] : heard) {
        if (step.starts_with("stops:"))
            std::cout << "ORCA " << step.substr(6) << ": " << joined(lines) << "\n";
    }
}

} // namespace

TEST(BarOrcaProgram, TheWelcomeSaysTheStepThePickedTilesAndTheSelectedTab)
{
    if (auto missing = missingPieces())
        GTEST_SKIP() << "needs " << *missing;
    test::writeSettingsWithOnly({ BarModuleID::cpu, BarModuleID::memory }, false);
    const std::vector<Said> expected {
        // Orca has caught up with the welcome's first stop before a key is pressed.
        { "ready", "Continue push button" },
        // The new step is named as it comes.
        { "step", "Pick your modules" },
        // The tab shown is one radio among the group tabs, said selected; a picked tile is a
        // checked box, and Space unpicking it is said.
        { "tab", "^Your computer, [0-9]+ picked\\. \\| selected radio button" },
        { "tile", "^CPU: .* check box checked\\." },
        { "pick", "^not checked" },
    };
    const std::string output = test::runOnPrivateDisplay(filled(scriptStart() + R"sh(
welcome='Welcome to Tarnwick Pennant'
modules='Pick your modules'
wait_for $ORCA_PATIENCE xdotool search --onlyvisible --name "^$welcome\$" || echo "NO WELCOME"
heard_since ready 0
go_to "$welcome" Continue
hear step Return
stops modules "$modules" 5
tab_to tab "$modules" 'Your computer'
tab_to tile "$modules" CPU
hear pick space
focus "$modules"
finish
)sh", expected));
    printStops(heardIn(output));
    expectSaid(output, expected);
    // The keyboard stays on the tile Space unpicked.
    const auto focuses = focusesIn(output);
    ASSERT_EQ(focuses.size(), 1U) << output.substr(0, 3000);
    EXPECT_TRUE(focuses[0].starts_with("CPU")) << "the keyboard went to " << focuses[0];
}

// Escape in the notes panel's "…" menu closes the menu alone: the panel stays, with the keyboard
// back on the button. The menu's opening is said with its first entry.
TEST(BarOrcaProgram, EscapeInTheNotesMenuLeavesThePanelOpen)
{
    if (auto missing = missingPieces())
        GTEST_SKIP() << "needs " << *missing;
    test::writeSettingsWithOnly({ BarModuleID::notes, BarModuleID::cpu });
    const std::vector<Said> expected {
        { "button", "Another note" },
        { "menu", "New Note" },
        { "back", "Another note" },
    };
    const std::string output = test::runOnPrivateDisplay(filled(scriptStart() + R"sh(
wait_for $ORCA_PATIENCE item notes || echo "NO ITEM notes"
open_panel notes || echo "NO PANEL notes"
wait_for $ORCA_PATIENCE eval '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$(panel | cut -d " " -f 5)" ]' || echo "NO KEYBOARD IN THE PANEL"
tab_to button panel 'Another note'
hear menu space
hear back Escape
wait_for 10 panel && echo "PANEL OPEN" || echo "PANEL CLOSED"
focus panel
finish
)sh", expected));
    EXPECT_EQ(output.find("NO "), std::string::npos) << output.substr(0, 3000);
    expectSaid(output, expected);
    EXPECT_NE(output.find("PANEL OPEN"), std::string::npos) << output.substr(0, 3000);
    const auto focuses = focusesIn(output);
    ASSERT_EQ(focuses.size(), 1U) << output.substr(0, 3000);
    EXPECT_EQ(focuses[0], "Another note") << "the keyboard went to " << focuses[0];
}

TEST(BarOrcaProgram, SettingsAndPanelsSayThePopUpsValueTheCityFieldAndATickedToDo)
{
    if (auto missing = missingPieces())
        GTEST_SKIP() << "needs " << *missing;
    test::writeSettingsWithOnly({ BarModuleID::weather, BarModuleID::todos, BarModuleID::cpu });
    const std::vector<Said> expected {
        // Orca has caught up with the window before a key is pressed.
        { "ready", "Tarnwick Pennant Settings frame" },
        { "popUp", "Update figures every.*combo box.*2 seconds" },
        // The first arrival in a text field is spoken: Orca hears of the focus before the caret.
        { "cityField", "Choose a city" },
        { "back", "Buy bread, not done" },
        { "tick", "Buy bread, done" },
    };
    const std::string output = test::runOnPrivateDisplay(filled(scriptStart() + R"sh(
settings='Tarnwick Pennant Settings'
settings_heard
stops general "$settings" 5
tab_to popUp "$settings" 'Update figures every'
press "$settings" Weather
stops weather "$settings" 5
tab_to cityField "$settings" 'Choose a city'
open_panel todos || echo "NO PANEL todos"
wait_for $ORCA_PATIENCE eval '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$(panel | cut -d " " -f 5)" ]' || echo "NO KEYBOARD IN THE PANEL"
go_to panel 'Add a to-do'
xdotool type --delay 50 'Buy bread'
xdotool key Return
hear back shift+Tab
hear tick space
stops todos panel 5
finish
)sh", expected));
    printStops(heardIn(output));
    expectSaid(output, expected);
}

// What changes without moving the keyboard is said all the same: the value the arrows choose in a
// pop-up, the new place of a moved item (the keyboard staying on its arrow), a search that finds
// nothing; a pop-up is named by its row and a group by its heading.
TEST(BarOrcaProgram, ArrowsOnAPopUpMoveAndASearchOfNothingAreSaid)
{
    if (auto missing = missingPieces())
        GTEST_SKIP() << "needs " << *missing;
    test::writeSettingsWithOnly({ BarModuleID::cpu, BarModuleID::memory, BarModuleID::calendar });
    const std::vector<Said> expected {
        { "ready", "Tarnwick Pennant Settings frame" },
        { "popUp", "Update figures every.*combo box.*2 seconds" },
        { "popUpDown", "^5 seconds" },
        { "moveArrow", "Move Memory left" },
        { "move", "^(First|Second|Third) of three" },
        // Named by its row, not by the value it shows.
        { "calendarPopUp", "The figure shows[ |.]*combo box" },
        { "search", "Search" },
        { "nothing", "Nothing has" },
    };
    const std::string output = test::runOnPrivateDisplay(filled(scriptStart() + R"sh(
settings='Tarnwick Pennant Settings'
settings_heard
tab_to popUp "$settings" 'Update figures every'
hear popUpDown Down
press "$settings" Memory
tab_to moveArrow "$settings" 'Move Memory left'
hear move space
focus "$settings"
press "$settings" Calendar
tab_to calendarPopUp "$settings" 'The figure shows'
tab_to search "$settings" Search
mark=$(said)
xdotool type --delay 80 zqx
heard_since nothing "$mark"
finish
)sh", expected));
    expectSaid(output, expected);
    // The keyboard stayed on an arrow of the moved item.
    const auto focuses = focusesIn(output);
    ASSERT_EQ(focuses.size(), 1U) << output.substr(0, 3000);
    EXPECT_TRUE(focuses[0].starts_with("Move Memory")) << "the keyboard went to " << focuses[0];
    const auto heard = heardIn(output);
    for (const char *step : { "popUpDown", "move", "calendarPopUp", "nothing" }) {
        if (heard.contains(step))
            std::cout << "ORCA " << step << ": " << joined(heard.at(step)) << "\n";
    }
}

// The bar reached from the keyboard, as a blind user reaches it: a second start with --focus-bar
// puts the keyboard on the first item, Right moves to the to-dos, Return opens their panel with the
// keyboard in it, and Escape brings it back to the item; each step is spoken.
TEST(BarOrcaProgram, TheKeyboardReachesTheBarOpensAPanelAndComesBackToTheItem)
{
    if (auto missing = missingPieces())
        GTEST_SKIP() << "needs " << *missing;
    test::writeSettingsWithOnly({ BarModuleID::cpu, BarModuleID::todos });
    const std::vector<Said> expected {
        { "bar", "CPU.*push button" },
        { "right", "To-Dos.*push button" },
        { "open", "To-Dos dialog" },
        { "escape", "To-Dos.*push button" },
    };
    const std::string output = test::runOnPrivateDisplay(filled(scriptStart() + R"sh(
wait_for $ORCA_PATIENCE item todos || echo "NO ITEMS"
heard_since ready 0
mark=$(said)
"@PROGRAM@" --focus-bar >second.log 2>&1 </dev/null
heard_since bar "$mark"
hear right Right
hear open Return
wait_for $ORCA_PATIENCE panel || echo "NO PANEL"
hear escape Escape
wait_for $ORCA_PATIENCE eval '! panel' || echo "PANEL LEFT OPEN"
focus strip
finish
)sh", expected));
    EXPECT_EQ(output.find("NO "), std::string::npos) << output.substr(0, 3000);
    EXPECT_EQ(output.find("PANEL LEFT OPEN"), std::string::npos) << output.substr(0, 3000);
    expectSaid(output, expected);
    // The keyboard is back on the item whose panel Escape closed.
    const auto focuses = focusesIn(output);
    ASSERT_EQ(focuses.size(), 1U) << output.substr(0, 3000);
    EXPECT_TRUE(focuses[0].starts_with("To-Dos")) << "the keyboard went to " << focuses[0];
}

namespace {

// Opens one module's panel with a click `openings` times, closing it with Escape each time, and
// expects Orca to say `pattern` after each opening.
void expectSpokenAtEachOpening(BarModuleID module, const std::string &itemID, const std::string &pattern, int openings)
{
    test::writeSettingsWithOnly({ module });
    std::vector<Said> expected;
    for (int opening = 1; opening <= openings; ++opening)
        expected.push_back({ itemID + std::to_string(opening), pattern });
    std::string script = scriptStart() + R"sh(
wait_for $ORCA_PATIENCE item @ITEM@ || echo "NO ITEMS"
heard_since ready 0
for opening in $(seq @OPENINGS@); do
    mark=$(said)
    open_panel @ITEM@ || echo "NO PANEL"
    heard_since "@ITEM@$opening" "$mark"
    xdotool key Escape
    wait_for $ORCA_PATIENCE eval '! panel' || echo "PANEL LEFT OPEN"
done
finish
)sh";
    script = std::regex_replace(script, std::regex("@OPENINGS@"), std::to_string(openings));
    script = std::regex_replace(script, std::regex("@ITEM@"), itemID);
    const std::string output = test::runOnPrivateDisplay(filled(script, expected));
    EXPECT_EQ(output.find("NO "), std::string::npos) << output.substr(0, 3000);
    // What each opening said, for the record.
    for (const auto &[step, lines] : heardIn(output))
        std::cout << "ORCA " << step << ": " << joined(lines) << "\n";
    expectSaid(output, expected);
}

} // namespace

// A panel with nothing to focus is spoken each time it opens, with its name and its text: the empty
// calendar's panel, opened with a click five times and closed with Escape. Orca, when behind,
// handles the click only once the panel is active, and then takes the panel's activation and
// focus as old news unless the panel is heard by its focus alone.
TEST(BarOrcaProgram, AnEmptyCalendarPanelIsSpokenEachTimeItOpens)
{
    if (auto missing = missingPieces())
        GTEST_SKIP() << "needs " << *missing;
    expectSpokenAtEachOpening(BarModuleID::calendar, "calendar", "Calendar.*dialog.*[a-z]", 5);
}

// A panel whose first control would take the keyboard is spoken by its name too: Orca, behind, may
// still hold the closed panel's control as the one focused last, and then says none of the new
// control's surroundings.
TEST(BarOrcaProgram, AWeatherPanelWithoutDataIsSpokenEachTimeItOpens)
{
    if (auto missing = missingPieces())
        GTEST_SKIP() << "needs " << *missing;
    expectSpokenAtEachOpening(BarModuleID::weather, "weather", "Weather.*dialog", 5);
}

// The welcome shown again from the settings window closes that window; once Done ends it, the
// keyboard goes back to the window that had it before the settings window, another program's, and
// Orca says where it landed. The settings window is not opened again for it.
TEST(BarOrcaProgram, TheWelcomesDoneGivesTheKeyboardBackToTheWindowBeforeAndItIsSaid)
{
    if (auto missing = missingPieces())
        GTEST_SKIP() << "needs " << *missing;
    if (auto missing = test::missingTool({ "zenity" }))
        GTEST_SKIP() << "needs " << *missing;
    test::writeSettingsWithOnly({ BarModuleID::cpu, BarModuleID::memory });
    const std::vector<Said> expected {
        { "before", "Where I was" },
        { "ready", "Tarnwick Pennant Settings frame" },
        { "welcome", "Welcome to Tarnwick Pennant" },
        { "back", "Where I was" },
    };
    const std::string output = test::runOnPrivateDisplay(filled(scriptStart() + R"sh(
settings='Tarnwick Pennant Settings'
welcome='Welcome to Tarnwick Pennant'
wait_for $ORCA_PATIENCE xdotool search --onlyvisible --name "^$settings\$" || echo "NO SETTINGS"
mark=$(said)
zenity --entry --title 'Where I was' --text 'Where I was' >/dev/null 2>&1 </dev/null &
other=$!
wait_for $ORCA_PATIENCE xdotool search --onlyvisible --name '^Where I was$' || echo "NO OTHER WINDOW"
timeout 10 xdotool search --onlyvisible --name '^Where I was$' windowactivate --sync 2>/dev/null || echo "NO ACTIVATION OF THE WINDOW BEFORE"
heard_since before "$mark"
mark=$(said)
timeout 10 xdotool search --onlyvisible --name "^$settings\$" windowactivate --sync 2>/dev/null || echo "NO ACTIVATION OF THE SETTINGS"
heard_since ready "$mark"
go_to "$settings" 'Show Again'
hear welcome Return
for step in "$welcome" 'Pick your modules'; do
    go_to "$step" Continue
    xdotool key Return
done
go_to 'Look up at your menu bar' Done
hear back Return
wait_for $ORCA_PATIENCE eval '! xdotool search --onlyvisible --name "^$welcome\$"' || echo "WELCOME LEFT OPEN"
echo "ACTIVE $(xdotool getactivewindow getwindowname 2>/dev/null)"
xdotool search --onlyvisible --name "^$settings\$" >/dev/null && echo "SETTINGS REOPENED"
kill $other
finish
)sh", expected));
    expectSaid(output, expected);
    EXPECT_EQ(output.find("NO "), std::string::npos) << output.substr(0, 3000);
    EXPECT_EQ(output.find("WELCOME LEFT OPEN"), std::string::npos) << output.substr(0, 3000);
    EXPECT_EQ(output.find("SETTINGS REOPENED"), std::string::npos) << output.substr(0, 3000);
    EXPECT_NE(output.find("ACTIVE Where I was"), std::string::npos) << output.substr(0, 3000);
}

// Under sway the strip is a layer surface, a window of no toolkit's: --focus-bar gives it the
// keyboard, and Orca hears the first item, Right's item, the to-dos panel Return opens and the item
// again after Escape there. Orca's own keys do not reach a Wayland seat; the keys are the seat
// helper's evdev codes. sway runs as nobody under root: the folder of the settings is everyone's.
constexpr std::string_view underSway = R"sh(
set -u
cd "$HOME"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0 GTK_MODULES=
ORCA_PATIENCE=@PATIENCE@
heard="$HOME/heard.txt"
: >"$heard"
/usr/bin/python3 "@SPOKEN@" "$heard" >orca.out 2>&1 </dev/null &
orca=$!
wait_for $ORCA_PATIENCE test -s "$heard" || { echo "ORCA SILENT"; cat orca.out; kill $orca; exit 1; }
mkdir -p "$HOME/.config/tarnwick"
cp '@SETTINGS@' "$HOME/.config/tarnwick/app.hollowmarsh.bar.json"
mkfifo keys
'@SEAT@' <keys >seat.log 2>&1 &
exec 5>keys
"@PROGRAM@" >program.log 2>&1 </dev/null &
app=$!
# The settings window takes the keyboard as it shows; then another program's window takes it.
wait_for 60 focused_is 'Tarnwick Pennant Settings' || echo "NO SETTINGS WINDOW"
xmessage -geometry 300x100 other >/dev/null 2>&1 &
message=$!
wait_for 15 eval 'swaymsg -t get_tree | grep -q "\"class\": \"Xmessage\""'
swaymsg '[class="Xmessage"] focus' >/dev/null
wait_for 15 focused_is xmessage || echo "NO OTHER WINDOW WITH THE KEYBOARD"
)sh";

constexpr std::string_view keysUnderSway = R"sh(
hear() {
    local mark
    mark=$(said)
    echo "key $2" >&5
    heard_since "$1" "$mark"
}
mark=$(said)
"@PROGRAM@" --focus-bar >second.log 2>&1 </dev/null
heard_since bar "$mark"
hear right 106
hear open 28
hear escape 1
kill $app $message; wait $app
exec 5>&-
kill $orca
wait_for 10 eval '! kill -0 $orca' || kill -9 $orca
)sh";

TEST(BarOrcaProgram, UnderSwayTheBarsLayerSurfaceIsHeardAsTheKeyboardMovesThroughIt)
{
    if (auto missing = missingPieces())
        GTEST_SKIP() << "needs " << *missing;
    if (auto tool = test::missingTool({ "sway", "swaymsg", "xmessage", "setpriv" }))
        GTEST_SKIP() << "needs " << *tool << " to run the program under sway";
    std::error_code error;
    const fs::path tests = fs::read_symlink("/proc/self/exe", error).parent_path();
    const fs::path folder = fs::temp_directory_path() / ("tarnwick-orca-sway-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    test::writeSettingsWithOnly({ BarModuleID::cpu, BarModuleID::todos });
    fs::copy_file(test::testHome() / ".config" / "tarnwick" / "app.hollowmarsh.bar.json", folder / "settings.json",
        fs::copy_options::overwrite_existing);
    fs::permissions(folder / "settings.json", fs::perms::all);
    const std::vector<Said> expected {
        { "bar", "CPU.*push button" },
        { "right", "To-Dos.*push button" },
        { "open", "To-Dos dialog" },
        { "escape", "To-Dos.*push button" },
    };
    const std::string helpers = std::string(test::windowShellFunctions) + std::string(test::swayFocusFunction);
    std::string script = filled(helpers + std::string(underSway) + std::string(heardSince) + std::string(keysUnderSway), expected);
    script = std::regex_replace(script, std::regex("@SEAT@"), (tests / "TarnwickWaylandSeat").string());
    script = std::regex_replace(script, std::regex("@SETTINGS@"), (folder / "settings.json").string());
    std::ofstream(folder / "script.sh") << script;
    const fs::path sway = fs::path(TARNWICK_FIXTURES_DIR).parent_path().parent_path() / "scripts" / "headless-sway";
    const std::string output = test::output(sway.string() + " -c 'default_border none' -- bash "
        + (folder / "script.sh").string() + " 2>/dev/null; echo \"STATUS $?\"");
    fs::remove_all(folder);
    if (output.find("STATUS 77") != std::string::npos)
        GTEST_SKIP() << "sway cannot start here";
    EXPECT_EQ(output.find("NO "), std::string::npos) << output.substr(0, 3000);
    expectSaid(output, expected);
    for (const auto &[step, lines] : heardIn(output))
        std::cout << "ORCA " << step << ": " << joined(lines) << "\n";
}
