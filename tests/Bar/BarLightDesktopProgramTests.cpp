#include "ProgramShell.h"

#include <Support/TestEnvironment.h>

#include <TarnwickBar/Bar/BarStatusItem.h>
#include <TarnwickBarCore/Settings/BarSettings.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainterPath>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

// The program under a window manager that composites nothing (openbox, as light desktops run it),
// over a coloured root window: what the user sees of panels and the welcome.

using namespace tarnwick;
using test::hasTool;

namespace {

namespace fs = std::filesystem;

const QColor rootColour(0x3a, 0x7e, 0xbf);
constexpr double welcomeCorner = 22;
constexpr double panelCorner = 26;

// Once openbox runs: the coloured root, the program, and the helpers that find the welcome.
constexpr std::string_view desktop = R"sh(
xsetroot -solid '#3a7ebf'
welcome() { xdotool search --onlyvisible --name '^Welcome to Tarnwick Pennant$' 2>/dev/null | head -1; }
welcome_frame() { geometry "$(welcome)"; }
# Grabs the welcome where its window is into NAME.png and says its frame on a line NAME x y w h.
grab_welcome() {
    local x y w h
    wait_for 10 welcome_frame
    read -r x y w h <<<"$(welcome_frame)"
    echo "$1 $x $y $w $h"
    "$GRAB" "$1.png" $x $y $w $h
}
"$PROGRAM" >program.log 2>&1 </dev/null &
app=$!
)sh";

std::optional<std::string> missingTool()
{
    return test::missingTool(
        { "Xvfb", "openbox", "xsetroot", "xprop", "xwininfo", "xdotool", "dbus-run-session", "python3" });
}

// `environment` comes first: lines that export what the program starts with.
std::string runOnOpenbox(std::string_view script, bool welcomeFinished, std::string_view environment = {})
{
    test::writeSettingsWithOnly({ BarModuleID::notes, BarModuleID::todos }, welcomeFinished);
    const fs::path file = test::testHome() / "desktop.sh";
    std::ofstream(file) << environment << test::openboxStart << test::windowShellFunctions << desktop << script
                        << "\nkill $app 2>/dev/null\nwait $app\n";
    return test::runOnPrivateDisplay("export PROGRAM='" + test::builtProgram().string() + "' GRAB='"
        + test::grabScreen().string() + "'\nbash '" + file.string() + "'");
}

struct Shot
{
    QRect frame;
    QImage pixels;
};

// "LABEL x y w h" and the picture the script took of that frame as $HOME/LABEL.png.
std::optional<Shot> shot(const std::string &text, const std::string &label)
{
    std::smatch match;
    if (!std::regex_search(text, match, std::regex("(?:^|\\n)" + label + R"re( (-?\d+) (-?\d+) (\d+) (\d+))re")))
        return std::nullopt;
    const QRect frame(std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4]));
    const QImage pixels((test::testHome() / (label + ".png")).c_str());
    if (pixels.isNull())
        return std::nullopt;
    return Shot { frame, pixels.convertToFormat(QImage::Format_RGB32) };
}

bool isBlack(QRgb pixel)
{
    return qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16;
}

// The pixels of a window's frame outside a rounded card that fills it: the root must show there,
// never black.
std::vector<QPoint> blackOutsideCard(const Shot &window, double cornerRadius)
{
    QPainterPath card;
    // Half a pixel of leeway for the card's own smoothed edge.
    card.addRoundedRect(QRectF(QPointF(), QSizeF(window.frame.size())).adjusted(-0.5, -0.5, 0.5, 0.5),
        cornerRadius + 0.5, cornerRadius + 0.5);
    std::vector<QPoint> black;
    for (int y = 0; y < window.pixels.height(); ++y) {
        for (int x = 0; x < window.pixels.width(); ++x) {
            if (!card.contains(QPointF(x + 0.5, y + 0.5)) && isBlack(window.pixels.pixel(x, y)))
                black.emplace_back(x, y);
        }
    }
    return black;
}

std::string describe(const std::vector<QPoint> &points)
{
    std::string text = std::to_string(points.size()) + " black pixels";
    if (!points.empty())
        text += ", the first at " + std::to_string(points.front().x()) + "," + std::to_string(points.front().y());
    return text;
}

// The welcome shows at a first start, and a panel opens from its item once the welcome is done.
// Each is grabbed where its window is, so that whatever the window covers beyond its card is in
// the picture.
constexpr std::string_view grabWelcome = R"sh(
wait_for 60 welcome || { echo "NO WELCOME"; tail -n 20 program.log; }
sleep 1
grab_welcome WELCOME
)sh";

constexpr std::string_view grabPanel = R"sh(
wait_for 60 item notes || { echo "NO ITEM"; tail -n 20 program.log; }
sleep 1
open_panel notes
sleep 1
panel >/dev/null || echo "NO PANEL"
read -r x y w h _ <<<"$(panel)"
echo "PANEL $x $y $w $h"
"$GRAB" PANEL.png $x $y $w $h
)sh";

// Starts the compositor before the program, for the panel's run.
constexpr std::string_view composite = R"sh(
xcompmgr >/dev/null 2>&1 &
sleep 1
)sh";

TEST(BarLightDesktopProgram, WithoutACompositorThePanelAndTheWelcomeAreTheirCardsAlone)
{
    if (const auto tool = missingTool())
        GTEST_SKIP() << "needs " << *tool << " to run the program under openbox on a private display";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();

    const std::string welcomeRun = runOnOpenbox(grabWelcome, false);
    const auto welcome = shot(welcomeRun, "WELCOME");
    ASSERT_TRUE(welcome) << welcomeRun;
    EXPECT_EQ(describe(blackOutsideCard(*welcome, welcomeCorner)), "0 black pixels") << "the welcome\n" << welcomeRun;
    EXPECT_EQ(welcome->pixels.pixelColor(0, 0), rootColour) << "the root shows beside the welcome's corner";

    const std::string panelRun = runOnOpenbox(grabPanel, true);
    const auto panel = shot(panelRun, "PANEL");
    ASSERT_TRUE(panel) << panelRun;
    EXPECT_EQ(describe(blackOutsideCard(*panel, panelCorner)), "0 black pixels") << "the panel\n" << panelRun;
}

// The rows of a window's top-left corner where it leaves the root: on each, how far in from the
// left the window's first pixel is.
std::vector<int> cornerEdge(const Shot &window, int rows)
{
    std::vector<int> edge;
    for (int y = 0; y < rows && y < window.pixels.height(); ++y) {
        int x = 0;
        while (x < window.pixels.width() && window.pixels.pixelColor(x, y) == rootColour)
            ++x;
        edge.push_back(x);
    }
    return edge;
}

// Whether the edge ever moves between the two device pixels of one point's row: a shape cut in
// points, then scaled by 2, moves only every second row.
bool movesWithinAPoint(const std::vector<int> &edge)
{
    for (std::size_t row = 0; row + 1 < edge.size(); row += 2) {
        if (edge[row] != edge[row + 1])
            return true;
    }
    return false;
}

// At a scale of 2, with nothing compositing, the welcome's and a panel's rounded corners are cut
// in device pixels: smooth, not stepped two pixels at a time.
TEST(BarLightDesktopProgram, AtScaleTwoTheCardsCornersAreCutInDevicePixels)
{
    if (const auto tool = missingTool())
        GTEST_SKIP() << "needs " << *tool << " to run the program under openbox on a private display";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();
    // The strip is 44 pixels tall at this scale: a panel is taller than two of it.
    constexpr std::string_view scaleTwo = "export QT_SCALE_FACTOR=2 PANEL_LEAST_HEIGHT=88\n";

    const std::string welcomeRun = runOnOpenbox(grabWelcome, false, scaleTwo);
    const auto welcome = shot(welcomeRun, "WELCOME");
    ASSERT_TRUE(welcome) << welcomeRun;
    const auto welcomeEdge = cornerEdge(*welcome, static_cast<int>(2 * welcomeCorner));
    EXPECT_GT(welcomeEdge.front(), 4) << "the root shows at the corner\n" << welcomeRun;
    EXPECT_TRUE(movesWithinAPoint(welcomeEdge)) << "the welcome's corner steps by two pixels\n" << welcomeRun;

    const std::string panelRun = runOnOpenbox(grabPanel, true, scaleTwo);
    const auto panel = shot(panelRun, "PANEL");
    ASSERT_TRUE(panel) << panelRun;
    const auto panelEdge = cornerEdge(*panel, static_cast<int>(2 * panelCorner));
    EXPECT_GT(panelEdge.front(), 4) << "the root shows at the corner\n" << panelRun;
    EXPECT_TRUE(movesWithinAPoint(panelEdge)) << "the panel's corner steps by two pixels\n" << panelRun;
}

// A compositor starts while the welcome shows, and its corners stay clear; it stops again, and the
// welcome is shaped once more. Under a compositor a panel casts its shadow around its card.
constexpr std::string_view compositorComesAndGoes = R"sh(
wait_for 60 welcome || { echo "NO WELCOME"; tail -n 20 program.log; }
xcompmgr >/dev/null 2>&1 &
compositor=$!
sleep 2
grab_welcome COMPOSITED_WELCOME
kill $compositor
wait $compositor 2>/dev/null
sleep 1
grab_welcome WELCOME
)sh";

TEST(BarLightDesktopProgram, ACompositorStartingAndStoppingBringsTheShadowAndTakesItAway)
{
    if (const auto tool = missingTool())
        GTEST_SKIP() << "needs " << *tool << " to run the program under openbox on a private display";
    if (!hasTool("xcompmgr"))
        GTEST_SKIP() << "needs xcompmgr to composite the private display";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();

    const std::string welcomeRun = runOnOpenbox(compositorComesAndGoes, false);
    const auto composited = shot(welcomeRun, "COMPOSITED_WELCOME");
    ASSERT_TRUE(composited) << welcomeRun;
    EXPECT_EQ(describe(blackOutsideCard(*composited, welcomeCorner)), "0 black pixels") << welcomeRun;
    const auto uncomposited = shot(welcomeRun, "WELCOME");
    ASSERT_TRUE(uncomposited) << welcomeRun;
    EXPECT_EQ(describe(blackOutsideCard(*uncomposited, welcomeCorner)), "0 black pixels")
        << "the welcome after the compositor stopped\n" << welcomeRun;

    // The card sits inside the room for its shadow, which darkens the root below it.
    const std::string panelRun = runOnOpenbox(std::string(composite) + std::string(grabPanel), true);
    const auto panel = shot(panelRun, "PANEL");
    ASSERT_TRUE(panel) << panelRun;
    const QMarginsF room(BarStatusItem::panelRoomSide, BarStatusItem::panelRoomTop, BarStatusItem::panelRoomSide,
        BarStatusItem::panelRoomBottom);
    const QRect card = panel->frame.marginsRemoved(room.toMargins()).translated(-panel->frame.topLeft());
    ASSERT_GT(card.width(), 0) << "the window holds no room for a shadow: " << panelRun;
    const QColor shadow = panel->pixels.pixelColor(card.center().x(), card.bottom() + 16);
    EXPECT_LT(shadow.lightness(), rootColour.lightness()) << "no shadow below the card\n" << panelRun;
    EXPECT_FALSE(isBlack(shadow.rgb())) << "the room around the card is black\n" << panelRun;
}

} // namespace
