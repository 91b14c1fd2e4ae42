/*
 * Checks the path from a player's script answer to the monitor's list of sources. The first tests
 * take the script text, the number rule and the five-part answer on their own. The poll tests then
 * drive a monitor with a fake backend on a manual loop, where setting the wish for music starts
 * polling and advancing time brings the later polls.
 */
#include "NowPlayingTestSupport.h"

#include <gtest/gtest.h>

namespace tarnwick::test {
namespace {

constexpr const char *spotify = "com.spotify.client";
constexpr const char *music = "com.apple.Music";

TEST(ScriptedPlayers, ScriptAsksForFivePartsUnlessStopped)
{
    // Spotify gives the duration in milliseconds, hence the division by 1000; Music gives seconds
    // and needs none. A stopped player returns nothing, which arrives as an empty answer.
    EXPECT_EQ(scriptedPlayerScript(spotify),
              "if player state is not stopped then\n"
              "    return (name of current track) & \"||\" & (artist of current track) & \"||\" & "
              "(player state as text) & \"||\" & (player position as text) & \"||\" & "
              "(((duration of current track) / 1000) as text)\n"
              "end if");
    EXPECT_TRUE(scriptedPlayerScript(music).ends_with("& ((duration of current track) as text)\nend if"));
}

struct NumberCase
{
    const char *text;
    std::optional<double> expected;
};

class ScriptedPlayersNumbers : public testing::TestWithParam<NumberCase> { };

TEST_P(ScriptedPlayersNumbers, ReadWholeDecimalsOnly)
{
    EXPECT_EQ(scriptedNumber(GetParam().text), GetParam().expected);
}

// A comma counts as the decimal point because AppleScript writes numbers in the user's locale.
// Spaces, exponents, nan and inf are refused, although the usual C parsers would take several of
// them.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptedPlayersNumbers, testing::Values(
    NumberCase { "12,5", 12.5 }, NumberCase { "215.0", 215.0 }, NumberCase { "7", 7.0 },
    NumberCase { " 12.5", std::nullopt }, NumberCase { "12.5 ", std::nullopt },
    NumberCase { "", std::nullopt }, NumberCase { "missing value", std::nullopt },
    NumberCase { "nan", std::nullopt }, NumberCase { "inf", std::nullopt }, NumberCase { "1e3", std::nullopt }));

TEST(ScriptedPlayers, AFivePartAnswerBecomesASource)
{
    const Date now { 5000 };
    // The parts are title, artist, state, position and duration. The .app ending is dropped from
    // the name, and the time passed in becomes the stamp that goes with the position.
    const auto source = scriptedSource(spotify, "Song||Band||paused||12,5||215.0", "Spotify.app", now);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->origin, NowPlayingSource::Origin::script(spotify));
    EXPECT_EQ(source->id(), spotify);
    EXPECT_EQ(source->appName, "Spotify");
    EXPECT_EQ(source->title, "Song");
    EXPECT_EQ(source->artist, "Band");
    EXPECT_FALSE(source->isPlaying);
    EXPECT_EQ(source->elapsed, 12.5);
    EXPECT_EQ(source->duration, 215.0);
    EXPECT_EQ(source->stamp, now);
    EXPECT_EQ(source->commands, (std::set<int> { 2, 4, 5, 24 }));
    EXPECT_EQ(source->skipInterval, 15.0);
    EXPECT_EQ(source->artworkKey, std::nullopt);
}

TEST(ScriptedPlayers, AnswersThatDescribeNoSource)
{
    // In turn: no answer, the empty answer of a stopped player, four parts, an empty title, and
    // six parts.
    for (const std::optional<std::string> &answer : { std::optional<std::string>(), std::optional<std::string>(""),
                                                     std::optional<std::string>("Song||Band||playing||1"),
                                                     std::optional<std::string>("||Band||playing||1||2"),
                                                     std::optional<std::string>("a||b||c||d||e||f") })
        EXPECT_EQ(scriptedSource(spotify, answer, std::nullopt, Date {}), std::nullopt) << answer.value_or("(none)");
}

TEST(ScriptedPlayers, ABlankBeforeThePositionLeavesItOut)
{
    // The position " 3" fails the number rule, yet just that field is lost. An empty artist is
    // likewise left out, whereas an empty title would reject the whole answer.
    const auto source = scriptedSource(music, "Song||||playing|| 3||10", std::nullopt, Date {});
    ASSERT_TRUE(source);
    EXPECT_EQ(source->elapsed, std::nullopt);
    EXPECT_EQ(source->artist, std::nullopt);
    EXPECT_TRUE(source->isPlaying);
}

class ScriptedPlayersPoll : public NowPlayingMonitorTest
{
protected:
    void SetUp() override
    {
        backend->running = { spotify, music };
        backend->answers[spotify] = "One||Band||playing||1||100";
        backend->answers[music] = "Two||Band||paused||1||100";
        monitor = makeMonitor(backend);
    }

    void want(bool wanted)
    {
        monitor->setWantsMusic([wanted] { return wanted; });
    }

    std::shared_ptr<FakeScriptedPlayers> backend = std::make_shared<FakeScriptedPlayers>();
    std::shared_ptr<NowPlayingMonitor> monitor;
};

TEST_F(ScriptedPlayersPoll, TheFirstPollRunsAtOnceThenEveryThreeSeconds)
{
    want(true);
    loop.runUntilIdle();
    EXPECT_EQ(backend->reads, (std::vector<std::string> { spotify, music }));
    EXPECT_EQ(idsOf(monitor->sources()), (std::vector<std::string> { spotify, music }));
    // runningCalls grows by one per poll, so it serves as the poll counter: still 1 at 2.9 s, and
    // 2 at 3.1 s.
    advance(2.9);
    EXPECT_EQ(backend->runningCalls, 1);
    advance(0.2);
    EXPECT_EQ(backend->runningCalls, 2);
}

TEST_F(ScriptedPlayersPoll, NothingPollsWhileABridgeRuns)
{
    stream->bridgeInput = true;
    want(true);
    // A direct request is refused as well, not just the timer.
    monitor->pollScriptedPlayers();
    advance(10);
    EXPECT_FALSE(monitor->hasScriptTimer());
    EXPECT_EQ(backend->runningCalls, 0);
}

TEST_F(ScriptedPlayersPoll, TicksDuringAPauseDoNothing)
{
    want(true);
    loop.runUntilIdle();
    activity.pause(Pause::asleep);
    // Ten seconds would have covered three more ticks.
    advance(10);
    EXPECT_EQ(backend->runningCalls, 1);
    EXPECT_FALSE(monitor->hasScriptTimer());
}

TEST_F(ScriptedPlayersPoll, AnApplicationTheStreamReportsIsNotAskedAndItsEntryGoes)
{
    backend->running = { music };
    want(true);
    loop.runUntilIdle();
    ASSERT_EQ(monitor->scripted().size(), 1u);
    NowPlayingSource system;
    system.appID = music;
    system.title = "Stream";
    monitor->setSystemSource(system);
    // Forgets the first poll's read, so that the check below sees the next poll alone.
    backend->reads.clear();
    advance(3);
    EXPECT_TRUE(backend->reads.empty());
    EXPECT_TRUE(monitor->scripted().empty());
    EXPECT_EQ(idsOf(monitor->sources()), (std::vector<std::string> { music }));
    EXPECT_EQ(monitor->sources().front().title, "Stream");
}

TEST_F(ScriptedPlayersPoll, ARefusedOrUndeterminedPermissionSkipsTheApplication)
{
    // False is a refusal and nullopt an open question; both stop the poll before it reads a
    // running player.
    backend->permissions[spotify] = false;
    backend->permissions[music] = std::nullopt;
    want(true);
    loop.runUntilIdle();
    EXPECT_TRUE(backend->reads.empty());
    EXPECT_TRUE(monitor->sources().empty());
}

TEST_F(ScriptedPlayersPoll, AStoppedPlayerDisappearsAtTheEndOfThePoll)
{
    want(true);
    loop.runUntilIdle();
    backend->answers[music] = "";
    // The list is replaced when the next poll ends, so the stopped player stays until then.
    advance(3);
    EXPECT_EQ(idsOf(monitor->sources()), (std::vector<std::string> { spotify }));
}

TEST_F(ScriptedPlayersPoll, ARequestDuringAPollIsDropped)
{
    want(true);
    // The poll is marked as under way before the loop has run any of its work. The second request
    // is dropped rather than queued, so the count stays 1.
    EXPECT_TRUE(monitor->isPollingScriptedPlayers());
    monitor->pollScriptedPlayers();
    loop.runUntilIdle();
    EXPECT_EQ(backend->runningCalls, 1);
    EXPECT_FALSE(monitor->isPollingScriptedPlayers());
}

TEST_F(ScriptedPlayersPoll, APollThatEndsAfterPollingStoppedIsNotApplied)
{
    want(true);
    want(false);
    // The poll already started still runs to its end here. Its result is thrown away, but the busy
    // mark has to be cleared or later polls would be dropped.
    loop.runUntilIdle();
    EXPECT_TRUE(monitor->scripted().empty());
    EXPECT_TRUE(monitor->sources().empty());
    EXPECT_FALSE(monitor->isPollingScriptedPlayers());
}

} // namespace
} // namespace tarnwick::test
