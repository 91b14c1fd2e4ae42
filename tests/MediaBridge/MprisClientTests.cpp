/*
 * Checks how a media player seen through MPRIS becomes a player object of the bridge protocol. The
 * client's key and its offered commands are worked out first, and bridgePlayer combines them with
 * the other fields. CurrentClient stands apart: it remembers earlier updates and from them picks
 * the one client that counts as current.
 */
#include <TarnwickMediaBridge/MprisClient.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// All six arguments are plain bools, so a swapped pair would still compile; their order is
// control, play, pause, next, previous, seek.
std::map<std::string, bool> abilities(bool control, bool play, bool pause, bool next, bool previous, bool seek)
{
    return { { "CanControl", control }, { "CanPlay", play }, { "CanPause", pause }, { "CanGoNext", next },
             { "CanGoPrevious", previous }, { "CanSeek", seek } };
}

TEST(MprisClientKeys, BundleIsTheDesktopEntryElseTheBusNameWithoutInstance)
{
    MprisClient client;
    client.busName = "org.mpris.MediaPlayer2.vlc.instance4242";
    client.processIdentifier = 4242;
    // Both the common MPRIS prefix and the instance suffix are cut from the bus name. Once a
    // desktop entry is set it takes precedence, and the key changes with it.
    EXPECT_EQ(client.bundleIdentifier(), "vlc");
    EXPECT_EQ(client.key(), "vlc:4242");
    client.desktopEntry = "org.videolan.VLC";
    EXPECT_EQ(client.key(), "org.videolan.VLC:4242");
}

struct OfferCase
{
    std::map<std::string, bool> abilities;
    std::vector<int> expected;
};

TEST(MprisClientCommands, EachCommandFollowsItsAbilityUnderCanControl)
{
    // Command 2 appears only where both play and pause are allowed: play alone gives 0, pause
    // alone gives 1. Without CanControl nothing is offered, whatever else is true.
    const std::vector<OfferCase> cases = {
        { abilities(true, true, true, true, true, true), { 0, 1, 2, 4, 5, 17, 18, 24 } },
        { abilities(false, true, true, true, true, true), {} },
        { abilities(true, true, false, false, false, false), { 0 } },
        { abilities(true, false, true, true, false, false), { 1, 4 } },
        { abilities(true, false, false, false, true, true), { 5, 17, 18, 24 } },
        { {}, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(offeredCommands(c.abilities), c.expected);
}

TEST(MprisClientEntry, MapsTheMprisFieldsOntoThePlayerObject)
{
    MprisClient client;
    client.busName = "org.mpris.MediaPlayer2.spotify";
    client.processIdentifier = 77;
    client.identity = "Spotify";
    client.playbackStatus = "Playing";
    client.rate = 1.0;
    client.position = 12.5;
    client.title = "Song";
    client.artist = "Band, Guest";
    client.album = "Album";
    client.length = 215.0;
    client.artURL = "file:///tmp/cover.jpg";
    client.abilities = abilities(true, true, true, false, false, false);
    client.stamp = 1700000000.5;

    const auto player = bridgePlayer(client);
    EXPECT_EQ(player.key, "spotify:77");
    EXPECT_EQ(player.bundle, "spotify");
    EXPECT_EQ(player.parent, std::nullopt);
    EXPECT_EQ(player.app, "Spotify");
    EXPECT_EQ(player.playing, true);
    EXPECT_EQ(player.elapsed, 12.5);
    EXPECT_EQ(player.stamp, 1700000000.5);
    EXPECT_EQ(player.duration, 215.0);
    EXPECT_EQ(player.commands, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(player.skip, std::nullopt);
    // The picture address is known, so the album plays no part in the key.
    EXPECT_EQ(player.artworkKey, "spotify:77|Song|file:///tmp/cover.jpg");
}

TEST(MprisClientEntry, AClientThatDidNotAnswerHasOnlyItsKey)
{
    MprisClient client;
    client.busName = "org.mpris.MediaPlayer2.mute";
    const auto player = bridgePlayer(client);
    EXPECT_EQ(player.key, "mute:0");
    EXPECT_EQ(player.playing, std::nullopt);
    // Absent differs from empty here: an empty list would say that the client offers no commands,
    // while nullopt says that nothing is known.
    EXPECT_EQ(player.commands, std::nullopt);
    EXPECT_EQ(player.stamp, std::nullopt);
    EXPECT_EQ(player.artworkKey, std::nullopt);
}

// The updates build on one another, since a start is seen only by comparing with the update
// before; reordering them changes the results.
TEST(MprisCurrentClient, TheOneThatMostRecentlyStartedPlayingElseTheLastToPlay)
{
    CurrentClient current;
    EXPECT_EQ(current.update({ { "a:1", false }, { "b:2", false } }), std::nullopt);
    EXPECT_EQ(current.update({ { "a:1", true }, { "b:2", false } }), "a:1");
    EXPECT_EQ(current.update({ { "a:1", true }, { "b:2", true } }), "b:2");
    // Still playing does not count as starting again.
    EXPECT_EQ(current.update({ { "a:1", true }, { "b:2", true } }), "b:2");
    // When b:2 stops, the choice falls back to a:1, which is still playing. In the next update
    // nobody plays, and a:1 stays as the last that did.
    EXPECT_EQ(current.update({ { "a:1", true }, { "b:2", false } }), "a:1");
    EXPECT_EQ(current.update({ { "a:1", false }, { "b:2", false } }), "a:1");
    // A client that has gone is not current.
    EXPECT_EQ(current.update({ { "b:2", false } }), "b:2");
    // The clients that have played are gone, and c:3 has never played, so being the only one
    // present does not make it current.
    EXPECT_EQ(current.update({ { "c:3", false } }), std::nullopt);
}

} // namespace
} // namespace tarnwick
