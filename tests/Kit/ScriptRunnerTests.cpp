/*
 * Checks how script text and arguments are built, and how a script's run is turned into an
 * optional string. The run tests start real child processes through a small shell tool in place of
 * osascript, so exit codes, signals, output size and the time limit are exercised for real. An
 * empty string means success without output, while nullopt stands for any of the failures tried
 * here.
 */
#include <TarnwickKit/NowPlaying/ScriptRunner.h>

#include <Support/TestEnvironment.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace tarnwick {
namespace {

// A stand-in script tool: runs its last argument as shell code.
Script::Tool fakeTool(double timeLimit = 5.0)
{
    const auto path = test::testHome() / "fake-osascript";
    // The loop leaves the last argument in $last, and exec keeps the process the same. The
    // temporary stream closes at the end of this statement; Linux refuses to execute a file still
    // open for writing.
    std::ofstream(path) << "#!/bin/sh\nfor last; do :; done\nexec /bin/sh -c \"$last\"\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return { path.string(), timeLimit };
}

TEST(ScriptRunner, ArgumentsPutTheLanguageBeforeTheScript)
{
    EXPECT_EQ(Script::arguments("1+1", true), (std::vector<std::string> { "-l", "JavaScript", "-e", "1+1" }));
    EXPECT_EQ(Script::arguments("beep", false), (std::vector<std::string> { "-e", "beep" }));
}

TEST(ScriptRunner, FrameTalksToTheApplicationOnlyWhileItRuns)
{
    // The running test encloses the tell block, because telling an application that isn't running
    // would launch it.
    const auto frame = Script::wrapForApplication("com.example.player", 2, "play");
    EXPECT_EQ(frame, "if application id \"com.example.player\" is running then\n"
                     "    with timeout of 2 seconds\n"
                     "        tell application id \"com.example.player\"\n"
                     "            play\n"
                     "        end tell\n"
                     "    end timeout\n"
                     "end if");
}

TEST(ScriptRunner, QuotingEscapesBackslashesAndQuotesOnce)
{
    // Each special character gains exactly one backslash. Escaping quotes before backslashes would
    // double the ones just added.
    EXPECT_EQ(Script::quoted(R"(a\b"c)"), R"("a\\b\"c")");
    EXPECT_EQ(Script::quoted(""), R"("")");
}

struct RunCase
{
    const char *name;
    const char *script;
    std::optional<std::string> expected;
};

class ScriptRunnerRuns : public testing::TestWithParam<RunCase> { };

TEST_P(ScriptRunnerRuns, GiveTrimmedOutputOnlyForSuccess)
{
    const auto &c = GetParam();
    EXPECT_EQ(Script::runOsascript(c.script, false, fakeTool()), c.expected);
}

// Trimming touches the ends alone, so inner spaces and the line break stay. Byte \377 cannot occur
// in UTF-8, and 8,388,609 is one byte more than 8 MiB. Output printed before a failing exit is
// dropped.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptRunnerRuns, testing::Values(
    RunCase { "trimmed", "printf '  two  words\\n inner \\n\\n'", std::string("two  words\n inner") },
    RunCase { "silentSuccessIsEmpty", "true", std::string() },
    RunCase { "errorStatusIsNothing", "echo partial; echo oops >&2; exit 1", std::nullopt },
    RunCase { "invalidUTF8IsNothing", "printf 'ok\\377'", std::nullopt },
    RunCase { "killedIsNothing", "kill -9 $$", std::nullopt },
    RunCase { "outputOverTheLimitIsNothing", "head -c 8388609 /dev/zero | tr '\\0' a", std::nullopt }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ScriptRunner, AHungChildEndsAtTheLimit)
{
    // exec makes the sleeper the direct child, so ending that child leaves no process behind that
    // holds the output pipe open.
    EXPECT_EQ(Script::runOsascript("exec sleep 30", false, fakeTool(0.2)), std::nullopt);
}

TEST(ScriptRunner, AMissingToolGivesNothing)
{
    EXPECT_EQ(Script::runOsascript("1", true, { (test::testHome() / "missing").string(), 5 }), std::nullopt);
}

TEST(ScriptRunner, BackgroundRunDeliversOnTheResultQueue)
{
    SerialQueue results("test.script.results");
    std::promise<std::optional<std::string>> answer;
    // The JavaScript flag only adds arguments in front, and the tool runs just the last one. get()
    // blocks this thread, so the answer has to arrive on another.
    Script::run("echo hello", true, [&answer](std::optional<std::string> text) { answer.set_value(text); },
                results, fakeTool());
    EXPECT_EQ(answer.get_future().get(), std::string("hello"));
}

TEST(Automation, NoTargetCanBeDescribedHere)
{
    EXPECT_EQ(Automation::permission("com.apple.systemevents"), std::nullopt);
}

} // namespace
} // namespace tarnwick
