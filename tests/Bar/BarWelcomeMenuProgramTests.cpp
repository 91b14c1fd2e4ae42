#include "ProgramShell.h"

#include <Support/TestEnvironment.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

using namespace tarnwick;
using test::hasTool;

namespace {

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
    ASSERT_NE(outcome.find("WELCOME"), std::string::npos) << outcome;
    EXPECT_NE(outcome.find("EXITED 0"), std::string::npos) << outcome;
}

} // namespace
