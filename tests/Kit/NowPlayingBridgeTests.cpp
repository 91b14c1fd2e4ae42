/*
 * Runs the built media bridge as a real child process and checks it from both ends. Fake MPRIS
 * players on a private session bus supply tracks, which travel through the child's output and the
 * stream to the monitor; commands go the other way and end up in the player's list of calls.
 * Further tests kill or stop the child and move the virtual clock past the restart delay, or run
 * the child directly and look at its exit status. The private bus has to be exported before a
 * child starts, because the child finds it through its environment.
 */
#include <Support/FakeMprisPlayer.h>
#include "NowPlayingTestSupport.h"
#include "StreamChildren.h"

#include <TarnwickKit/NowPlaying/NowPlayingStream.h>
#include <TarnwickPlatform/Processes/ProcessRunner.h>

#include <Support/PrivateBus.h>
#include <Support/TestEnvironment.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <thread>

#include <dlfcn.h>
#include <jpeglib.h>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program.
extern char **environ;

namespace tarnwick::test {
namespace {

// A well-formed address with no socket behind it, so connecting fails. Merely removing the
// variable could let a D-Bus library look for a bus elsewhere.
constexpr const char *nowhere = "unix:path=/nonexistent/bus";

// The build puts the module and its loader in Resources/ beside the suites' folder, where the
// app's own search finds them.
MediaBridgeLocation builtBridge()
{
    // SetUp asserts that the bridge is found, so the tests do not run with the empty fallback.
    return NowPlayingStream::installedBridge().value_or(MediaBridgeLocation {});
}

// A shared library that is surely loadable here and has no bridge entry point.
std::filesystem::path libraryWithoutEntryPoint()
{
    // Asks the dynamic linker which file holds std::terminate, normally the C++ runtime library;
    // it is already loaded in this process. If the lookup finds nothing, the zeroed info leaves a
    // null name and the result is an empty path.
    Dl_info info {};
    dladdr(reinterpret_cast<void *>(&std::terminate), &info);
    return info.dli_fname ? info.dli_fname : "";
}

// A 64x32 JPEG in a file, as a player's artwork URL names it.
std::string writeCover(const std::filesystem::path &path)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // Given a null buffer, the library allocates one itself; the pointer and size are final after
    // jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 64;
    info.image_height = 32;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(64 * 3, 200);
    // The library advances next_scanline with each row written, so the same grey row goes out 32
    // times.
    while (info.next_scanline < info.image_height) {
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(buffer), static_cast<long>(size));
    // jpeg_destroy_compress does not release the memory buffer; it belongs to the caller, who
    // frees it after the file is written.
    std::free(buffer);
    return "file://" + path.string();
}

class NowPlayingBridgeTest : public NowPlayingMonitorTest
{
protected:
    void SetUp() override
    {
        // A machine without Perl or dbus-daemon skips these tests, but a bridge that was not built
        // is a failure, since it comes from this project's own build.
        if (::access(NowPlayingStream::perlPath, X_OK) != 0)
            GTEST_SKIP() << "no " << NowPlayingStream::perlPath << " to host the bridge";
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon could not be started for a private session bus";
        ASSERT_TRUE(NowPlayingStream::installedBridge()) << "the bridge module was not built beside the tests";
        bus.exportAsSessionBus();
        monitor = makeMonitor();
    }

    void TearDown() override
    {
        // The stream is null when SetUp skipped, as TearDown runs even then, and in tests that run
        // the child directly.
        if (stream)
            stream->stop();
        waitForStreamChildren();
    }

    // Without a location the stream falls back to the script tool. The default tool does not
    // exist, so a bridge that fails cannot be hidden by a working fallback.
    void startStream(std::optional<MediaBridgeLocation> location = builtBridge(),
                     std::string scriptTool = "/nonexistent/script-tool")
    {
        NowPlayingStream::Environment environment;
        environment.activity = &activity;
        environment.clock = &clock();
        environment.artworkQueue = &workQueue;
        environment.findBridge = [location] { return location; };
        environment.scriptTool = std::move(scriptTool);
        stream = NowPlayingStream::make(monitor, environment);
        monitor->setStreamControl(stream);
        // Nothing here starts the stream by hand: once the monitor controls it and is told that
        // music is wanted, the tests find it running.
        monitor->setWantsMusic([] { return true; });
    }

    // Lets real time pass, which the child process needs, whereas advance() moves the virtual
    // clock. The last call handles what arrived during the final sleep.
    void pumpFor(std::chrono::milliseconds span)
    {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            loop.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        loop.runUntilIdle();
    }

    // Returns a copy, which stays valid when the monitor's list changes.
    std::optional<NowPlayingSource> shown(const std::string &title)
    {
        for (const auto &source : monitor->sources()) {
            if (source.title == title)
                return source;
        }
        return std::nullopt;
    }

    bool waitForCalls(FakeMprisPlayer &player, std::size_t count)
    {
        return runUntil([&] { return player.state().calls.size() >= count; });
    }

    PrivateBus bus;
    std::shared_ptr<NowPlayingMonitor> monitor;
    std::shared_ptr<NowPlayingStream> stream;
};

TEST_F(NowPlayingBridgeTest, ReportsThePlayersTrackAndStateAndFollowsChanges)
{
    FakeMprisPlayer player("tarnwickfake", FakeMprisPlayer::State::song("Song"));
    ASSERT_TRUE(player.isRunning());
    startStream();
    ASSERT_TRUE(stream->hasBridgeInput());
    ASSERT_TRUE(runUntil([&] { return shown("Song").has_value(); }));

    const auto source = *shown("Song");
    // The fake player lives in the test process, so the process number in the origin is the test's
    // own.
    EXPECT_EQ(source.origin, NowPlayingSource::Origin::player("tarnwickfake:" + std::to_string(::getpid())));
    EXPECT_EQ(source.appID, "tarnwickfake");
    EXPECT_EQ(source.appName, "Fake Player");
    EXPECT_EQ(source.artist, "Band, Guest");
    EXPECT_TRUE(source.isPlaying);
    EXPECT_EQ(source.duration, 215.0);
    EXPECT_EQ(source.elapsed, 12.5);
    EXPECT_TRUE(source.stamp.has_value());
    EXPECT_EQ(source.rate, 1.0);
    EXPECT_EQ(source.commands, (std::set<int> { 0, 1, 2, 4, 5, 17, 18, 24 }));
    EXPECT_EQ(source.artworkKey, std::nullopt);

    player.set(FakeMprisPlayer::State::song("Next Song", "Paused"));
    ASSERT_TRUE(runUntil([&] { return shown("Next Song").has_value(); }));
    EXPECT_FALSE(shown("Next Song")->isPlaying);

    // A player that leaves the bus must take its source with it.
    player.quit();
    EXPECT_TRUE(runUntil([&] { return monitor->sources().empty(); }));
}

TEST_F(NowPlayingBridgeTest, ArtworkFromALocalFileReachesTheMonitor)
{
    auto state = FakeMprisPlayer::State::song("Covered");
    state.artURL = writeCover(testHome() / "cover.jpg");
    FakeMprisPlayer player("tarnwickart", state);
    startStream();
    ASSERT_TRUE(runUntil([&] { return shown("Covered").has_value(); }));
    const auto key = shown("Covered")->artworkKey;
    ASSERT_TRUE(key);
    // The key joins source, title and picture address, so a change in one of them asks for a new
    // picture.
    EXPECT_EQ(*key, shown("Covered")->id() + "|Covered|" + state.artURL);
    ASSERT_TRUE(runUntil([&] {
        loop.advance(0.01); // the picture is decoded on the monitor's work queue
        return monitor->artworks().contains(*key);
    }));
    EXPECT_EQ(monitor->artworks().at(*key)->width, 64);
}

TEST_F(NowPlayingBridgeTest, PlayCommandsAndSeekReachThePlayer)
{
    FakeMprisPlayer player("tarnwickcommands", FakeMprisPlayer::State::song("Song"));
    startStream();
    ASSERT_TRUE(runUntil([&] { return shown("Song").has_value(); }));
    const std::string key = shown("Song")->id();

    // Lines that are not commands reach nothing; the ones after them arrive in order.
    for (const auto &ignored : { "cmd " + key + " next", "cmd " + key, "cmd  " + key + " 4", "CMD " + key + " 4",
                                 std::string("cmd unknown:1 4"), "seek " + key + " later" })
        EXPECT_TRUE(stream->sendBridgeCommand(ignored));
    // sendBridgeCommand returned true for the ignored lines too: it tells that the line was handed
    // to the child, not that the child understood it. Seek takes seconds and MPRIS takes
    // microseconds, so 93.50 becomes 93500000, sent with the path of the current track.
    const std::vector<std::pair<std::string, std::string>> commands = {
        { "cmd " + key + " 0", "Play" },
        { "cmd " + key + " 1", "Pause" },
        { "cmd " + key + " 2", "PlayPause" },
        { "cmd " + key + " 4", "Next" },
        { "cmd " + key + " 5", "Previous" },
        { "seek " + key + " 93.50", "SetPosition /org/tarnwick/track/1 93500000" },
    };
    std::vector<std::string> expected;
    for (const auto &[line, call] : commands) {
        EXPECT_TRUE(stream->sendBridgeCommand(line));
        expected.push_back(call);
        // Waits for each call before sending the next line, so a failure names the line that was
        // lost.
        ASSERT_TRUE(waitForCalls(player, expected.size())) << line;
    }
    // Comparing the whole list also proves that the ignored lines, sent first, caused no call.
    EXPECT_EQ(player.state().calls, expected);
}

TEST_F(NowPlayingBridgeTest, KillingTheChildRestartsItAfterFiveSeconds)
{
    FakeMprisPlayer player("tarnwickrestart", FakeMprisPlayer::State::song("Song"));
    startStream();
    ASSERT_TRUE(runUntil([&] { return shown("Song").has_value(); }));
    const auto first = stream->childProcessIdentifier();
    ASSERT_TRUE(first);

    ::kill(*first, SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !stream->isRunning(); }));
    EXPECT_FALSE(stream->hasBridgeInput());
    // The sources are cleared when the child dies, so there may be no song to take an id from; a
    // line for a dead child is refused either way.
    EXPECT_FALSE(stream->sendBridgeCommand("cmd " + shown("Song").value_or(NowPlayingSource {}).id() + " 0"));
    EXPECT_TRUE(monitor->sources().empty());
    EXPECT_EQ(stream->bridgeStops(), 1);
    EXPECT_FALSE(stream->bridgeFailed());

    // The two steps stand on either side of the deadline, 0.1 before it and 0.1 after it.
    advance(NowPlayingStream::restartDelay - 0.1);
    EXPECT_FALSE(stream->isRunning());
    advance(0.2);
    ASSERT_TRUE(stream->isRunning());
    EXPECT_NE(stream->childProcessIdentifier(), first);
    EXPECT_TRUE(stream->hasBridgeInput());
    EXPECT_TRUE(runUntil([&] { return shown("Song").has_value(); }));
}

TEST_F(NowPlayingBridgeTest, ThreeQuickStopsInARowGiveTheBridgeUp)
{
    startStream();
    for (int stop = 1; stop <= 3; ++stop) {
        ASSERT_TRUE(stream->isRunning()) << stop;
        ::kill(*stream->childProcessIdentifier(), SIGKILL);
        ASSERT_TRUE(runUntil([&] { return !stream->isRunning(); }));
        EXPECT_EQ(stream->bridgeStops(), stop);
        // The first two stops are followed by a restart, which the advance below brings about
        // before the next round; the third gives the bridge up, and the same advance then starts
        // no new child.
        EXPECT_EQ(stream->bridgeFailed(), stop == 3);
        advance(NowPlayingStream::restartDelay + 0.1);
    }
    // The script stream takes over, and here it is not available.
    EXPECT_FALSE(stream->isRunning());
    EXPECT_FALSE(stream->hasBridgeInput());
}

TEST_F(NowPlayingBridgeTest, AStopWhileARestartIsPendingCancelsIt)
{
    startStream();
    ::kill(*stream->childProcessIdentifier(), SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !stream->isRunning(); }));
    // The child is already dead here, so the stop has to cancel the waiting restart itself.
    monitor->stopStream();
    advance(NowPlayingStream::restartDelay + 1);
    EXPECT_FALSE(stream->isRunning());
}

TEST_F(NowPlayingBridgeTest, AStoppedBridgeIsNeitherCountedNorRestarted)
{
    startStream();
    ASSERT_TRUE(stream->isRunning());
    monitor->stopStream();
    // Gives the child real time to exit, so that its end is seen, before the virtual clock passes
    // the restart delay. An end that was asked for must not count as a crash.
    pumpFor(std::chrono::milliseconds(300));
    advance(NowPlayingStream::restartDelay + 1);
    EXPECT_EQ(stream->bridgeStops(), 0);
    EXPECT_FALSE(stream->isRunning());
}

TEST_F(NowPlayingBridgeTest, LinesAStoppedChildWritesOnItsWayOutAreDropped)
{
    // A stand-in for the script tool that outlives the request to end and writes once more.
    const auto tool = testHome() / "script-tool";
    // The script ignores the request to terminate and prints its second title about 0.3 seconds
    // after the first, so that line arrives after the stop. The 700 ms of pumping below outlast
    // the script.
    std::ofstream(tool) << "#!/bin/sh\ntrap '' TERM\necho '{\"title\":\"Early\"}'\nsleep 0.3\n"
                           "echo '{\"title\":\"Late\"}'\nsleep 0.3\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    startStream(std::nullopt, tool.string());
    ASSERT_TRUE(runUntil([&] { return shown("Early").has_value(); }));
    monitor->stopStream();
    pumpFor(std::chrono::milliseconds(700));
    EXPECT_FALSE(shown("Late"));
}

// The location is a function, so it is worked out when a case runs and not when the table is
// built. The status is the exit code expected from the child.
struct FailureCase
{
    const char *name;
    std::function<MediaBridgeLocation()> location;
    bool sessionBus;
    int status;
};

const std::vector<FailureCase> &failureCases()
{
    // Both ways of failing to load the bridge share status 9, while a bridge that loads but finds
    // no session bus ends with 3.
    static const std::vector<FailureCase> cases = {
        { "missing library", [] { return MediaBridgeLocation { "/nonexistent/TarnwickMediaBridge.so", builtBridge().loaderScript }; }, true, 9 },
        { "library without the entry point", [] { return MediaBridgeLocation { libraryWithoutEntryPoint(), builtBridge().loaderScript }; }, true, 9 },
        { "no session bus", builtBridge, false, 3 },
    };
    return cases;
}

TEST_F(NowPlayingBridgeTest, TheChildExitsWithTheStatusThatNamesItsFailure)
{
    for (const auto &c : failureCases()) {
        SCOPED_TRACE(c.name);
        const auto location = c.location();
        // Copies the test's environment, so that one entry can be changed for the child without
        // touching the test process.
        auto environment = std::map<std::string, std::string> {};
        for (char **entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            // Splits at the first equals sign because values may contain more of them, as the bus
            // address "unix:path=" does.
            const auto equals = text.find('=');
            environment[text.substr(0, equals)] = text.substr(equals + 1);
        }
        if (!c.sessionBus)
            environment["DBUS_SESSION_BUS_ADDRESS"] = nowhere;
        ProcessRequest request;
        request.executable = NowPlayingStream::perlPath;
        // Perl gets the loader's text as its program and the library's path as that program's
        // argument.
        request.arguments = { "-e", location.loaderScript, location.library.string() };
        request.environment = environment;
        request.input = "";
        request.timeout = 20;
        const auto outcome = ProcessRunner::run(request);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->termination, (ProcessTermination { ProcessTermination::Reason::exited, c.status }));
        // A failing child writes nothing to its output, so the exit status alone carries the
        // reason.
        EXPECT_EQ(outcome->output, "");
    }
}

TEST_F(NowPlayingBridgeTest, AFailureStatusGivesTheBridgeUpAtOnce)
{
    for (const auto &c : failureCases()) {
        SCOPED_TRACE(c.name);
        if (!c.sessionBus)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", nowhere, 1);
        // Each case makes a new stream, so its count of stops starts again at 0 and one failure
        // brings it to 1. Unlike a killed child, which is restarted twice, these statuses rule out
        // another try.
        startStream(c.location());
        ASSERT_TRUE(runUntil([&] { return !stream->isRunning(); }));
        EXPECT_TRUE(stream->bridgeFailed());
        EXPECT_EQ(stream->bridgeStops(), 1);
        advance(NowPlayingStream::restartDelay + 0.1);
        EXPECT_FALSE(stream->isRunning()) << "the script stream is not available here";
        // The case without a bus changed the variable in this process, as the stream's child
        // inherits it; exporting again puts the private bus back.
        bus.exportAsSessionBus();
    }
}

TEST_F(NowPlayingBridgeTest, ClosingTheInputEndsTheBridgeWithStatusZero)
{
    ProcessRequest request;
    const auto location = builtBridge();
    request.executable = NowPlayingStream::perlPath;
    request.arguments = { "-e", location.loaderScript, location.library.string() };
    // The line names a player that does not exist, and the input ends right after it. The child
    // must skip the line, see the end and leave with status 0.
    request.input = "cmd nobody:1 0\n";
    request.timeout = 20;
    const auto outcome = ProcessRunner::run(request);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->termination, (ProcessTermination { ProcessTermination::Reason::exited, 0 }));
    std::istringstream lines(outcome->output);
    // No player is on this bus, so each line that is written must report an empty list; no lines
    // at all would pass too.
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line, R"({"players":[]})");
}

} // namespace
} // namespace tarnwick::test
