/*
 * Checks that play, skip, seek and open requests reach the right outlet for their source, and that
 * the monitor's own copy answers at once. The fixture ties a real NowPlayingStream, whose bridge
 * is a perl child process, to a NowPlayingMonitor and to a NowPlayingCommands whose script, play
 * key and launch hooks only record their calls. Commands for bridge players come back as lines in
 * a file, while those for scripted and system sources show up in the list of scripts. The bridge's
 * player has to be listed before a test body starts, and the child processes are waited for when
 * it ends.
 */
#include "NowPlayingTestSupport.h"
#include "StreamChildren.h"

#include <TarnwickKit/NowPlaying/NowPlayingCommands.h>
#include <TarnwickKit/NowPlaying/NowPlayingStream.h>

#include <Support/TestEnvironment.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace tarnwick::test {
namespace {

// The loader prints this inside a perl qq(...) string, so it must not contain $, @ or an
// unbalanced parenthesis.
constexpr const char *key = "org.example.Player:42";

TEST(NowPlayingScriptTexts, NumbersAreWrittenWithAPoint)
{
    // A whole number keeps its ".0", and a fraction gets only the digits it needs, so 0.1 shows no
    // binary rounding tail.
    EXPECT_EQ(NowPlayingScripts::shortestDecimal(30), "30.0");
    EXPECT_EQ(NowPlayingScripts::shortestDecimal(12.5), "12.5");
    EXPECT_EQ(NowPlayingScripts::shortestDecimal(0.1), "0.1");
    EXPECT_EQ(NowPlayingScripts::twoDecimals(31.456), "31.46");
    EXPECT_EQ(NowPlayingScripts::twoDecimals(0), "0.00");
    // The given number becomes the first argument of the send call. The last line keeps the run
    // loop going for 0.4 s, so the script does not end right after sending.
    EXPECT_EQ(NowPlayingScripts::sendCommand(4),
              "$.NSBundle.bundleWithPath('/System/Library/PrivateFrameworks/MediaRemote.framework/').load;\n"
              "ObjC.bindFunction('MRMediaRemoteSendCommand', ['bool', ['int', 'id']]);\n"
              "$.MRMediaRemoteSendCommand(4, $.NSDictionary.dictionary);\n"
              "$.NSRunLoop.currentRunLoop.runUntilDate($.NSDate.dateWithTimeIntervalSinceNow(0.4));");
    EXPECT_NE(NowPlayingScripts::setElapsed(30).find("$.MRMediaRemoteSetElapsedTime(30.0);"), std::string::npos);
}

// Commands reach a stand-in bridge: perl running a loader that lists one player and copies
// every command line it reads into a file.
class NowPlayingCommandsTest : public NowPlayingMonitorTest
{
protected:
    void SetUp() override
    {
        // Skipping returns before anything is built, so the pointers below stay null and TearDown
        // has to cope with that.
        if (::access(NowPlayingStream::perlPath, X_OK) != 0)
            GTEST_SKIP() << "no " << NowPlayingStream::perlPath << " to run the stand-in bridge";
        monitor = makeMonitor();
        NowPlayingStream::Environment environment;
        environment.activity = &activity;
        environment.clock = &clock();
        environment.artworkQueue = &workQueue;
        environment.scriptTool = "/nonexistent/script-tool";
        // Perl opens the path in its first argument for appending, prints one JSON line that lists
        // the player, then copies its input until that closes. Both handles flush at once; a line
        // left in a buffer would stall the waits for the player and for the marker.
        environment.findBridge = [this] {
            const std::string loader = "$| = 1; open(my $f, '>>', $ARGV[0]) or exit 1; $f->autoflush(1);"
                                       "print qq({\"players\":[{\"key\":\"" + std::string(key)
                + "\",\"title\":\"Song\"}]}\\n); while (<STDIN>) { print $f $_; } exit 0;";
            return MediaBridgeLocation { received, loader };
        };
        stream = NowPlayingStream::make(monitor, environment);
        // The monitor needs its stream control before music is wanted, because wanting music is
        // what makes it start the stream.
        monitor->setStreamControl(stream);
        monitor->setWantsMusic([] { return true; });

        NowPlayingCommands::Environment commandsEnvironment;
        commandsEnvironment.clock = &clock();
        // Completes within the call and without a result, so a test can look at scripts right
        // after sending a command.
        commandsEnvironment.runScript = [this](std::string script, bool javaScript, Script::Completion completion) {
            scripts.emplace_back(std::move(script), javaScript);
            completion(std::nullopt);
        };
        // The && stops before the increment when events may not be posted, so playKeys counts only
        // accepted presses and a refusal returns false.
        commandsEnvironment.postPlayKey = [this] { return mayPostEvents && ++playKeys > 0; };
        commandsEnvironment.activateRunning = [this](const std::string &bundle) {
            activated.push_back(bundle);
            return running;
        };
        commandsEnvironment.openInstalled = [this](const std::string &bundle) { opened.push_back(bundle); };
        commands = std::make_unique<NowPlayingCommands>(monitor, stream, commandsEnvironment);
        // Waits until the loader's JSON line has come through the stream. After that the monitor
        // holds a local copy for commands to change, and the bridge is known to be running.
        ASSERT_TRUE(runUntil([this] { return !monitor->sources().empty(); }));
    }

    // GoogleTest calls this after a skipped or failed SetUp too, hence the check for a null
    // stream.
    void TearDown() override
    {
        if (stream)
            stream->stop();
        waitForStreamChildren();
    }

    std::string receivedLines()
    {
        std::ifstream file(received);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Sends, then waits for the line to arrive (or, when none is expected, for a marker sent after).
    std::string linesAfter(const std::function<void()> &action)
    {
        std::ofstream(received, std::ios::trunc); // the stand-in appends, so it writes on from the start
        action();
        // Lines are written in the order they were sent, so once the marker is last in the file,
        // everything the action sent stands before it. An action that sends nothing gives an empty
        // string without waiting for a timeout.
        stream->sendBridgeCommand("marker");
        runUntil([this] { return receivedLines().ends_with("marker\n"); });
        auto text = receivedLines();
        return text.substr(0, text.size() - std::string("marker\n").size());
    }

    // The source sits 10 s before its end, which lets one skip of 15 s run past the duration. The
    // stamp is the present test time, so no playing time is added to elapsed.
    NowPlayingSource bridgePlayer(std::set<int> commandSet, bool playing)
    {
        auto source = playerSource(key, playing);
        source.commands = std::move(commandSet);
        source.duration = 210;
        source.elapsed = 200;
        source.stamp = clock().now();
        return source;
    }

    std::filesystem::path received = testHome() / "received";
    std::shared_ptr<NowPlayingMonitor> monitor;
    std::shared_ptr<NowPlayingStream> stream;
    std::unique_ptr<NowPlayingCommands> commands;
    std::vector<std::pair<std::string, bool>> scripts;
    bool mayPostEvents = false;
    int playKeys = 0;
    // What activateRunning answers; false makes openPlayer go on to openInstalled.
    bool running = false;
    std::vector<std::string> activated;
    std::vector<std::string> opened;
};

// One request and the bridge text it must produce. The command set decides which of several
// possible commands is chosen.
struct LineCase
{
    const char *name;
    std::set<int> commands;
    bool playing;
    std::function<void(NowPlayingCommands &, const NowPlayingSource &)> action;
    // The whole text expected, with its newline; empty when nothing may be sent.
    std::string line;
};

TEST_F(NowPlayingCommandsTest, EachCommandWritesItsLineToTheBridge)
{
    using C = NowPlayingCommands;
    // Play and pause are preferred to the toggle, and track commands to interval skips, when a
    // player offers both. An empty set still sends command 4, whereas a set without 24 refuses a
    // seek. Going back on a seek-only player becomes a position: 200 - 15 = 185.00. A seek to -3
    // is raised to 0.00.
    const std::vector<LineCase> cases = {
        { "pause a player that plays", { 0, 1, 2 }, true, [](C &c, const auto &s) { c.playPause(s); }, "cmd " + std::string(key) + " 1\n" },
        { "play a paused player", { 0, 1, 2 }, false, [](C &c, const auto &s) { c.playPause(s); }, "cmd " + std::string(key) + " 0\n" },
        { "toggle-only player", { 2 }, true, [](C &c, const auto &s) { c.playPause(s); }, "cmd " + std::string(key) + " 2\n" },
        { "forward by track", { 4, 5, 17 }, true, [](C &c, const auto &s) { c.goForward(s); }, "cmd " + std::string(key) + " 4\n" },
        { "back by interval", { 17, 18 }, true, [](C &c, const auto &s) { c.goBack(s); }, "cmd " + std::string(key) + " 18\n" },
        { "forward without commands", {}, true, [](C &c, const auto &s) { c.goForward(s); }, "cmd " + std::string(key) + " 4\n" },
        { "back on a seek-only player", { 24 }, false, [](C &c, const auto &s) { c.goBack(s); }, "seek " + std::string(key) + " 185.00\n" },
        { "seek rounds to two decimals", { 24 }, true, [](C &c, const auto &s) { c.seek(s, 31.456); }, "seek " + std::string(key) + " 31.46\n" },
        { "seek before the start", { 24 }, true, [](C &c, const auto &s) { c.seek(s, -3); }, "seek " + std::string(key) + " 0.00\n" },
        { "seek without command 24", { 0, 1 }, true, [](C &c, const auto &s) { c.seek(s, 20); }, "" },
    };
    for (const auto &c : cases) {
        const auto source = bridgePlayer(c.commands, c.playing);
        EXPECT_EQ(linesAfter([&] { c.action(*commands, source); }), c.line) << c.name;
    }
}

TEST_F(NowPlayingCommandsTest, TheLocalCopyAnswersAtOnce)
{
    // 200 + 15 would be 215, so the local copy stops at the duration of 210. No wait for the
    // bridge is needed, because the copy is changed within the call.
    commands->sendCommand(NowPlayingCommand::skipForward, bridgePlayer({ 17, 18 }, false));
    ASSERT_EQ(monitor->sources().size(), 1u);
    EXPECT_EQ(monitor->sources()[0].elapsed, 210.0);
    EXPECT_EQ(monitor->sources()[0].stamp, clock().now());

    // 5 - 15 would be -10, which is held at 0.
    auto early = bridgePlayer({ 17, 18 }, false);
    early.elapsed = 5;
    commands->sendCommand(NowPlayingCommand::skipBackward, early);
    EXPECT_EQ(monitor->sources()[0].elapsed, 0.0);

    commands->playPause(bridgePlayer({ 0, 1 }, false));
    EXPECT_TRUE(monitor->sources()[0].isPlaying);
}

// The key is sent on as it is, without being looked up in the monitor's list first; the list
// itself stays unchanged.
TEST_F(NowPlayingCommandsTest, ACommandForAKeyNoLongerListedStillWritesItsLine)
{
    auto gone = bridgePlayer({ 4, 5 }, true);
    gone.origin = NowPlayingSource::Origin::player("gone:1");
    const auto before = monitor->sources();
    EXPECT_EQ(linesAfter([&] { commands->goForward(gone); }), "cmd gone:1 4\n");
    EXPECT_EQ(monitor->sources(), before);
}

TEST_F(NowPlayingCommandsTest, WithoutAnySourceThePlayKeyOrThePlayScriptIsUsed)
{
    // The bridge player from SetUp has to go first, or playPause would have a current source to
    // fall back on.
    monitor->stopStream();
    monitor->publish();
    ASSERT_FALSE(monitor->current());
    mayPostEvents = true;
    commands->playPause(std::nullopt);
    EXPECT_EQ(playKeys, 1);
    EXPECT_TRUE(scripts.empty());

    // With the play key refused, the same request falls through to a JavaScript that sends command
    // 0. The key count is not touched.
    mayPostEvents = false;
    commands->playPause(std::nullopt);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0], std::make_pair(NowPlayingScripts::sendCommand(0), true));
}

TEST_F(NowPlayingCommandsTest, ScriptedPlayersGetTheirVerbInsideTheFrame)
{
    auto scripted = bridgePlayer({}, true);
    scripted.origin = NowPlayingSource::Origin::script("com.spotify.client");
    // Going back has a verb for this application, but skipping by an interval has none, so the
    // second call adds no script and the count stays at one.
    commands->goBack(scripted);
    commands->sendCommand(NowPlayingCommand::skipForward, scripted);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].first, Script::wrapForApplication("com.spotify.client", 2, "previous track"));
    EXPECT_FALSE(scripts[0].second);
}

TEST_F(NowPlayingCommandsTest, AScriptedPlayerAnswersAtOnceInTheMonitorsCopy)
{
    auto scripted = bridgePlayer({}, true);
    scripted.origin = NowPlayingSource::Origin::script("com.spotify.client");
    // The changed copy is stored under the bundle identifier, with isPlaying flipped from true to
    // false before any new reading of the player.
    commands->playPause(scripted);
    ASSERT_TRUE(monitor->scripted().contains("com.spotify.client"));
    EXPECT_FALSE(monitor->scripted().at("com.spotify.client").isPlaying);
}

TEST_F(NowPlayingCommandsTest, TheSystemSourceIsReadAgainAfterItsCommand)
{
    auto system = bridgePlayer({ 0, 1 }, true);
    system.origin = NowPlayingSource::Origin::system();
    commands->playPause(system);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].first, NowPlayingScripts::sendCommand(1));
    // Stops 0.01 s short of the delay to show that nothing is read early; the next step ends 0.01
    // s past it, and the reader script follows.
    advance(NowPlayingCommands::readAfterCommand - 0.01);
    EXPECT_EQ(scripts.size(), 1u);
    advance(0.02);
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[1].first, NowPlayingScripts::nowPlayingReader());
}

TEST_F(NowPlayingCommandsTest, OpenActivatesARunningPlayerElseLaunchesIt)
{
    auto source = bridgePlayer({}, true);
    source.appID.reset();
    // Without an appID there is nothing to activate or open.
    commands->openPlayer(source);
    EXPECT_TRUE(activated.empty());

    source.appID = "org.example.Player";
    running = true;
    commands->openPlayer(source);
    EXPECT_TRUE(opened.empty());
    running = false;
    // Activation is tried first again and answers false, so only this call launches the player:
    // two activations, one launch.
    commands->openPlayer(source);
    EXPECT_EQ(opened, std::vector<std::string> { "org.example.Player" });
    EXPECT_EQ(activated.size(), 2u);
}

} // namespace
} // namespace tarnwick::test
