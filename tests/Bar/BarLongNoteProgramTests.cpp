#include "ProgramShell.h"

#include <Support/TestEnvironment.h>

#include <TarnwickBarCore/Settings/BarSettings.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

// The program under openbox over a long note. A long note's panel takes the keyboard about as soon
// as a short note's does, so keys typed at once after the click land in the note, in order, and a
// SIGTERM right after the last key ends the program with every key in the file. Keys sent all at
// once into a long paragraph, line breaks and deletions among them, are in the file well before a
// second and a half, when a SIGKILL leaves nothing to write. A SIGTERM while the paragraph is laid
// out again waits for the main thread and ends with every key the program has taken in written.

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;

std::optional<std::string> longNoteMissingTool()
{
    return test::missingTool({ "Xvfb", "openbox", "xprop", "xwininfo", "xdotool", "dbus-run-session" });
}

// The only note, so it is the one shown.
void storeNote(const std::string &text)
{
    const nlohmann::json note { { "created", 700000000.0 }, { "id", "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA" },
        { "modified", 700000000.0 }, { "pinned", false }, { "text", text } };
    const nlohmann::json envelope { { "revision", 1 },
        { "value", { { "notes", nlohmann::json::array({ note }) }, { "version", 1 } } } };
    const fs::path folder = test::testHome() / ".local" / "share" / "Tarnwick" / "Shared";
    fs::create_directories(folder);
    std::ofstream(folder / "notes.json") << envelope.dump();
}

// 2 MiB without a line break, as a pasted log or chapter is.
std::string longNote()
{
    std::string text;
    while (text.size() < (2u << 20))
        text += "A sentence of a long pasted text that goes on without a break. ";
    return text;
}

// How soon after the click a short note's panel has the keyboard, on this machine as it is loaded
// now: the one figure the typing below is paced by.
constexpr std::string_view timeShortNotesPanel = R"sh(
"$PROGRAM" >program.log 2>&1 </dev/null &
app=$!
wait_for 60 item notes || { echo "NO ITEM"; tail -n 20 program.log; }
sleep 1
before=$(xdotool getwindowfocus 2>/dev/null)
click_item notes
start=$EPOCHREALTIME
until now=$(xdotool getwindowfocus 2>/dev/null) && [ "$now" != "$before" ]; do
    awk -v start="$start" -v now="$EPOCHREALTIME" 'BEGIN { exit !(now - start > 60) }' && { echo "NO KEYBOARD IN THE PANEL"; break; }
    sleep 0.01
done
awk -v start="$start" -v now="$EPOCHREALTIME" 'BEGIN { printf "SHORT %.3f\n", now - start }'
kill -TERM $app
wait $app
)sh";

constexpr std::string_view typeAfterTheClick = R"sh(
notes="$XDG_DATA_HOME/Tarnwick/Shared/notes.json"
"$PROGRAM" >program.log 2>&1 </dev/null &
app=$!
wait_for 60 item notes || { echo "NO ITEM"; tail -n 20 program.log; }
sleep 1
# Typing begins at three times a short note's wait, and never sooner than half a second: a user's
# pace, and room for the machine's load to vary. A second click would close the panel.
click_item notes
sleep "$(awk -v short="$SHORT" 'BEGIN { wait = 3 * short; print (wait < 0.5 ? 0.5 : wait) }')"
xdotool type --delay 30 'qwertyuiopasdfghjklz'
)sh";

constexpr std::string_view terminateAtOnce = R"sh(
kill -TERM $app
wait $app
echo "ENDED WITH $?"
)sh";

// SIGTERM, and how long the program took to end after it.
constexpr std::string_view terminateTimed = R"sh(
start=$EPOCHREALTIME
kill -TERM $app
wait $app
echo "ENDED WITH $?"
awk -v start="$start" -v now="$EPOCHREALTIME" 'BEGIN { printf "ENDED AFTER %.2f s\n", now - start }'
)sh";

// Once the panel shows the note, laid out (the program is idle: its CPU time grows by under a
// tenth of the time waited).
constexpr std::string_view atRest = R"sh(
notes="$XDG_DATA_HOME/Tarnwick/Shared/notes.json"
"$PROGRAM" >program.log 2>&1 </dev/null &
app=$!
wait_for 60 item notes || { echo "NO ITEM"; tail -n 20 program.log; }
sleep 1
click_item notes
ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
idle=
for attempt in $(seq 1 240); do
    before=$(ticks)
    sleep 0.5
    [ $(( $(ticks) - before )) -lt 5 ] && { idle=yes; break; }
done
[ -n "$idle" ] || echo "NO REST AFTER THE CLICK"
)sh";

// Keys sent without a pause between them.
constexpr std::string_view burst = R"sh(
xdotool type --delay 0 'mnbvcxzlkjhgfdsapoiu'
)sh";

// The note file's version: each write replaces it whole.
constexpr std::string_view writes = R"sh(
version() { stat -c '%i %.9Y %s' "$notes" 2>/dev/null; }
# Until the file is written after the version given, for at most 60 s.
wait_for_write() {
    for _ in $(seq 1 6000); do [ "$(version)" != "$1" ] && return 0; sleep 0.01; done
    echo "NO WRITE: $2"
    return 1
}
)sh";

// One key into the note laid out, then, while the paragraph is laid out again for it, the keys of
// EDIT; a SIGTERM 0.3 s after they are written, while the paragraph is laid out for them.
constexpr std::string_view terminateAfterTheSecondWrite = R"sh(
before=$(version)
xdotool type x
wait_for_write "$before" "the first key"
first=$(version)
sleep 0.2
eval "$EDIT"
wait_for_write "$first" "the keys typed while it was laid out"
sleep 0.3
)sh";

// What the note ends with after its long text, as JSON writes it (a line break as \n).
constexpr std::string_view noteEnding = R"sh(
tail -c 100 "$notes" | grep -o 'break\. [^".]*"' | tail -1 | tr -d '"' | sed 's/^break\. /ENDING /'
)sh";

constexpr std::string_view lastWordTyped = R"sh(
tail -c 100 "$notes" | grep -o 'break\. [a-z]*"' | tail -1 | tr -d '"' | sed 's/^break\. /TYPED /'
)sh";

// The program killed 1.5 s after the burst.
constexpr std::string_view killAfterTheBurst = R"sh(
sleep 1.5
kill -KILL $app
wait $app
)sh";

// SIGTERM 1.5 s after the burst, while the paragraph is still being laid out again for it; with
// LATE_KEY, one more key 0.2 s after the burst, which the program has not taken in when the
// signal comes.
constexpr std::string_view terminateAfterTheBurst = R"sh(
if [ -n "${LATE_KEY:-}" ]; then sleep 0.2; xdotool type "$LATE_KEY"; sleep 1.3; else sleep 1.5; fi
# Still laying the keys out: the program's CPU time grows.
before=$(ticks); sleep 0.1; [ $(( $(ticks) - before )) -ge 5 ] && echo "BUSY AT THE SIGNAL"
)sh";

std::string joined(std::initializer_list<std::string_view> steps)
{
    std::string script;
    for (const auto step : steps)
        script += step;
    return script;
}

class BarLongNoteProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto tool = longNoteMissingTool())
            GTEST_SKIP() << "needs " << *tool << " to run the program under openbox on a private display";
        if (!fs::exists(test::builtProgram()))
            GTEST_SKIP() << "the program is not built at " << test::builtProgram();
        test::writeSettingsWithOnly({ BarModuleID::notes });
    }

    std::string run(std::string_view steps, const std::string &environment = {})
    {
        const fs::path script = test::testHome() / "long-note.sh";
        std::ofstream(script) << test::openboxStart << test::windowShellFunctions << steps;
        return test::runOnPrivateDisplay("export PROGRAM='" + test::builtProgram().string() + "'\n"
            + environment + "bash '" + script.string() + "'");
    }

    // How soon a short note's panel has the keyboard, as an environment line for the steps.
    std::string shortWait()
    {
        storeNote("A short note.");
        const std::string timed = run(timeShortNotesPanel);
        EXPECT_EQ(timed.find("NO "), std::string::npos) << timed;
        const auto figure = timed.find("SHORT ");
        if (figure == std::string::npos) {
            ADD_FAILURE() << timed;
            return {};
        }
        return timed.substr(figure + 6, timed.find('\n', figure) - figure - 6);
    }
};

TEST_F(BarLongNoteProgram, KeysTypedAtOnceAfterTheClickOnALongNoteAreAllInTheFileAfterASigterm)
{
    const std::string wait = shortWait();
    ASSERT_FALSE(wait.empty());
    storeNote(longNote());
    const std::string described = run(joined({ typeAfterTheClick, terminateAtOnce, lastWordTyped }), "export SHORT=" + wait + "\n");
    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    EXPECT_NE(described.find("ENDED WITH 0\n"), std::string::npos) << described;
    EXPECT_NE(described.find("TYPED qwertyuiopasdfghjklz\n"), std::string::npos)
        << "every key, in order, at the end of the note, typed from " << wait
        << " s after the click times three\n" << described;
}

// The note's first layout waits for the keys typed as its panel shows: they are written before it,
// and a SIGKILL 1.5 s after the last leaves them all in the file.
TEST_F(BarLongNoteProgram, KeysTypedAtOnceAfterTheClickOnALongNoteAreInTheFileBeforeASigkill)
{
    const std::string wait = shortWait();
    ASSERT_FALSE(wait.empty());
    storeNote(longNote());
    const std::string described = run(joined({ typeAfterTheClick, killAfterTheBurst, lastWordTyped }), "export SHORT=" + wait + "\n");
    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    EXPECT_NE(described.find("TYPED qwertyuiopasdfghjklz\n"), std::string::npos)
        << "every key, in order, typed from " << wait << " s after the click times three\n" << described;
}

TEST_F(BarLongNoteProgram, TwentyKeysSentAtOnceIntoALongParagraphAreInTheFileBeforeASigkill)
{
    storeNote(longNote());
    const std::string described = run(joined({ atRest, burst, killAfterTheBurst, lastWordTyped }));
    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    EXPECT_NE(described.find("TYPED mnbvcxzlkjhgfdsapoiu\n"), std::string::npos)
        << "all 20 keys, in order, written within 1.5 s of the last\n" << described;
}

// A SIGTERM while the keys are laid out again ends the program with every key written, once the
// main thread is done with the layout; a key that came after them, not yet taken in, is written too.
TEST_F(BarLongNoteProgram, ASigtermWhileKeysAreLaidOutEndsWithEveryKeyInTheFile)
{
    for (const std::string lateKey : { "", "q" }) {
        storeNote(longNote());
        const std::string described
            = run(joined({ atRest, burst, terminateAfterTheBurst, terminateTimed, lastWordTyped }), "export LATE_KEY=" + lateKey + "\n");
        std::cout << "late key '" << lateKey << "': " << described;
        ASSERT_EQ(described.find("NO "), std::string::npos) << described;
        EXPECT_NE(described.find("ENDED WITH 0\n"), std::string::npos) << described;
        EXPECT_NE(described.find("TYPED mnbvcxzlkjhgfdsapoiu" + lateKey + "\n"), std::string::npos)
            << "every key, in order, with the late key '" << lateKey << "'\n" << described;
    }
}

// A line break, and deletions, typed while the paragraph is laid out again take the typed keys'
// way: written before the next layout, and a SIGTERM during that layout ends with them in the file.
TEST_F(BarLongNoteProgram, ASigtermWhileALongParagraphIsLaidOutKeepsLineBreaksAndDeletions)
{
    struct Case
    {
        const char *edit;
        const char *ending;
    };
    const Case cases[] = {
        { "xdotool type abc; xdotool key Return; xdotool type def", "xabc\\ndef" },
        { "xdotool type abcd; xdotool key BackSpace BackSpace; xdotool type yz", "xabyz" },
    };
    for (const auto &[edit, ending] : cases) {
        SCOPED_TRACE(edit);
        storeNote(longNote());
        const std::string described = run(joined({ atRest, writes, terminateAfterTheSecondWrite, terminateTimed, noteEnding }),
            "export EDIT='" + std::string(edit) + "'\n");
        std::cout << edit << ": " << described;
        ASSERT_EQ(described.find("NO "), std::string::npos) << described;
        EXPECT_NE(described.find("ENDED WITH 0\n"), std::string::npos) << described;
        EXPECT_NE(described.find("ENDING " + std::string(ending) + "\n"), std::string::npos) << described;
    }
}

// A line break sent at once with the keys around it (one xdotool run, as the burst above) is written
// with them, before the paragraph is laid out again: a SIGKILL 1.5 s after them keeps the whole text.
TEST_F(BarLongNoteProgram, ALineBreakSentWithKeysIntoALongParagraphIsInTheFileBeforeASigkill)
{
    storeNote(longNote());
    const std::string described = run(joined({ atRest,
        "\nxdotool key --delay 0 a b c Return d e f\n", killAfterTheBurst, noteEnding }));
    ASSERT_EQ(described.find("NO "), std::string::npos) << described;
    EXPECT_NE(described.find("ENDING abc\\ndef\n"), std::string::npos) << described;
}

} // namespace
