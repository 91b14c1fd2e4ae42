#include "ProgramShell.h"

#include <Support/TestEnvironment.h>

#include <TarnwickBarCore/Settings/BarSettings.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The program read over the desktop's accessibility bus, as Orca reads it: every screen's nodes
// and the stops Tab visits, through AT-SPI (python3-pyatspi), with the keys sent as a user's.

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int tabLimit = 80;

std::optional<std::string> missingPieces()
{
    if (auto tool = test::missingTool({ "Xvfb", "xdotool", "dbus-run-session", "openbox", "xwininfo" }))
        return tool;
    if (!fs::exists("/usr/libexec/at-spi-bus-launcher"))
        return std::string("at-spi2-core");
    if (test::output("/usr/bin/python3 -c 'import pyatspi; print(1)' 2>/dev/null").find('1') == std::string::npos)
        return std::string("python3-pyatspi");
    if (!fs::exists(test::builtProgram()))
        return "the program built at " + test::builtProgram().string();
    return std::nullopt;
}

std::string reader()
{
    return (fs::path(TARNWICK_FIXTURES_DIR) / "atspi" / "screen.py").string();
}

// The start of every script: openbox, the program with its accessibility always on, and the
// reader's functions: `screen NAME WINDOW [TABS]` prints "SCREEN NAME <json>" with Tab's stops
// (none with TABS 0);
// `press WINDOW NAME` presses a node by its name.
std::string scriptStart()
{
    return std::string(test::openboxStart) + std::string(test::windowShellFunctions) + R"sh(
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
"@PROGRAM@" >program.log 2>&1 </dev/null &
app=$!
screen() { echo "SCREEN $1 $(/usr/bin/python3 "@READER@" dump $app "$2" ${3:-@TABS@} 2>&1 | tr -d '\n')"; }
press() { /usr/bin/python3 "@READER@" press $app "$1" "$2"; sleep 1.5; }
)sh";
}

std::string filled(std::string script)
{
    script = std::regex_replace(script, std::regex("@PROGRAM@"), test::builtProgram().string());
    script = std::regex_replace(script, std::regex("@READER@"), reader());
    return std::regex_replace(script, std::regex("@TABS@"), std::to_string(tabLimit));
}

// Each screen the script read, by name. (A screen's line is long: std::regex would recurse too deep.)
std::map<std::string, json> screensIn(const std::string &output)
{
    constexpr std::string_view marker = "SCREEN ";
    std::map<std::string, json> screens;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with(marker))
            continue;
        const auto nameEnd = line.find(' ', marker.size());
        if (nameEnd == std::string::npos)
            continue;
        const std::string name = line.substr(marker.size(), nameEnd - marker.size());
        const std::string read = line.substr(nameEnd + 1);
        const json parsed = json::parse(read, nullptr, false);
        screens[name] = parsed.is_discarded() ? json { { "error", read } } : parsed;
    }
    return screens;
}

bool has(const json &list, const std::string &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string described(const json &node)
{
    return node.value("path", "") + " " + node.value("role", "") + " \"" + node.value("name", "") + "\"";
}

bool isFocusable(const json &node)
{
    return has(node["states"], "focusable");
}

// Qt's own scroll bars have no name, as the desktop toolkits' have none: they are no Tab stops,
// and Orca reads them by their role and orientation.
bool isQtsScrollBar(const json &node)
{
    return node["role"] == "scroll bar" && !isFocusable(node);
}

// A node a user can act on or move to that says nothing.
std::vector<std::string> unnamedControls(const json &screen)
{
    std::vector<std::string> faults;
    for (const auto &node : screen["nodes"]) {
        const bool actionable = !node["actions"].empty() || isFocusable(node);
        if (actionable && node["name"].get<std::string>().empty() && !isQtsScrollBar(node))
            faults.push_back(described(node));
    }
    return faults;
}

// A control Tab must reach: focusable, enabled and no text label (a label whose text can be
// selected takes the focus by a click, never by Tab).
bool isTabControl(const json &node)
{
    return isFocusable(node) && has(node["states"], "sensitive") && node["path"] != "" && node["role"] != "label";
}

bool hasTabControls(const json &screen)
{
    return std::any_of(screen["nodes"].begin(), screen["nodes"].end(), isTabControl);
}

template<typename Holds>
bool anyNode(const json &screen, const std::string &name, Holds holds)
{
    for (const auto &node : screen["nodes"]) {
        if (node["name"] == name && holds(node))
            return true;
    }
    return false;
}

size_t headings(const json &screen)
{
    return static_cast<size_t>(std::count_if(screen["nodes"].begin(), screen["nodes"].end(),
        [](const json &node) { return node["role"] == "heading"; }));
}

std::string parentOf(const std::string &path)
{
    const auto cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// How often Tab met the node. A view that paints its own parts is met when a part of it is a stop;
// a part, when its view or another part of it is (the arrow keys move between them).
size_t timesMet(const std::string &path, const std::multiset<std::string> &stops, const std::set<std::string> &focusable)
{
    if (const auto exact = stops.count(path))
        return exact;
    const auto partIsStop = [&](const std::string &view) {
        return std::any_of(stops.begin(), stops.end(), [&](const std::string &stop) { return parentOf(stop) == view; });
    };
    if (partIsStop(path))
        return 1;
    const std::string view = parentOf(path);
    return focusable.contains(view) && (stops.contains(view) || partIsStop(view)) ? 1 : 0;
}

// Every stop is a named node the bus announced and that holds the focus; every control of the
// screen is met once by Tab.
void expectTabReachesEveryControlOnce(const json &screen, const std::string &name)
{
    const bool controls = hasTabControls(screen);
    std::multiset<std::string> stops;
    const json *previous = nullptr;
    for (const auto &stop : screen["tabs"]) {
        // A field typed in parts (a date's day, month and year) is one node Tab crosses part by
        // part, each named apart: one control met once.
        const bool nextPart = previous && (*previous)["path"] == stop["path"] && (*previous)["name"] != stop["name"];
        previous = &stop;
        if (stop["path"] == "") {
            EXPECT_FALSE(controls) << name << ": Tab put the keyboard where the bus shows nothing";
            continue;
        }
        EXPECT_NE(stop["path"], "?") << name << ": Tab left the window for " << described(stop);
        EXPECT_FALSE(stop["name"].get<std::string>().empty()) << name << ": Tab stops on a nameless " << described(stop);
        EXPECT_FALSE(stop["silent"].get<bool>()) << name << ": Tab moved to " << described(stop) << " with nothing said";
        EXPECT_TRUE(stop["focused"].get<bool>())
            << name << ": the bus announced " << described(stop) << ", which does not hold the focus";
        if (!nextPart)
            stops.insert(stop["path"].get<std::string>());
    }
    std::set<std::string> focusable;
    for (const auto &node : screen["nodes"]) {
        if (isFocusable(node))
            focusable.insert(node["path"].get<std::string>());
    }
    for (const auto &node : screen["nodes"]) {
        if (!isTabControl(node))
            continue;
        const auto met = timesMet(node["path"].get<std::string>(), stops, focusable);
        EXPECT_EQ(met, 1U) << name << ": Tab meets " << described(node) << " " << met << " times";
    }
}

struct Box
{
    int x = 0, y = 0, width = 0, height = 0;
    int bottom() const { return y + height; }
    int right() const { return x + width; }
};

Box boxOf(const json &node)
{
    const json &box = node.value("box", json::array({ 0, 0, 0, 0 }));
    return { box[0].get<int>(), box[1].get<int>(), box[2].get<int>(), box[3].get<int>() };
}

bool isWithin(const std::string &path, const std::string &above)
{
    return path.size() > above.size() && path.starts_with(above) && path[above.size()] == '/';
}

// The child of `above` on the way down to `path`.
std::string stepBelow(const std::string &above, const std::string &path)
{
    const auto end = path.find('/', above.size() + 1);
    return path.substr(0, end);
}

std::string commonAbove(const std::string &first, const std::string &second)
{
    std::string common = parentOf(first);
    while (!common.empty() && !isWithin(second, common))
        common = parentOf(common);
    return common;
}

// Tab goes in reading order: of the two views under the nearest node holding both stops, the
// second's lies below the first's, or beside it to its right, or over it (a tile's switch); a
// column beside another is read whole before it.
void expectTabInReadingOrder(const json &screen, const std::string &name)
{
    constexpr int slack = 2;
    std::map<std::string, Box> boxes;
    for (const auto &node : screen["nodes"])
        boxes[node["path"].get<std::string>()] = boxOf(node);
    const json &tabs = screen["tabs"];
    // The walk starts where the keyboard was: once, it comes round from the last stop to the first.
    int againstTheOrder = 0;
    std::string faults;
    for (size_t index = 1; index < tabs.size(); ++index) {
        const std::string before = tabs[index - 1]["path"];
        const std::string after = tabs[index]["path"];
        if (before.empty() || after.empty() || before == "?" || after == "?" || isWithin(after, before)
            || isWithin(before, after) || before == after)
            continue;
        const std::string common = commonAbove(before, after);
        const Box first = boxes[stepBelow(common, before)];
        const Box second = boxes[stepBelow(common, after)];
        const bool within = second.x >= first.x && second.y >= first.y && second.right() <= first.right()
            && second.bottom() <= first.bottom();
        const bool beside = second.y < first.bottom() - slack && first.y < second.bottom() - slack;
        const bool inOrder = within
            || (beside ? second.x + second.width / 2 > first.x + first.width / 2 : second.y > first.y);
        if (!inOrder) {
            ++againstTheOrder;
            faults += "\n  from " + described(tabs[index - 1]) + " to " + described(tabs[index]);
        }
    }
    EXPECT_LE(againstTheOrder, 1) << name << ": Tab goes against the reading order" << faults;
}

size_t namedStops(const json &screen)
{
    if (!screen.contains("tabs"))
        return 0;
    return static_cast<size_t>(std::count_if(screen["tabs"].begin(), screen["tabs"].end(),
        [](const json &stop) { return !stop["name"].get<std::string>().empty(); }));
}

struct Expected
{
    std::string screen;
    std::vector<std::string> headings;
    std::vector<std::string> selected;
};

// The screen as the reader saw it, one node a line, for a failure's message.
std::string listing(const json &screen)
{
    std::string text;
    for (const auto &node : screen["nodes"])
        text += "  " + described(node) + " " + node["states"].dump() + " " + node["actions"].dump() + "\n";
    for (const auto &stop : screen.value("tabs", json::array()))
        text += "  Tab -> " + described(stop) + (stop.value("silent", false) ? " silent" : "")
            + (stop.value("focused", true) ? "" : " not focused") + "\n";
    return text;
}

int faultsSoFar()
{
    return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

void expectScreen(const std::map<std::string, json> &screens, const Expected &expected, const std::string &output)
{
    const auto faultsBefore = faultsSoFar();
    const auto found = screens.find(expected.screen);
    ASSERT_NE(found, screens.end()) << "no screen " << expected.screen << "\n" << output;
    const json &screen = found->second;
    ASSERT_TRUE(screen.contains("nodes")) << expected.screen << ": " << screen.dump() << "\n" << output.substr(0, 4000);
    EXPECT_FALSE(screen["window"]["name"].get<std::string>().empty()) << expected.screen << ": a nameless window";
    for (const auto &fault : unnamedControls(screen))
        ADD_FAILURE() << expected.screen << ": nameless control " << fault;
    for (const auto &heading : expected.headings) {
        EXPECT_TRUE(anyNode(screen, heading, [](const json &node) { return node["role"] == "heading"; }))
            << expected.screen << ": no heading \"" << heading << "\"";
    }
    for (const auto &name : expected.selected) {
        EXPECT_TRUE(anyNode(screen, name, [](const json &node) { return has(node["states"], "selected"); }))
            << expected.screen << ": nothing selected named \"" << name << "\"";
    }
    if (screen.contains("tabs")) {
        expectTabReachesEveryControlOnce(screen, expected.screen);
        expectTabInReadingOrder(screen, expected.screen);
    }
    const std::pair<std::string, size_t> figures[] = { { "nodes", screen["nodes"].size() },
        { "namelessControls", unnamedControls(screen).size() }, { "headings", headings(screen) },
        { "tabStops", namedStops(screen) } };
    std::cout << "COUNTS " << expected.screen << ":";
    for (const auto &[figure, count] : figures) {
        testing::Test::RecordProperty(expected.screen + "." + figure, std::to_string(count));
        std::cout << " " << count << " " << figure;
    }
    std::cout << "\n";
    if (faultsSoFar() > faultsBefore)
        std::cout << expected.screen << " as read:\n" << listing(screen);
}

} // namespace

TEST(BarAccessibilityProgram, EveryWelcomeStepReadsOverTheBusAndTabReachesEachControlOnce)
{
    if (auto missing = missingPieces())
        GTEST_SKIP() << "needs " << *missing;
    // Calendar asks for a permission, so the welcome has its permissions step.
    test::writeSettingsWithOnly({ BarModuleID::cpu, BarModuleID::memory, BarModuleID::calendar }, false);
    const std::string output = test::runOnPrivateDisplay(filled(scriptStart() + R"sh(
welcome='Welcome to Tarnwick Pennant'
wait_for 60 xdotool search --onlyvisible --name "^$welcome\$" || echo "NO WELCOME"
sleep 2
# From its second step on, the window reads as the step's title, as a wizard does.
screen hello "$welcome"
press "$welcome" Continue
screen modules 'Pick your modules'
press 'Pick your modules' Continue
screen permissions 'One permission, for Calendar'
press 'One permission, for Calendar' Continue
screen done 'Look up at your menu bar'
kill $app; wait $app
)sh"));
    const auto screens = screensIn(output);
    for (const Expected &expected : {
             Expected { "hello", { "Your computer, at a glance" }, {} },
             Expected { "modules", { "Pick your modules" }, {} },
             Expected { "permissions", { "One permission, for Calendar" }, {} },
             Expected { "done", { "Look up at your menu bar" }, {} },
         })
        expectScreen(screens, expected, output);
}

TEST(BarAccessibilityProgram, TheStripSettingsAndPanelsReadOverTheBusAndTabReachesEachControlOnce)
{
    if (auto missing = missingPieces())
        GTEST_SKIP() << "needs " << *missing;
    test::writeSettingsWithOnly({ BarModuleID::calendar, BarModuleID::notes, BarModuleID::timers, BarModuleID::docker,
        BarModuleID::weather, BarModuleID::clocks, BarModuleID::countdown, BarModuleID::todos, BarModuleID::date });
    const std::string output = test::runOnPrivateDisplay(filled(scriptStart() + R"sh(
settings='Tarnwick Pennant Settings'
wait_for 60 xdotool search --onlyvisible --name "^$settings\$" || echo "NO SETTINGS"
sleep 2
/usr/bin/python3 "@READER@" windows $app
screen general "$settings"
for page in Modules Calendar Weather 'World Clocks' Countdown Privacy About; do
    press "$settings" "$page"
    screen "${page// /}" "$settings"
done
# The strip never takes the keyboard: its items are pressed by the pointer or a screen reader.
screen strip strip 0
for module in calendar notes timers docker todos date; do
    open_panel $module || echo "NO PANEL $module"
    # Tab is pressed once the panel has the keyboard, as a user presses it once the card shows.
    wait_for 10 eval '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$(panel | cut -d " " -f 5)" ]'
    sleep 1
    screen $module panel
    xdotool key Escape
    wait_for 10 eval '! panel'
done
kill $app; wait $app
)sh"));
    const auto screens = screensIn(output);
    for (const Expected &expected : {
             Expected { "general", { "In your menu bar", "General", "Appearance", "Figures", "Menu bar" },
                 { "General", "System", "Symbols" } },
             Expected { "Modules", { "Modules", "Your computer", "Developer", "Glance", "Everyday" }, { "Modules" } },
             Expected { "Calendar", { "Calendar", "Show as", "Figure and place", "Access" }, { "Calendar" } },
             Expected { "Privacy", { "Privacy", "What goes online", "What the system is asked for" }, { "Privacy" } },
             Expected { "About", { "About", "Updates" }, { "About" } },
             Expected { "strip", {}, {} },
             Expected { "calendar", { "Today" }, {} },
             Expected { "notes", { "Notes" }, {} },
             Expected { "timers", { "Timers", "Start a timer" }, {} },
             Expected { "docker", { "Docker" }, {} },
             Expected { "todos", { "To-Dos" }, {} },
             Expected { "date", {}, {} },
             Expected { "Weather", { "Weather" }, { "Weather" } },
             Expected { "WorldClocks", { "World Clocks" }, { "World Clocks" } },
             Expected { "Countdown", { "Countdown" }, { "Countdown" } },
         })
        expectScreen(screens, expected, output);
}
