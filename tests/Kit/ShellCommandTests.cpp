/*
 * Covers the plain data behind shell commands, with no process started: reading and writing
 * commands and results as JSON, the texts derived from them, and the handling of raw output.
 * Reading is strict about types but fills in defaults for absent optional keys, and the round
 * trips check that writing and reading agree. The output tests treat trimming, cleaning and
 * picking the last line as separate steps on plain strings.
 */
#include <Support/TestEnvironment.h>

#include <TarnwickKit/Developer/ShellCommand.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarnwick;

namespace {

using json = nlohmann::json;
using Outcome = ShellCommandResult::Outcome;

// In upper case because that is how ids are written out; lower case is accepted on reading.
constexpr std::string_view idText = "0F8FAD5B-D9CB-469F-A165-70867728950E";

TEST(ShellCommandJSON, OnlyIdTakesEveryDefault)
{
    const auto command = ShellCommand::fromJSON(json { { "id", idText } });
    ASSERT_TRUE(command);
    EXPECT_EQ(command->id.uuidString(), idText);
    EXPECT_EQ(command->name, "");
    EXPECT_EQ(command->symbol, "terminal");
    EXPECT_EQ(command->command, "");
    EXPECT_EQ(command->folder, "~");
    EXPECT_FALSE(command->runsInTerminal);
    EXPECT_FALSE(command->asksFirst);
    EXPECT_EQ(command->timeLimit, 600);
}

// A wrong type rejects the whole command instead of falling back to the default. Null is the
// exception: it counts as an absent key, so the name becomes empty.
TEST(ShellCommandJSON, RejectsWhatIsMissingOrMistyped)
{
    const std::vector<json> rejected {
        json::object(),
        json { { "id", "not an id" } },
        json { { "id", 7 } },
        json { { "id", idText }, { "name", 3 } },
        json { { "id", idText }, { "runsInTerminal", "yes" } },
        json { { "id", idText }, { "timeLimit", "10" } },
        json::array(),
    };
    for (const auto &object : rejected)
        EXPECT_FALSE(ShellCommand::fromJSON(object)) << object.dump();
    const auto nullName = ShellCommand::fromJSON(json { { "id", idText }, { "name", nullptr } });
    ASSERT_TRUE(nullName);
    EXPECT_EQ(nullName->name, "");
}

TEST(ShellCommandJSON, RoundTripsAllEightKeys)
{
    // Every field after the id differs from its default, so a key lost in either direction would
    // break the equality below. The trailing space in the command must survive, as the text is not
    // trimmed on the way.
    ShellCommand command { *UUID::fromString(idText), "Build", "hammer", "make -j8 ", "~/src", true, true, 90.5 };
    const json written = command.toJSON();
    EXPECT_EQ(written.size(), 8u);
    EXPECT_EQ(written.at("id"), std::string(idText));
    EXPECT_EQ(ShellCommand::fromJSON(written), command);
    const auto lowerCase = ShellCommand::fromJSON(json { { "id", "0f8fad5b-d9cb-469f-a165-70867728950e" } });
    ASSERT_TRUE(lowerCase);
    EXPECT_EQ(lowerCase->id, command.id);
}

TEST(ShellCommandResultJSON, ExitCodeIsOptional)
{
    const auto result = ShellCommandResult::make(Outcome::couldNotStart, std::nullopt, Date { 1000 },
                                                 Date { 1001 }, "", false, "No folder at /x");
    const json written = result.toJSON();
    // A missing exit code leaves the key out instead of writing null.
    EXPECT_FALSE(written.contains("exitCode"));
    EXPECT_EQ(written.at("outcome"), "couldNotStart");
    EXPECT_EQ(ShellCommandResult::fromJSON(written), result);

    auto withCode = result;
    withCode.exitCode = 137;
    EXPECT_EQ(ShellCommandResult::fromJSON(withCode.toJSON()), withCode);
}

TEST(ShellCommandResultJSON, RejectsUnknownOutcomeAndMissingKeys)
{
    const json good = ShellCommandResult::make(Outcome::succeeded, 0, Date { 1 }, Date { 2 }, "ok", false).toJSON();
    auto unknown = good;
    unknown["outcome"] = "exploded";
    EXPECT_FALSE(ShellCommandResult::fromJSON(unknown));
    // The exit code is not in this list because it may be absent. The last line is required here,
    // although creating a result can derive it from the output.
    for (const char *key : { "outcome", "started", "ended", "output", "outputTrimmed", "lastLine" }) {
        auto missing = good;
        missing.erase(key);
        EXPECT_FALSE(ShellCommandResult::fromJSON(missing)) << key;
    }
    EXPECT_EQ(ShellCommandOutcomes::fromString("openedInTerminal"), Outcome::openedInTerminal);
}

TEST(ShellCommand, TitleCommandAndFolder)
{
    ShellCommand command;
    command.name = " \t\n ";
    command.command = "  \n";
    EXPECT_EQ(command.title(), "Untitled");
    EXPECT_FALSE(command.hasCommand());
    command.name = "  Deploy \n";
    command.command = " ls ";
    EXPECT_EQ(command.title(), "Deploy");
    EXPECT_TRUE(command.hasCommand());

    const auto home = test::testHome();
    // Blank text means the home folder, and "~root" is looked up as a user's home. An unknown user
    // is no error: the text is taken as an ordinary relative path under the current folder. The
    // trailing slash of "/srv/data/" matters, because path comparison tells it apart from
    // "/srv/data".
    const std::vector<std::pair<std::string, std::filesystem::path>> folders {
        { "", home }, { "  ", home }, { "~", home }, { "~/src/app", home / "src/app" },
        { "~root", "/root" }, { "/srv/data/", "/srv/data/" }, { "~no-such-user-here/x", std::filesystem::current_path() / "~no-such-user-here/x" },
    };
    for (const auto &[folder, expected] : folders) {
        command.folder = folder;
        EXPECT_EQ(command.folderURL(), expected.lexically_normal()) << folder;
    }
}

TEST(ShellCommandResult, LastLineDefaultsToTheOutputs)
{
    // The end lies one second before the start, as after a clock change, and the duration is held
    // at 0 instead of -1. The last line skips the empty lines and loses its trailing spaces.
    const auto result = ShellCommandResult::make(Outcome::succeeded, 0, Date { 5 }, Date { 4 },
                                                 "building\ndone  \n\n", false);
    EXPECT_EQ(result.lastLine, "done");
    EXPECT_EQ(result.duration(), 0);
}

TEST(ShellCommandResult, DurationText)
{
    // Tenths appear below ten seconds, and the halfway values 1.25 and 1.35 go to the even digit,
    // 1.2 and 1.4. Longer times show at most two units: 3725 seconds are 1 h 2 min 5 s, and the
    // seconds are dropped. A zero unit is left out, so 3600 gives "1h".
    const std::vector<std::pair<double, std::string>> cases {
        { 0, "0s" }, { 1.25, "1.2s" }, { 1.35, "1.4s" }, { 9.94, "9.9s" }, { 10, "10s" },
        { 75.4, "1m 15s" }, { 3600, "1h" }, { 3725, "1h 2m" },
    };
    for (const auto &[seconds, text] : cases) {
        const auto result = ShellCommandResult::make(Outcome::succeeded, 0, Date { 100 },
                                                     Date { 100 + seconds }, "", false);
        EXPECT_EQ(result.durationText("en_US"), text) << seconds;
    }
}

TEST(ShellCommandOutput, TrimmedKeepsTheTailFromALineStart)
{
    const std::string exact(ShellCommandOutput::maxBytes, 'x');
    const auto unchanged = ShellCommandOutput::trimmed(exact, ShellCommandOutput::maxBytes);
    EXPECT_FALSE(unchanged.dropped);
    EXPECT_EQ(unchanged.bytes.size(), exact.size());

    // There is no line feed to start from, so the cut stays where the limit puts it and the full
    // allowance is kept.
    const auto oneOver = ShellCommandOutput::trimmed(exact + "y", ShellCommandOutput::maxBytes);
    EXPECT_TRUE(oneOver.dropped);
    EXPECT_EQ(oneOver.bytes.size(), ShellCommandOutput::maxBytes);

    // The kept tail "9ab\ndefghi" starts after its line feed; a line feed past the first 4,096
    // bytes of the tail is not looked for.
    EXPECT_EQ(ShellCommandOutput::trimmed("0123456789ab\ndefghi", 10).bytes, "defghi");
    // 5005 bytes against a limit of 5004: the tail has 4999 letters before its line feed, which is
    // beyond the searched stretch. The cut therefore stays inside the line, and one byte is lost.
    std::string late(5000, 'a');
    late += '\n';
    late += "tail";
    const auto cut = ShellCommandOutput::trimmed(late, 5004);
    EXPECT_EQ(cut.bytes.size(), 5004u);
    EXPECT_TRUE(cut.dropped);
}

TEST(ShellCommandOutput, Clean)
{
    // A carriage return discards the line so far unless a line feed follows. A backspace removes a
    // whole character, so "ü" goes with both its bytes, and at the start of the text it does
    // nothing. An escape sequence that never ends swallows the rest. The literal with "Bb" is
    // split because B and b are hex digits and would otherwise join the escape.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "50%\r100%\n", "100%\n" },
        { "abc\r\n", "abc\n" },
        { "ab\bc", "ac" },
        { "\x1B[31mred\x1B[0m", "red" },
        { "kept\x1B]0;title\x07 after", "kept after" },
        { "kept\x1B]8;;http://x\x1B\\link", "keptlink" },
        { "kept\x1B]0;never ends", "kept" },
        { "kept\x1B[12", "kept" },
        { "a\x1B" "Bb", "ab" },
        { "end\x1B", "end" },
        { "bell\x07\x7F tab\there", "bell tab\there" },
        { "\b\bü\bé", "é" },
        { "one\rtwo", "two" },
    };
    for (const auto &[raw, cleaned] : cases)
        EXPECT_EQ(ShellCommandOutput::clean(raw), cleaned) << raw;
}

TEST(ShellCommandOutput, LastLine)
{
    struct Case
    {
        std::string text;
        std::size_t limit;
        std::string line;
    };
    // The limit counts characters as a reader sees them, and the ellipsis takes one place: 5
    // leaves four letters plus "…", and 1 leaves the ellipsis alone. An "e" with a combining
    // accent counts once and is never split. The Unicode line separator also ends a line, and
    // no-break and em spaces are trimmed like ordinary ones.
    const std::vector<Case> cases {
        { "one\ntwo\n\n   ", 160, "two" },
        { "", 160, "" },
        { "abcdefgh", 5, "abcd…" },
        { "abcde", 5, "abcde" },
        { "\t\u00A0padded\u2003\r\n", 160, "padded" },
        { "first\u2028second", 160, "second" },
        { "e\u0301e\u0301e\u0301", 2, "e\u0301…" },
        { "xyz", 1, "…" },
    };
    for (const auto &[text, limit, line] : cases)
        EXPECT_EQ(ShellCommandOutput::lastLine(text, limit), line) << text;
}

} // namespace
