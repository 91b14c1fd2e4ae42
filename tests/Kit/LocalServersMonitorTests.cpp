/*
 * Checks how the monitor schedules scans, publishes their results and stops or opens servers. In
 * most tests its surroundings are members of the fixture: a scan is queued in `background`,
 * runScans carries it out, and virtual time drives the intervals and delays. Changing `found`,
 * `startTimes` or `listening` between those steps plays the part of a machine that changes. A last
 * test uses the live surroundings against a real python3 server and sends it a real signal.
 */
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/Developer/LocalServersMonitor.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

// The command follows from the service flag, so rows built from the same id, port and flag are
// equal wherever a test builds them.
LocalServer server(int32_t pid, int64_t port, bool isService = false)
{
    LocalServer shown;
    shown.pid = pid;
    shown.name = isService ? "postgres" : "node";
    shown.port = port;
    shown.host = "localhost";
    shown.isService = isService;
    return shown;
}

// Scans wait in `background` until the test runs them; processes and signals are pretend.
class LocalServersMonitorTest : public test::VirtualTimeTest
{
protected:
    // The callbacks read the fixture's members each time they are called, so a test can change
    // what the monitor sees without building a new one.
    std::shared_ptr<LocalServersMonitor> makeMonitor()
    {
        return LocalServersMonitor::make({
            [this] { return found; },
            [this](int32_t pid) -> std::optional<std::uint64_t> {
                // No start time means that the process does not exist.
                const auto started = startTimes.find(pid);
                if (started == startTimes.end())
                    return std::nullopt;
                return started->second;
            },
            [this](int32_t pid, int64_t) { return listening.contains(pid); },
            [this](int32_t pid, int signal) {
                // Each signal is recorded, also one for a process that is gone, so a test sees
                // every attempt; the result tells whether there was a process to receive it.
                signals.emplace_back(pid, signal);
                return startTimes.contains(pid);
            },
            [this](const std::string &url) { opened.push_back(url); },
            [this](std::function<void()> work) { background.push_back(std::move(work)); },
            &activity,
            &clock(),
        });
    }

    // Plays the background thread until its queue is empty, then lets the monitor take in the
    // results without moving time forward.
    void runScans()
    {
        while (!background.empty()) {
            // The work is taken out of the queue before it runs, because it may queue more work
            // and so move the vector's elements.
            auto work = std::move(background.front());
            background.erase(background.begin());
            work();
        }
        advance(0);
    }

    TarnwickActivity activity { nullptr };
    // An empty optional stands for a scan that failed, which is not the same as a scan that found
    // no servers.
    std::optional<std::vector<LocalServer>> found = std::vector { server(100, 3000), server(200, 5432, true) };
    std::map<int32_t, std::uint64_t> startTimes { { 100, 11 }, { 200, 22 } };
    std::set<int32_t> listening { 100, 200 };
    std::vector<std::pair<int32_t, int>> signals;
    std::vector<std::string> opened;
    std::vector<std::function<void()>> background;
    // Has to stay the last member: it is built from the ones above, which its callbacks and
    // pointers refer to, and it is destroyed before them.
    std::shared_ptr<LocalServersMonitor> monitor = makeMonitor();
};

// The scan is queued at once when the first interest appears, then again after each interval, and
// no more after the interest ends.
TEST_F(LocalServersMonitorTest, ScansEveryTenSecondsWhileWanted)
{
    monitor->setWanted("panel", true);
    EXPECT_TRUE(monitor->scanning().value());
    EXPECT_EQ(background.size(), 1u);
    runScans();
    EXPECT_FALSE(monitor->scanning().value());
    EXPECT_TRUE(monitor->scanned().value());
    EXPECT_EQ(monitor->apps(), std::vector { server(100, 3000) });
    EXPECT_EQ(monitor->services(), std::vector { server(200, 5432, true) });
    advance(LocalServersMonitor::interval);
    EXPECT_EQ(background.size(), 1u);
    runScans();
    monitor->setWanted("panel", false);
    // Five intervals pass so that a timer left running would certainly have queued a scan.
    advance(5 * LocalServersMonitor::interval);
    EXPECT_TRUE(background.empty());
}

TEST_F(LocalServersMonitorTest, ARefreshDuringAScanOnlyNotesTheLook)
{
    monitor->refresh();
    advance(3);
    monitor->refresh();
    EXPECT_EQ(monitor->lastLook(), clock().now());
    // The time of the look moves on, but the scan already waiting serves both requests.
    EXPECT_EQ(background.size(), 1u);
}

TEST_F(LocalServersMonitorTest, EqualListsPublishOnceAndAFailedScanKeepsTheList)
{
    int published = 0;
    auto subscription = monitor->servers().subscribe([&](const auto &) { ++published; });
    monitor->refresh();
    runScans();
    monitor->refresh();
    runScans();
    // The first scan's list is published; the second is equal to it and so is not.
    EXPECT_EQ(published, 1);
    found.reset();
    monitor->refresh();
    runScans();
    // The failed scan leaves both rows in place but still has to end the scanning state.
    EXPECT_EQ(monitor->servers().value().size(), 2u);
    EXPECT_FALSE(monitor->scanning().value());
}

// Each refusal breaks one condition after the scan was taken, so the monitor has to check again at
// the moment of the stop.
TEST_F(LocalServersMonitorTest, StopSignalsOnlyTheListedProcessWhileItServes)
{
    monitor->refresh();
    runScans();
    struct Case
    {
        const char *what;
        LocalServer server;
        bool force;
        std::function<void()> change;
        bool sent;
        std::vector<std::pair<int32_t, int>> signals;
    };
    // A process is known by its id together with its start time. In the third case 100 was scanned
    // with start time 11 and now has 99, so the id belongs to another process and gets no signal.
    const std::vector<Case> cases {
        { "init", server(1, 3000), false, [] {}, false, {} },
        { "not in the scan", server(300, 3000), false, [] {}, false, {} },
        { "id taken by a new process", server(100, 3000), false, [this] { startTimes[100] = 99; }, false, {} },
        { "ended", server(100, 3000), false, [this] { startTimes.erase(100); }, false, {} },
        { "no longer listening", server(100, 3000), false, [this] { listening.erase(100); }, false, {} },
        { "terminate", server(100, 3000), false, [] {}, true, { { 100, SIGTERM } } },
        { "kill", server(100, 3000), true, [] {}, true, { { 100, SIGKILL } } },
    };
    for (const auto &[what, target, force, change, sent, expected] : cases) {
        // Restores what the case before may have changed; the list from the scan itself is shared
        // by all cases.
        startTimes = { { 100, 11 }, { 200, 22 } };
        listening = { 100, 200 };
        signals.clear();
        change();
        EXPECT_EQ(monitor->stop(target, force), sent) << what;
        EXPECT_EQ(signals, expected) << what;
    }
}

TEST_F(LocalServersMonitorTest, AStopLooksAgainShortlyAfter)
{
    monitor->refresh();
    runScans();
    advance(LocalServersMonitor::interval);
    ASSERT_TRUE(monitor->stop(server(100, 3000), true));
    // The machine changes only after the stop, so just a new scan can make the row disappear.
    found = std::vector { server(200, 5432, true) };
    // Brackets the delay: nothing is queued 0.6 seconds after the stop, and at 0.8 seconds the
    // scan is there.
    advance(0.6);
    EXPECT_TRUE(background.empty());
    advance(0.2);
    runScans();
    EXPECT_FALSE(monitor->isListed(server(100, 3000)));
}

TEST_F(LocalServersMonitorTest, DemoModeShowsAFixedListAndStopOnlyRemovesRows)
{
    monitor->setWanted("panel", true);
    const std::vector demo { server(100, 3000), server(100, 3001), server(200, 5432, true) };
    monitor->showDemo(demo, false);
    EXPECT_FALSE(monitor->scanned().value());
    runScans(); // the scan under way when the demo began changes nothing
    EXPECT_EQ(monitor->servers().value(), demo);
    EXPECT_FALSE(monitor->scanned().value());

    // In demo mode a stop reports success but sends nothing. The row goes between 0.8 and 1.0
    // seconds later, which the two steps below bracket.
    EXPECT_TRUE(monitor->stop(server(100, 3000), false));
    advance(0.8);
    EXPECT_EQ(monitor->servers().value().size(), 3u);
    advance(0.2);
    // Only port 3000 of process 100 is gone. Its row for 3001 stays, so rows are told apart by id
    // and port together.
    EXPECT_EQ(monitor->servers().value(), (std::vector { server(100, 3001), server(200, 5432, true) }));
    EXPECT_TRUE(signals.empty());

    monitor->showDemo(demo, true);
    EXPECT_TRUE(monitor->scanned().value());
    monitor->showDemo(std::nullopt, true);
    EXPECT_FALSE(monitor->isDemo());
    EXPECT_TRUE(monitor->servers().value().empty());
    EXPECT_FALSE(monitor->scanned().value());
    // The panel is still wanted, so leaving the demo queues a real scan at once.
    EXPECT_EQ(background.size(), 1u);
}

TEST_F(LocalServersMonitorTest, OpenUsesTheServersAddress)
{
    monitor->open(server(100, 3000));
    LocalServer odd = server(100, 3000);
    odd.host = "bad host";
    monitor->open(odd);
    // A host with a space gives no URL, so the second call opens nothing and only the first is
    // recorded.
    EXPECT_EQ(opened, std::vector<std::string> { "http://localhost:3000" });
}

// A real server process, started by the test, found by lsof and ended by the monitor.
class LocalServersMonitorLiveTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(LocalListeners::lsofPath))
            GTEST_SKIP() << "lsof is not installed";
        if (!std::filesystem::exists("/usr/bin/python3"))
            GTEST_SKIP() << "python3 is not installed";
        // Made before the fork, so that the child has only simple system calls left to do before
        // it becomes python3.
        const std::string folder = test::testHome().string();
        int output[2];
        ASSERT_EQ(::pipe(output), 0);
        // In the child, "-u" makes python3 write its first line at once instead of holding it back
        // in a buffer, and port 0 lets the system choose a port. If python3 cannot be started,
        // _exit leaves without running the test program's own cleanup a second time.
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            ::close(output[0]);
            ::execl("/usr/bin/python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                    "--directory", folder.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(output[1]);
        // "Serving HTTP on 127.0.0.1 port 43210 (http://127.0.0.1:43210/) ..."
        FILE *stream = ::fdopen(output[0], "r");
        char line[256] = {};
        // Waits for the server's first line, which also shows that it is listening. The parent has
        // closed its writing end, so a child that dies early ends the read instead of blocking it.
        const bool read = std::fgets(line, sizeof line, stream) != nullptr;
        std::fclose(stream);
        ASSERT_TRUE(read) << "the server did not start";
        ASSERT_EQ(std::sscanf(line, "Serving HTTP on 127.0.0.1 port %d", &port), 1) << line;
    }

    void TearDown() override
    {
        // This also runs after a skipped or failed SetUp. The check matters because kill with -1
        // would signal every process the user is allowed to signal.
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

    std::optional<LocalServer> listed() const
    {
        for (const auto &shown : monitor->servers().value()) {
            if (shown.pid == child && shown.port == port)
                return shown;
        }
        return std::nullopt;
    }

    pid_t child = -1;
    int port = 0;
    // Work runs at once on the calling thread, so a refresh has finished its scan when it returns
    // and only the result remains to be delivered.
    std::shared_ptr<LocalServersMonitor> monitor
        = LocalServersMonitor::make(LocalServersMonitor::live([](std::function<void()> work) { work(); }));
};

TEST_F(LocalServersMonitorLiveTest, StopsARealServer)
{
    monitor->refresh();
    advance(0);
    const auto found = listed();
    ASSERT_TRUE(found) << "lsof did not list the server on port " << port;

    EXPECT_TRUE(monitor->stop(*found, false));
    int status = 0;
    // Blocks until the server has really ended, and collects it; until then its id would still
    // exist as a zombie.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The id is free for other processes now, so TearDown must not signal it.
    child = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

    // The first step reaches the scan that follows a stop, the second delivers its result.
    advance(LocalServersMonitor::stopSettle);
    advance(0);
    EXPECT_FALSE(listed());
    EXPECT_FALSE(monitor->stop(*found, true)); // the process has ended
}

} // namespace
