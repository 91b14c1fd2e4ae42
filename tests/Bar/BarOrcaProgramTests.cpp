#include "ProgramShell.h"

#include <Support/TestEnvironment.h>

#include <TarnwickBarCore/Settings/BarSettings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

// Orca first, so that it hears the program's windows come; then the program, with its
// accessibility on. `hear LABEL KEY...` presses the keys and prints "HEARD LABEL" and each line
// Orca then spoke, once it has been quiet for a while; `hear_until LABEL TEXT PRESSES KEY...`
// presses the keys until Orca says TEXT; `hear_for LABEL TEXT SECONDS KEY...` presses them once
// and waits as long for TEXT (Orca falls seconds behind on a loaded machine); `stops LABEL COUNT`
// records what Tab's first stops say.
std::string scriptStart()
{
    return std::string(test::openboxStart) + std::string(test::windowShellFunctions) + R"sh(
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0 GTK_MODULES=
orca_log="$HOME/orca.log"
: >"$orca_log"
/usr/bin/orca --debug-file "$orca_log" >orca.out 2>&1 </dev/null &
orca=$!
wait_for 60 grep -q 'SPEECH OUTPUT' "$orca_log" || echo "ORCA SILENT"
"@PROGRAM@" >program.log 2>&1 </dev/null &
app=$!
# What Orca said, less its echo of the keys pressed ("tab ", "space ").
speech() { grep 'SPEECH OUTPUT' "$orca_log" | grep -v "SPEECH OUTPUT: '[^ ']* '"; }
spoken() { speech | wc -l; }
hear() {
    local label=$1 before now last quiet=0
    shift
    before=$(spoken)
    last=$before
    xdotool key --delay 200 "$@"
    # Orca falls behind a flood of events: up to 12 s for it to start, then until it has been
    # quiet for 3 s.
    for _ in $(seq 48); do
        sleep 0.25
        now=$(spoken)
        if [ "$now" != "$last" ]; then last=$now; quiet=0
        elif [ "$now" != "$before" ]; then quiet=$((quiet + 1)); [ $quiet -ge 12 ] && break
        fi
    done
    echo "HEARD $label"
    speech | tail -n +$((before + 1)) | sed 's/^/SAID /'
}
hear_until() {
    local label=$1 text=$2 presses=$3 heard
    shift 3
    for _ in $(seq "$presses"); do
        heard=$(hear "$label" "$@")
        if grep -qF -- "$text" <<<"$heard"; then echo "$heard"; return 0; fi
    done
    echo "HEARD $label"
}
hear_for() {
    local label=$1 text=$2 seconds=$3 before
    shift 3
    before=$(spoken)
    xdotool key --delay 200 "$@"
    for _ in $(seq $((seconds * 4))); do
        sleep 0.25
        speech | tail -n +$((before + 1)) | grep -qF -- "$text" && break
    done
    echo "HEARD $label"
    speech | tail -n +$((before + 1)) | sed 's/^/SAID /'
}
stops() {
    for stop in $(seq "$2"); do hear "stops:$1:$stop" Tab; done
}
press() { /usr/bin/python3 "@READER@" press $app "$1" "$2"; sleep 1.5; }
)sh";
}

std::string filled(std::string script)
{
    script = std::regex_replace(script, std::regex("@PROGRAM@"), test::builtProgram().string());
    return std::regex_replace(
        script, std::regex("@READER@"), (fs::path(TARNWICK_FIXTURES_DIR) / "atspi" / "screen.py").string());
}

// What Orca spoke after each labelled step, line by line, as its log quotes it.
std::map<std::string, std::vector<std::string>> heardIn(const std::string &output)
{
    static const std::regex said(R"(SPEECH OUTPUT: '(.*?)'(?: voice=\S+)?(?:[ {]|ACSS|$))");
    std::map<std::string, std::vector<std::string>> heard;
    std::string label;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("HEARD ")) {
            label = line.substr(6);
            heard[label];
        } else if (line.starts_with("SAID ") && !label.empty()) {
            std::smatch match;
            if (std::regex_search(line, match, said))
                heard[label].push_back(match[1]);
        }
    }
    return heard;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const auto &line : lines)
        text += (text.empty() ? "" : " | ") + line;
    return text;
}

// Orca said every one of the words after the step.
void expectSaid(const std::map<std::string, std::vector<std::string>> &heard, const std::string &step,
    const std::vector<std::string> &words, const std::string &output)
{
    const auto found = heard.find(step);
    ASSERT_NE(found, heard.end()) << "no step " << step << "\n" << output.substr(0, 3000);
    // Orca speaks a node's name, role and state as lines of their own.
    const std::string all = joined(found->second);
    const bool said = std::ranges::all_of(words, [&all](const std::string &word) { return all.find(word) != std::string::npos; });
    std::string wanted;
    for (const auto &word : words)
        wanted += "\"" + word + "\" ";
    EXPECT_TRUE(said) << step << ": Orca said " << all << "; wanted " << wanted;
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
    const std::string output = test::runOnPrivateDisplay(filled(scriptStart() + R"sh(
welcome='Welcome to Tarnwick Pennant'
wait_for 60 xdotool search --onlyvisible --name "^$welcome\$" || echo "NO WELCOME"
sleep 3
hear_until continue 'Continue' 6 Tab
hear_for step 'Pick your modules' 45 Return
stops modules 5
hear_until tab 'Your computer' 30 Tab
hear_until tile 'CPU' 30 Tab
kill $app; wait $app
kill $orca
)sh"));
    const auto heard = heardIn(output);
    printStops(heard);
    // The new step is named as it comes, before the control the keyboard lands on.
    expectSaid(heard, "step", { "Pick your modules", "Continue" }, output);
    // The tab shown is one radio among the group tabs, said selected; a picked tile is a checked box.
    expectSaid(heard, "tab", { "Your computer", "selected" }, output);
    expectSaid(heard, "tile", { "CPU", "check box", "checked" }, output);
}

TEST(BarOrcaProgram, SettingsAndPanelsSayThePopUpsValueTheCityFieldAndATickedToDo)
{
    if (auto missing = missingPieces())
        GTEST_SKIP() << "needs " << *missing;
    test::writeSettingsWithOnly({ BarModuleID::weather, BarModuleID::todos, BarModuleID::cpu });
    const std::string output = test::runOnPrivateDisplay(filled(scriptStart() + R"sh(
settings='Tarnwick Pennant Settings'
wait_for 60 xdotool search --onlyvisible --name "^$settings\$" || echo "NO SETTINGS"
sleep 3
xdotool search --onlyvisible --name "^$settings\$" windowactivate --sync 2>/dev/null
sleep 1
stops general 5
hear_until popUp 'Update figures every' 40 Tab
press "$settings" Weather
sleep 1
stops weather 5
hear_until cityField 'Choose a city' 40 Tab
open_panel todos || echo "NO PANEL todos"
sleep 2
hear_until field 'Add a to-do' 12 Tab
hear typed B u y space b r e a d Return
hear back shift+Tab
hear tick space
stops todos 5
kill $app; wait $app
kill $orca
)sh"));
    const auto heard = heardIn(output);
    printStops(heard);
    expectSaid(heard, "popUp", { "Update figures every", "combo box", "2 seconds" }, output);
    // The first arrival in a text field is spoken: Orca hears of the focus before the caret.
    expectSaid(heard, "cityField", { "Choose a city" }, output);
    expectSaid(heard, "back", { "Buy bread, not done" }, output);
    expectSaid(heard, "tick", { "Buy bread, done" }, output);
}
