#include <Bar/ProgramShell.h>

#include <Support/TestEnvironment.h>

#include <TarnwickBarCore/Settings/BarSettings.h>

#include <QRect>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

// The program under openbox on screens at several scales, one X screen split into monitors among
// them: the strip lies along the primary monitor's top and reserves exactly its own rows there, in
// the X server's pixels, so that no other monitor loses one; the program's windows open below it.

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;

struct Monitor
{
    std::string name;
    QRect area;
    bool primary = false;
};

struct Layout
{
    const char *name;
    const char *screen;
    std::vector<Monitor> monitors;
    // How the scale is asked for: the program's environment, or the X resources' Xft.dpi.
    std::string environment;
    std::optional<int> xftDpi;
    // The strip's height in the X server's pixels: its 22 points at the scale asked for.
    int stripHeight;
    // Whether a strut can reserve the strip's rows without another monitor's: not where one lies
    // above the primary, as a top strut runs from the root's top edge.
    bool reservable = true;
};

const std::vector<Monitor> leftMiddleRight {
    { "L", { 0, 0, 1280, 1080 } },
    { "M", { 1280, 0, 1280, 1080 }, true },
    { "R", { 2560, 0, 1280, 1080 } },
};

const std::vector<Monitor> middleLower {
    { "L", { 0, 0, 1280, 1080 } },
    { "M", { 1280, 120, 1280, 1080 }, true },
    { "R", { 2560, 0, 1280, 1080 } },
};

const std::vector<Monitor> topAndLowerPrimary {
    { "T", { 0, 0, 1280, 1080 } },
    { "B", { 0, 1080, 1280, 1080 }, true },
};

const std::vector<Monitor> primaryAtZeroAndOneBeside {
    { "A", { 0, 0, 2560, 1080 }, true },
    { "B", { 2560, 0, 1280, 1080 } },
};

// Once openbox runs on the screen split into the monitors: starts the program, and once the
// strip's place and reservation read the same twice running, says them on the lines STRIP x y w h
// and STRUT.
constexpr std::string_view describeStrip = R"sh(
env $SCALE "$PROGRAM" >program.log 2>&1 </dev/null &
app=$!
bar() { xwininfo -root -tree | awk '/"TarnwickBar": \("TarnwickBar" "TarnwickBar"\)/ { print $1; exit }'; }
describe() {
    xwininfo -id "$1" </dev/null | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /^ *Width/ { w = $NF } /^ *Height/ { h = $NF } END { print "STRIP", x, y, w, h }'
    xprop -id "$1" _NET_WM_STRUT_PARTIAL | sed -n 's/.*= /STRUT /p'
    xprop -id "$1" _NET_WM_STATE | sed -n 's/.*= /STATE /p'
}
strip=
until (( SECONDS >= 60 )); do
    strip=$(bar)
    [ -n "$strip" ] && xprop -id "$strip" _NET_WM_STRUT_PARTIAL | grep -q '=' && break
    sleep 0.1
done
[ -n "$strip" ] || { echo "NO STRIP"; tail -n 20 program.log; }
before=
for _ in $(seq 40); do
    now=$(describe "$strip")
    [ "$now" = "$before" ] && break
    before=$now
    sleep 0.25
done
echo "$now"
kill $app; wait $app
)sh";

std::optional<std::string> missingTool()
{
    return test::missingTool({ "Xvfb", "xrandr", "xrdb", "openbox", "xprop", "xwininfo", "dbus-run-session" });
}

std::string setUp(const Layout &layout)
{
    std::string lines;
    for (const Monitor &monitor : layout.monitors) {
        const QRect &area = monitor.area;
        lines += "xrandr --setmonitor '" + std::string(monitor.primary ? "*" : "") + monitor.name + "' "
            + std::to_string(area.width()) + "/" + std::to_string(area.width()) + "x" + std::to_string(area.height())
            + "/" + std::to_string(area.height()) + "+" + std::to_string(area.x()) + "+" + std::to_string(area.y())
            + " none\n";
    }
    if (layout.xftDpi)
        lines += "echo 'Xft.dpi: " + std::to_string(*layout.xftDpi) + "' | xrdb -merge\n";
    return lines;
}

struct Described
{
    QRect strip;
    std::vector<long> strut;
};

std::optional<Described> described(const std::string &text)
{
    std::smatch strip;
    std::smatch strut;
    if (!std::regex_search(text, strip, std::regex(R"re(STRIP (-?\d+) (-?\d+) (\d+) (\d+))re"))
        || !std::regex_search(text, strut, std::regex(R"re(STRUT ([\d, ]+))re")))
        return std::nullopt;
    Described found { { std::stoi(strip[1]), std::stoi(strip[2]), std::stoi(strip[3]), std::stoi(strip[4]) }, {} };
    const std::string values = strut[1];
    const std::regex number("\\d+");
    for (auto it = std::sregex_iterator(values.begin(), values.end(), number); it != std::sregex_iterator(); ++it)
        found.strut.push_back(std::stol(it->str()));
    return found;
}

TEST(BarStripStrutProgram, TheStripReservesExactlyItsOwnRowsOnThePrimaryMonitorAtEveryScale)
{
    if (const auto tool = missingTool())
        GTEST_SKIP() << "needs " << *tool << " to run the program on monitors of a private display";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();
    BarSettings settings;
    settings.welcomeFinished = true;
    test::writeProgramSettings(settings);

    const Layout layouts[] {
        { "L, M (primary), R at scale 1", "3840x1080", leftMiddleRight, "", std::nullopt, 22 },
        { "L, M (primary), R at scale 1.5", "3840x1080", leftMiddleRight, "QT_SCALE_FACTOR=1.5", std::nullopt, 33 },
        { "L, M (primary), R at 192 dpi", "3840x1080", leftMiddleRight, "", 192, 44 },
        { "L, M (primary), R with M at scale 2", "3840x1080", leftMiddleRight, "QT_SCREEN_SCALE_FACTORS=M=2;L=1;R=1",
            std::nullopt, 44 },
        { "M (primary) 120 px lower than L and R at scale 2", "3840x1200", middleLower, "QT_SCALE_FACTOR=2",
            std::nullopt, 44 },
        { "M (primary) 120 px lower than L and R at scale 1", "3840x1200", middleLower, "", std::nullopt, 22 },
        { "A (primary) at x 0 and B beside it at scale 1.5", "3840x1080", primaryAtZeroAndOneBeside,
            "QT_SCALE_FACTOR=1.5", std::nullopt, 33 },
        { "T above B (primary) at scale 1", "1280x2160", topAndLowerPrimary, "", std::nullopt, 22, false },
        { "T above B (primary) at scale 2", "1280x2160", topAndLowerPrimary, "QT_SCALE_FACTOR=2", std::nullopt, 44,
            false },
    };
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string text = test::runOnPrivateDisplay(setUp(layout) + "export PROGRAM='" + test::builtProgram().string()
                + "' SCALE='" + layout.environment + "'\n" + std::string(test::openboxStart)
                + std::string(describeStrip),
            layout.screen);
        const auto found = described(text);
        ASSERT_TRUE(found) << text;
        ASSERT_EQ(found->strut.size(), 12U) << text;
        const QRect &strip = found->strip;
        const Monitor &primary = *std::ranges::find_if(layout.monitors, &Monitor::primary);
        EXPECT_EQ(strip.topLeft(), primary.area.topLeft()) << text;
        EXPECT_EQ(strip.width(), primary.area.width()) << text;
        EXPECT_EQ(strip.height(), layout.stripHeight) << text;
        if (layout.reservable) {
            // The top edge's reservation runs from the root's top to the strip's bottom, across its columns.
            EXPECT_EQ(found->strut[2], strip.y() + strip.height()) << text;
            EXPECT_EQ(found->strut[8], strip.x()) << text;
            EXPECT_EQ(found->strut[9], strip.x() + strip.width() - 1) << text;
            for (const long edge : { found->strut[0], found->strut[1], found->strut[3] })
                EXPECT_EQ(edge, 0) << text;
        } else {
            EXPECT_EQ(found->strut, std::vector<long>(12, 0)) << "nothing is reserved\n" << text;
            EXPECT_TRUE(std::regex_search(text, std::regex("STATE [^\n]*_NET_WM_STATE_ABOVE")))
                << "the strip is not kept above\n" << text;
        }
        for (const Monitor &other : layout.monitors) {
            if (other.primary)
                continue;
            const bool sharesColumns = found->strut[8] <= other.area.right() && found->strut[9] >= other.area.left();
            const bool reachesIt = found->strut[2] > other.area.top();
            EXPECT_FALSE(sharesColumns && reachesIt) << other.name << " loses rows to the strip\n" << text;
        }
    }
}

} // namespace

namespace {

// Once openbox runs: starts the program at scale $SCALE, waits for the window titled $WINDOW and,
// once its frame reads the same twice running, says it on a line FRAME x y w h and the window's
// own area within it on a line CLIENT x y w h, with the strip's height on a line STRIP h (0
// without a strip).
constexpr std::string_view describeWindow = R"sh(
QT_SCALE_FACTOR=$SCALE "$PROGRAM" >program.log 2>&1 </dev/null &
app=$!
window=
until (( SECONDS >= 60 )); do
    window=$(xdotool search --onlyvisible --name "^$WINDOW\$" 2>/dev/null | head -1)
    [ -n "$window" ] && xprop -id "$window" _NET_FRAME_EXTENTS | grep -q '=' && break
    sleep 0.1
done
[ -n "$window" ] || { echo "NO WINDOW"; tail -n 20 program.log; }
frame() {
    read -r left right top bottom <<<"$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
    xwininfo -id "$window" </dev/null | awk -v l="$left" -v r="$right" -v t="$top" -v b="$bottom" '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } /^ *Width/ { w = $NF }
        /^ *Height/ { h = $NF } END { print "FRAME", x - l, y - t, w + l + r, h + t + b; print "CLIENT", x, y, w, h }'
}
before=
for _ in $(seq 40); do
    now=$(frame)
    [ "$now" = "$before" ] && break
    before=$now
    sleep 0.25
done
echo "$now"
strip=$(xwininfo -root -tree | awk '/"TarnwickBar": \("TarnwickBar" "TarnwickBar"\)/ { print $1; exit }')
if [ -n "$strip" ] && xwininfo -id "$strip" | grep -q IsViewable; then
    xwininfo -id "$strip" | awk '/^ *Height/ { print "STRIP", $NF }'
else
    echo "STRIP 0"
fi
kill $app; wait $app
)sh";

std::optional<std::string> missingWindowTool()
{
    if (const auto tool = missingTool())
        return tool;
    return test::missingTool({ "xdotool" });
}

// Starts the program on a 1920 × 1080 screen at `scale` with the settings window's frame saved as
// `savedFrame` (none: never saved), and describes the window titled `window`.
std::string describeWindowOnFullHD(const char *window, bool welcomeFinished,
    const std::optional<std::string> &savedFrame, const char *scale)
{
    BarSettings settings;
    settings.welcomeFinished = welcomeFinished;
    test::writeProgramSettings(settings);
    if (savedFrame) {
        const auto file = test::testHome() / ".config" / "tarnwick" / "app.hollowmarsh.bar.json";
        auto defaults = nlohmann::json::parse(std::ifstream(file));
        defaults["Tarnwick Pennant Settings Window"] = *savedFrame;
        std::ofstream(file) << defaults.dump();
    }
    return test::runOnPrivateDisplay("export PROGRAM='" + test::builtProgram().string() + "' WINDOW='" + window
            + "' SCALE='" + scale + "'\n" + std::string(test::openboxStart) + std::string(describeWindow),
        "1920x1080");
}

std::optional<QRect> describedRect(const std::string &text, const std::string &line)
{
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(line + R"re( (-?\d+) (-?\d+) (\d+) (\d+))re")))
        return std::nullopt;
    return QRect(std::stoi(found[1]), std::stoi(found[2]), std::stoi(found[3]), std::stoi(found[4]));
}

// At scale 2 a 1920 × 1080 screen is 960 × 540 points, less than the settings window's least size
// below the strip: the window shrinks to fit, and its frame, title bar and all, lies below the
// strip and on the screen, whether or not a frame was saved where it no longer fits.
TEST(BarWindowPlacementProgram, AtScaleTwoEachWindowOpensWhollyBelowTheStripAndOnTheScreen)
{
    if (const auto tool = missingWindowTool())
        GTEST_SKIP() << "needs " << *tool << " to run the program and find its windows on a private display";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();
    const struct
    {
        const char *name;
        const char *window;
        bool welcomeFinished;
        std::optional<std::string> savedFrame;
        bool hasStrip;
    } cases[] {
        { "the settings window at its first opening", "Tarnwick Pennant Settings", true, std::nullopt, true },
        { "the settings window saved under the strip", "Tarnwick Pennant Settings", true, "0 4 900 600", true },
        { "the welcome window", "Welcome to Tarnwick Pennant", false, std::nullopt, false },
    };
    const QRect screen(0, 0, 1920, 1080);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = describeWindowOnFullHD(c.window, c.welcomeFinished, c.savedFrame, "2");
        const auto frame = describedRect(text, "FRAME");
        std::smatch stripLine;
        ASSERT_TRUE(frame) << text;
        ASSERT_TRUE(std::regex_search(text, stripLine, std::regex(R"re(STRIP (\d+))re"))) << text;
        const int stripHeight = std::stoi(stripLine[1]);
        EXPECT_EQ(stripHeight, c.hasStrip ? 44 : 0) << text;
        EXPECT_GE(frame->top(), stripHeight) << "the window's frame lies under the strip\n" << text;
        EXPECT_TRUE(screen.contains(*frame)) << "the window's frame leaves the screen\n" << text;
    }
}

// Where the screen has less room than the settings window's usual least size, a frame saved where
// it fits is where the window opens again at the next start, in the X server's pixels at the scale.
TEST(BarWindowPlacementProgram, TheSettingsWindowOpensAtASavedFrameThatFitsAtEveryScale)
{
    if (const auto tool = missingWindowTool())
        GTEST_SKIP() << "needs " << *tool << " to run the program and find its windows on a private display";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();
    const struct
    {
        const char *scale;
        const char *savedFrame;
        QRect window;
    } cases[] {
        { "2", "70 52 820 478", { 140, 104, 1640, 956 } },
        // Grown to the least height the window has where the screen has room for it.
        { "1.5", "200 100 820 478", { 300, 150, 1230, 780 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("at scale ") + c.scale);
        const std::string text = describeWindowOnFullHD("Tarnwick Pennant Settings", true, c.savedFrame, c.scale);
        EXPECT_EQ(describedRect(text, "CLIENT"), c.window) << text;
    }
}

} // namespace

namespace {

// Once openbox runs: the program at scale $SCALE with the notes item alone; a press on the last
// pixel row, the last pixel column and the last pixel of the item's window, in the X server's
// pixels, each said on a line PANEL FROM (or NOTHING FROM) and where.
constexpr std::string_view pressTheItemsLastPixels = R"sh(
QT_SCALE_FACTOR=$SCALE "$PROGRAM" >program.log 2>&1 </dev/null &
app=$!
wait_for 60 item notes || { echo "NO ITEM"; tail -n 20 program.log; }
sleep 1
read -r x y w h <<<"$(geometry "$(item notes)")"
echo "ITEM $x $y $w $h"
press() {
    xdotool mousemove "$1" "$2" click 1
    if wait_for 5 panel; then echo "PANEL FROM $3"; else echo "NOTHING FROM $3"; fi
    if panel >/dev/null; then click_item notes; wait_for 5 eval '! panel'; fi
    # Past the time in which the click that closed a panel does not open it again.
    sleep 0.6
}
press $((x + w / 2)) $((y + h - 1)) "THE LAST ROW"
press $((x + w - 1)) $((y + h / 2)) "THE LAST COLUMN"
press $((x + w - 1)) $((y + h - 1)) "THE LAST PIXEL"
kill $app; wait $app
)sh";

TEST(BarScaledClicksProgram, EveryPixelOfAnItemTakesItsClickAtFractionalAndDoubleScales)
{
    if (const auto tool = missingWindowTool())
        GTEST_SKIP() << "needs " << *tool << " to run the program and click its items on a private display";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();
    for (const char *scale : { "2", "1.5" }) {
        SCOPED_TRACE(std::string("at scale ") + scale);
        test::writeSettingsWithOnly({ BarModuleID::notes });
        const std::string text = test::runOnPrivateDisplay("export PROGRAM='" + test::builtProgram().string()
                + "' SCALE='" + scale + "' PANEL_LEAST_HEIGHT=100\n" + std::string(test::openboxStart)
                + std::string(test::windowShellFunctions) + std::string(pressTheItemsLastPixels),
            "2560x1440");
        ASSERT_EQ(text.find("NO "), std::string::npos) << text;
        for (const char *where : { "THE LAST ROW", "THE LAST COLUMN", "THE LAST PIXEL" })
            EXPECT_NE(text.find(std::string("PANEL FROM ") + where + "\n"), std::string::npos) << where << "\n" << text;
    }
}

} // namespace
