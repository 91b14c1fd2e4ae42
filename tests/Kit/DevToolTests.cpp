/*
 * Runs real system tools through DevTool and checks what comes back: output, error text, exit
 * status or signal, and the behaviour at a time limit. Most runs go through the shell() helper,
 * which keeps the grace periods short, while two helpers read /proc to see whether processes were
 * reaped or are still alive. The later tests cover the environment handed to tools, the choice of
 * an executable, delivery to the main queue and the parsing of tool output. Some tests change
 * variables of the test process itself and have to put them back.
 */
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/Developer/DevTool.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

// Short enough that a run past its limit ends in well under a second.
constexpr ProcessGrace quickGrace { 0.2, 0.2 };
constexpr double quickLimit = 0.1;

// Passes the script to /bin/sh as one argument, so pipes, traps and background jobs work in it.
// The environment stays unset, which lets the script inherit the variables of the test process.
std::optional<DevTool::Run> shell(const std::string &script, double timeout = 10,
                                  std::optional<std::string> input = std::nullopt)
{
    return DevTool::run("/bin/sh", { "-c", script }, std::nullopt, input, timeout, quickGrace);
}

// The children of this process that have ended but were never waited for.
std::vector<int> zombieChildren()
{
    std::vector<int> zombies;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the listing and this read, and some entries have no such file
        // at all; neither is an error.
        if (!std::getline(stat, line))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const std::size_t close = line.rfind(')');
        // After the last parenthesis come a space, the state letter, a space and the parent's pid,
        // so the state sits at close + 2 and the pid starts at close + 4. For "12 (a) b) Z 7" the
        // search from the end still finds the right parenthesis.
        if (close == std::string::npos || close + 4 > line.size())
            continue;
        char state = line[close + 2];
        const int parent = std::atoi(line.c_str() + close + 4);
        if (state == 'Z' && parent == ::getpid())
            zombies.push_back(std::atoi(line.c_str()));
    }
    return zombies;
}

// A zombie counts as dead: it still has its entry in /proc, but it no longer runs anything.
bool isAlive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    return line[line.rfind(')') + 2] != 'Z';
}

struct RunCase
{
    const char *name;
    std::string executable;
    std::vector<std::string> arguments;
    // Unset lets the tool inherit the variables of this process, whereas a given map, even a small
    // one, replaces them all.
    std::optional<DevTool::Environment> environment;
    std::optional<std::string> input;
    DevTool::Run expected;
};

// GoogleTest finds this overload through the argument's type and uses it to print the parameter,
// so a failure shows the case name instead of a dump of the object's bytes.
void PrintTo(const RunCase &c, std::ostream *out)
{
    *out << c.name;
}

// The parameterised tests are registered as Cases/DevToolRun, so the plain TESTs below that use
// the same name form a separate suite and need no parameter.
class DevToolRun : public testing::TestWithParam<RunCase>
{
};

TEST_P(DevToolRun, HandsBackWhatTheToolWrote)
{
    const auto &c = GetParam();
    const auto run = DevTool::run(c.executable, c.arguments, c.environment, c.input, 10, quickGrace);
    ASSERT_TRUE(run);
    EXPECT_EQ(*run, c.expected);
    EXPECT_EQ(run->succeeded(), c.expected.status == 0);
}

using Reason = ProcessTermination::Reason;

// The names end up in the test names, so they must be unique and hold only letters, digits and
// underscores. SIGKILL is 9 on Linux: the signal case and the "exit 9" case therefore carry the
// same status and differ only in the termination reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevToolRun,
    testing::Values(
        RunCase { "arguments_reach_the_tool_unchanged",
                  "/bin/echo",
                  { "a b", "$HOME", "'quoted'" },
                  std::nullopt,
                  std::nullopt,
                  { 0, "a b $HOME 'quoted'\n", "", false } },
        RunCase { "exit_status_and_error_text",
                  "/bin/sh",
                  { "-c", "echo out; echo err >&2; exit 3" },
                  std::nullopt,
                  std::nullopt,
                  { 3, "out\n", "err\n", false } },
        RunCase { "input_is_fed_to_the_tool",
                  "/bin/cat",
                  {},
                  std::nullopt,
                  std::string("line one\nline two"),
                  { 0, "line one\nline two", "", false } },
        RunCase { "without_input_the_tool_reads_the_null_device",
                  "/bin/cat",
                  {},
                  std::nullopt,
                  std::nullopt,
                  { 0, "", "", false } },
        RunCase { "a_given_environment_is_all_the_tool_gets",
                  "/usr/bin/env",
                  {},
                  DevTool::Environment { { "ONLY", "this" } },
                  std::nullopt,
                  { 0, "ONLY=this\n", "", false } },
        RunCase { "a_signal_is_not_an_exit_code",
                  "/bin/sh",
                  { "-c", "kill -KILL $$" },
                  std::nullopt,
                  std::nullopt,
                  { SIGKILL, "", "", false, Reason::signalled } },
        RunCase { "the_same_number_as_an_exit_code",
                  "/bin/sh",
                  { "-c", "exit 9" },
                  std::nullopt,
                  std::nullopt,
                  { 9, "", "", false, Reason::exited } },
        RunCase { "output_keeps_its_raw_bytes",
                  "/usr/bin/printf",
                  { "\\377ok\\n" },
                  std::nullopt,
                  std::nullopt,
                  { 0, "\xFFok\n", "", false } }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DevToolRun, ErrorsAndTextReplaceInvalidSequences)
{
    const auto run = shell("printf 'a\\377b' >&2; printf 'c\\377d'");
    ASSERT_TRUE(run);
    // Error text is already repaired when the run returns, with U+FFFD in place of the bad byte.
    // The output keeps its bytes, and only text() repairs it.
    EXPECT_EQ(run->errors, "a\uFFFDb");
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // the d would become part of the escape.
    EXPECT_EQ(run->output, "c\xFF" "d");
    EXPECT_EQ(run->text(), "c\uFFFDd");
}

TEST(DevToolRun, InheritsThisProcessEnvironmentWhenGivenNone)
{
    ::setenv("TARNWICK_RUNNER_PROBE", "inherited", 1);
    const auto run = shell("printf %s \"$TARNWICK_RUNNER_PROBE\"");
    ::unsetenv("TARNWICK_RUNNER_PROBE");
    // Asserted only after the variable is removed again, since a failed ASSERT leaves the test at
    // once and would pass the variable on to later tests.
    ASSERT_TRUE(run);
    EXPECT_EQ(run->output, "inherited");
}

TEST(DevToolRun, RunsInTheGivenWorkingFolder)
{
    ProcessRequest request { "/bin/pwd", {}, std::nullopt, std::nullopt, 10, test::testHome().string(), quickGrace };
    const auto run = DevTool::run(request);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->output, test::testHome().string() + "\n");
}

TEST(DevToolRun, LaunchFailuresGiveNoResult)
{
    const auto plainFile = test::testHome() / "not-a-tool";
    std::ofstream(plainFile) << "#!/bin/sh\necho hi\n";
    const auto missingFolder = ProcessRequest { "/bin/pwd", {}, std::nullopt, std::nullopt, 10,
                                                (test::testHome() / "missing").string(), quickGrace };
    // Three ways to fail before the tool runs: a path that does not exist, a file without execute
    // permission and a missing working folder. Each gives an empty optional, which keeps them
    // apart from a tool that ran and returned a failure status.
    EXPECT_FALSE(DevTool::run("/no/such/tool", {}, std::nullopt, std::nullopt, 10));
    EXPECT_FALSE(DevTool::run(plainFile.string(), {}, std::nullopt, std::nullopt, 10));
    EXPECT_FALSE(DevTool::run(missingFolder));
    // A launch that fails after a child process was created must still wait for that child, or it
    // would show up here.
    EXPECT_TRUE(zombieChildren().empty());
}

TEST(DevToolRun, LargeOutputOnBothStreamsArrivesWhole)
{
    // One mebibyte is far more than a pipe holds by default on Linux. A runner that wrote all the
    // input before reading would block against tee, which would itself be blocked on its full
    // output pipes. The repeating alphabet makes most lost or swapped pieces visible, which a
    // single repeated letter would not.
    std::string input(1 << 20, '\0');
    for (std::size_t index = 0; index < input.size(); ++index)
        input[index] = static_cast<char>('a' + index % 26);
    // tee writes every byte to both pipes while its input is still being fed.
    const auto run = shell("tee /dev/stderr", 10, input);
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->timedOut);
    EXPECT_EQ(run->output.size(), input.size());
    // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of text. The match
    // also needs both default limits to be at least 1,048,576 bytes.
    EXPECT_TRUE(run->output == input);
    EXPECT_TRUE(run->errors == input);
}

TEST(DevToolRun, OutputBeyondTheLimitIsReadAndDropped)
{
    // Ten megabytes on each stream, the error as one line, as a tool gone wrong might print.
    const auto run = shell("head -c 10485760 /dev/zero | tr '\\0' e >&2; head -c 10485760 /dev/zero | tr '\\0' o");
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->succeeded()) << "the child was never stalled on a full pipe";
    EXPECT_TRUE(run->outputCut);
    // What is kept is exactly the limit, not a rounded number of read blocks. The test needs both
    // default limits to lie below the 10,485,760 bytes written to each stream.
    EXPECT_EQ(run->output, std::string(defaultOutputLimit, 'o'));
    EXPECT_EQ(run->errors, std::string(defaultErrorsLimit, 'e'));

    const auto small = shell("printf 'all of it'; printf 'err' >&2");
    ASSERT_TRUE(small);
    EXPECT_FALSE(small->outputCut);
    EXPECT_EQ(small->output, "all of it");

    ProcessRequest request;
    request.executable = "/bin/sh";
    request.arguments = { "-c", "printf 0123456789; printf abcdef >&2" };
    request.timeout = 10;
    // The limit counts bytes from the start: of the ten digits only "0123" stays. A limit of 0
    // keeps nothing, yet the stream still has to be read so that the tool can finish.
    request.outputLimit = 4;
    request.errorsLimit = 0;
    const auto limited = DevTool::run(request);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->output, "0123");
    EXPECT_EQ(limited->errors, "");
    EXPECT_TRUE(limited->outputCut);
}

TEST(DevToolRun, AToolThatStopsReadingItsInputDoesNotEndTheRunner)
{
    // Four mebibytes cannot fit into a default pipe, so the runner is still writing when the shell
    // exits. Writing to a pipe without a reader raises SIGPIPE, whose default action would end the
    // whole test process.
    const auto run = shell("exit 0", 10, std::string(4 << 20, 'x'));
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->succeeded());
}

TEST(DevToolRun, AToolThatEndsInTimeIsNotSignalled)
{
    // The trap makes a stray SIGTERM visible: it would print "terminated" and exit with 1 instead
    // of printing "done".
    const auto run = shell("trap 'echo terminated; exit 1' TERM; sleep 0.05; echo done", 5);
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->timedOut);
    EXPECT_EQ(run->output, "done\n");
}

struct LimitCase
{
    const char *name;
    std::string script;
    // The reason and the status number belong together: with a signal the number is the signal,
    // with a normal exit it is the exit code.
    ProcessTermination expected;
};

void PrintTo(const LimitCase &c, std::ostream *out)
{
    *out << c.name;
}

class DevToolLimit : public testing::TestWithParam<LimitCase>
{
};

// The limit of 0.1 seconds passes in every case, so timedOut is set whatever the tool did. The
// termination describes the leader alone: a shell that had already left with 4 still reports that
// exit code, although the run as a whole counts as failed.
TEST_P(DevToolLimit, EndsTheWholeGroupAndLeavesNoZombie)
{
    const auto &c = GetParam();
    const auto run = shell(c.script, quickLimit);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->timedOut);
    EXPECT_FALSE(run->succeeded());
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((ProcessTermination { run->termination, run->status }), c.expected);
    EXPECT_TRUE(zombieChildren().empty());
}

// An ignored signal stays ignored in the programs a shell starts, so "trap '' TERM" also shields
// the sleep and only SIGKILL ends it. Without the trap, SIGTERM to the group ends the shell and
// its background sleep together.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevToolLimit,
    testing::Values(
        LimitCase { "a_tool_that_obeys_sigterm", "sleep 60", { Reason::signalled, SIGTERM } },
        LimitCase { "a_tool_that_ignores_sigterm_is_killed", "trap '' TERM; sleep 60",
                    { Reason::signalled, SIGKILL } },
        // The leader is gone before the limit, but a member of its group holds both pipes and
        // ignores SIGTERM: only SIGKILL to the group ends the run.
        LimitCase { "a_group_member_that_holds_the_pipes", "trap '' TERM; sleep 30 & exit 4",
                    { Reason::exited, 4 } },
        LimitCase { "a_child_started_by_the_tool", "sleep 60 & wait", { Reason::signalled, SIGTERM } }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DevToolRun, PipesHeldOutsideTheGroupAreGivenUpAfterTheDrainGrace)
{
    // setsid takes the sleeper out of the group, so no signal of the runner reaches it. The shell
    // waits until it has its own session, under a limit a busy machine leaves room for: there
    // setsid can take longer than a short limit to run, and the group's signal would end it first.
    const auto run = shell("setsid sleep 30 & escaped=$!\n"
                           "until [ \"$(cut -d' ' -f6 /proc/$escaped/stat)\" = \"$escaped\" ]; do :; done\n"
                           "echo $escaped\n"
                           "sleep 60",
        1);
    // The sleeper still holds the write ends of both pipes, so they never reach their end here.
    // The run has to return without that, and with the text read so far.
    ASSERT_TRUE(run);
    const pid_t escaped = std::atoi(run->output.c_str());
    // This guard also protects the kill below: a pid of 0 would send SIGKILL to the test's own
    // process group.
    ASSERT_GT(escaped, 0);
    EXPECT_TRUE(run->timedOut);
    EXPECT_TRUE(isAlive(escaped));
    ::kill(escaped, SIGKILL);
}

TEST(DevToolEnvironment, LaysEntriesOverThisProcessAndCompletesTheSearchPath)
{
    const std::string localBin = (test::testHome() / ".local/bin").string();
    struct Case
    {
        const char *name;
        std::optional<std::string> inheritedPath;
        // An entry with a value sets the variable, and one without a value removes it from the
        // result.
        std::map<std::string, std::optional<std::string>> entries;
        std::string expectedPath;
    };
    // The folders /usr/local/bin, /usr/bin and the home's .local/bin are appended in that order
    // where they are missing, and the existing order is kept. Folders are compared as text, so
    // "/usr/local/bin/" with its slash does not count as "/usr/local/bin". Only a PATH that is
    // absent gets the four system folders as its base; an empty one is kept as an empty first
    // element.
    const std::vector<Case> cases {
        { "short path gains the tool folders", "/usr/bin:/bin", {},
          "/usr/bin:/bin:/usr/local/bin:" + localBin },
        { "every folder already listed", "/x:" + localBin + ":/usr/bin:/usr/local/bin", {},
          "/x:" + localBin + ":/usr/bin:/usr/local/bin" },
        { "no inherited path", std::nullopt, {},
          "/usr/bin:/bin:/usr/sbin:/sbin:/usr/local/bin:" + localBin },
        { "an entry removes the path", "/opt/x", { { "PATH", std::nullopt } },
          "/usr/bin:/bin:/usr/sbin:/sbin:/usr/local/bin:" + localBin },
        { "an entry sets the path", "/opt/x", { { "PATH", "/usr/local/bin/" } },
          "/usr/local/bin/:/usr/local/bin:/usr/bin:" + localBin },
        { "an empty path counts as present", "", {}, ":/usr/local/bin:/usr/bin:" + localBin },
    };
    // The loop changes PATH for the whole process, so the old value is copied before the first
    // change; the pointer from getenv may not survive a setenv.
    const std::string original = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const auto &c : cases) {
        if (c.inheritedPath)
            ::setenv("PATH", c.inheritedPath->c_str(), 1);
        else
            ::unsetenv("PATH");
        EXPECT_EQ(DevTool::environment(c.entries).at("PATH"), c.expectedPath) << c.name;
    }
    ::setenv("PATH", original.c_str(), 1);
}

TEST(DevToolEnvironment, SetsAndRemovesVariables)
{
    ::setenv("TARNWICK_KEEP", "kept", 1);
    ::setenv("TARNWICK_DROP", "dropped", 1);
    const auto environment = DevTool::environment({ { "TARNWICK_DROP", std::nullopt },
                                                    { "TARNWICK_NEW", "new" },
                                                    { "TARNWICK_ABSENT", std::nullopt } });
    EXPECT_EQ(environment.at("TARNWICK_KEEP"), "kept");
    EXPECT_EQ(environment.at("TARNWICK_NEW"), "new");
    EXPECT_FALSE(environment.contains("TARNWICK_DROP"));
    // Removing a variable that was never set is no error and does not create an empty one.
    EXPECT_FALSE(environment.contains("TARNWICK_ABSENT"));
    EXPECT_EQ(environment.at("HOME"), test::testHome().string());
}

TEST(DevToolFirstExecutable, SkipsWhatIsMissingOrNotAnExecutableFile)
{
    const auto home = test::testHome();
    const auto plain = home / "plain";
    const auto tool = home / "tool";
    const auto folder = home / "folder";
    std::ofstream(plain) << "data";
    std::ofstream(tool) << "#!/bin/sh\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    std::filesystem::create_directory(folder);
    // The folder gets the execute bit as well, which on a folder means it may be entered. A check
    // of permissions alone would accept it, so the file type has to count too.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);

    // Order decides: /bin/sh would qualify as well, but the tool stands before it in the list.
    EXPECT_EQ(DevTool::firstExecutable({ (home / "missing").string(), plain.string(), folder.string(),
                                         tool.string(), "/bin/sh" }),
              tool.string());
    EXPECT_EQ(DevTool::firstExecutable({ (home / "missing").string(), plain.string() }), std::nullopt);
    EXPECT_EQ(DevTool::firstExecutable({}), std::nullopt);
}

class DevToolBackground : public test::VirtualTimeTest
{
};

TEST_F(DevToolBackground, DeliversTheResultOnTheMainQueue)
{
    // The outer optional tells whether the callback ran, the inner one whether the tool could be
    // launched. A single optional could not tell a failed launch from a result still on its way.
    std::optional<std::optional<DevTool::Run>> delivered;
    const auto mainThread = std::this_thread::get_id();
    std::thread::id deliveredOn;
    DevTool::runInBackground("/bin/echo", { "hi" }, std::nullopt, 10, [&](std::optional<DevTool::Run> run) {
        deliveredOn = std::this_thread::get_id();
        delivered = std::move(run);
    });
    // The tool runs on a thread of its own; wait for its result to be posted, within a bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The bound uses real time, because the tool runs outside the virtual clock. Running the loop
    // from this thread is what makes the callback arrive on the main thread.
    while (!delivered && std::chrono::steady_clock::now() < deadline) {
        loop.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(delivered);
    ASSERT_TRUE(*delivered);
    EXPECT_EQ((*delivered)->output, "hi\n");
    EXPECT_EQ(deliveredOn, mainThread);
}

TEST(DevToolText, LinesBreakAtEveryLineSeparatorAndDropEmptyOnes)
{
    // Covers CR LF as one break, the single control characters, and U+0085, U+2028 and U+2029 in
    // UTF-8. The literal is split after \x85 because the following f is a hex digit and would join
    // the escape.
    const std::string text = "a\r\nb\vc\fd\re\xC2\x85" "f\xE2\x80\xA8g\xE2\x80\xA9h\n\n\ni";
    const std::vector<std::string_view> expected { "a", "b", "c", "d", "e", "f", "g", "h", "i" };
    EXPECT_EQ(DevTool::lines(text), expected);
    EXPECT_TRUE(DevTool::lines("").empty());
    EXPECT_TRUE(DevTool::lines("\n\r\n").empty());
}

TEST(DevToolText, IntegersAsToolsWriteThem)
{
    struct Case
    {
        std::string_view text;
        int base;
        std::optional<int64_t> expected;
    };
    // The whole text must be a number: one optional sign, then digits of the base, with no spaces,
    // prefix or trailing text. Values outside 64 bits give nothing instead of wrapping:
    // 9223372036854775807 is accepted and the next higher number is not, while the negative limit
    // still fits.
    const std::vector<Case> cases {
        { "42", 10, 42 },
        { "+42", 10, 42 },
        { "-42", 10, -42 },
        { "", 10, std::nullopt },
        { "+", 10, std::nullopt },
        { "4 2", 10, std::nullopt },
        { " 42", 10, std::nullopt },
        { "42x", 10, std::nullopt },
        { "+-4", 10, std::nullopt },
        { "9223372036854775807", 10, INT64_MAX },
        { "9223372036854775808", 10, std::nullopt },
        { "-9223372036854775808", 10, INT64_MIN },
        { "1F", 16, 31 },
        { "1f", 16, 31 },
        { "0x1f", 16, std::nullopt },
        { "FFFFFFFFFFFFFFFFFFFF", 16, std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(DevTool::integer(c.text, c.base), c.expected) << c.text;
}

TEST(DevToolText, WebAddressesOnlyForHostsAURLCanHold)
{
    EXPECT_EQ(DevTool::webURL("http", "localhost", 3000), "http://localhost:3000");
    EXPECT_EQ(DevTool::webURL("https", "192.168.1.5", 8443), "https://192.168.1.5:8443");
    EXPECT_EQ(DevTool::webURL("http", "[fe80::1]", 80), "http://[fe80::1]:80");
    // An empty host, a space, an unclosed bracket and a percent sign without two hex digits after
    // it each give no address at all, not an escaped or shortened one.
    EXPECT_EQ(DevTool::webURL("http", "", 80), std::nullopt);
    EXPECT_EQ(DevTool::webURL("http", "bad host", 80), std::nullopt);
    EXPECT_EQ(DevTool::webURL("http", "[::1", 80), std::nullopt);
    EXPECT_EQ(DevTool::webURL("http", "a%zz", 80), std::nullopt);
}

} // namespace
