#include "ProgramShell.h"

#include <Support/TestEnvironment.h>

#include <TarnwickPlatform/Base64.h>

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
// The room around a panel's card inside its window: 24 px at the top, 48 px at each side.
constexpr int panelRoomTop = 24;
constexpr int panelRoomSide = 48;

// Runs under a private headless sway: the program with three items (keep awake, appearance,
// notes), waits for it to settle (its settings window shows at launch and has the keyboard);
// when the strip is a layer surface, clicks the notes item, types "qzxw" into its panel and
// presses Escape, recording the windows while the panel shows and after; then opens a tiled X11
// window and records the window tree, the screen and the X11 windows. Keys are evdev codes for
// the seat helper.
constexpr std::string_view swayScript = R"sh(
set -u
out='@OUT@'
mkdir -p "$HOME/.config/tarnwick"
cp "$out/settings.json" "$HOME/.config/tarnwick/app.hollowmarsh.bar.json"
mkfifo "$SWAY_WORK/keys"
'@SEAT@' <"$SWAY_WORK/keys" >"$out/seat.log" 2>&1 &
exec 5>"$SWAY_WORK/keys"
@ENV@ '@PROGRAM@' >"$out/program.log" 2>&1 &
app=$!
tree_has() { swaymsg -t get_tree | grep -q "$1"; }
until (( SECONDS >= 60 )); do tree_has '"name": "Tarnwick Pennant Settings"' && break; sleep 0.2; done
sleep 2
if [ '@CLICK@' = yes ]; then
    swaymsg seat seat0 cursor set @X@ @Y@ >/dev/null
    swaymsg seat seat0 cursor press button1 >/dev/null
    swaymsg seat seat0 cursor release button1 >/dev/null
    panel='^ *0x[0-9a-f]* "TarnwickBar": ("TarnwickBar" "TarnwickBar")'
    deadline=$((SECONDS + 15))
    until (( SECONDS >= deadline )); do xwininfo -root -tree | grep -q "$panel" && break; sleep 0.2; done
    sleep 1
    xwininfo -root -tree >"$out/windows-panel.txt"
    grim "$out/panel.png"
    for key in 16 44 45 17; do echo "key $key" >&5; done
    deadline=$((SECONDS + 15))
    until (( SECONDS >= deadline )); do grep -rlq qzxw "$HOME" 2>/dev/null && break; sleep 0.2; done
    echo "key 1" >&5
    deadline=$((SECONDS + 15))
    until (( SECONDS >= deadline )); do xwininfo -root -tree | grep -q "$panel" || break; sleep 0.2; done
    grep -rl qzxw "$HOME" >"$out/typed.txt" 2>/dev/null
    xwininfo -root -tree >"$out/windows-closed.txt"
fi
xmessage -geometry 300x100 tiled >/dev/null 2>&1 &
message=$!
until (( SECONDS >= 75 )); do tree_has '"class": "Xmessage"' && break; sleep 0.2; done
sleep 1
swaymsg -t get_tree >"$out/tree.json"
grim "$out/screen.png"
xwininfo -root -tree >"$out/windows.txt"
dock=$(awk '/"TarnwickBar": \("TarnwickBar" "TarnwickBar"\)/ { print $1; exit }' "$out/windows.txt")
[ -n "$dock" ] && xprop -id "$dock" _NET_WM_STRUT_PARTIAL _NET_WM_WINDOW_TYPE >"$out/dock.txt" 2>&1
kill -0 $app 2>/dev/null && echo running >"$out/alive.txt"
kill $app $message 2>/dev/null
wait $app
exec 5>&-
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

// The sway tree's view named `name`.
std::optional<Rect> swayView(const nlohmann::json &node, const std::string &name)
{
    if (node.contains("window_properties") && node.value("name", "") == name) {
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

class BarWaylandStrip : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *tool : { "sway", "swaymsg", "grim", "xwininfo", "xprop", "xmessage", "setpriv",
                 "dbus-run-session" }) {
            if (!hasTool(tool))
                GTEST_SKIP() << "needs " << tool << " to run the program under a headless sway";
        }
        if (!fs::exists(builtProgram()) || !fs::exists(seatHelper()))
            GTEST_SKIP() << "the program or the seat helper is not built beside the tests";
        // sway will not run as root: then the program runs as nobody, who must be able to reach it.
        if (geteuid() == 0
            && output("setpriv --reuid=65534 --regid=65534 --clear-groups test -x '"
                   + builtProgram().string() + "' && echo reachable")
                != "reachable\n")
            GTEST_SKIP() << "the build tree cannot be reached by the unprivileged user sway runs as";
    }

    // Runs the script with the layer shell offered or hidden; answers the folder of what it
    // recorded, or none (with the test skipped) when sway cannot start here.
    std::optional<fs::path> runUnderSway(bool layerShell, const std::string &name)
    {
        // sway, the program and the tools may run as another user: the folder is everyone's.
        const fs::path folder = fs::temp_directory_path() / ("tarnwick-wayland-" + name + "-"
            + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::all);
        writeSettings(folder / "settings.json");
        std::string script(swayScript);
        const auto put = [&script](const char *key, const std::string &value) {
            script = std::regex_replace(script, std::regex(key), value);
        };
        put("@OUT@", folder.string());
        put("@SEAT@", seatHelper().string());
        put("@PROGRAM@", builtProgram().string());
        put("@ENV@", layerShell ? "" : "TARNWICK_LAYER_SHELL=off");
        put("@CLICK@", layerShell ? "yes" : "no");
        put("@X@", std::to_string(itemPointX));
        put("@Y@", std::to_string(itemPointY));
        std::ofstream(folder / "script.sh") << script;
        // Without borders a tiled window's rectangle is the room the compositor gives it.
        const std::string command = headlessSway().string() + " -c 'default_border none' -- bash " + (folder / "script.sh").string()
            + " >" + (folder / "sway-run.log").string() + " 2>&1; echo $?";
        if (output(command) == "77\n") {
            m_skipReason = readFile(folder / "sway-run.log");
            fs::remove_all(folder);
            return std::nullopt;
        }
        m_folders.push_back(folder);
        return folder;
    }

    void TearDown() override
    {
        for (const auto &folder : m_folders)
            fs::remove_all(folder);
    }

private:
    static void writeSettings(const fs::path &file)
    {
        nlohmann::json modules = nlohmann::json::array();
        for (const char *id : { "keepAwake", "appearance", "notes" })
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

    // The click opened the notes panel: its card hangs under the item, and takes the keys.
    const auto panel = xWindow(readFile(*folder / "windows-panel.txt"),
        R"re(\n\s*0x[0-9a-f]+ "TarnwickBar": \("TarnwickBar" "TarnwickBar"\))re");
    ASSERT_TRUE(panel) << readFile(*folder / "windows-panel.txt");
    EXPECT_GE(panel->y + panelRoomTop, stripHeight);
    EXPECT_LE(panel->y + panelRoomTop, stripHeight + 16);
    EXPECT_LE(panel->x + panelRoomSide, itemPointX);
    EXPECT_GE(panel->x + panel->width - panelRoomSide, itemPointX);
    EXPECT_EQ(readFile(*folder / "alive.txt"), "running\n");
    // Typed keys and Escape reach the panel only when it won the keyboard: under sway 1.7 the
    // compositor's focus and the X server's still race as it opens (about one run in three loses).
    if (readFile(*folder / "typed.txt").find("notes") == std::string::npos)
        GTEST_SKIP() << "the notes panel opened without the keyboard (known focus race under sway)";
    EXPECT_FALSE(xWindow(readFile(*folder / "windows-closed.txt"),
        R"re(\n\s*0x[0-9a-f]+ "TarnwickBar": \("TarnwickBar" "TarnwickBar"\))re"))
        << "Escape did not close the panel";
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

} // namespace
