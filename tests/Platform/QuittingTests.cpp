#include <Support/FifoReads.h>
#include <Support/LocalHttpServer.h>
#include <Support/TestEnvironment.h>

#include <TarnwickPlatform/Network/HttpClient.h>
#include <TarnwickPlatform/Processes/ProcessRunner.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Quitting.h>

#include <gmock/gmock.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace tarnwick;
using testing::AllOf;
using testing::ExitedWithCode;
using testing::HasSubstr;

namespace {

// The end of the program cannot be undone, so each case ends a process of its own: a child that
// runs the case from the start. A child still running after the watchdog's seconds is ended by
// SIGALRM, which fails the case instead of hanging the suite.
class QuittingTest : public testing::Test
{
protected:
    static constexpr unsigned watchdogSeconds = 20;

    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // A FIFO that nothing writes: opening it for reading blocks for good.
    static std::string fifo(const std::string &name)
    {
        const auto path = test::testHome() / name;
        EXPECT_TRUE(test::makeFifo(path));
        return path.string();
    }

    static void blockOn(const std::string &fifo) { std::ifstream(fifo).get(); }

    static std::optional<ProcessOutcome> run(const std::string &executable, std::vector<std::string> arguments)
    {
        ProcessRequest request;
        request.executable = executable;
        request.arguments = std::move(arguments);
        request.timeout = 3600;
        return ProcessRunner::run(request);
    }
};

TEST_F(QuittingTest, EndsWithItsStatusWhileSerialQueuesAreBlockedOnOutsideInput)
{
    EXPECT_EXIT(
        {
            ::alarm(watchdogSeconds);
            const std::string head = fifo("HEAD");
            // Kept to the end, as the queues of the program's singletons are.
            static SerialQueue kept("app.hollowmarsh.test.kept");
            kept.async([head] { blockOn(head); });
            kept.asyncAfter(3600, [] { });
            std::promise<void> started;
            {
                SerialQueue destroyed("app.hollowmarsh.test.destroyed");
                destroyed.async([&started, index = fifo("index")] {
                    started.set_value();
                    blockOn(index);
                });
                started.get_future().wait();
                Quitting::begin();
            }
            Quitting::exit(7);
        },
        ExitedWithCode(7), "");
}

// Work blocked until the end cuts it short (as a killed child ends its pipe) winds up before the
// process ends.
TEST_F(QuittingTest, WorkCutShortWindsUpBeforeTheProcessEnds)
{
    EXPECT_EXIT(
        {
            ::alarm(watchdogSeconds);
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            Quitting::addEnder({ [write = ends[1]] { ::close(write); }, {} });
            // Never destroyed, as the queues of some of the program's singletons.
            auto *queue = new SerialQueue("app.hollowmarsh.test.reader");
            queue->async([read = ends[0]] {
                char byte = 0;
                while (::read(read, &byte, 1) > 0) { }
                std::fputs("wound up", stderr);
            });
            Quitting::exit(0, 10);
        },
        ExitedWithCode(0), "wound up");
}

// The child says through a FIFO that it runs; a run of a minute then ends with the program, its
// child killed and reaped, and no run starts after. (A child left running would hold the case's
// output open for that minute.)
TEST_F(QuittingTest, RunsUnderWayEndWithTheirChildrenAndNoneStartsAfter)
{
    EXPECT_EXIT(
        {
            ::alarm(watchdogSeconds);
            const std::string started = fifo("started");
            static SerialQueue runs("app.hollowmarsh.test.runs");
            runs.async([started] {
                const auto outcome = run("/bin/sh", { "-c", "echo $$ >'" + started + "'; exec sleep 60" });
                const ProcessTermination killed { ProcessTermination::Reason::signalled, SIGKILL };
                if (outcome && outcome->termination == killed)
                    std::fputs("killed and reaped\n", stderr);
            });
            std::ifstream(started).get();
            Quitting::begin();
            if (!run("/bin/true", {}))
                std::fputs("refused\n", stderr);
            Quitting::exit(0, 10);
        },
        ExitedWithCode(0), AllOf(HasSubstr("killed and reaped"), HasSubstr("refused")));
}

TEST_F(QuittingTest, AnHttpTransferUnderWayGivesUp)
{
    EXPECT_EXIT(
        {
            ::alarm(watchdogSeconds);
            static std::promise<void> asked;
            static test::LocalHttpServer silent([](const test::HttpRequestSeen &) {
                asked.set_value();
                return test::HttpReply { 200, {}, "", 3600 };
            });
            auto answer = std::async(std::launch::async,
                [] { return HttpClient::perform({ .url = silent.url("/"), .timeout = 3600 }); });
            asked.get_future().wait();
            Quitting::begin();
            if (std::holds_alternative<HttpError>(answer.get()))
                std::fputs("gave up", stderr);
            Quitting::exit(0);
        },
        ExitedWithCode(0), "gave up");
}

} // namespace
