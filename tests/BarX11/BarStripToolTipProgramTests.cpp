#include <Bar/ProgramShell.h>

#include <Support/TestEnvironment.h>

#include <TarnwickBarCore/Settings/BarSettings.h>

#include <QRect>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

// The program under openbox: the strip never has the keyboard, and an item explains itself all
// the same when the pointer rests on it, the only way an item without a panel says what it shows.

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;

// Moves the pointer (through XTest, as a user's hand would) onto the uptime item and says where
// the item is (ITEM x y w h) and, once one has mapped, the tooltip window (TIP x y w h), grabbed
// into tooltip.png with the strip above it.
constexpr std::string_view hoverItem = R"sh(
xsetroot -solid '#3a7ebf'
"$PROGRAM" >program.log 2>&1 </dev/null &
app=$!
# The program's viewable tooltip windows.
tip() {
    local window
    for window in $(xwininfo -root -tree | awk '/\("TarnwickBar" "TarnwickBar"\)/ { print $1 }'); do
        xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP || continue
        xwininfo -id "$window" </dev/null | grep -q 'Map State: IsViewable' || continue
        echo "$window"
        return 0
    done
    return 1
}
wait_for 60 item uptime || { echo "NO ITEM"; tail -n 20 program.log; }
xdotool search --sync --onlyvisible --name '^Tarnwick Pennant Settings$' >/dev/null 2>&1
read -r x y w h <<<"$(geometry "$(item uptime)")"
echo "ITEM $x $y $w $h"
xdotool mousemove $((x + 2)) $((y + h / 2))
sleep 0.2
xdotool mousemove $((x + w / 2)) $((y + h / 2))
if wait_for 10 tip; then
    read -r tx ty tw th <<<"$(geometry "$(tip)")"
    echo "TIP $tx $ty $tw $th"
    left=$((tx < x ? tx : x)); left=$((left > 8 ? left - 8 : 0))
    "$GRAB" tooltip.png $left 0 $((tx + tw - left + 8)) $((ty + th + 8))
else
    echo "NO TIP"
fi
kill $app; wait $app
)sh";

std::optional<QRect> rectangle(const std::string &text, const std::string &label)
{
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(label + R"re( (-?\d+) (-?\d+) (\d+) (\d+))re")))
        return std::nullopt;
    return QRect(std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4]));
}

TEST(BarStripToolTipProgram, RestingThePointerOnAnItemWithoutAPanelShowsItsToolTipOnX11)
{
    if (const auto tool = test::missingTool(
            { "Xvfb", "openbox", "xsetroot", "xprop", "xwininfo", "xdotool", "dbus-run-session", "python3" }))
        GTEST_SKIP() << "needs " << *tool << " to run the program under openbox on a private display";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();
    test::writeSettingsWithOnly({ BarModuleID::uptime, BarModuleID::cpu });

    const std::string text = test::runOnPrivateDisplay(
        "export PROGRAM='" + test::builtProgram().string() + "' GRAB='" + test::grabScreen().string() + "'\n"
        + std::string(test::openboxStart) + std::string(test::windowShellFunctions)
        + std::string(hoverItem));

    const auto item = rectangle(text, "ITEM");
    const auto tip = rectangle(text, "TIP");
    ASSERT_TRUE(item) << text;
    ASSERT_TRUE(tip) << "no tooltip mapped over the item\n" << text;
    // Qt puts the tip just below and beside the pointer, at the item.
    EXPECT_GE(tip->top(), item->top()) << text;
    EXPECT_LT(tip->top(), item->bottom() + 40) << text;
    EXPECT_LT(std::abs(tip->left() - item->center().x()), 200) << text;
    EXPECT_GT(tip->width(), 20) << text;
}

} // namespace
