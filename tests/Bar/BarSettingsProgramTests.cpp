#include "ProgramShell.h"

#include <Support/TestEnvironment.h>

#include <TarnwickBar/Controls/BarSearchField.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Settings/BarSettingsView.h>
#include <TarnwickBar/Settings/BarSettingsWindow.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickPlatform/Support/Base64.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

using namespace tarnwick;
using test::hasTool;
using test::output;

namespace {

namespace fs = std::filesystem;

// Runs the program on a private display and session bus. The settings window opens at launch;
// the script writes a picture of its page bar's title (TITLE-NAME.png) after each step: the
// first page, a click on a sidebar row at ROW_X ROW_Y, and searches typed into the field at
// FIELD_X FIELD_Y followed by Return. Prints "WINDOW x y w h".
constexpr std::string_view navigationScript = R"sh(
set -u
"$PROGRAM" >/dev/null 2>&1 &
app=$!
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /^ *Width/ { w = $NF } /^ *Height/ { h = $NF } END { print x, y, w, h }'
}
until (( SECONDS >= 60 )); do
    window=$(xdotool search --onlyvisible --name '^Tarnwick Pennant Settings$' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -n "$window" ]; then
    sleep 1
    read -r x y w h <<<"$(geometry "$window")"
    echo "WINDOW $x $y $w $h"
    title() {
        xdotool mousemove 0 $((y + h - 10))
        sleep 0.5
        "$GRAB" "$OUT/title-$1.png" $((x + TITLE_X)) $((y + TITLE_Y)) 300 40
    }
    search() {
        xdotool mousemove $((x + FIELD_X)) $((y + FIELD_Y)) click 1
        xdotool key ctrl+a BackSpace
        xdotool type --delay 20 "$1"
        xdotool key Return
        title "$2"
    }
    title first
    xdotool mousemove $((x + ROW_X)) $((y + ROW_Y)) click 1
    title row
    search "general" general
    search "updates" updates
    search "privacy" privacy
    search "licences" about
fi
kill $app
wait $app
)sh";

fs::path builtProgram()
{
    std::error_code error;
    const auto tests = fs::read_symlink("/proc/self/exe", error);
    return tests.parent_path().parent_path() / "TarnwickBar" / "TarnwickBar";
}

fs::path grabScript()
{
    return fs::path(TARNWICK_FIXTURES_DIR).parent_path().parent_path() / "scripts" / "grab-screen";
}

BarSettings settingsWithWelcomeFinished()
{
    BarSettings settings;
    for (const auto &config : BarSettings::defaultModules())
        settings.setOn(config.id, config.id == BarModuleID::cpu || config.id == BarModuleID::git);
    settings.welcomeFinished = true;
    return settings;
}

std::string contents(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Where things lie in the window, measured on the same view laid out offscreen, below the menu.
std::map<std::string, int> measuredPlaces(const BarSettings &settings)
{
    BarSettingsRouter router;
    auto registry = BarModuleRegistry::create(
        std::make_shared<BarMemoryStore>(*settings.encode()), BarModuleAvailability {});
    BarSettingsView view(router, registry, {});
    FrontAppMenu menu({});
    const int menuHeight = menu.sizeHint().height();
    view.resize(BarSettingsWindow::contentSize.width(), BarSettingsWindow::contentSize.height() - menuHeight);
    view.show();
    const auto centreOf = [&view](const QWidget *widget) {
        return widget->mapTo(&view, widget->rect().center());
    };
    const QPoint privacyRow = centreOf(view.sidebar()->rows().at(2));
    const QPoint field = centreOf(static_cast<const QWidget *>(view.sidebar()->searchField()));
    const QPoint title = view.pageBar()->title()->mapTo(&view, QPoint(0, 0));
    return { { "ROW_X", privacyRow.x() }, { "ROW_Y", privacyRow.y() + menuHeight },
        { "FIELD_X", field.x() }, { "FIELD_Y", field.y() + menuHeight }, { "TITLE_X", title.x() },
        { "TITLE_Y", menuHeight + BarPageBar::barHeight / 2 - 20 } };
}

TEST(BarSettingsProgram, OpensOnGeneralAndNavigatesBySidebarAndSearch)
{
    for (const char *tool : { "Xvfb", "xwininfo", "xdotool", "dbus-run-session", "python3" }) {
        if (!hasTool(tool))
            GTEST_SKIP() << "needs " << tool << " to drive the program on a private display";
    }
    const auto program = builtProgram();
    if (!fs::exists(program))
        GTEST_SKIP() << "the program is not built at " << program;
    const auto settings = settingsWithWelcomeFinished();
    test::writeProgramSettings(settings);
    const auto out = test::testHome() / "pictures";
    fs::create_directories(out);

    std::string script = "export PROGRAM='" + program.string() + "' GRAB='" + grabScript().string()
        + "' OUT='" + out.string() + "'\n";
    for (const auto &[name, value] : measuredPlaces(settings))
        script += name + "=" + std::to_string(value) + "\n";
    script += navigationScript;
    const std::string description = test::runOnPrivateDisplay(script);

    ASSERT_TRUE(std::regex_search(description, std::regex(R"re(WINDOW -?\d+ -?\d+ 820 700)re")))
        << description;
    const auto picture = [&out](const char *name) { return contents(out / ("title-" + std::string(name) + ".png")); };
    for (const char *name : { "first", "row", "general", "updates", "privacy", "about" })
        ASSERT_FALSE(picture(name).empty()) << name << "\n" << description;
    // The window opened on General; the row led to Privacy; searching led back to General, to
    // the first section a keyword names (Privacy for "updates"), and to About.
    EXPECT_NE(picture("row"), picture("first"));
    EXPECT_EQ(picture("general"), picture("first"));
    EXPECT_EQ(picture("updates"), picture("row"));
    EXPECT_EQ(picture("privacy"), picture("row"));
    EXPECT_NE(picture("about"), picture("first"));
    EXPECT_NE(picture("about"), picture("row"));
}

// With no window manager to stack windows, the welcome mapping half a second after launch would
// cover the notice said at launch. Prints the window under the notice's centre once both show.
constexpr std::string_view noticeOverWelcomeScript = R"sh(
set -u
"$PROGRAM" >/dev/null 2>&1 &
app=$!
until (( SECONDS >= 60 )); do
    welcome=$(xdotool search --onlyvisible --name '^Welcome to Tarnwick Pennant$' 2>/dev/null | head -1)
    notice=$(xdotool search --onlyvisible --name '^Tarnwick Pennant$' 2>/dev/null | head -1)
    [ -n "$welcome" ] && [ -n "$notice" ] && break
    sleep 0.1
done
if [ -n "$welcome" ] && [ -n "$notice" ]; then
    sleep 1.5
    eval "$(xdotool getwindowgeometry --shell "$notice")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    sleep 0.3
    eval "$(xdotool getmouse --shell)"
    echo "NOTICE $notice WELCOME $welcome UNDER $WINDOW"
fi
kill $app
wait $app
)sh";

TEST(BarSettingsProgram, TheNoticeOfAFileKeptAtLaunchShowsAboveTheWelcome)
{
    for (const char *tool : { "Xvfb", "xdotool", "dbus-run-session" }) {
        if (!hasTool(tool))
            GTEST_SKIP() << "needs " << tool << " to drive the program on a private display";
    }
    const auto program = builtProgram();
    if (!fs::exists(program))
        GTEST_SKIP() << "the program is not built at " << program;
    // A settings document cut short: kept beside, said at launch, and the welcome runs afresh.
    const auto folder = test::testHome() / ".config" / "tarnwick";
    fs::create_directories(folder);
    std::ofstream(folder / "app.hollowmarsh.bar.json")
        << nlohmann::json { { "bar.settings", { { "data", Base64::encode(R"({"version":1,"modu)") } } } }
               .dump();
    const std::string description = test::runOnPrivateDisplay(
        "export PROGRAM='" + program.string() + "'\n" + std::string(noticeOverWelcomeScript));

    std::smatch found;
    ASSERT_TRUE(std::regex_search(description, found, std::regex(R"re(NOTICE (\d+) WELCOME (\d+) UNDER (\d+))re")))
        << description;
    EXPECT_EQ(found[3], found[1]) << "the window under the notice's centre is the notice";
}

} // namespace
