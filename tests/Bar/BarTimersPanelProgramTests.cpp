#include "ProgramShell.h"

#include <Support/TestEnvironment.h>

#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedTimers.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>

// The program under openbox with a timer running and its panel open, the pointer resting on a
// preset button: grabbed as fast as the X server gives pictures for several seconds, every frame
// must show the whole panel. What never changes while the timer runs (the title, the presets with
// the hovered button, the footer) must look the same in each.

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;

constexpr int grabSeconds = 5;
// Where the panel's rows end with one timer: the title (2 + 38), then the rows' section (6 of gap,
// 4 of padding, one 46 high row, 4 of padding).
constexpr int titleBottom = 40;
constexpr int rowsBottom = 100;
// About the middle of the first preset button, under the rows and the presets' heading.
constexpr int presetX = 50;
constexpr int presetY = 156;

constexpr std::string_view desktop = R"sh(
"$PROGRAM" >program.log 2>&1 </dev/null &
app=$!
wait_for 60 item timers || { echo "NO ITEM"; tail -n 20 program.log; }
sleep 1
open_panel timers
panel >/dev/null || echo "NO PANEL"
read -r x y w h _ <<<"$(panel)"
echo "PANEL $x $y $w $h"
xdotool mousemove $((x + PRESET_X)) $((y + PRESET_Y))
sleep 2
# Each look of the parts that stay is kept as LOOKn.png; the count of frames and of looks is said.
python3 - "$GRAB" $x $y $w $h <<'GRABS'
import hashlib, importlib.machinery, importlib.util, os, sys, time
loader = importlib.machinery.SourceFileLoader("grab_screen", sys.argv[1])
grab_screen = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
loader.exec_module(grab_screen)
x, y, w, h = (int(value) for value in sys.argv[2:6])
title, rows = int(os.environ["TITLE_BOTTOM"]), int(os.environ["ROWS_BOTTOM"])
looks, frames = {}, 0
end = time.monotonic() + int(os.environ["GRAB_SECONDS"])
while time.monotonic() < end:
    width, height, pixels = grab_screen.grab(0, (x, y, w, h))
    line = 1 + width * 3
    look = hashlib.sha1(pixels[:title * line] + pixels[rows * line:]).hexdigest()
    if look not in looks:
        looks[look] = len(looks) + 1
        with open("LOOK%d.png" % looks[look], "wb") as out:
            out.write(grab_screen.png(width, height, pixels))
    frames += 1
print("FRAMES", frames, "LOOKS", len(looks))
GRABS
)sh";

// The timers item alone, and a 25-minute timer running in the shared document the program reads.
void prepareTimer()
{
    test::writeSettingsWithOnly({ BarModuleID::timers });
    SharedDocuments::setRootOverride(test::testHome() / ".local" / "share");
    SharedDocuments::setNotifications(std::make_shared<DistributedNotifications>(nullptr));
    SharedDocument<SharedTimers>(std::string(SharedTimers::documentName), SharedTimers())
        .update([](SharedTimers &timers) {
            timers.timers.push_back(SharedTimer::make(25 * 60, std::nullopt, Clock::system().now()));
        });
    SharedDocuments::setNotifications(nullptr);
    SharedDocuments::setRootOverride(std::nullopt);
}

// The distinct colours in the picture's rows from `top` down: a panel whose presets and footer are
// drawn has many, a bare ground one.
int coloursBelow(const QImage &picture, int top)
{
    std::set<QRgb> colours;
    for (int y = top; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            colours.insert(picture.pixel(x, y));
    }
    return static_cast<int>(colours.size());
}

TEST(BarTimersPanelProgram, EveryFrameOfTheOpenPanelIsWholeWhileATimerRuns)
{
    if (const auto tool
        = test::missingTool({ "Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "dbus-run-session", "python3" }))
        GTEST_SKIP() << "needs " << *tool << " to run the program under openbox on a private display";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();
    prepareTimer();
    const fs::path script = test::testHome() / "desktop.sh";
    std::ofstream(script) << test::openboxStart << test::windowShellFunctions << desktop
                          << "\nkill $app 2>/dev/null\nwait $app\n";

    const std::string run = test::runOnPrivateDisplay("export PROGRAM='" + test::builtProgram().string()
        + "' GRAB='" + test::grabScreen().string() + "' GRAB_SECONDS=" + std::to_string(grabSeconds)
        + " TITLE_BOTTOM=" + std::to_string(titleBottom) + " ROWS_BOTTOM=" + std::to_string(rowsBottom)
        + " PRESET_X=" + std::to_string(presetX) + " PRESET_Y=" + std::to_string(presetY) + "\nbash '"
        + script.string() + "'");

    ASSERT_EQ(run.find("NO "), std::string::npos) << run;
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(run, counts, std::regex(R"(FRAMES (\d+) LOOKS (\d+))"))) << run;
    EXPECT_GE(std::stoi(counts[1]), 4 * grabSeconds) << "too few pictures to see the ticks\n" << run;
    EXPECT_EQ(std::stoi(counts[2]), 1) << "the title, presets or footer looked different in some "
                                          "frames: LOOKn.png in " << test::testHome() << "\n" << run;
    const QImage first((test::testHome() / "LOOK1.png").c_str());
    ASSERT_FALSE(first.isNull()) << run;
    EXPECT_GT(coloursBelow(first, rowsBottom), 20) << "the first frame has no presets or footer";
}

} // namespace
