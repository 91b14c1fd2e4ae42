/*
 * Starts the built bar program on a private X display and judges it from outside, by its windows
 * and its exit status. Each test fills the markers of a shell script, runs it through
 * test::runOnPrivateDisplay and searches the returned text for the words the script echoed. The
 * scripts find the welcome by its window title, press keys with xdotool and poll with time limits.
 * A test skips when a tool or the built program is absent.
 */
#include "ProgramShell.h"

#include <Support/TestEnvironment.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

using namespace tarnwick;
using test::hasTool;

namespace {

// Climbs two directories from the running test binary: /build/tests/BarTests leads to
// /build/TarnwickBar/TarnwickBar. If the link can't be read the result is a relative path, and the
// callers' exists() check decides whether to skip.
std::filesystem::path builtProgram()
{
    std::error_code error;
    const auto tests = std::filesystem::read_symlink("/proc/self/exe", error);
    return tests.parent_path().parent_path() / "TarnwickBar" / "TarnwickBar";
}

// A first start shows the welcome; its main menu's Ctrl+Q ends the program.
TEST(BarWelcomeProgram, CtrlQQuitsFromTheWelcome)
{
    for (const char *tool : { "Xvfb", "xdotool", "dbus-run-session" }) {
        if (!hasTool(tool))
            GTEST_SKIP() << "needs " << tool << " to drive the program on a private display";
    }
    const auto program = builtProgram();
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "the program is not built at " << program;
    // Ctrl+Q is sent to whichever window has the focus, so the script focuses the welcome first.
    // It then polls for up to 100 × 0.1 s = 10 s; `wait` gives the exit status because the program
    // is a child of this shell.
    std::string script = R"sh(
"@PROGRAM@" >/dev/null 2>&1 &
app=$!
welcome=""
until (( SECONDS >= 30 )); do
    welcome=$(xdotool search --onlyvisible --name '^Welcome to Tarnwick Pennant$' 2>/dev/null | head -1)
    [ -n "$welcome" ] && break
    sleep 0.1
done
[ -n "$welcome" ] && echo WELCOME
sleep 1
xdotool windowfocus --sync "$welcome" 2>/dev/null
sleep 0.3
xdotool key ctrl+q
for _ in $(seq 100); do
    kill -0 $app 2>/dev/null || break
    sleep 0.1
done
if kill -0 $app 2>/dev/null; then echo RUNNING; kill $app; else wait $app; echo "EXITED $?"; fi
)sh";
    script = std::regex_replace(script, std::regex("@PROGRAM@"), program.string());
    const std::string outcome = test::runOnPrivateDisplay(script);
    // Without a welcome the key press proves nothing, so this check ends the test before the exit
    // status is judged.
    ASSERT_NE(outcome.find("WELCOME"), std::string::npos) << outcome;
    EXPECT_NE(outcome.find("EXITED 0"), std::string::npos) << outcome;
}

// A first start closed before the welcome's done step applies nothing: the bar, with no item to
// show, holds no strip of the screen, and the next start brings the welcome back. Closed at each
// step (Return moves on, Ctrl+W closes as the window's close button does); closed on the done
// step, the chosen modules show and the bar holds the top edge.
TEST(BarWelcomeProgram, ClosingTheWelcomeEarlyLeavesNoEmptyStripAndTheNextStartBringsItBack)
{
    for (const char *tool : { "Xvfb", "xdotool", "xwininfo", "dbus-run-session" }) {
        if (!hasTool(tool))
            GTEST_SKIP() << "needs " << tool << " to drive the program on a private display";
    }
    const auto program = builtProgram();
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "the program is not built at " << program;
    // The settings directory is removed once, before the first start, so each case begins as a
    // first run while the second start sees what the first one left. Waiting for the killed
    // program keeps the two starts apart. With no bar window found, bar_state prints nothing and
    // neither expected map state matches.
    std::string script = R"sh(
welcome() { xdotool search --onlyvisible --name '^Welcome to Tarnwick Pennant$' 2>/dev/null | head -1; }
wait_for_welcome() {
    local deadline=$((SECONDS + 30))
    until (( SECONDS >= deadline )); do [ -n "$(welcome)" ] && return 0; sleep 0.1; done
    return 1
}
bar_state() {
    local bar
    bar=$(xwininfo -root -tree | grep '"TarnwickBar": ("TarnwickBar" "TarnwickBar")' | awk '{ print $1; exit }')
    [ -n "$bar" ] && xwininfo -id "$bar" | awk '/Map State/ { print $3 }'
}
rm -rf "$HOME/.config/tarnwick"
"@PROGRAM@" >/dev/null 2>&1 &
app=$!
wait_for_welcome && echo WELCOME
sleep 1
for _ in $(seq @RETURNS@); do
    xdotool windowfocus --sync "$(welcome)" 2>/dev/null
    xdotool key Return
    sleep 1
done
if [ -n "$(welcome)" ]; then
    xdotool windowfocus --sync "$(welcome)" 2>/dev/null
    xdotool key ctrl+w
fi
for _ in $(seq 50); do [ -z "$(welcome)" ] && break; sleep 0.1; done
sleep 1
[ -z "$(welcome)" ] && echo CLOSED
echo "bar: $(bar_state)"
kill $app; wait $app
"@PROGRAM@" >/dev/null 2>&1 &
app=$!
wait_for_welcome && echo "welcome again"
kill $app; wait $app
)sh";
    script = std::regex_replace(script, std::regex("@PROGRAM@"), program.string());
    const struct
    {
        const char *step;
        // Number of Return presses before closing: 0 stays on hello, since `seq 0` yields no
        // rounds, and 2 reaches done.
        int returns;
        bool applied;
    } cases[] = {
        { "hello", 0, false },
        { "modules", 1, false },
        // The done step has applied the choice: closing there keeps it.
        { "done", 2, true },
    };
    for (const auto &c : cases) {
        const std::string outcome
            = test::runOnPrivateDisplay(std::regex_replace(script, std::regex("@RETURNS@"), std::to_string(c.returns)));
        ASSERT_NE(outcome.find("WELCOME"), std::string::npos) << c.step << "\n" << outcome;
        EXPECT_NE(outcome.find("CLOSED"), std::string::npos) << c.step << "\n" << outcome;
        if (c.applied) {
            EXPECT_NE(outcome.find("bar: IsViewable"), std::string::npos) << "the chosen modules show\n" << outcome;
            // Proving that the welcome stays away takes the script's whole 30-second wait, so this
            // case is the slow one.
            EXPECT_EQ(outcome.find("welcome again"), std::string::npos) << outcome;
        } else {
            EXPECT_NE(outcome.find("bar: IsUnMapped"), std::string::npos)
                << "closed on " << c.step << ", an empty bar holds the top edge\n" << outcome;
            EXPECT_NE(outcome.find("welcome again"), std::string::npos) << "closed on " << c.step << "\n" << outcome;
        }
    }
}

} // namespace
