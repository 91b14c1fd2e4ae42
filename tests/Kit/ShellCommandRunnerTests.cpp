/*
 * Runs real zsh processes under a virtual clock and checks what the runner reports about them. A
 * test starts a command, then a wait helper alternates small steps of virtual time with short real
 * sleeps until the finish callback has filed a result under the command's id. Time limits, kill
 * delays and durations follow the virtual clock, while the shell's own work and its sleeps take
 * real time. Tests that depend on the order of two events therefore hold virtual time still, or
 * let it creep, until the shell has shown a marker line.
 */
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Developer/ShellCommandRunner.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace tarnwick;

namespace {

namespace fs = std::filesystem;
using Outcome = ShellCommandResult::Outcome;

// Real time allowed for a real shell to end; virtual time moves on in small steps meanwhile.
constexpr auto realPatience = std::chrono::seconds(20);
// With at least 1 ms of real sleep per step, 20 real seconds allow at most 20,000 steps, which is
// 200 virtual seconds.
constexpr double virtualStep = 0.01;

// The count includes the descriptor the directory iterator itself holds open. That one is there on
// each call, so two counts can be compared but a single one is not exact.
std::size_t openDescriptors()
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

class ShellCommandRunnerTest : public test::VirtualTimeTest
{
protected:
    // Skipping here also skips the test body, so a machine without zsh reports a skip instead of
    // failures. Results are kept in a list per command, which lets a test notice a command that is
    // reported twice.
    void SetUp() override
    {
        if (!DevTool::firstExecutable({ std::string(ShellCommandRunner::shell) }))
            GTEST_SKIP() << "zsh is not installed at " << ShellCommandRunner::shell;
        runner->setOnFinish([this](const UUID &id, const ShellCommandResult &result) {
            results[id].push_back(result);
        });
    }

    ShellCommand command(std::string text, double timeLimit = ShellCommand::defaultTimeLimit)
    {
        ShellCommand command;
        command.id = UUID::random();
        command.command = std::move(text);
        command.folder = test::testHome().string();
        command.timeLimit = timeLimit;
        return command;
    }

    // The shell runs in real time: virtual time moves on in small steps until it has ended.
    std::optional<ShellCommandResult> waitForResult(const UUID &id)
    {
        // The deadline uses the real clock because the shell does; a hung shell then ends in an
        // empty result instead of an endless loop.
        const auto deadline = std::chrono::steady_clock::now() + realPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            advance(virtualStep);
            // Indexing adds an empty list for an id not seen before, so the size of the map also
            // counts ids that were merely asked about.
            if (!results[id].empty())
                return results[id].front();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }

    // Without a step, virtual time stands still, so no time limit falls due meanwhile.
    void waitUntil(const std::function<bool()> &condition, double step = 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + realPatience;
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            advance(step);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::shared_ptr<ShellCommandRunner> runner = ShellCommandRunner::make(clock());
    std::map<UUID, std::vector<ShellCommandResult>> results;
};

// One command line with the ending it must produce; the name becomes the suffix of the generated
// test's name.
struct EndingCase
{
    const char *name;
    const char *command;
    Outcome outcome;
    std::int32_t exitCode;
    const char *output;
};

class ShellCommandRunnerEndings : public ShellCommandRunnerTest,
                                  public testing::WithParamInterface<EndingCase> { };

TEST_P(ShellCommandRunnerEndings, OutcomeAndExitCode)
{
    const auto saved = command(GetParam().command);
    ASSERT_TRUE(runner->run(saved));
    EXPECT_TRUE(runner->isRunning(saved.id));
    const auto result = waitForResult(saved.id);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, GetParam().outcome);
    EXPECT_EQ(result->exitCode, GetParam().exitCode);
    EXPECT_EQ(result->output, GetParam().output);
    EXPECT_FALSE(result->outputTrimmed);
    EXPECT_FALSE(runner->isRunning(saved.id));
}

// Both output streams land in one text, in the order written. A shell killed by a signal reports
// 128 plus the signal number, so SIGKILL gives 128 + 9 = 137, and it counts as failed because the
// runner did not send that signal. In the last case the carriage return discards "50%" and the
// bold sequences vanish, leaving "100%", a line feed and "bold".
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellCommandRunnerEndings,
    testing::Values(
        EndingCase { "Succeeded", "echo out; echo err >&2", Outcome::succeeded, 0, "out\nerr\n" },
        EndingCase { "Failed", "echo partial; exit 3", Outcome::failed, 3, "partial\n" },
        EndingCase { "KilledFromOutside", "kill -KILL $$", Outcome::failed, 137, "" },
        EndingCase { "CleanedOutput", "printf '50%%\\r100%%\\n\\e[1mbold\\e[0m'", Outcome::succeeded,
                     0, "100%\nbold" }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ShellCommandRunnerTest, RunsInTheCommandsFolder)
{
    const auto saved = command("pwd");
    ASSERT_TRUE(runner->run(saved));
    const auto result = waitForResult(saved.id);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->lastLine, test::testHome().string());
}

TEST_F(ShellCommandRunnerTest, RefusesBlankAndDuplicateRuns)
{
    EXPECT_FALSE(runner->run(command(" \n\t")));
    const auto saved = command("sleep 30");
    ASSERT_TRUE(runner->run(saved));
    EXPECT_FALSE(runner->run(saved));
    // An empty string means running with nothing printed yet; a command that is not running has no
    // current line at all.
    EXPECT_EQ(runner->currentLine(saved.id), "");
    runner->stop(saved.id);
    const auto result = waitForResult(saved.id);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::stopped);
    // SIGTERM is signal 15, and 128 + 15 = 143.
    EXPECT_EQ(result->exitCode, 143);
    // The blank command had an id of its own, so a single entry shows that its refusal was not
    // reported as a result.
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(ShellCommandRunnerTest, MissingFolderCannotStart)
{
    std::ofstream(test::testHome() / "plain-file") << "x";
    // A path that exists but is a plain file must be refused just like a path that does not exist.
    for (const auto &folder : { test::testHome() / "no-such-folder", test::testHome() / "plain-file" }) {
        auto saved = command("echo never");
        saved.folder = folder.string();
        int published = 0;
        // The subscription is declared after the counter its callback writes to, so it is
        // destroyed first.
        const auto subscription = runner->subscribeToRunning([&](const auto &) { ++published; });
        // The run is accepted although it cannot start: the failure arrives through the finish
        // callback, without any step of virtual time.
        ASSERT_TRUE(runner->run(saved));
        ASSERT_EQ(results[saved.id].size(), 1u) << "reported before run returns";
        const auto &result = results[saved.id].front();
        EXPECT_EQ(result.outcome, Outcome::couldNotStart);
        EXPECT_FALSE(result.exitCode);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.lastLine, "No folder at " + folder.string());
        EXPECT_EQ(published, 1);
    }
}

// A limit of zero means neither "no limit" nor "stop at once"; it is raised to the minimum. The
// shell ends on SIGTERM, hence 143.
TEST_F(ShellCommandRunnerTest, TimeLimitOfZeroStopsAfterOneSecond)
{
    const auto saved = command("sleep 30", 0);
    ASSERT_TRUE(runner->run(saved));
    const auto result = waitForResult(saved.id);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::timedOut);
    EXPECT_EQ(result->exitCode, 143);
    EXPECT_GE(result->duration(), ShellCommandRunner::minimumTimeLimit);
}

TEST_F(ShellCommandRunnerTest, StopIsSentOnceAndKillFollows)
{
    // The shell reports each SIGTERM it gets and carries on without forking again; only SIGKILL
    // ends it. "ready" comes from the background child: a stop landing while the shell itself was
    // still finishing that write would have its trap write the line again.
    const auto saved = command(
        "trap 'echo term' TERM; sh -c 'echo ready; exec sleep 30' & while :; do wait; done", 1);
    ASSERT_TRUE(runner->run(saved));
    waitUntil([&] { return runner->currentLine(saved.id) == "ready"; });
    runner->stop(saved.id);
    runner->stop(saved.id);
    // The trap runs in real time; the kill must not fall due before it has.
    waitUntil([&] { return runner->currentLine(saved.id) == "term"; });
    // Virtual time moves again from here, so both the one-second limit and the kill delay fall due
    // during this wait.
    const auto result = waitForResult(saved.id);
    ASSERT_TRUE(result);
    // The time limit came after the stop and does not change its outcome.
    EXPECT_EQ(result->outcome, Outcome::stopped);
    // The trap survives SIGTERM, so the code is that of SIGKILL: 128 + 9.
    EXPECT_EQ(result->exitCode, 137);
    // A single "term" proves that neither the second stop nor the expired time limit sent another
    // SIGTERM.
    EXPECT_EQ(result->output, "ready\nterm\n");
    EXPECT_GE(result->duration(), ShellCommandRunner::killDelay);
}

TEST_F(ShellCommandRunnerTest, TrappedStopThatExitsCleanlyIsStillStopped)
{
    // "ready" comes once the sleep exists, so the stop reaches it too and the trap runs at once.
    const auto saved = command("trap 'exit 0' TERM; sleep 30 & echo ready; wait");
    ASSERT_TRUE(runner->run(saved));
    waitUntil([&] { return runner->currentLine(saved.id) == "ready"; });
    runner->stop(saved.id);
    // Virtual time creeps so that a retry for the last output falls due within moments while the
    // kill stays a real minute away: the trap ends the shell first even on a busy machine.
    waitUntil([&] { return !results[saved.id].empty(); }, ShellCommandRunner::killDelay / 60'000);
    const auto result = waitForResult(saved.id);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::stopped);
    // The trap's own code is kept, while the outcome still says stopped: the request decides the
    // outcome, not the code.
    EXPECT_EQ(result->exitCode, 0);
}

TEST_F(ShellCommandRunnerTest, StopOfACommandNotRunningDoesNothing)
{
    runner->stop(UUID::random());
    // Goes well past the kill delay, so a kill wrongly scheduled for the unknown id would have
    // come due.
    advance(ShellCommandRunner::killDelay * 2);
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(runner->currentLine(UUID::random()));
}

TEST_F(ShellCommandRunnerTest, LargeOutputKeepsItsTailFromALineStart)
{
    // The lines come to 1,078,895 bytes, counting a line feed for each number.
    constexpr int last = 170'000; // a little over 1 MiB of numbered lines
    const auto saved = command("seq 1 " + std::to_string(last));
    ASSERT_TRUE(runner->run(saved));
    const auto result = waitForResult(saved.id);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->outputTrimmed);
    EXPECT_LE(result->output.size(), ShellCommandOutput::maxBytes);
    // Moving the cut to a line start may cost no more than the stretch that is searched for a line
    // feed.
    EXPECT_GT(result->output.size(), ShellCommandOutput::maxBytes - ShellCommandOutput::lineStartSearch);
    const std::size_t firstBreak = result->output.find('\n');
    const int first = std::stoi(result->output.substr(0, firstBreak));
    const auto lines = std::count(result->output.begin(), result->output.end(), '\n');
    // If the kept text began at 5001, it would hold 165,000 lines, and 5001 + 165,000 - 1 =
    // 170,000. A number cut in half, or a lost line, would break the sum.
    EXPECT_EQ(first + lines - 1, last) << "the kept lines are whole and consecutive";
    EXPECT_EQ(result->lastLine, std::to_string(last));
}

// The child inherits the shell's output and holds it open for three real seconds after the shell
// has ended. The runner must give up after its virtual wait, report what it has without "late",
// and close its own end, which the equal descriptor counts confirm.
TEST_F(ShellCommandRunnerTest, BackgroundChildLeavesNoDescriptorBehind)
{
    const auto saved = command("echo early; (sleep 3; echo late) &");
    const std::size_t before = openDescriptors();
    ASSERT_TRUE(runner->run(saved));
    const auto result = waitForResult(saved.id);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::succeeded);
    EXPECT_EQ(result->output, "early\n");
    EXPECT_GE(result->duration(), ShellCommandRunner::outputWait);
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(ShellCommandRunnerTest, StartupFiles)
{
    // The echo stands for a startup file that prints: its text must stay out of the output, while
    // the alias must still reach the command.
    std::ofstream(test::testHome() / ".zshrc") << "echo rc-noise\nalias greet='echo hello from rc'\n";
    for (const bool reads : { true, false }) {
        runner->setReadsStartupFiles(reads);
        // Without the startup file "greet" is no known command, so the shell fails.
        const auto saved = command("greet");
        ASSERT_TRUE(runner->run(saved));
        const auto result = waitForResult(saved.id);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, reads ? Outcome::succeeded : Outcome::failed) << reads;
        EXPECT_EQ(result->output.find("rc-noise"), std::string::npos);
        EXPECT_EQ(result->output == "hello from rc\n", reads);
    }
}

TEST_F(ShellCommandRunnerTest, GivenEnvironmentIsTheShells)
{
    runner->setReadsStartupFiles(false);
    const auto saved = command("print -r -- $GREETING");
    ASSERT_TRUE(runner->run(saved, std::map<std::string, std::string> { { "GREETING", "hi there" } }));
    const auto result = waitForResult(saved.id);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->output, "hi there\n");
}

TEST_F(ShellCommandRunnerTest, ResultCanStartTheNextRunOfTheSameCommand)
{
    const auto saved = command("echo again");
    std::vector<bool> restarted;
    // Replaces the callback from the fixture, so it has to record the results itself. The guard
    // restarts the command after the first result only; otherwise each run would start another.
    // The nested run succeeds only if the command no longer counts as running when its result is
    // delivered.
    runner->setOnFinish([&](const UUID &id, const ShellCommandResult &result) {
        results[id].push_back(result);
        if (restarted.empty())
            restarted.push_back(runner->run(saved));
    });
    ASSERT_TRUE(runner->run(saved));
    waitUntil([&] { return results[saved.id].size() == 2; }, virtualStep);
    EXPECT_EQ(restarted, std::vector<bool> { true });
    EXPECT_EQ(results[saved.id].size(), 2u);
}

} // namespace
