#include "ProgramShell.h"

#include <Support/TestEnvironment.h>

#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickPlatform/Support/Base64.h>

#include <QImage>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

using namespace tarnwick;
using test::hasTool;
using test::output;

namespace {

namespace fs = std::filesystem;

constexpr int stripHeight = 22;

fs::path besideTests(const std::string &name)
{
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path() / name;
}

fs::path builtProgram()
{
    return besideTests("../TarnwickBar/TarnwickBar").lexically_normal();
}

fs::path scripts()
{
    return fs::path(TARNWICK_FIXTURES_DIR) / ".." / ".." / "scripts";
}

std::string readFile(const fs::path &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The appearance and notes items, the welcome done, and the windows' look chosen.
std::string settingsChoosing(BarAppearance look)
{
    BarSettings settings;
    for (const auto &config : BarSettings::defaultModules())
        settings.setOn(config.id, config.id == BarModuleID::appearance || config.id == BarModuleID::notes);
    settings.welcomeFinished = true;
    settings.appearance = look;
    return nlohmann::json { { "bar.settings", { { "data", Base64::encode(*settings.encode()) } } } }.dump();
}

// With a stand-in desktop portal on the session bus whose `color-scheme` is @FIRST@, starts the
// program, waits for its strip to show (`pixel`, the bare strip's right end, no longer what the
// screen showed before), and writes the strip (`grab`) once it stands still to @FIRSTNAME@.png;
// then for each NAME:SCHEME of @SWITCHES@ has the portal switch to that scheme, waits until the
// bare strip's pixel changes, and writes NAME.png alike.
constexpr std::string_view switchScript = R"sh(
set -u
out='@OUT@'
mkdir -p "$HOME/.config/tarnwick"
cp "$out/settings.json" "$HOME/.config/tarnwick/app.hollowmarsh.bar.json"
@FUNCTIONS@
# Waits up to 30 s until the bare strip's pixel differs from the picture named.
until_pixel_differs() {
    local deadline=$((SECONDS + 30))
    until (( SECONDS >= deadline )); do
        pixel "$out/pixel.png"
        cmp -s "$1" "$out/pixel.png" || return 0
        sleep 0.2
    done
}
# Writes the strip once two grabs half a second apart agree.
settled() {
    grab "$1"
    for _ in $(seq 30); do
        sleep 0.5
        grab "$out/next.png"
        cmp -s "$1" "$out/next.png" && return
        mv "$out/next.png" "$1"
    done
}
mkfifo "$HOME/portal.in"
'@PORTAL@' org.freedesktop.appearance color-scheme u:@FIRST@ <"$HOME/portal.in" >"$out/portal.log" 2>&1 &
exec 5>"$HOME/portal.in"
for _ in $(seq 300); do grep -q ready "$out/portal.log" && break; sleep 0.1; done
pixel "$out/screen.png"
'@PROGRAM@' >"$out/program.log" 2>&1 &
app=$!
until (( SECONDS >= 60 )); do xwininfo -root -tree | grep -q '"Tarnwick Pennant Settings"' && break; sleep 0.2; done
until_pixel_differs "$out/screen.png"
settled "$out/@FIRSTNAME@.png"
for next in @SWITCHES@; do
    pixel "$out/before.png"
    echo "org.freedesktop.appearance color-scheme u:${next#*:}" >&5
    until_pixel_differs "$out/before.png"
    settled "$out/${next%%:*}.png"
done
kill -0 $app 2>/dev/null && echo running >"$out/alive.txt"
kill $app; wait $app
exec 5>&-
)sh";

struct StripLook
{
    QRgb background = 0;
    // Pixels of the items' end of the strip drawn in ink that stands out from the background.
    int ink = 0;
};

StripLook lookOf(const fs::path &picture)
{
    const QImage shot(QString::fromStdString(picture.string()));
    StripLook look;
    if (shot.height() < stripHeight)
        return look;
    look.background = shot.pixel(shot.width() - 4, stripHeight / 2);
    const int ground = qGray(look.background);
    for (int y = 0; y < stripHeight; ++y) {
        for (int x = shot.width() - 160; x < shot.width() - 8; ++x)
            look.ink += std::abs(qGray(shot.pixel(x, y)) - ground) > 96;
    }
    return look;
}

constexpr int darkest = 80;
constexpr int lightest = 170;

void expectDarkThenLight(const fs::path &folder, const std::string &name)
{
    const std::string log = readFile(folder / "program.log");
    ASSERT_EQ(readFile(folder / "alive.txt"), "running\n") << name << "\n" << log << readFile(folder / "portal.log");
    const StripLook dark = lookOf(folder / "dark.png");
    EXPECT_LT(qGray(dark.background), darkest) << name << ": the strip is not dark on a dark desktop\n" << log;
    EXPECT_GT(dark.ink, 10) << name << ": no light ink on the dark strip";
    const StripLook light = lookOf(folder / "light.png");
    EXPECT_GT(qGray(light.background), lightest) << name << ": the strip did not turn light with the desktop\n" << log;
    EXPECT_GT(light.ink, 10) << name << ": no dark ink on the light strip";
}

// A folder every user may write, for a compositor that runs as another user.
fs::path sharedFolder(const std::string &name)
{
    const fs::path folder = fs::temp_directory_path() / ("tarnwick-dark-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    return folder;
}

// The portal prefers dark at start, then switches to light.
constexpr std::string_view darkThenLight[] { "dark", "1", "light:2" };

std::string switchScriptFor(const fs::path &folder, const std::string &functions,
    const std::string_view (&schemes)[3] = darkThenLight)
{
    const std::vector<std::pair<std::string, std::string>> values { { "@FUNCTIONS@", functions },
        { "@FIRSTNAME@", std::string(schemes[0]) }, { "@FIRST@", std::string(schemes[1]) },
        { "@SWITCHES@", std::string(schemes[2]) },
        { "@OUT@", folder.string() }, { "@PORTAL@", besideTests("TarnwickStandInPortal").string() },
        { "@PROGRAM@", builtProgram().string() } };
    std::string script(switchScript);
    // Put in as plain text: the shell's "$1" is no group of a pattern.
    for (const auto &[key, value] : values) {
        for (auto at = script.find(key); at != std::string::npos; at = script.find(key, at + value.size()))
            script.replace(at, key.size(), value);
    }
    return script;
}

// Why the program cannot switch on a private X display here, if it cannot.
std::optional<std::string> whyNotOnX11()
{
    if (const auto tool = test::missingTool({ "Xvfb", "xwininfo", "dbus-run-session", "python3", "cmp" }))
        return "needs " + *tool + " to run the program on a private display";
    if (!fs::exists(builtProgram()) || !fs::exists(besideTests("TarnwickStandInPortal")))
        return "the program or the stand-in portal is not built beside the tests";
    return std::nullopt;
}

// The script's grab of the strip and of one pixel near its right end, on the 1280-wide X screen.
std::string x11GrabFunctions()
{
    const std::string grabber = (scripts() / "grab-screen").string();
    return "grab() { python3 '" + grabber + "' \"$1\" 22; }\npixel() { python3 '" + grabber
        + "' \"$1\" 1276 11 1 1; }";
}

// On a private X display, with "Dark" chosen: the strip is dark while the desktop prefers dark and
// turns light when it switches; the user's look is the windows' alone.
TEST(BarDesktopDark, TheStripFollowsTheDesktopsSwitchOnX11WithDarkChosen)
{
    if (const auto reason = whyNotOnX11())
        GTEST_SKIP() << *reason;
    const fs::path folder = test::testHome();
    std::ofstream(folder / "settings.json") << settingsChoosing(BarAppearance::dark);
    test::runOnPrivateDisplay(switchScriptFor(folder, x11GrabFunctions()), "1280x800");
    expectDarkThenLight(folder, "Dark on X11");
}

// On a private X display, with "Dark" chosen: a light desktop (`color-scheme` 2) has the strip
// light from its first frame, dark once the desktop turns dark and light again when it turns back.
TEST(BarDesktopDark, TheStripIsLightOnALightDesktopWithDarkChosenAtStartAndAfterASwitch)
{
    if (const auto reason = whyNotOnX11())
        GTEST_SKIP() << *reason;
    const fs::path folder = test::testHome();
    std::ofstream(folder / "settings.json") << settingsChoosing(BarAppearance::dark);
    constexpr std::string_view lightDarkLight[] { "first", "2", "dark:1 again:2" };
    test::runOnPrivateDisplay(switchScriptFor(folder, x11GrabFunctions(), lightDarkLight), "1280x800");
    const std::string log = readFile(folder / "program.log");
    ASSERT_EQ(readFile(folder / "alive.txt"), "running\n") << log << readFile(folder / "portal.log");
    const StripLook first = lookOf(folder / "first.png");
    EXPECT_GT(qGray(first.background), lightest) << "the strip started dark on a light desktop\n" << log;
    EXPECT_GT(first.ink, 10) << "no dark ink on the light strip";
    EXPECT_LT(qGray(lookOf(folder / "dark.png").background), darkest) << "the strip did not turn dark with the desktop";
    const StripLook again = lookOf(folder / "again.png");
    EXPECT_GT(qGray(again.background), lightest) << "the strip did not turn light again with the desktop\n" << log;
    EXPECT_GT(again.ink, 10) << "no dark ink on the light strip";
}

// Under a headless sway the strip is a layer surface, drawn in the same colours.
TEST(BarDesktopDark, TheLayerShellStripFollowsTheDesktopsSwitchUnderSwayWithDarkChosen)
{
    for (const char *tool : { "sway", "swaymsg", "grim", "xwininfo", "setpriv", "dbus-run-session", "cmp" }) {
        if (!hasTool(tool))
            GTEST_SKIP() << "needs " << tool << " to run the program under a headless sway";
    }
    if (!fs::exists(builtProgram()) || !fs::exists(besideTests("TarnwickStandInPortal")))
        GTEST_SKIP() << "the program or the stand-in portal is not built beside the tests";
    // sway will not run as root: then the program runs as nobody, who must be able to reach it.
    if (geteuid() == 0
        && output("setpriv --reuid=65534 --regid=65534 --clear-groups test -x '" + builtProgram().string()
               + "' && echo reachable")
            != "reachable\n")
        GTEST_SKIP() << "the build tree cannot be reached by the unprivileged user sway runs as";
    const fs::path folder = sharedFolder("sway");
    std::ofstream(folder / "settings.json") << settingsChoosing(BarAppearance::dark);
    fs::permissions(folder / "settings.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    std::ofstream(folder / "script.sh") << switchScriptFor(folder,
        "grab() { grim -g '0,0 1920x22' \"$1\"; }\npixel() { grim -g '1916,11 1x1' \"$1\"; }");
    const std::string status = output((scripts() / "headless-sway").string() + " -- bash " + (folder / "script.sh").string()
        + " >" + (folder / "run.log").string() + " 2>&1; echo $?");
    if (status == "77\n") {
        const std::string reason = readFile(folder / "run.log");
        fs::remove_all(folder);
        GTEST_SKIP() << "sway cannot start here: " << reason;
    }
    const std::string log = readFile(folder / "program.log");
    EXPECT_NE(log.find("as a layer surface of the Wayland compositor"), std::string::npos) << log;
    expectDarkThenLight(folder, "Dark under sway");
    fs::remove_all(folder);
}

} // namespace
