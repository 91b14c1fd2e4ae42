/*
 * Runs MprisPlayers, and the monitor on top of it, against fake players on a private D-Bus session
 * bus. The bus is exported as the session bus before any connection is opened, so both sides meet
 * there and not on the user's desktop. The first group checks reading, commands and change signals
 * directly. The second puts the same players behind MprisScriptedPlayers and polls the monitor on
 * the test clock, following a track from its appearance to its end.
 */
#include <Support/FakeMprisPlayer.h>
#include "NowPlayingTestSupport.h"

#include <TarnwickPlatform/Desktop/MprisPlayers.h>

#include <Support/PrivateBus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <unistd.h>

namespace tarnwick::test {
namespace {

FakeMprisPlayer::State song(const std::string &title, const std::string &status = "Playing")
{
    auto state = FakeMprisPlayer::State::song(title, status);
    // The identity is "Spotify" even for players with other bus names, so tests that tell players
    // apart must use the bus name or desktop entry.
    state.identity = "Spotify";
    return state;
}

class MprisPlayersTest : public NowPlayingMonitorTest
{
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon could not be started for a private session bus";
        // Has to come before openSession and before a fake player is made, since both look up the
        // session bus address.
        bus.exportAsSessionBus();
    }

    PrivateBus bus;
};

TEST_F(MprisPlayersTest, ReadsEveryPlayerByTheSharedMapping)
{
    auto withEntry = song("One");
    withEntry.desktopEntry = "org.example.Player";
    withEntry.canGoNext = false;
    FakeMprisPlayer first("example", withEntry);
    FakeMprisPlayer second("vlc.instance4242", song("Two", "Paused"));
    ASSERT_TRUE(first.isRunning() && second.isRunning());
    const auto players = MprisPlayers::openSession();
    ASSERT_TRUE(players);

    auto all = players->readAll();
    // The bus promises no order of names, so the result is sorted before it is indexed;
    // "org.example.Player" comes before "vlc".
    std::ranges::sort(all, {}, &MprisPlayer::bundleIdentifier);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].bundleIdentifier, "org.example.Player");
    EXPECT_EQ(all[1].bundleIdentifier, "vlc");
    // The fake players live in the test process, so the bus reports this process as their owner.
    EXPECT_EQ(all[0].processIdentifier, getpid());
    EXPECT_EQ(all[0].title, "One");
    EXPECT_EQ(all[0].artist, "Band, Guest");
    EXPECT_EQ(all[0].album, "Album");
    // Positions and lengths are in seconds here, although MPRIS carries them as microseconds.
    EXPECT_EQ(all[0].position, 12.5);
    EXPECT_EQ(all[0].length, 215.0);
    EXPECT_TRUE(all[0].isPlaying());
    EXPECT_FALSE(all[0].canGoNext);
    EXPECT_TRUE(all[0].canGoPrevious);
    EXPECT_EQ(all[1].playbackStatus, "Paused");
}

TEST_F(MprisPlayersTest, SendsCommandsAndPositions)
{
    FakeMprisPlayer player("spotify", song("One"));
    const auto players = MprisPlayers::openSession();
    ASSERT_TRUE(players && player.isRunning());
    EXPECT_TRUE(players->send(player.busName(), MprisCommand::next));
    EXPECT_TRUE(players->setPosition(player.busName(), 30.25));
    // 30.25 s becomes 30250000 microseconds. SetPosition also names the track, because MPRIS
    // ignores a position meant for a track that is no longer current.
    EXPECT_EQ(player.state().calls,
              (std::vector<std::string> { "Next", "SetPosition /org/tarnwick/track/1 30250000" }));
    // No player owns this name, so the call reports failure by its return value.
    EXPECT_FALSE(players->send("org.mpris.MediaPlayer2.gone", MprisCommand::play));
}

TEST_F(MprisPlayersTest, ReportsChangesAndNewPlayers)
{
    FakeMprisPlayer player("spotify", song("One"));
    const auto players = MprisPlayers::openSession();
    ASSERT_TRUE(players && player.isRunning());
    // Both are shared with the callback by value, so they live as long as it does, even if a
    // change is reported late or on another thread.
    auto changed = std::make_shared<std::promise<void>>();
    auto count = std::make_shared<std::atomic<int>>(0);
    auto subscription = players->observeChanges([changed, count] {
        // Exactly the second report fulfils the promise. Testing for two or more would set it
        // twice when a third report comes, and that throws.
        if (++*count == 2)
            changed->set_value();
    });
    player.set(song("Two"));
    FakeMprisPlayer another("vlc", song("Three"));
    // The limit turns a missing signal into a failed test where a plain wait would hang.
    EXPECT_EQ(changed->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(MprisPlayers, BundleIdentifierDropsThePrefixAndInstance)
{
    // Without a desktop entry the name is cut from the bus name: the prefix and the ".instance77"
    // ending go, and "vlc" remains. A desktop entry replaces it, but an empty one counts as none.
    EXPECT_EQ(mprisBundleIdentifier("org.mpris.MediaPlayer2.vlc.instance77", std::nullopt), "vlc");
    EXPECT_EQ(mprisBundleIdentifier("org.mpris.MediaPlayer2.spotify", std::string("spotify-client")), "spotify-client");
    EXPECT_EQ(mprisBundleIdentifier("org.mpris.MediaPlayer2.firefox", std::string()), "firefox");
}

class NowPlayingMprisMonitor : public MprisPlayersTest
{
protected:
    void SetUp() override
    {
        MprisPlayersTest::SetUp();
        // GTEST_SKIP only returns from the base SetUp, so it has to be checked here before a
        // connection to the missing bus is tried.
        if (IsSkipped())
            return;
        backend = MprisScriptedPlayers::openSession();
        ASSERT_TRUE(backend);
        monitor = makeMonitor(backend);
    }

    // Changes to a fake player reach the monitor's list after one poll interval has passed on the
    // test clock.
    void poll()
    {
        advance(NowPlayingMonitor::scriptPollInterval);
    }

    std::shared_ptr<MprisScriptedPlayers> backend;
    std::shared_ptr<NowPlayingMonitor> monitor;
};

TEST_F(NowPlayingMprisMonitor, ATrackAppearsChangesPausesAndGoes)
{
    FakeMprisPlayer player("spotify", song("First"));
    ASSERT_TRUE(player.isRunning());
    monitor->setWantsMusic([] { return true; });
    loop.runUntilIdle();
    ASSERT_EQ(monitor->sources().size(), 1u);
    auto current = *monitor->current();
    // The bus name "spotify" is mapped back to the bundle identifier that the rest of the monitor
    // uses.
    EXPECT_EQ(current.id(), "com.spotify.client");
    EXPECT_EQ(current.appName, "Spotify");
    EXPECT_EQ(current.title, "First");
    EXPECT_EQ(current.artist, "Band, Guest");
    EXPECT_EQ(current.elapsed, 12.5);
    EXPECT_EQ(current.duration, 215.0);
    EXPECT_TRUE(current.isPlaying);

    player.set(song("Second"));
    poll();
    EXPECT_EQ(monitor->current()->title, "Second");

    player.set(song("Second", "Paused"));
    poll();
    EXPECT_FALSE(monitor->current()->isPlaying);

    // Leaving the bus is enough: the next poll finds no player, and both the entry and the
    // selection go.
    player.quit();
    poll();
    EXPECT_TRUE(monitor->sources().empty());
    EXPECT_EQ(monitor->selectedID(), std::nullopt);
}

TEST_F(NowPlayingMprisMonitor, AStoppedPlayerIsNotListed)
{
    // A paused player stays in the list, but a stopped one has no track to show.
    FakeMprisPlayer player("spotify", song("First", "Stopped"));
    monitor->setWantsMusic([] { return true; });
    loop.runUntilIdle();
    EXPECT_TRUE(monitor->sources().empty());
}

TEST_F(NowPlayingMprisMonitor, TwoPlayersMergeWithTheLatestStartFirst)
{
    FakeMprisPlayer player("spotify", song("Paused", "Paused"));
    NowPlayingSource radio;
    radio.appID = "org.example.radio";
    radio.title = "News";
    radio.isPlaying = true;
    monitor->setSystemSource(radio);
    monitor->setWantsMusic([] { return true; });
    loop.runUntilIdle();
    // The radio is the only one playing, so it leads and is selected. The paused player has no
    // start time yet.
    EXPECT_EQ(idsOf(monitor->sources()), (std::vector<std::string> { "org.example.radio", "com.spotify.client" }));
    EXPECT_EQ(monitor->selectedID(), "org.example.radio");

    player.set(song("Now playing"));
    // The player now starts later than the radio did, so it moves to the front and takes the
    // selection, while the radio stays listed.
    poll();
    EXPECT_EQ(idsOf(monitor->sources()), (std::vector<std::string> { "com.spotify.client", "org.example.radio" }));
    EXPECT_EQ(monitor->selectedID(), "com.spotify.client");
}

TEST_F(NowPlayingMprisMonitor, OnlyTheSpotifyRowHasALinuxTwin)
{
    FakeMprisPlayer other("music", song("Elsewhere"));
    // A player on the bus is not enough; its name must belong to a known bundle identifier.
    // "music" does not stand for com.apple.Music, which has no bus name at all.
    EXPECT_EQ(backend->runningBundleIdentifiers(), std::set<std::string> {});
    EXPECT_EQ(MprisScriptedPlayers::busName("com.apple.Music"), std::nullopt);
}

} // namespace
} // namespace tarnwick::test
