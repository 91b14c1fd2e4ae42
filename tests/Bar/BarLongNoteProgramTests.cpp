#include "ProgramShell.h"

#include <Support/TestEnvironment.h>

#include <TarnwickBarCore/Settings/BarSettings.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

// The program under openbox over a long note: keys typed as soon as the panel has the keyboard,
// while it is still opening, land in the note in order, and a SIGTERM right after the last key
// ends the program with every key in the file.

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;

std::optional<std::string> longNoteMissingTool()
{
    return test::missingTool({ "Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "dbus-run-session" });
}

// 2 MiB without a line break, as a pasted log or chapter is: the only note, so it is the one shown.
void storeLongNote()
{
    std::string text;
    while (text.size() < (2u << 20))
        text += "A sentence of a long pasted text that goes on without a break. ";
    const nlohmann::json note { { "created", 700000000.0 }, { "id", "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA" },
        { "modified", 700000000.0 }, { "pinned", false }, { "text", text } };
    const nlohmann::json envelope { { "revision", 1 },
        { "value", { { "notes", nlohmann::json::array({ note }) }, { "version", 1 } } } };
    const fs::path folder = test::testHome() / ".local" / "share" / "Tarnwick" / "Shared";
    fs::create_directories(folder);
    std::ofstream(folder / "notes.json") << envelope.dump();
}

constexpr std::string_view typeThenTerminate = R"sh(
notes="$XDG_DATA_HOME/Tarnwick/Shared/notes.json"
"$PROGRAM" >program.log 2>&1 </dev/null &
app=$!
wait_for 60 item notes || { echo "NO ITEM"; tail -n 20 program.log; }
sleep 1
# Over a long note the panel can take long to open on a busy machine: a second click would
# close it, so the one click is waited for.
click_item notes
wait_for 120 panel || echo "NO PANEL"
open=$(panel | awk '{ print $5 }')
wait_for 60 eval '[ "$(xdotool getwindowfocus)" = "$open" ]' || echo "NO KEYBOARD IN THE PANEL"
xdotool type --delay 30 'qwertyuiopasdfghjklz'
kill -TERM $app
wait $app
echo "ENDED WITH $?"
tail -c 100 "$notes" | grep -o 'break\. [a-z]*"' | tail -1 | tr -d '"' | sed 's/^break\. /TYPED /'
)sh";

TEST(BarLongNoteProgram, KeysTypedAsALongNotesPanelOpensAreAllInTheFileAfterASigterm)
{
    if (const auto tool = longNoteMissingTool())
        GTEST_SKIP() << "needs " << *tool << " to run the program under openbox on a private display";
    if (!fs::exists(test::builtProgram()))
        GTEST_SKIP() << "the program is not built at " << test::builtProgram();

    test::writeSettingsWithOnly({ BarModuleID::notes });
    storeLongNote();
    const fs::path script = test::testHome() / "long-note.sh";
    std::ofstream(script) << test::openboxStart << test::windowShellFunctions << typeThenTerminate;
    const std::string described = test::runOnPrivateDisplay(
        "export PROGRAM='" + test::builtProgram().string() + "'\nbash '" + script.string() + "'");

    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    EXPECT_NE(described.find("ENDED WITH 0\n"), std::string::npos) << described;
    EXPECT_NE(described.find("TYPED qwertyuiopasdfghjklz\n"), std::string::npos)
        << "every key, in order, at the end of the note\n" << described;
}

} // namespace
